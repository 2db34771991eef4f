//! What rustc hands a derive for each `macro_rules!` fragment kind, in every
//! position of a declaration where the kind can stand: `«...»` marks an
//! invisible group (delimiter `None`). The derive's parser relies on these
//! shapes; a rustc that wraps differently fails here first.
#![allow(dead_code, unused)]

use fragment_probe::{with_none, Probe};
use std::borrow::Cow;

pub trait Tr {
    type Assoc;
}
impl Tr for u8 {
    type Assoc = u8;
}
pub trait Tb {}
pub trait Tl<'x> {}
pub struct N<const K: usize>;
pub const X: usize = 2;
macro_rules! unit {
    () => {
        u8
    };
}

macro_rules! idents {
    ($name:ident, $f:ident, $v:ident, $t:ident, $c:ident) => {
        #[derive(Probe)]
        struct $name<$t, const $c: usize> { $f: $t }
        #[derive(Probe)]
        enum Variants { $v }
    };
}
idents!(Idents, field, Var, T, C);

macro_rules! tts {
    ($($lt:tt)*) => {
        #[derive(Probe)]
        #[probe $($lt)*]
        struct Tts<'a>(&'a u8);
    };
}
tts!((x));

macro_rules! lifetimes {
    ($a:lifetime, $b:lifetime, $c:lifetime) => {
        #[derive(Probe)]
        struct Lifetimes<$a: $b, $b, T: $a>
        where
            $a: $b,
            T: $b,
        {
            r: &$a T,
            cow: Cow<$a, str>,
            object: Box<dyn Tl<$a> + $a>,
            binder: for<$c> fn(&$c u8),
            label: [u8; { $c: loop { break $c; } 1 }],
            b: &$b u8,
        }
    };
}
lifetimes!('a, 'b, 'c);

macro_rules! vis {
    ($v:vis, $empty:vis,) => {
        #[derive(Probe)]
        $v struct Vis { $v f: u8, $empty g: u8 }
        #[derive(Probe)]
        $empty struct VisEmpty($empty u8);
    };
}
vis!(pub(crate), ,);

macro_rules! metas {
    ($m:meta, $doc:meta) => {
        #[derive(Probe)]
        #[$m]
        #[$doc]
        enum Metas<#[$m] T> {
            #[$m]
            A {
                #[$m]
                f: T,
            },
        }
    };
}
metas!(probe(prove), doc = "text");

macro_rules! paths {
    ($attr:path, $scope:path, $tr:path, $sized:path, $tb:path, $ty:path, $mac:path) => {
        #[derive(Probe)]
        #[$attr]
        #[$attr(x)]
        pub(in $scope) struct Paths<T: $tr + ?$sized>
        where
            T: $tr,
        {
            qself: <T as $tr>::Assoc,
            object: Box<dyn $tb>,
            ty: $ty,
            mac: $mac!(),
        }
    };
}
paths!(probe, crate, Tr, Sized, Tb, std::vec::Vec<u8>, unit);

macro_rules! types {
    ($t:ty, $d:ty) => {
        #[derive(Probe)]
        struct Types<'x, T = $t, const K: $t = 1>
        where
            $t: Clone,
        {
            p: std::marker::PhantomData<T>,
            a: $t,
            b: Vec<$t>,
            c: [$t; 2],
            d: ($t, $t),
            e: fn($t) -> $t,
            f: &'x $d,
            g: Box<dyn Iterator<Item = $t>>,
            h: <$t as Tr>::Assoc,
        }
    };
}
types!(u8, dyn Tr<Assoc = u8> + Send);

macro_rules! exprs {
    ($e:expr, $doc:expr, $simple:expr, $e21:expr_2021) => {
        #[derive(Probe)]
        #[doc = $doc]
        struct Exprs<const A: usize = $simple> {
            a: [u8; $e],
            b: [u8; $e * 2],
            c: N<{ $e }>,
            d: [u8; $e21],
        }
        #[derive(Probe)]
        #[repr(u8)]
        enum Discriminants { A = $e, B = $e * 2 }
    };
}
exprs!(1 + 1, "text", X, 3);

macro_rules! literals {
    ($l:literal, $s:literal, $neg:literal, $abi:literal) => {
        #[derive(Probe)]
        #[doc = $s]
        struct Literals<const A: usize = $l> {
            a: [u8; $l],
            b: N<$l>,
            c: extern $abi fn(),
        }
        #[derive(Probe)]
        #[repr(i8)]
        enum Negative { A = $neg }
    };
}
literals!(3, "text", -3, "C");

macro_rules! blocks {
    ($b:block) => {
        #[derive(Probe)]
        struct Blocks<const A: usize = $b> {
            a: [u8; $b],
            b: N<$b>,
        }
        #[derive(Probe)]
        #[repr(u8)]
        enum BlockDiscriminant { A = $b * 2 }
    };
}
blocks!({ 4 });

macro_rules! patterns {
    ($p:pat, $q:pat_param) => {
        #[derive(Probe)]
        struct Patterns {
            a: [u8; { let $p = 1; let f = |$q: u8| 1; match 2 { $q => 3 } }],
        }
    };
}
patterns!(x, _);

macro_rules! statements {
    ($s:stmt, $i:item) => {
        #[derive(Probe)]
        struct Statements {
            a: [u8; { $s; $i 1 }],
        }
    };
}
statements!(let x = 1, const Y: u8 = 1;);

macro_rules! whole_item {
    ($i:item) => {
        #[derive(Probe)]
        $i
    };
}
whole_item!(struct WholeItem<'a>(&'a u8););

// Forwarded from one macro to the next: as the same kind or another one, a
// fragment inside a fragment, and everything through `tt` on the way.
macro_rules! outer {
    ($t:ty, $l:literal, $p:path, $e:expr, $lt:lifetime, $m:meta) => {
        inner!(Forwarded, $t, $l, $p, $e, $lt, $m, &$lt u8);
        through_tt!(ThroughTt, $t, $l, $p, $e, $lt, $m, &$lt u8);
    };
}
macro_rules! through_tt {
    ($($x:tt)*) => {
        inner!($($x)*);
    };
}
macro_rules! inner {
    ($name:ident, $t:ty, $e2:expr, $pt:ty, $e:expr, $lt:lifetime, $m:meta, $r:ty) => {
        #[derive(Probe)]
        #[$m]
        struct $name<$lt> {
            a: $t,
            c: [u8; $e2],
            d: $pt,
            e: [u8; $e * 2],
            f: $r,
        }
    };
}
outer!(u8, 3, u32, 1 + 1, 'q, probe);

#[test]
fn fragments_rustc_hands_bare() {
    let cases = [
        ("ident", PROBE_Idents, "struct Idents < T , const C : usize > {field : T}"),
        ("ident as a variant", PROBE_Variants, "enum Variants {Var}"),
        ("tt", PROBE_Tts, "# [probe (x)] struct Tts < ' a > (& ' a u8) ;"),
        ("item as the whole declaration", PROBE_WholeItem, "struct WholeItem < ' a > (& ' a u8) ;"),
    ];
    check(&cases);
}

#[test]
fn fragments_rustc_wraps() {
    let cases = [
        (
            "lifetime",
            PROBE_Lifetimes,
            "struct Lifetimes < «' a» : «' b» , «' b» , T : «' a» > where «' a» : «' b» , T : «' b» , \
             {r : & «' a» T , cow : Cow < «' a» , str > , object : Box < dyn Tl < «' a» > + «' a» > , \
             binder : for < «' c» > fn (& «' c» u8) , label : [u8 ; {«' c» : loop {break «' c» ;} 1}] , \
             b : & «' b» u8 ,}",
        ),
        ("vis", PROBE_Vis, "«pub (crate)» struct Vis {«pub (crate)» f : u8 , «» g : u8}"),
        ("empty vis", PROBE_VisEmpty, "«» struct VisEmpty («» u8) ;"),
        (
            "meta",
            PROBE_Metas,
            "# [«probe (prove)»] # [«doc = \"text\"»] enum Metas < # [«probe (prove)»] T > \
             {# [«probe (prove)»] A {# [«probe (prove)»] f : T ,} ,}",
        ),
        (
            "path",
            PROBE_Paths,
            "# [«probe»] # [«probe» (x)] pub (in «crate») struct Paths < T : «Tr» + ? «Sized» > \
             where T : «Tr» , {qself : < T as «Tr» > : : Assoc , object : Box < dyn «Tb» > , \
             ty : «std : : vec : : Vec < u8 >» , mac : «unit» ! () ,}",
        ),
        (
            "ty",
            PROBE_Types,
            "struct Types < ' x , T = «u8» , const K : «u8» = 1 > where «u8» : Clone , \
             {p : std : : marker : : PhantomData < T > , a : «u8» , b : Vec < «u8» > , c : [«u8» ; 2] , \
             d : («u8» , «u8») , e : fn («u8») - > «u8» , f : & ' x «dyn Tr < Assoc = u8 > + Send» , \
             g : Box < dyn Iterator < Item = «u8» > > , h : < «u8» as Tr > : : Assoc ,}",
        ),
        (
            "expr",
            PROBE_Exprs,
            "# [doc = «\"text\"»] struct Exprs < const A : usize = «X» > {a : [u8 ; «1 + 1»] , \
             b : [u8 ; «1 + 1» * 2] , c : N < {«1 + 1»} > , d : [u8 ; «3»] ,}",
        ),
        ("expr as discriminants", PROBE_Discriminants, "# [repr (u8)] enum Discriminants {A = «1 + 1» , B = «1 + 1» * 2}"),
        (
            "literal",
            PROBE_Literals,
            "# [doc = «\"text\"»] struct Literals < const A : usize = «3» > {a : [u8 ; «3»] , \
             b : N < «3» > , c : extern «\"C\"» fn () ,}",
        ),
        ("negative literal", PROBE_Negative, "# [repr (i8)] enum Negative {A = «- 3»}"),
        ("block", PROBE_Blocks, "struct Blocks < const A : usize = «{4}» > {a : [u8 ; «{4}»] , b : N < «{4}» > ,}"),
        ("block as a discriminant", PROBE_BlockDiscriminant, "# [repr (u8)] enum BlockDiscriminant {A = «{4}» * 2}"),
        (
            "pat and pat_param",
            PROBE_Patterns,
            "struct Patterns {a : [u8 ; {let «x» = 1 ; let f = | «_» : u8 | 1 ; match 2 {«_» = > 3}}] ,}",
        ),
        ("stmt and item", PROBE_Statements, "struct Statements {a : [u8 ; {«let x = 1» ; «const Y : u8 = 1 ;» 1}] ,}"),
        (
            "forwarded",
            PROBE_Forwarded,
            "# [«probe»] struct Forwarded < «' q» > {a : «u8» , c : [u8 ; «3»] , d : «u32» , \
             e : [u8 ; «1 + 1» * 2] , f : «& «' q» u8» ,}",
        ),
        (
            "forwarded through tt",
            PROBE_ThroughTt,
            "# [«probe»] struct ThroughTt < «' q» > {a : «u8» , c : [u8 ; «3»] , d : «u32» , \
             e : [u8 ; «1 + 1» * 2] , f : «& «' q» u8» ,}",
        ),
    ];
    check(&cases);
}

fn check(cases: &[(&str, &str, &str)]) {
    let mut wrong = Vec::new();
    for (what, got, want) in cases {
        if got != want {
            wrong.push(format!("{what}:\n  rustc gave: {got}\n  expected:   {want}"));
        }
    }
    assert!(wrong.is_empty(), "rustc hands fragments over differently:\n{}", wrong.join("\n"));
}

// The other direction: rustc's parser reads an invisible group that a macro
// hands back as if its contents stood there bare, so a derive has to write
// parentheses wherever a group decides how its surroundings parse.
with_none! { const FLATTENED: u8 = @(1 + 1) * 2; }

#[test]
fn rustc_ignores_invisible_groups_in_macro_output() {
    assert_eq!(FLATTENED, 3, "rustc now keeps the invisible group that a macro returns");
}
