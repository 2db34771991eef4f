// fail: `&'x mut T` is invariant in T, and T holds 'a: the automatic `transform` cannot shorten the lifetime.
// error: lifetime may not live long enough
use velk_derive::Velkable;

#[derive(Velkable)]
pub struct Holder<'a> {
    pub field: &'a mut &'a str,
}

fn main() {}
