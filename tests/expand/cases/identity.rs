// No lifetime parameter: the identity implementation.
#[derive(Velkable)]
pub struct Unit;

#[derive(Velkable)]
struct Wrapper<U:, T: Clone + Send = u8> {
    first: U,
    second: T,
}

// The helper attribute does not matter without a lifetime.
#[derive(Velkable)]
#[velk(prove_covariance_manually)]
enum Choice<#[allow(unused)] A> {
    First(A),
    Second,
}

#[derive(Velkable)]
union Bits {
    int: u32,
    float: f32,
}
