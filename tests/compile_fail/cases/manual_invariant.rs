// With the manual proof, a field invariant in 'x still fails: the field type's
// impl exists (`Vec<T>` is the identity), but its `'static` value is not a
// value at 'a.
// expect: type annotation requires that `'a` must outlive `'static` @ 8:10
// expect: returning this value requires that `'a` must outlive `'static` @ 8:10
use std::cell::Cell;
use velk_derive::Velkable;
#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Shared<'x> {
    pub name: &'x str,
    pub cells: Vec<Cell<&'x str>>,
}
