// pass: a field bound whose bounded type ends with a fn pointer without a return type (`&'static fn(T): ...`) is written `(&'static fn(T)): ...`, since rustc reads `fn(T):` as a misspelt return type; also when the `fn(T)` or the whole field type comes through a `$t:ty` fragment (an invisible group).
#![deny(unused_parens)]
use velk::Velkable;
use velk_derive::Velkable;

macro_rules! declare {
    ($fragment:ty, $whole:ty) => {
        #[derive(Velkable)]
        #[velk(prove_covariance_manually)]
        pub struct Callbacks<'x, T> {
            pub plain: &'x fn(T),
            pub unsafe_c: &'x unsafe extern "C" fn(T),
            pub fragment: &'x $fragment,
            pub whole: $whole,
            pub value: T,
        }
    };
}
declare!(fn(T), &'x fn(T));

#[derive(Velkable)]
#[velk(prove_covariance_manually)]
pub enum Handler<'x, T> {
    Call(&'x fn(T), T),
    Named { f: &'x fn(T) },
    Idle,
}

fn bump(v: u8) {
    COUNT.fetch_add(v as usize, std::sync::atomic::Ordering::Relaxed);
}
unsafe extern "C" fn bump_c(v: u8) {
    bump(v)
}
static COUNT: std::sync::atomic::AtomicUsize = std::sync::atomic::AtomicUsize::new(0);
static BUMP: fn(u8) = bump;
static BUMP_C: unsafe extern "C" fn(u8) = bump_c;

fn count() -> usize {
    COUNT.load(std::sync::atomic::Ordering::Relaxed)
}

fn main() {
    let c: Callbacks<'static, u8> =
        Callbacks { plain: &BUMP, unsafe_c: &BUMP_C, fragment: &BUMP, whole: &BUMP, value: 1 };
    (c.transform().plain)(1);
    let short = c.transform_owned();
    (short.fragment)(10);
    unsafe { (short.unsafe_c)(100) };
    let mut back: Callbacks<'static, u8> = unsafe { Callbacks::make(short) };
    back.transform_mut(|s| s.value = 2);
    (back.whole)(back.value);
    assert_eq!(count(), 113);

    for h in [Handler::Call(&BUMP, 3), Handler::Named { f: &BUMP }, Handler::Idle] {
        match h.transform_owned() {
            Handler::Call(f, v) => f(v),
            Handler::Named { f } => f(200),
            Handler::Idle => {}
        }
    }
    assert_eq!(count(), 316);
}
