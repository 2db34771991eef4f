// One lifetime parameter and the helper attribute: the field-by-field proof.
#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Entry<'x, T> {
    key: &'x str,
    value: T,
    count: u32,
}

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
enum Shape<'x> {
    Empty,
    Label(&'x str, u8),
}

// Any path and delimiter around the single word asks for it.
#[derive(Velkable)]
#[other[prove_covariance_manually]]
struct Pair<'x, A, B>(A, Option<&'x B>, A);
