//! Hand-written copies of the three implementations the derive emits, token
//! for token, so the trait's signatures are checked against all of them
//! independently of the derive itself.

// The emitted code allows lints that older compilers do not know; unknown
// there, they are not this test's business.
#![allow(unknown_lints)]

use std::borrow::Cow;
use velk::Velkable;

// Identity implementation, for `enum Choice<T, U: Clone = u8>`.
#[allow(dead_code)]
enum Choice<T, U: Clone = u8> {
    A(T),
    B(U),
}
unsafe impl<'a, T, U: Clone> velk::Velkable<'a> for Choice<T, U> where T: 'static, U: 'static, Self: Sized {
    type Output = Self;
    #[inline] fn transform(&self) -> &Self::Output { self }
    #[inline] fn transform_owned(self) -> Self::Output { self }
    #[inline] unsafe fn make(this: Self::Output) -> Self { this }
    #[inline] fn transform_mut<F>(&'a mut self, f: F) where F: 'static + for<'b> FnOnce(&'b mut Self::Output) { f(self) }
}

// Covariant implementation, for `struct View<'x, T> { r: &'x T }`.
struct View<'x, T> {
    r: &'x T,
}
unsafe impl<'a, T> velk::Velkable<'a> for View<'static, T> where T: 'static, {
    type Output = View<'a, T>;
    #[inline] fn transform(&'a self) -> &'a Self::Output { self }
    #[inline] fn transform_owned(self) -> Self::Output { self }
    #[inline] unsafe fn make(this: Self::Output) -> Self { use core::{mem, ptr}; debug_assert!(mem::size_of::<Self::Output>() == mem::size_of::<Self>()); let ptr: *const Self = (&this as *const Self::Output).cast(); #[allow(forgetting_copy_types, clippy::forget_copy, clippy::forget_non_drop)] mem::forget(this); ptr::read(ptr) }
    #[inline] fn transform_mut<F>(&'a mut self, f: F) where F: 'static + for<'b> FnOnce(&'b mut Self::Output) { unsafe { f(core::mem::transmute::<&'a mut Self, &'a mut Self::Output>(self)) } }
}

// Covariant implementation without type parameters: empty where clause.
struct Text<'s> {
    s: &'s str,
}
unsafe impl<'a,> velk::Velkable<'a> for Text<'static,> where {
    type Output = Text<'a,>;
    #[inline] fn transform(&'a self) -> &'a Self::Output { self }
    #[inline] fn transform_owned(self) -> Self::Output { self }
    #[inline] unsafe fn make(this: Self::Output) -> Self { use core::{mem, ptr}; debug_assert!(mem::size_of::<Self::Output>() == mem::size_of::<Self>()); let ptr: *const Self = (&this as *const Self::Output).cast(); #[allow(forgetting_copy_types, clippy::forget_copy, clippy::forget_non_drop)] mem::forget(this); ptr::read(ptr) }
    #[inline] fn transform_mut<F>(&'a mut self, f: F) where F: 'static + for<'b> FnOnce(&'b mut Self::Output) { unsafe { f(core::mem::transmute::<&'a mut Self, &'a mut Self::Output>(self)) } }
}

// Manual-proof implementation, for
// `#[velk(prove_covariance_manually)] struct Entry<'x, T> { key: &'x str, value: T, count: u32, tags: Cow<'x, [T]> }`.
struct Entry<'x, T: Clone> {
    key: &'x str,
    value: T,
    count: u32,
    tags: Cow<'x, [T]>,
}
unsafe impl<'a, T: Clone> velk::Velkable<'a> for Entry<'static, T> where T: 'static, T: velk::Velkable<'a, Output = T>, Cow<'static, [T]>: velk::Velkable<'a, Output = Cow<'a, [T]>>, {
    type Output = Entry<'a, T>;
    #[inline] fn transform(&'a self) -> &'a Self::Output { if false { match self { Entry { key: __binding_0, value: __binding_1, count: __binding_2, tags: __binding_3, } => { { let _: & &'a str = &<&'static str as velk::Velkable<'a>>::transform(__binding_0); } { let _: &T = &<T as velk::Velkable<'a>>::transform(__binding_1); } {} { let _: &Cow<'a, [T]> = &<Cow<'static, [T]> as velk::Velkable<'a>>::transform(__binding_3); } } } } unsafe { ::core::mem::transmute(self) } }
    #[inline] fn transform_owned(self) -> Self::Output { match self { Entry { key: __binding_0, value: __binding_1, count: __binding_2, tags: __binding_3, } => { Entry { key: <&'static str as velk::Velkable<'a>>::transform_owned(__binding_0), value: <T as velk::Velkable<'a>>::transform_owned(__binding_1), count: __binding_2, tags: <Cow<'static, [T]> as velk::Velkable<'a>>::transform_owned(__binding_3), } } } }
    #[inline] unsafe fn make(this: Self::Output) -> Self { use core::{mem, ptr}; debug_assert!(mem::size_of::<Self::Output>() == mem::size_of::<Self>()); let ptr: *const Self = (&this as *const Self::Output).cast(); #[allow(forgetting_copy_types, clippy::forget_copy, clippy::forget_non_drop)] mem::forget(this); ptr::read(ptr) }
    #[inline] fn transform_mut<F>(&'a mut self, f: F) where F: 'static + for<'b> FnOnce(&'b mut Self::Output) { unsafe { f(core::mem::transmute::<&'a mut Self, &'a mut Self::Output>(self)) } }
}

// Manual-proof implementation of an enum with no type parameter and an empty
// variant.
#[allow(dead_code)]
enum Shape<'x> {
    Empty,
    Label(&'x str, u8),
}
unsafe impl<'a,> velk::Velkable<'a> for Shape<'static,> where {
    type Output = Shape<'a,>;
    #[inline] fn transform(&'a self) -> &'a Self::Output { if false { match self { Shape::Empty => {} Shape::Label(__binding_0, __binding_1,) => { { let _: & &'a str = &<&'static str as velk::Velkable<'a>>::transform(__binding_0); } {} } } } unsafe { ::core::mem::transmute(self) } }
    #[inline] fn transform_owned(self) -> Self::Output { match self { Shape::Empty => { Shape::Empty } Shape::Label(__binding_0, __binding_1,) => { Shape::Label(<&'static str as velk::Velkable<'a>>::transform_owned(__binding_0), __binding_1,) } } }
    #[inline] unsafe fn make(this: Self::Output) -> Self { use core::{mem, ptr}; debug_assert!(mem::size_of::<Self::Output>() == mem::size_of::<Self>()); let ptr: *const Self = (&this as *const Self::Output).cast(); #[allow(forgetting_copy_types, clippy::forget_copy, clippy::forget_non_drop)] mem::forget(this); ptr::read(ptr) }
    #[inline] fn transform_mut<F>(&'a mut self, f: F) where F: 'static + for<'b> FnOnce(&'b mut Self::Output) { unsafe { f(core::mem::transmute::<&'a mut Self, &'a mut Self::Output>(self)) } }
}

/// Shortens a `'static` value to the lifetime of a local borrow, as a user
/// would; this only compiles if `Output` really is the type at `'a`.
fn shorten<'a, T: Velkable<'a>>(v: &'a T) -> &'a T::Output {
    v.transform()
}

#[test]
fn identity_round_trips() {
    let mut c: Choice<String> = Choice::A("x".to_string());
    assert!(matches!(shorten(&c), Choice::A(s) if s == "x"));
    c.transform_mut(|c| *c = Choice::B(7));
    assert!(matches!(c, Choice::B(7)));
    let back = unsafe { Choice::<String>::make(c.transform_owned()) };
    assert!(matches!(back, Choice::B(7)));
}

#[test]
fn covariant_view_and_text() {
    static N: u64 = 42;
    let mut v: View<'static, u64> = View { r: &N };
    assert_eq!(*shorten(&v).r, 42);
    static M: u64 = 9;
    v.transform_mut(|v| v.r = &M);
    assert_eq!(*v.r, 9);
    let owned: View<'_, u64> = v.transform_owned();
    let back: View<'static, u64> = unsafe { View::make(owned) };
    assert_eq!(*back.r, 9);

    let t = Text { s: "static" };
    assert_eq!(shorten(&t).s, "static");
    assert_eq!(unsafe { Text::make(t.transform_owned()) }.s, "static");
}

#[test]
fn manual_proof_converts_field_by_field() {
    let e: Entry<'static, u32> = Entry { key: "k", value: 5, count: 2, tags: Cow::Owned(vec![1, 2]) };
    assert_eq!(shorten(&e).key, "k");
    let short = e.transform_owned();
    assert_eq!((short.key, short.value, short.count, &*short.tags), ("k", 5, 2, &[1u32, 2][..]));
    let mut back: Entry<'static, u32> = unsafe { Entry::make(short) };
    back.transform_mut(|e| e.count += 1);
    assert_eq!(back.count, 3);

    let s = Shape::Label("l", 3);
    assert!(matches!(shorten(&s), Shape::Label("l", 3)));
    assert!(matches!(Shape::Empty.transform_owned(), Shape::Empty));
}
