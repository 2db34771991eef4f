// fail: `*mut T` is invariant in T: the automatic `transform` cannot shorten the lifetime.
// error: lifetime may not live long enough
use velk_derive::Velkable;

#[derive(Velkable)]
pub struct Holder<'a> {
    pub field: *mut &'a u8,
}

fn main() {}
