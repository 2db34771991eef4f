// fail: `&'x mut T` is invariant in T, and T holds 'a; the manual proof converts the field through its own implementation, which no such type has.
// error: is not satisfied
use velk_derive::Velkable;

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Holder<'a> {
    pub field: &'a mut &'a str,
}

fn main() {}
