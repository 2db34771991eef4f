// Field bounds are only checked where the impl is used. For `Vec<&'x T>` the
// bound `Vec<&'static T>: Velkable<'a, Output = Vec<&'a T>>` meets the identity
// impl of `Vec<T>` only at 'a = 'static, so a borrow cannot be shortened.
// For `Cell<T>` no impl meets the bound at all.
// expect: error[E0521]: borrowed data escapes outside of function @ 22:5
// expect: error[E0277]: the trait bound `Cell<u8>: Velkable<'_>` is not satisfied @ 25:5
use std::cell::Cell;
use velk::Velkable as _;
use velk_derive::Velkable;
#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Refs<'x, T> {
    pub all: Vec<&'x T>,
}
#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Celled<'x, T> {
    pub name: &'x str,
    pub c: Cell<T>,
}
pub fn refs<'a>(r: &'a Refs<'static, u8>) -> &'a Refs<'a, u8> {
    r.transform()
}
pub fn celled(c: Celled<'static, u8>) -> u8 {
    <Celled<'static, u8> as velk::Velkable<'_>>::transform_owned(c).c.get()
}
