// fail: a trait object's generic arguments (`Fn(&'a u8)`) are invariant: the automatic `transform` cannot shorten the lifetime.
// error: lifetime may not live long enough
use velk_derive::Velkable;

#[derive(Velkable)]
pub struct Holder<'a> {
    pub field: Box<dyn Fn(&'a u8)>,
}

fn main() {}
