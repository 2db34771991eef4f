// pass: an enum over `&'a [T]`, `Option<&'a T>` and `Box<T>` is covariant in 'a for every `T: 'static`.
use velk::Velkable;
use velk_derive::Velkable;

#[derive(Velkable, Debug, PartialEq)]
pub enum Either<'a, T: 'static> {
    Slice(&'a [T]),
    One { value: Option<&'a T>, boxed: Box<T> },
    Nothing,
}

fn main() {
    static DATA: [u16; 3] = [1, 2, 3];
    let e: Either<'static, u16> = Either::Slice(&DATA);
    assert_eq!(e.transform(), &Either::Slice(&DATA[..]));
    let one = Either::One { value: Some(&DATA[1]), boxed: Box::new(9u16) }.transform_owned();
    let back: Either<'static, u16> = unsafe { Either::make(one) };
    assert_eq!(back, Either::One { value: Some(&2), boxed: Box::new(9) });
    assert_eq!(Either::<u16>::Nothing.transform_owned(), Either::Nothing);
}
