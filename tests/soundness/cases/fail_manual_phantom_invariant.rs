// fail: `PhantomData<T>` has the variance of T, here invariant; the manual proof converts the field through its own implementation, which no such type has.
// error: is not satisfied
use std::cell::Cell;
use std::marker::PhantomData;
use velk_derive::Velkable;

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Holder<'a> {
    pub field: PhantomData<Cell<&'a ()>>,
}

fn main() {}
