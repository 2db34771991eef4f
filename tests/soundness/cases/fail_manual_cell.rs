// fail: `Cell<T>` is invariant in T, so `Cell<&'a u8>` is invariant in 'a; the manual proof converts the field through its own implementation, which no such type has.
// error: is not satisfied
use std::cell::Cell;
use velk_derive::Velkable;

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Holder<'a> {
    pub field: Cell<&'a u8>,
}

fn main() {}
