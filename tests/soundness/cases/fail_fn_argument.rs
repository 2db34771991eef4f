// fail: a function pointer is contravariant in its argument types: the automatic `transform` cannot shorten the lifetime.
// error: lifetime may not live long enough
use velk_derive::Velkable;

#[derive(Velkable)]
pub struct Holder<'a> {
    pub field: fn(&'a u8),
}

fn main() {}
