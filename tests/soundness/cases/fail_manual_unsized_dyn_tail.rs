// fail: an unsized `dyn A + B` tail field cannot be moved out by value, which the manual proof does; the compiler must answer with errors, not crash on the derive's `&dyn A + B`.
// error: cannot be known at compilation time
use velk_derive::Velkable;

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Tail<'a> {
    pub n: &'a u8,
    pub tail: dyn std::fmt::Debug + Send + 'a,
}

fn main() {}
