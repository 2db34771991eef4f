// `&'x mut &'x T` is invariant in 'x.
// expect: error: lifetime may not live long enough @ 4:10
use velk_derive::Velkable;
#[derive(Velkable)]
pub struct Slot<'x, T> {
    pub m: &'x mut &'x T,
}
