// pass: a function pointer's return type, a trait object's lifetime bound and `PhantomData<&'a ()>` are covariant positions.
use std::marker::PhantomData;
use velk::Velkable;
use velk_derive::Velkable;

#[derive(Velkable)]
pub struct Callbacks<'a> {
    get: fn() -> &'a str,
    run: Box<dyn Fn() -> u8 + 'a>,
    marker: PhantomData<&'a ()>,
}

fn hello() -> &'static str {
    "hello"
}

fn main() {
    let c: Callbacks<'static> = Callbacks { get: hello, run: Box::new(|| 5), marker: PhantomData };
    let short = c.transform_owned();
    assert_eq!((short.get)(), "hello");
    let back: Callbacks<'static> = unsafe { Callbacks::make(short) };
    assert_eq!((back.run)(), 5);
}
