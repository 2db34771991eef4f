// A union cannot be taken apart field by field: the derive gives up.
// expect: error: proc-macro derive panicked @ 5:10
// expect-output: "unexpected unsupported untagged union"
use velk_derive::Velkable;
#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub union Bits<'x> {
    pub r: &'x u32,
    pub n: usize,
}
