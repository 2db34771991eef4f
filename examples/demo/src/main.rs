//! Derives `Velkable` on each kind of declaration and shows what the four
//! methods do with a value of each.

// Fields are shown through Debug, which dead-code analysis does not count.
#![allow(dead_code)]

use std::borrow::Cow;
use velk::Velkable;
use velk_derive::Velkable;

#[derive(Velkable, Debug, Clone)]
struct Config {
    name: String,
    retries: u32,
}

#[derive(Velkable, Debug, Clone)]
struct Pair(u8, bool);

#[derive(Velkable, Debug, Clone)]
struct Marker;

#[derive(Velkable, Debug, Clone)]
enum Command {
    Quit,
    Move { dx: i32, dy: i32 },
    Say(String),
}

#[derive(Velkable, Clone, Copy)]
union Word {
    bits: u32,
    value: f32,
}

#[derive(Velkable, Debug, Clone)]
struct Stack<T: Clone, const N: usize> {
    items: [T; N],
}

/// Borrows text for `'x`; covariant, so a `'static` one can be lent out at any
/// shorter lifetime.
#[derive(Velkable, Debug, Clone)]
struct Record<'x> {
    key: &'x str,
    note: Cow<'x, str>,
}

/// Proven field by field: each field is converted through its own type's impl
/// rather than the struct being shortened as a whole, which is what a struct
/// needs when one field's covariance hinges on its type's parameters.
#[derive(Velkable, Debug, Clone)]
#[velk(prove_covariance_manually)]
struct Catalog<'x, T: Clone> {
    title: &'x str,
    entries: Cow<'x, [T]>,
    extra: Vec<T>,
    version: u32,
}

/// Shortens a borrow of a `'static` value to `'a`, as code storing such values
/// next to shorter-lived data does.
fn lend<'a, T: Velkable<'a>>(value: &'a T) -> &'a T::Output {
    value.transform()
}

fn main() {
    let mut config = Config { name: "server".into(), retries: 3 };
    println!("struct (named):  transform -> {:?}", lend(&config));
    config.transform_mut(|c| c.retries += 1);
    println!("                 transform_mut(retries += 1) -> {config:?}");

    let pair = Pair(7, true);
    let back = unsafe { Pair::make(pair.clone().transform_owned()) };
    println!("struct (tuple):  make(transform_owned({pair:?})) -> {back:?}");
    println!("struct (unit):   transform -> {:?}", lend(&Marker));

    let mut cmd = Command::Say("hi".into());
    println!("enum:            transform -> {:?}", lend(&cmd));
    cmd.transform_mut(|c| *c = Command::Move { dx: 1, dy: -1 });
    println!("                 transform_mut(replace) -> {cmd:?}");
    println!("                 transform_owned(Quit) -> {:?}", Command::Quit.transform_owned());

    let mut w = Word { value: 1.5 };
    w.transform_mut(|w| unsafe { w.value *= 2.0 });
    println!("union:           transform_mut(value *= 2) -> value {} (bits {:#x})", unsafe { lend(&w).value }, unsafe { w.bits });

    let stack = Stack { items: ['a', 'b', 'c'] };
    println!("const generic:   transform_owned -> {:?}", stack.transform_owned());

    let record: Record<'static> = Record { key: "id", note: Cow::Borrowed("static note") };
    let local = String::from("local note");
    // The shortened record sits in one array with a record borrowing a local.
    let both: [&Record<'_>; 2] = [lend(&record), &Record { key: "tmp", note: Cow::Borrowed(&local) }];
    println!("with lifetime:   transform -> {:?} next to {:?}", both[0], both[1]);
    let short: Record<'_> = record.clone().transform_owned();
    let again: Record<'static> = unsafe { Record::make(short) };
    println!("                 make(transform_owned) -> {again:?}");

    static PRICES: [u16; 3] = [120, 80, 45];
    let catalog: Catalog<'static, u16> =
        Catalog { title: "prices", entries: Cow::Borrowed(&PRICES), extra: vec![10], version: 1 };
    println!("manual proof:    transform -> {:?}", lend(&catalog));
    // The converted catalog is at the short lifetime: it takes local borrows.
    let title = String::from("local prices");
    let local = [1u16, 2];
    let mut short: Catalog<'_, u16> = catalog.clone().transform_owned();
    short.title = &title;
    short.entries = Cow::Borrowed(&local);
    println!("                 transform_owned, then local borrows -> {short:?}");
    let mut again: Catalog<'static, u16> = unsafe { Catalog::make(catalog.transform_owned()) };
    again.transform_mut(|c| {
        c.entries.to_mut().push(5);
        c.version += 1;
    });
    println!("                 make, transform_mut(push 5, version += 1) -> {again:?}");
}
