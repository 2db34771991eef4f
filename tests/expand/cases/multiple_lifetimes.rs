#[derive(Velkable)]
struct Pair<'a, 'b, T> {
    first: &'a T,
    second: &'b T,
}

// The helper attribute is not even looked at.
#[derive(Velkable)]
#[velk(prove_covariance_manually)]
enum Bounded<'a: 'b, 'b> {
    One(&'a str),
    Two(&'b str),
}
