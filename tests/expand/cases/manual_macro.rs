// A field type written by a macro: the proof cannot see into it and passes
// the field through, and checks by subtyping that the field at 'static
// fits the field at 'a (moving it into the rebuilt value would only check a
// coercion). Other fields keep their usual pieces.
macro_rules! m {
    ($t:ty) => {
        $t
    };
}

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Tagged<'x> {
    key: &'x str,
    tag: m!(&'x u8),
}

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
enum Either<'x> {
    Plain(u8),
    Hidden { count: u8, words: m!(Vec<&'x str>) },
}
