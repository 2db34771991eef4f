// expect: unexpected unsupported untagged union
use velk_derive::Velkable;

#[derive(Velkable, Clone, Copy)]
#[velk(prove_covariance_manually)]
pub union Raw<'x> {
    pub text: &'x str,
    pub word: usize,
}
