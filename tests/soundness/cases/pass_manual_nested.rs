// pass: a field whose type derives the trait itself (`Inner<'a>`) is converted through that implementation.
use velk::Velkable;
use velk_derive::Velkable;

#[derive(Velkable, Debug, PartialEq)]
pub struct Inner<'a> {
    s: &'a str,
}

#[derive(Velkable, Debug, PartialEq)]
#[velk(prove_covariance_manually)]
pub struct Outer<'a> {
    inner: Inner<'a>,
    tag: &'static str,
}

fn main() {
    let o: Outer<'static> = Outer { inner: Inner { s: "in" }, tag: "t" };
    let short = o.transform_owned();
    assert_eq!(short.inner.s, "in");
    let back: Outer<'static> = unsafe { Outer::make(short) };
    assert_eq!(back.tag, "t");
}
