// pass: with the manual proof each field is converted through its own implementation; `T = u32` meets `T: Velkable<'a, Output = T>`.
use std::borrow::Cow;
use velk::Velkable;
use velk_derive::Velkable;

#[derive(Velkable, Debug, PartialEq)]
#[velk(prove_covariance_manually)]
pub struct Entry<'a, T> {
    key: &'a str,
    value: T,
    items: Vec<T>,
    text: Cow<'a, str>,
    count: u32,
}

fn main() {
    let e: Entry<'static, u32> =
        Entry { key: "k", value: 1, items: vec![2, 3], text: Cow::Borrowed("t"), count: 4 };
    let short = e.transform_owned();
    assert_eq!(short.key, "k");
    let back: Entry<'static, u32> = unsafe { Entry::make(short) };
    assert_eq!(back.items, vec![2, 3]);
    assert_eq!(back.transform().text, "t");
}
