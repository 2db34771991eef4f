// fail: `UnsafeCell<T>` is invariant in T; the manual proof converts the field through its own implementation, which no such type has.
// error: is not satisfied
use std::cell::UnsafeCell;
use velk_derive::Velkable;

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Holder<'a> {
    pub field: UnsafeCell<&'a u8>,
}

fn main() {}
