// Errors in fixed tokens of the emitted impl point at the derive.
// expect: error[E0119]: conflicting implementations of trait `Velkable<'_>` for type `Plain` @ 4:10
use velk_derive::Velkable;
#[derive(Velkable)]
pub struct Plain;
unsafe impl<'a> velk::Velkable<'a> for Plain {
    type Output = Self;
    fn transform(&self) -> &Self { self }
    fn transform_owned(self) -> Self { self }
    unsafe fn make(this: Self) -> Self { this }
    fn transform_mut<F>(&'a mut self, f: F) where F: 'static + for<'b> FnOnce(&'b mut Self) { f(self) }
}
