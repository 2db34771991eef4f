// fail: `Cell<T>` is invariant in T, so `Cell<&'a u8>` is invariant in 'a: the automatic `transform` cannot shorten the lifetime.
// error: lifetime may not live long enough
use std::cell::Cell;
use velk_derive::Velkable;

#[derive(Velkable)]
pub struct Holder<'a> {
    pub field: Cell<&'a u8>,
}

fn main() {}
