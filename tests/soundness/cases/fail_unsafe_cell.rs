// fail: `UnsafeCell<T>` is invariant in T: the automatic `transform` cannot shorten the lifetime.
// error: lifetime may not live long enough
use std::cell::UnsafeCell;
use velk_derive::Velkable;

#[derive(Velkable)]
pub struct Holder<'a> {
    pub field: UnsafeCell<&'a u8>,
}

fn main() {}
