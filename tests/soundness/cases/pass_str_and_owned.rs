// pass: `&'a str`, `String` and `u32` are all covariant in 'a, so the automatic implementation compiles and converts both ways.
use velk::Velkable;
use velk_derive::Velkable;

#[derive(Velkable, Debug, PartialEq)]
pub struct Record<'a> {
    name: &'a str,
    owned: String,
    n: u32,
}

fn main() {
    let r: Record<'static> = Record { name: "x", owned: "y".into(), n: 3 };
    let short: &Record<'_> = r.transform();
    assert_eq!(short.name, "x");
    let out = Record { name: "x", owned: "y".into(), n: 3 }.transform_owned();
    let back: Record<'static> = unsafe { Record::make(out) };
    assert_eq!(back, r);
    let mut m = Record { name: "x", owned: "y".into(), n: 3 };
    m.transform_mut(|v| v.n = 7);
    assert_eq!(m.n, 7);
}
