// At most one lifetime parameter: the error points at the `<`.
// expect: error: derive(Velkable) cannot have multiple lifetime parameters @ 6:11
use velk_derive::Velkable;
#[derive(Velkable)]
#[allow(dead_code)]
struct Two<'x, 'y> {
    a: &'x u8,
    b: &'y u8,
}
