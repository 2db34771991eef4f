// An enum without variants matches on nothing in both bodies. (The compiler
// rejects the empty match on `&Self`; the derive writes it regardless.)
#[derive(Velkable)]
#[velk(prove_covariance_manually)]
enum Never<'x> {}
