// fail: `PhantomData<T>` has the variance of T, here invariant: the automatic `transform` cannot shorten the lifetime.
// error: lifetime may not live long enough
use std::cell::Cell;
use std::marker::PhantomData;
use velk_derive::Velkable;

#[derive(Velkable)]
pub struct Holder<'a> {
    pub field: PhantomData<Cell<&'a ()>>,
}

fn main() {}
