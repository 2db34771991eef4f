// `Option<&'x mut &'x str>` is invariant in 'x although `Option<T>` has an impl.
// expect: type annotation requires that `'a` must outlive `'static` @ 5:10
// expect: returning this value requires that `'a` must outlive `'static` @ 5:10
use velk_derive::Velkable;
#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub enum Slot<'x> {
    Empty,
    Full { m: Option<&'x mut &'x str> },
}
