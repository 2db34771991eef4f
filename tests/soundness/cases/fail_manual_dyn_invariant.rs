// fail: a trait object's generic arguments (`Fn(&'a u8)`) are invariant; `Box<T>` converts as itself, so the rebuilt field keeps `'static` where `'a` is needed.
// error: lifetime may not live long enough
use velk_derive::Velkable;

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub struct Holder<'a> {
    pub field: Box<dyn Fn(&'a u8)>,
}

fn main() {}
