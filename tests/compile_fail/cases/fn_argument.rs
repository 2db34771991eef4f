// A function taking `&'x u8` is contravariant in 'x.
// expect: error: lifetime may not live long enough @ 4:10
use velk_derive::Velkable;
#[derive(Velkable)]
pub struct Callback<'x> {
    pub f: fn(&'x u8),
}
