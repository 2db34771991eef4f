// expect: lifetime may not live long enough
// A `Cell` of a borrow is invariant in its lifetime: the emitted code must
// not compile.
use std::cell::Cell;
use velk_derive::Velkable;

#[derive(Velkable)]
pub struct Slot<'x> {
    pub current: Cell<&'x str>,
}
