// fail: a union has no fields to convert one by one: the manual proof refuses it.
// error: unexpected unsupported untagged union
use velk_derive::Velkable;

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub union Bits<'a> {
    pub r: &'a u8,
    pub n: usize,
}

fn main() {}
