//! A minimal runtime for testing `velk_derive`: the trait the derive
//! implements, and sound implementations for a handful of standard types so
//! that derived types can hold them as fields.

use std::borrow::Cow;
use std::marker::PhantomData;

/// A type that can be viewed at a shorter lifetime `'a`.
///
/// # Safety
///
/// `Output` must be `Self` with its lifetime parameter (if any) replaced by
/// `'a`, and `Self` must be covariant in that lifetime.
pub unsafe trait Velkable<'a>: 'static {
    /// `Self` at the lifetime `'a`.
    type Output: 'a;

    /// The value at `'a`, by reference.
    fn transform(&'a self) -> &'a Self::Output;

    /// The value at `'a`, by value.
    fn transform_owned(self) -> Self::Output;

    /// Turns a value at `'a` back into the `'static` type.
    ///
    /// # Safety
    ///
    /// The data `this` borrows must really live for `'static` (or for as long
    /// as the result is used).
    unsafe fn make(this: Self::Output) -> Self;

    /// Lends `f` the value at `'a` for mutation. `f` is `'static`, so it cannot
    /// store anything borrowed for less than `'static` into the value.
    fn transform_mut<F>(&'a mut self, f: F)
    where
        F: 'static + for<'b> FnOnce(&'b mut Self::Output);
}

/// Types without a lifetime: the identity.
macro_rules! identity {
    ($([$($gen:tt)*] $ty:ty),* $(,)?) => {$(
        unsafe impl<'a, $($gen)*> Velkable<'a> for $ty {
            type Output = Self;
            #[inline]
            fn transform(&self) -> &Self::Output { self }
            #[inline]
            fn transform_owned(self) -> Self::Output { self }
            #[inline]
            unsafe fn make(this: Self::Output) -> Self { this }
            #[inline]
            fn transform_mut<F>(&'a mut self, f: F)
            where
                F: 'static + for<'b> FnOnce(&'b mut Self::Output),
            {
                f(self)
            }
        }
    )*};
}

identity!(
    [] (), [] bool, [] char, [] u8, [] u16, [] u32, [] u64, [] u128, [] usize,
    [] i8, [] i16, [] i32, [] i64, [] i128, [] isize, [] f32, [] f64, [] String,
    [T: 'static] Vec<T>, [T: 'static] Option<T>, [T: 'static + ?Sized] Box<T>,
    [T: 'static, const N: usize] [T; N],
);

/// Types with one covariant lifetime: `$static` is the type at `'static`,
/// `$short` the same type at `'a`.
macro_rules! covariant {
    ($([$($gen:tt)*] $static:ty => $short:ty),* $(,)?) => {$(
        unsafe impl<'a, $($gen)*> Velkable<'a> for $static {
            type Output = $short;
            #[inline]
            fn transform(&'a self) -> &'a Self::Output { self }
            #[inline]
            fn transform_owned(self) -> Self::Output { self }
            #[inline]
            unsafe fn make(this: Self::Output) -> Self {
                debug_assert!(core::mem::size_of::<Self::Output>() == core::mem::size_of::<Self>());
                let ptr: *const Self = (&this as *const Self::Output).cast();
                // Compilers before these lints (1.63) warn of unknown lints.
                #[allow(unknown_lints, forgetting_copy_types, forgetting_references)]
                core::mem::forget(this);
                core::ptr::read(ptr)
            }
            #[inline]
            fn transform_mut<F>(&'a mut self, f: F)
            where
                F: 'static + for<'b> FnOnce(&'b mut Self::Output),
            {
                unsafe { f(core::mem::transmute::<&'a mut Self, &'a mut Self::Output>(self)) }
            }
        }
    )*};
}

covariant!(
    [] &'static str => &'a str,
    [T: 'static] &'static [T] => &'a [T],
    [T: 'static] &'static T => &'a T,
    [] Cow<'static, str> => Cow<'a, str>,
    [T: Clone + 'static] Cow<'static, [T]> => Cow<'a, [T]>,
    // The usual marker for a lifetime a type holds no data for; covariant
    // like the reference it names. No impl for `PhantomData<T>` in general:
    // it would overlap this one.
    [T: 'static + ?Sized] PhantomData<&'static T> => PhantomData<&'a T>,
);
