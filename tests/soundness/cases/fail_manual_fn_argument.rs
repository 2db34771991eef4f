// fail: a function pointer is contravariant in its argument types; the manual proof converts the field through its own implementation, which no such type has.
// error: is not satisfied
use velk_derive::Velkable;

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Holder<'a> {
    pub field: fn(&'a u8),
}

fn main() {}
