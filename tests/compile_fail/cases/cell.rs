// `Cell<&'x T>` is invariant in 'x: the emitted `transform` must not compile.
// expect: error: lifetime may not live long enough @ 5:10
use std::cell::Cell;
use velk_derive::Velkable;
#[derive(Velkable)]
pub struct Shared<'x, T> {
    pub c: Cell<&'x T>,
}
