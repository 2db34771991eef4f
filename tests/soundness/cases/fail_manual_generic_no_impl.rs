// fail: the field bound `T: Velkable<'a, Output = T>` does not hold for `T = Cell<u8>`, which has no implementation.
// error: is not satisfied
use std::cell::Cell;
use velk::Velkable;
use velk_derive::Velkable;

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Slot<'a, T> {
    pub key: &'a str,
    pub value: T,
}

pub fn shorten<'a>(s: Slot<'static, Cell<u8>>) -> Slot<'a, Cell<u8>> {
    <Slot<'static, Cell<u8>> as Velkable<'a>>::transform_owned(s)
}

fn main() {}
