// A field type without an impl of the trait cannot be converted.
// The conversion names the field type with its own span, the guard the derive.
// expect: error[E0277]: the trait bound `Cell<&'static str>: Velkable<'a>` is not satisfied @ 10:12
// expect: error[E0277]: the trait bound `Cell<&'static str>: Velkable<'a>` is not satisfied @ 7:10
use std::cell::Cell;
use velk_derive::Velkable;
#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Shared<'x> {
    pub c: Cell<&'x str>,
}
