//! A crate that uses the plug-in the way a user's crate does, from outside
//! this repository: one declaration per implementation the derive writes,
//! and every method of each called at run time. scripts/ builds it against
//! the packaged crate, a vendored copy and the oldest supported toolchain.

// What the derive writes must not cost a user's crate a warning, on any of
// those compilers.
#![deny(warnings)]

use std::borrow::Cow;
use velk::Velkable;
use velk_derive::Velkable;

// No lifetime: the identity implementation.
#[derive(Velkable, Debug, Clone, PartialEq)]
struct Counter<T: Clone> {
    label: String,
    value: T,
}

#[derive(Velkable, Debug, Clone, PartialEq)]
enum Shape {
    Empty,
    Square(u32),
}

#[derive(Velkable, Clone, Copy)]
union Bits {
    word: u32,
    bytes: [u8; 4],
}

// One lifetime: the type at 'static is lent out at 'a whole.
#[derive(Velkable, Debug, Clone, PartialEq)]
struct Record<'x, T: Clone> {
    key: &'x str,
    note: Cow<'x, str>,
    extra: T,
}

// Proven field by field: a field whose covariance rests on its type's own
// parameter (`Cow<'x, [T]>`).
#[derive(Velkable, Debug, Clone, PartialEq)]
#[velk(prove_covariance_manually)]
struct Catalog<'x, T: Clone> {
    title: &'x str,
    entries: Cow<'x, [T]>,
    version: u32,
}

#[derive(Velkable, Debug, Clone, PartialEq)]
#[velk(prove_covariance_manually)]
enum Entry<'x> {
    Missing,
    Named { name: &'x str, rank: u8 },
}

/// A borrow of a `'static` value shortened to `'a`, as a user's code does it.
fn lend<'a, T: Velkable<'a>>(value: &'a T) -> &'a T::Output {
    value.transform()
}

fn main() {
    let mut counter = Counter { label: "hits".to_string(), value: 3u64 };
    assert_eq!(lend(&counter), &counter.clone());
    let back = unsafe { Counter::make(counter.clone().transform_owned()) };
    assert_eq!(back, counter);
    counter.transform_mut(|c| c.value += 1);
    assert_eq!(counter.value, 4);

    let mut shape = Shape::Square(2);
    assert_eq!(Shape::Empty.transform_owned(), Shape::Empty);
    shape.transform_mut(|s| *s = Shape::Square(5));
    assert_eq!(unsafe { Shape::make(lend(&shape).clone()) }, Shape::Square(5));

    let mut bits = Bits { word: 0x0102_0304 };
    bits.transform_mut(|b| unsafe { b.bytes[0] = 0 });
    let bits = unsafe { Bits::make(bits.transform_owned()) };
    assert_eq!(unsafe { lend(&bits).word } & 0xff, u32::from_ne_bytes([0, 3, 2, 1]) & 0xff);

    let local = String::from("local note");
    let record: Record<'static, u8> = Record { key: "id", note: Cow::Borrowed("static"), extra: 1 };
    // The shortened record sits in one array with a record borrowing a local.
    let both = [lend(&record), &Record { key: "tmp", note: Cow::Borrowed(&local[..]), extra: 2 }];
    assert_eq!(both[0].key, "id");
    assert_eq!(both[1].note, "local note");
    let short = record.clone().transform_owned();
    let mut again: Record<'static, u8> = unsafe { Record::make(short) };
    assert_eq!(again, record);
    again.transform_mut(|r| r.note.to_mut().push_str(" note"));
    assert_eq!(again.note, "static note");

    static PRICES: [u16; 3] = [120, 80, 45];
    let catalog: Catalog<'static, u16> =
        Catalog { title: "prices", entries: Cow::Borrowed(&PRICES[..]), version: 1 };
    assert_eq!(lend(&catalog).entries[1], 80);
    let title = String::from("local prices");
    let mut short = catalog.clone().transform_owned();
    short.title = &title;
    assert_eq!(short.title, "local prices");
    let mut again: Catalog<'static, u16> = unsafe { Catalog::make(catalog.clone().transform_owned()) };
    again.transform_mut(|c| {
        c.entries.to_mut().push(5);
        c.version += 1;
    });
    assert_eq!((again.entries.len(), again.version), (4, 2));

    let mut entry: Entry<'static> = Entry::Named { name: "first", rank: 1 };
    assert_eq!(lend(&entry), &Entry::Named { name: "first", rank: 1 });
    assert_eq!(Entry::Missing.transform_owned(), Entry::Missing);
    entry.transform_mut(|e| *e = Entry::Missing);
    assert_eq!(unsafe { Entry::make(entry.transform_owned()) }, Entry::Missing);

    println!("consumer: 7 declarations derived, every method ran");
}
