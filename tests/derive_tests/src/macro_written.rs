//! Declarations written by `macro_rules!`. The compiler hands a derive most
//! fragments inside invisible groups (tests/fragment_probe shows which), so
//! each macro here writes its declarations with every fragment kind in the
//! positions it can take there: once called with plain tokens, once through
//! a second macro that matches the fragments itself and hands them on (so
//! that fragments come inside fragments). Every declaration must derive and
//! behave as the same one written by hand.

// The declarations hold function pointers and derive PartialEq as well (a
// lint that older compilers do not have).
#![allow(unknown_lints, unpredictable_function_pointer_comparisons)]

use std::borrow::Cow;
use std::marker::PhantomData;
use velk_derive::Velkable;

/// A field type whose own conversion leaves a mark: `transform_owned` counts
/// itself into the value, so a test sees that the field-by-field proof
/// converted this field, once (and that the covariant implementation, which
/// converts nothing field by field, did not).
#[derive(Debug, PartialEq, Clone)]
pub struct Stamp<'x> {
    pub text: &'x str,
    pub converted: u32,
}

// SAFETY: Stamp is covariant in its lifetime.
unsafe impl<'a> velk::Velkable<'a> for Stamp<'static> {
    type Output = Stamp<'a>;
    fn transform(&'a self) -> &'a Stamp<'a> {
        self
    }
    fn transform_owned(self) -> Stamp<'a> {
        Stamp { text: self.text, converted: self.converted + 1 }
    }
    unsafe fn make(this: Stamp<'a>) -> Self {
        Stamp { text: core::mem::transmute::<&'a str, &'static str>(this.text), converted: this.converted }
    }
    fn transform_mut<F>(&'a mut self, f: F)
    where
        F: 'static + for<'b> FnOnce(&'b mut Stamp<'a>),
    {
        unsafe { f(core::mem::transmute::<&'a mut Self, &'a mut Stamp<'a>>(self)) }
    }
}

/// The same for a type without a lifetime, as a type parameter's field.
#[derive(Debug, PartialEq, Clone)]
pub struct Counted(pub u32);

// SAFETY: no lifetime: the identity.
unsafe impl<'a> velk::Velkable<'a> for Counted {
    type Output = Counted;
    fn transform(&'a self) -> &'a Counted {
        self
    }
    fn transform_owned(self) -> Counted {
        Counted(self.0 + 1)
    }
    unsafe fn make(this: Counted) -> Self {
        this
    }
    fn transform_mut<F>(&'a mut self, f: F)
    where
        F: 'static + for<'b> FnOnce(&'b mut Counted),
    {
        f(self)
    }
}

pub trait Shape {
    fn sides(&self) -> u32;
}

pub struct Square;
impl Shape for Square {
    fn sides(&self) -> u32 {
        4
    }
}

// A borrowed trait object as a manually proven field: `&'x (dyn Shape +
// Send)`, whose parentheses the emitted code must keep.
// SAFETY: a shared reference is covariant in its lifetime.
unsafe impl<'a> velk::Velkable<'a> for &'static (dyn Shape + Send + Sync) {
    type Output = &'a (dyn Shape + Send + Sync);
    fn transform(&'a self) -> &'a Self::Output {
        self
    }
    fn transform_owned(self) -> Self::Output {
        self
    }
    unsafe fn make(this: Self::Output) -> Self {
        core::mem::transmute::<&'a (dyn Shape + Send + Sync), &'static (dyn Shape + Send + Sync)>(this)
    }
    fn transform_mut<F>(&'a mut self, f: F)
    where
        F: 'static + for<'b> FnOnce(&'b mut Self::Output),
    {
        unsafe { f(core::mem::transmute::<&'a mut Self, &'a mut Self::Output>(self)) }
    }
}

pub trait HasAssoc {
    type Assoc;
}
impl HasAssoc for u16 {
    type Assoc = u64;
}

/// No lifetime parameter: the identity implementation. Attributes, the
/// visibility, names, a bound and its path, a const parameter's type and
/// default, types at every depth, expressions, literals and blocks as array
/// lengths and discriminants, and inside a block statements, items, labels
/// and patterns. (A type macro is no use: rustc refuses to derive on a
/// declaration holding one.)
macro_rules! plain {
    (
        $(#[$m:meta])* $v:vis struct $name:ident, #[$pm:meta] $t:ident: $b:path, const $c:ident: $ct:ty = $cd:expr;
        $v2:vis enum $ename:ident;
        $fv:vis $f:ident: $ty:ty, $p:path, $tr:path, $e:expr, $l:literal, $neg:literal, $blk:block,
        $s:stmt, $i:item, $lt:lifetime, $pat:pat, $pp:pat_param
    ) => {
        #[derive(Velkable, Debug, PartialEq, Clone)]
        $(#[$m])*
        $v struct $name<#[$pm] $t: $b + ?Sized, const $c: $ct = $cd>
        where
            $ty: $b,
        {
            $fv $f: Box<$t>,
            $fv list: Vec<$ty>,
            $fv sized: [$ty; $e * 2],
            $fv lit: [u8; $l],
            $fv block: [u8; $blk],
            $fv konst: [u8; $c],
            $fv path: $p,
            $fv assoc: <$ty as $tr>::Assoc,
            $fv pair: ($ty, Option<$ty>),
            $fv func: fn($ty) -> $ty,
            $fv computed: [u8; { $s $i $lt: loop { break $lt match 1 { $pat => { let $pp = 0; Y } _ => 0 } } }],
        }

        #[derive(Velkable, Debug, PartialEq, Clone, Copy)]
        #[repr(i8)]
        $v2 enum $ename {
            Sum = $e,
            Product = $e * 2,
            Lit = $l,
            Block = $blk,
            Negative = $neg,
        }
    };
}

plain! {
    /// Written by a macro.
    pub struct Plain, #[allow(unused)] T: Clone, const N: usize = 1;
    pub(crate) enum Discriminants;
    pub field: u16, std::string::String, HasAssoc, 1 + 1, 3, -3, { 5 },
    let _unused = 1, const Y: usize = 6;, 'done, 0 | 1, _
}

/// The same fragments matched once more by a macro of their own kinds on
/// the way, so that they come wrapped in that macro's groups and the types
/// made of them hold groups inside.
macro_rules! plain_twice {
    ($ty:ty, $p:path, $e:expr, $n:expr, $lt:lifetime, $pat:pat) => {
        plain! {
            pub struct PlainTwice, #[allow(unused)] T: Clone, const N: usize = $n;
            pub enum DiscriminantsTwice;
            pub field: $ty, $p, HasAssoc, $e, 3, -3, { 5 },
            let _unused = 1, const Y: usize = 6;, $lt, $pat, _
        }
    };
}
plain_twice!(u16, std::string::String, 1 + 1, 1, 'done, 0 | 1);

/// One lifetime parameter: the covariant implementation. The lifetime as a
/// parameter, its bound, a type parameter's bound and in where predicates,
/// in references, arguments, trait objects and binders.
macro_rules! covariant {
    (
        $(#[$m:meta])* $v:vis struct $name:ident<$lt:lifetime, $t:ident: $b:path>;
        $v2:vis enum $ename:ident;
        $fv:vis $ty:ty, $e:expr, $hr:lifetime
    ) => {
        #[derive(Velkable, Clone)]
        $(#[$m])*
        $v struct $name<$lt, $t: $b + $lt>
        where
            $t: $lt,
            $lt: $lt,
        {
            $fv r: &$lt $t,
            $fv cow: Cow<$lt, str>,
            $fv bytes: Option<&$lt [$ty; $e * 2]>,
            $fv marker: PhantomData<&$lt $ty>,
            $fv func: for<$hr> fn(&$hr $ty) -> &$hr $ty,
        }

        // Written out: on older compilers (1.63) a higher-ranked fn pointer
        // has neither PartialEq nor Debug.
        impl<$lt, $t: $b + $lt + std::fmt::Debug> std::fmt::Debug for $name<$lt, $t> {
            fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
                f.debug_struct(stringify!($name))
                    .field("r", &self.r)
                    .field("cow", &self.cow)
                    .field("bytes", &self.bytes)
                    .field("func", &(self.func as usize))
                    .finish()
            }
        }

        impl<$lt, $t: $b + $lt + PartialEq> PartialEq for $name<$lt, $t> {
            fn eq(&self, other: &Self) -> bool {
                self.r == other.r
                    && self.cow == other.cow
                    && self.bytes == other.bytes
                    && self.func as usize == other.func as usize
            }
        }

        #[derive(Velkable, Debug, PartialEq, Clone)]
        $v2 enum $ename<$lt> {
            Word(&$lt str),
            Pair { k: &$lt str, v: Cow<$lt, str> },
            End,
        }
    };
}

// A bound that names the lifetime must spell it `'a`, the implementation's
// own name for it, as when written by hand.
covariant! {
    #[doc = "Written by a macro."]
    pub struct View<'a, T: std::fmt::Debug>;
    pub enum Token;
    pub u8, 1 + 1, 'b
}

macro_rules! covariant_twice {
    ($lt:lifetime, $ty:ty, $e:expr, $m:meta) => {
        covariant! {
            #[$m]
            pub struct ViewTwice<$lt, T: std::fmt::Debug>;
            pub enum TokenTwice;
            pub $ty, $e, 'b
        }
    };
}
covariant_twice!('a, u8, 1 + 1, doc = "Twice.");

/// One lifetime parameter and the attribute: the field-by-field proof. Each
/// field's type reaches the derive in its own way: the lifetime inside a
/// reference, a type holding the declaration's lifetime and type parameter,
/// a trait object behind a reference, an expression inside a type.
macro_rules! manual {
    (
        $(#[$m:meta])* $v:vis struct $name:ident<$lt:lifetime, $t:ident: $b:path>;
        $v2:vis enum $ename:ident;
        $list:ty, $d:ty, $e:expr, $plain:ty
    ) => {
        #[derive(Velkable, Clone)]
        $(#[$m])*
        $v struct $name<$lt, $t: $b> {
            pub key: &$lt str,
            pub list: $list,
            pub stamp: Stamp<$lt>,
            pub counted: $t,
            pub shape: &$lt $d,
            pub bytes: &$lt [u8; $e * 2],
            pub plain: $plain,
        }

        #[derive(Velkable, Debug, PartialEq, Clone)]
        $(#[$m])*
        $v2 enum $ename<$lt, $t: $b> {
            Word(&$lt str, Stamp<$lt>),
            Value { counted: $t, plain: $plain },
            Empty,
        }
    };
}

manual! {
    /// Written by a macro.
    #[velk(prove_covariance_manually)]
    pub struct Entry<'x, T: Clone>;
    pub enum Item;
    Cow<'x, [T]>, dyn Shape + Send + Sync, 1 + 1, u32
}

macro_rules! manual_twice {
    ($lt:lifetime, $t:ident, $d:ty, $e:expr, $m:meta) => {
        manual! {
            #[$m]
            pub struct EntryTwice<$lt, $t: Clone>;
            pub enum ItemTwice;
            Cow<$lt, [$t]>, $d, $e, u32
        }
    };
}
manual_twice!('x, T, dyn Shape + Send + Sync, 1 + 1, velk(prove_covariance_manually));

/// The helper attribute found through a forwarded `#[$m]`, whatever form it
/// has, and any other forwarded attribute passed over: the same declaration
/// gets the field-by-field proof (its Stamp is converted) or the covariant
/// implementation (it is not).
macro_rules! stamped {
    ($($name:ident: $($m:meta),*;)*) => {$(
        #[derive(Velkable, Debug, PartialEq, Clone)]
        $(#[$m])*
        pub struct $name<'x> {
            pub text: &'x str,
            pub stamp: Stamp<'x>,
        }
    )*};
}
macro_rules! stamped_path {
    ($name:ident, $p:path) => {
        #[derive(Velkable, Debug, PartialEq, Clone)]
        #[velk($p)]
        pub struct $name<'x> {
            pub text: &'x str,
            pub stamp: Stamp<'x>,
        }
    };
}
stamped! {
    ByParens: velk(prove_covariance_manually);
    ByBrackets: doc = "first", velk[prove_covariance_manually];
    ByDoc: doc = "prove_covariance_manually";
    ByOtherList: velk(prove_covariance_manually, other);
}
stamped_path!(ByPath, prove_covariance_manually);

#[cfg(test)]
mod tests {
    use super::*;
    use velk::Velkable;

    // The crate's own helpers: `shorten` as user code borrows, and all four
    // methods of an identity implementation.
    use crate::tests::{identity, shorten};

    macro_rules! check_plain {
        ($name:ident, $ename:ident) => {{
            let p: $name<u8> = $name {
                field: Box::new(7),
                list: vec![1],
                sized: [0; 4],
                lit: [0; 3],
                block: [0; 5],
                konst: [0; 1],
                path: "p".into(),
                assoc: 8,
                pair: (1, None),
                func: |x| x + 1,
                computed: [0; 6],
            };
            // `$e * 2` with `1 + 1` in $e is 4, the block's labelled loop 6.
            assert_eq!((p.sized.len(), p.lit.len(), p.block.len(), p.konst.len(), p.computed.len()), (4, 3, 5, 1, 6));
            let _: u64 = p.assoc;
            let mut changed = p.clone();
            changed.list.push(2);
            identity(p, |p| p.list.push(2), &changed);
            let d: Vec<i8> = [$ename::Sum, $ename::Product, $ename::Lit, $ename::Block, $ename::Negative]
                .iter()
                .map(|d| *d.transform() as i8)
                .collect();
            assert_eq!(d, [2, 4, 3, 5, -3]);
            identity($ename::Sum, |d| *d = $ename::Negative, &$ename::Negative);
        }};
    }

    #[test]
    fn identity_outcome() {
        check_plain!(Plain, Discriminants);
        check_plain!(PlainTwice, DiscriminantsTwice);
    }

    fn square(b: &u8) -> &u8 {
        b
    }

    macro_rules! check_covariant {
        ($name:ident, $ename:ident) => {{
            static N: i32 = 4;
            static BYTES: [u8; 4] = [1, 2, 3, 4];
            let v: $name<'static, i32> =
                $name { r: &N, cow: Cow::Borrowed("c"), bytes: Some(&BYTES), marker: PhantomData, func: square };
            // The shortened value stands next to a borrow of a local: it is
            // really the type at the short lifetime.
            let local = 5;
            let text = String::from("local");
            let pair: [&$name<'_, i32>; 2] = [
                shorten(&v),
                &$name { r: &local, cow: Cow::Borrowed(&text), bytes: None, marker: PhantomData, func: square },
            ];
            assert_eq!((*pair[0].r, *pair[1].r, pair[1].cow.as_ref()), (4, 5, "local"));
            let owned = v.clone().transform_owned();
            assert_eq!(owned.bytes.map(|b| b.len()), Some(4));
            let mut back: $name<'static, i32> = unsafe { $name::make(owned) };
            assert_eq!(back, v);
            back.transform_mut(|v| v.cow = Cow::Owned("changed".into()));
            assert_eq!(back.cow, "changed");

            for t in [$ename::Word("w"), $ename::Pair { k: "k", v: Cow::Borrowed("v") }, $ename::End] {
                assert_eq!(shorten(&t), &t);
                let back: $ename<'static> = unsafe { $ename::make(t.clone().transform_owned()) };
                assert_eq!(back, t);
            }
        }};
    }

    #[test]
    fn covariant_outcome() {
        check_covariant!(View, Token);
        check_covariant!(ViewTwice, TokenTwice);
    }

    static SQUARE: Square = Square;
    static BYTES: [u8; 4] = [9, 8, 7, 6];

    macro_rules! check_manual {
        ($name:ident, $ename:ident) => {{
            let e: $name<'static, Counted> = $name {
                key: "key",
                list: Cow::Owned(vec![Counted(10)]),
                stamp: Stamp { text: "stamp", converted: 0 },
                counted: Counted(0),
                shape: &SQUARE,
                bytes: &BYTES,
                plain: 7,
            };
            // The borrow reinterprets the value whole: nothing is converted.
            let short = shorten(&e);
            assert_eq!((short.key, short.stamp.converted, short.counted.0, short.shape.sides()), ("key", 0, 0, 4));
            // The owned conversion converts each field through its own type's
            // implementation: the stamp and the type parameter's field count
            // one conversion each, the plain field is moved over as it is.
            let mut owned = e.clone().transform_owned();
            assert_eq!((owned.stamp.converted, owned.counted.0, owned.plain), (1, 1, 7));
            assert_eq!((owned.key, owned.list.as_ref(), owned.shape.sides(), owned.bytes), ("key", &[Counted(10)][..], 4, &BYTES));
            // It is at the short lifetime: it takes a borrow of a local.
            let local = String::from("local");
            owned.key = &local;
            assert_eq!(owned.key, "local");
            owned.key = "key";
            let mut back: $name<'static, Counted> = unsafe { $name::make(owned) };
            back.transform_mut(|e| e.plain += 1);
            assert_eq!((back.plain, back.stamp.converted, back.counted.0), (8, 1, 1));

            let words: $ename<'static, Counted> = $ename::Word("w", Stamp { text: "s", converted: 0 });
            assert_eq!(words.clone().transform_owned(), $ename::Word("w", Stamp { text: "s", converted: 1 }));
            let value: $ename<'static, Counted> = $ename::Value { counted: Counted(3), plain: 2 };
            assert_eq!(value.transform_owned(), $ename::Value { counted: Counted(4), plain: 2 });
            let empty: $ename<'static, Counted> = $ename::Empty;
            assert_eq!(empty.transform_owned(), $ename::Empty);
        }};
    }

    #[test]
    fn manual_outcome() {
        check_manual!(Entry, Item);
        check_manual!(EntryTwice, ItemTwice);
    }

    #[test]
    fn helper_attribute_through_forwarded_attributes() {
        let stamp = || Stamp { text: "s", converted: 0 };
        // How many times `transform_owned` converted the stamp field.
        let got = [
            ByParens { text: "t", stamp: stamp() }.transform_owned().stamp.converted,
            ByBrackets { text: "t", stamp: stamp() }.transform_owned().stamp.converted,
            ByPath { text: "t", stamp: stamp() }.transform_owned().stamp.converted,
            ByDoc { text: "t", stamp: stamp() }.transform_owned().stamp.converted,
            ByOtherList { text: "t", stamp: stamp() }.transform_owned().stamp.converted,
        ];
        // The first three ask for the proof, the others only mention it.
        assert_eq!(got, [1, 1, 1, 0, 0]);
    }
}
