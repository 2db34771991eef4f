//! Declarations of every shape deriving `Velkable`, compiled by the real
//! compiler: that this crate builds at all is half the test; the unit tests
//! below call all four trait methods on each of them.
#![allow(dead_code)]

use std::borrow::Cow;
use std::fmt::Debug;
use velk_derive::Velkable;

pub mod macro_written;

/// A plain struct with a doc comment.
#[derive(Velkable, Debug, PartialEq, Clone)]
pub struct Plain {
    /// Fields carry doc comments too.
    pub a: u32,
    pub(crate) b: String,
}

#[derive(Velkable, Debug, PartialEq, Clone)]
pub struct Tuple(pub u8, pub bool);

#[derive(Velkable, Debug, PartialEq, Clone)]
pub struct Unit;

/// Bounds are copied, the default is dropped.
#[derive(Velkable, Debug, PartialEq, Clone)]
pub struct Generic<T: Clone + Debug, U: Default = u8> {
    pub t: T,
    pub u: U,
}

/// A bound holding a literal: it must come back exactly as written.
#[derive(Velkable, Debug, PartialEq, Clone)]
pub struct Lit<T: Into<[u8; 0x4]> + Clone> {
    pub t: T,
}

#[derive(Velkable, Debug, PartialEq, Clone)]
pub struct Grid<T, const N: usize> {
    pub cells: [T; N],
}

#[derive(Velkable, Debug, PartialEq, Clone)]
pub struct Padded<const N: usize = 2, T = u8> {
    pub bytes: [T; N],
}

/// A type parameter with the same name as the closure parameter of
/// `transform_mut`.
#[derive(Velkable, Clone)]
pub struct Handler<F> {
    pub f: F,
}

#[allow(non_camel_case_types)]
#[derive(Velkable, Debug, PartialEq, Clone)]
pub struct r#match<r#T> {
    pub r#type: r#T,
}

#[derive(Velkable, Debug, PartialEq, Clone)]
pub enum AllKinds {
    /// A unit variant.
    Empty,
    Tuple(u32, String),
    Named { x: i64, y: char },
}

#[derive(Velkable, Debug, PartialEq, Clone, Copy)]
#[repr(u8)]
pub enum Discriminants {
    One = 1,
    Five = 5,
}

#[derive(Velkable)]
pub enum Never {}

#[derive(Velkable, Clone, Copy)]
pub union Bits {
    pub i: u32,
    pub f: f32,
}

/// A union with a covariant lifetime.
#[derive(Velkable, Clone, Copy)]
pub union RefOrInt<'x> {
    pub r: &'x u64,
    pub n: usize,
}

#[derive(Velkable, Debug, PartialEq, Clone)]
pub struct View<'x, T> {
    pub r: &'x T,
}

#[derive(Velkable, Debug, PartialEq, Clone)]
pub enum Token<'x> {
    Word(&'x str),
    Number(u64),
    Pair { k: &'x str, v: Cow<'x, str> },
    End,
}

/// A bound naming the lifetime works when the lifetime is spelled `'a`, the
/// impl's own name for it.
#[derive(Velkable, Debug, PartialEq, Clone)]
pub struct Named<'a, T: 'a + Debug> {
    pub items: &'a [T],
}

/// The where clause is not copied; this one holds for the impl anyway because
/// the impl requires `T: 'static`.
#[derive(Velkable, Debug, PartialEq, Clone)]
pub struct Where<T>
where
    T: 'static,
{
    pub t: T,
}

/// Declarations that need `#[velk(prove_covariance_manually)]`.
pub mod manual {
    use std::borrow::Cow;
    use std::marker::PhantomData;
    use velk_derive::Velkable;

    /// Every kind of field: borrowed text (twice, so that swapped bindings
    /// show), a borrowed slice of a type parameter, containers of it, the
    /// parameter itself, and fields passed through untouched.
    #[derive(Velkable, Debug, PartialEq, Clone)]
    #[velk(prove_covariance_manually)]
    pub struct Entry<'x, T: Clone> {
        pub key: &'x str,
        pub note: Cow<'x, str>,
        pub list: Cow<'x, [T]>,
        pub items: Vec<T>,
        pub maybe: Option<T>,
        pub value: T,
        pub count: u32,
        pub name: &'static str,
        pub alias: &'x str,
    }

    #[derive(Velkable, Debug, PartialEq, Clone)]
    #[velk(prove_covariance_manually)]
    pub struct Pairs<'x, T>(pub &'x [T], pub Vec<T>, pub u8, pub &'x [T]);

    /// Holds no data for its lifetime.
    #[derive(Velkable, Debug, PartialEq, Clone)]
    #[velk(prove_covariance_manually)]
    pub struct Tag<'x>(pub PhantomData<&'x ()>);

    /// Positions start at 0 again in each variant.
    #[derive(Velkable, Debug, PartialEq, Clone)]
    #[velk(prove_covariance_manually)]
    pub enum Item<'x, T> {
        Empty,
        Word(&'x str, T, &'x str),
        Named { list: Vec<T>, label: Cow<'x, str>, n: u32, other: Cow<'x, str> },
    }

    /// A field of another manually proven type goes through its impl.
    #[derive(Velkable, Debug, PartialEq, Clone)]
    #[velk(prove_covariance_manually)]
    pub enum Nested<'x> {
        One(Entry<'x, u8>),
        Many { entries: Vec<Entry<'static, u8>>, item: Item<'x, String> },
    }

    /// `[u8; N]` uses no type parameter and is moved over as it is.
    #[derive(Velkable, Debug, PartialEq, Clone)]
    #[velk(prove_covariance_manually)]
    pub struct Buffer<'x, T, const N: usize> {
        pub bytes: [u8; N],
        pub cells: [T; N],
        pub label: &'x str,
    }

    /// A type parameter with the same name as the closure parameter of
    /// `transform_mut`.
    #[derive(Velkable)]
    #[velk(prove_covariance_manually)]
    pub struct Callback<'x, F> {
        pub f: F,
        pub name: &'x str,
    }
}

#[cfg(test)]
mod tests {
    use super::*;
    use velk::Velkable;

    /// Shortens a borrow exactly as user code does; compiles only if `Output`
    /// is the type at `'a`.
    pub(crate) fn shorten<'a, T: Velkable<'a>>(v: &'a T) -> &'a T::Output {
        v.transform()
    }

    /// All four methods on a type without a lifetime: every conversion is the
    /// identity and `transform_mut` mutates in place.
    pub(crate) fn identity<T>(value: T, change: impl FnOnce(&mut T) + 'static, changed: &T)
    where
        T: for<'a> Velkable<'a, Output = T> + PartialEq + Debug + Clone,
    {
        assert_eq!(shorten(&value), &value);
        assert_eq!(&value.clone().transform_owned(), &value);
        assert_eq!(&unsafe { T::make(value.clone()) }, &value);
        let mut v = value;
        v.transform_mut(change);
        assert_eq!(&v, changed);
    }

    #[test]
    fn structs_without_lifetime() {
        identity(Plain { a: 1, b: "b".into() }, |p| p.b.push('!'), &Plain { a: 1, b: "b!".into() });
        identity(Tuple(1, false), |t| t.1 = true, &Tuple(1, true));
        identity(Unit, |_| {}, &Unit);
        identity(Generic { t: vec![1], u: 2u8 }, |g| g.t.push(3), &Generic { t: vec![1, 3], u: 2 });
        identity(Generic::<_, String> { t: 'c', u: "u".into() }, |g| g.t = 'd', &Generic { t: 'd', u: "u".into() });
        identity(Lit { t: [1u8, 2, 3, 4] }, |l| l.t[0] = 9, &Lit { t: [9, 2, 3, 4] });
        identity(Grid { cells: [1, 2, 3] }, |g| g.cells.reverse(), &Grid { cells: [3, 2, 1] });
        identity(Padded::<2> { bytes: [1, 2] }, |p| p.bytes[1] = 0, &Padded { bytes: [1, 0] });
        identity(r#match { r#type: 5u64 }, |m| m.r#type *= 2, &r#match { r#type: 10 });
        identity(Where { t: "w".to_string() }, |w| w.t.clear(), &Where { t: String::new() });
    }

    #[test]
    fn enums_without_lifetime() {
        identity(AllKinds::Empty, |k| *k = AllKinds::Tuple(1, "t".into()), &AllKinds::Tuple(1, "t".into()));
        identity(
            AllKinds::Named { x: -1, y: 'y' },
            |k| {
                if let AllKinds::Named { x, .. } = k {
                    *x = 7
                }
            },
            &AllKinds::Named { x: 7, y: 'y' },
        );
        identity(Discriminants::One, |d| *d = Discriminants::Five, &Discriminants::Five);
        assert_eq!(unsafe { Discriminants::make(Discriminants::Five) } as u8, 5);
    }

    #[test]
    fn closure_field_named_f() {
        let h = Handler { f: |x: u32| x + 1 };
        assert_eq!((shorten(&h).f)(1), 2);
        let mut h = unsafe { Handler::make(h.transform_owned()) };
        // A capture-free closure is 'static, as transform_mut requires.
        h.transform_mut(|h| assert_eq!((h.f)(2), 3));
        assert_eq!((h.f)(41), 42);
    }

    #[test]
    fn unions() {
        let mut b = Bits { i: 0x3f80_0000 };
        assert_eq!(unsafe { shorten(&b).f }, 1.0);
        b.transform_mut(|b| b.i = 0x4000_0000);
        let b = unsafe { Bits::make(b.transform_owned()) };
        assert_eq!(unsafe { b.f }, 2.0);

        static N: u64 = 11;
        let u: RefOrInt<'static> = RefOrInt { r: &N };
        let short: &RefOrInt<'_> = u.transform();
        assert_eq!(unsafe { *short.r }, 11);
        let back: RefOrInt<'static> = unsafe { RefOrInt::make(u.transform_owned()) };
        assert_eq!(unsafe { *back.r }, 11);
    }

    #[test]
    fn covariant_struct() {
        static N: u32 = 4;
        static M: u32 = 8;
        let mut v: View<'static, u32> = View { r: &N };
        // The shortened view can be stored next to a local borrow of the same
        // lifetime: it really is a View<'a, u32>.
        let local = 5u32;
        let pair: [&View<'_, u32>; 2] = [shorten(&v), &View { r: &local }];
        assert_eq!((*pair[0].r, *pair[1].r), (4, 5));
        v.transform_mut(|v| v.r = &M);
        assert_eq!(*v.r, 8);
        let owned: View<'_, u32> = v.clone().transform_owned();
        let back: View<'static, u32> = unsafe { View::make(owned) };
        assert_eq!(back, v);

        static ITEMS: [i8; 2] = [1, -1];
        let n: Named<'static, i8> = Named { items: &ITEMS };
        assert_eq!(shorten(&n).items, &[1, -1]);
        assert_eq!(unsafe { Named::make(n.clone().transform_owned()) }, n);
    }

    #[test]
    fn covariant_enum() {
        let cases: Vec<Token<'static>> = vec![
            Token::Word("w"),
            Token::Number(3),
            Token::Pair { k: "k", v: Cow::Owned("v".into()) },
            Token::End,
        ];
        for t in cases {
            assert_eq!(shorten(&t), &t);
            let back: Token<'static> = unsafe { Token::make(t.clone().transform_owned()) };
            assert_eq!(back, t);
            let mut m = t.clone();
            m.transform_mut(|m| *m = Token::Word("static data only"));
            assert_eq!(m, Token::Word("static data only"));
        }
    }

    /// Turns an `Output` back into the type of `_like`.
    unsafe fn remake<'a, T: Velkable<'a>>(_like: &T, out: T::Output) -> T {
        T::make(out)
    }

    /// All four methods on a `'static` value: the shortened and the converted
    /// value equal the original, `make` brings the converted one back, and
    /// `transform_mut` applies `$change` so that the value equals `$changed`.
    macro_rules! round_trip {
        ($value:expr, $change:expr, $changed:expr) => {{
            let v = $value;
            assert_eq!(shorten(&v), &v);
            let owned = v.clone().transform_owned();
            assert_eq!(&owned, &v);
            let back = unsafe { remake(&v, owned) };
            assert_eq!(back, v);
            let mut m = v;
            m.transform_mut($change);
            assert_eq!(m, $changed);
        }};
    }

    use manual::*;
    use std::marker::PhantomData;

    fn entry<T: Clone>(list: Vec<T>, value: T) -> Entry<'static, T> {
        Entry {
            key: "key",
            note: Cow::Borrowed("note"),
            list: Cow::Owned(list.clone()),
            items: list.clone(),
            maybe: list.last().cloned(),
            value,
            count: 7,
            name: "name",
            alias: "alias",
        }
    }

    #[test]
    fn manual_struct() {
        let e = entry(vec![1u32, 2], 3);
        round_trip!(
            e.clone(),
            |e| {
                e.key = "new key";
                e.list.to_mut().push(9);
                e.value += 1;
            },
            Entry { key: "new key", list: Cow::Owned(vec![1, 2, 9]), value: 4, ..e.clone() }
        );

        // Heap-owning fields: each one must be moved over exactly once.
        let s = entry(vec!["a".to_string(), "b".into()], "v".to_string());
        round_trip!(
            s.clone(),
            |s| {
                s.items.clear();
                s.maybe = None;
                s.note = Cow::Owned("owned".into());
            },
            Entry { items: vec![], maybe: None, note: Cow::Owned("owned".into()), ..s.clone() }
        );

        // The converted value is really at the short lifetime: it takes
        // borrows of a local in its borrowed fields.
        let local = String::from("local");
        let list = [5u32, 6];
        let mut short = e.clone().transform_owned();
        short.key = &local;
        short.list = Cow::Borrowed(&list);
        let both: [&Entry<'_, u32>; 2] = [shorten(&e), &short];
        assert_eq!((both[0].key, both[1].key), ("key", "local"));
        assert_eq!((both[0].alias, both[1].list.as_ref()), ("alias", &[5, 6][..]));
    }

    #[test]
    fn manual_tuple_and_marker() {
        static A: [i16; 2] = [1, 2];
        static B: [i16; 1] = [3];
        round_trip!(
            Pairs::<'static, i16>(&A, vec![4], 5, &B),
            |p| {
                p.0 = &B;
                p.1.push(6);
            },
            Pairs(&B, vec![4, 6], 5, &B)
        );
        round_trip!(Tag(PhantomData), |_| {}, Tag(PhantomData));
    }

    #[test]
    fn manual_enum() {
        let cases: Vec<(Item<'static, Vec<u8>>, Item<'static, Vec<u8>>)> = vec![
            (Item::Empty, Item::Word("w", vec![], "x")),
            (Item::Word("first", vec![1], "second"), Item::Word("first", vec![1, 1], "second")),
            (
                Item::Named { list: vec![vec![2]], label: Cow::Borrowed("l"), n: 3, other: "o".into() },
                Item::Named { list: vec![vec![2], vec![]], label: Cow::Borrowed("l"), n: 3, other: "o".into() },
            ),
        ];
        for (value, changed) in cases {
            round_trip!(
                value,
                |i| match i {
                    Item::Empty => *i = Item::Word("w", vec![], "x"),
                    Item::Word(_, t, _) => t.push(1),
                    Item::Named { list, .. } => list.push(vec![]),
                },
                changed
            );
        }

        let inner = entry(vec![1u8], 2);
        round_trip!(Nested::One(inner.clone()), |n| *n = Nested::One(entry(vec![], 0)), Nested::One(entry(vec![], 0)));
        round_trip!(
            Nested::Many { entries: vec![inner.clone()], item: Item::Word("w", "t".into(), "u") },
            |n| {
                if let Nested::Many { entries, .. } = n {
                    entries[0].count = 8
                }
            },
            Nested::Many { entries: vec![Entry { count: 8, ..inner }], item: Item::Word("w", "t".into(), "u") }
        );
    }

    #[test]
    fn manual_const_generic() {
        round_trip!(
            Buffer::<'static, char, 3> { bytes: [1, 2, 3], cells: ['a', 'b', 'c'], label: "l" },
            |b| {
                b.bytes.reverse();
                b.label = "m";
            },
            Buffer { bytes: [3, 2, 1], cells: ['a', 'b', 'c'], label: "m" }
        );
    }

    #[test]
    fn manual_parameter_named_f() {
        type Boxed = Callback<'static, Box<dyn Fn(u32) -> u32>>;
        let c: Boxed = Callback { f: Box::new(|x| x * 2), name: "double" };
        assert_eq!(((shorten(&c).f)(4), shorten(&c).name), (8, "double"));
        let mut c: Boxed = unsafe { Callback::make(c.transform_owned()) };
        c.transform_mut(|c| c.f = Box::new(|x| x + 100));
        assert_eq!(((c.f)(1), c.name), (101, "double"));
    }
}
