//! The crates compiled for a batch of declarations, with the line ranges of
//! every declaration's pieces so that each diagnostic maps back to its
//! declaration:
//!
//! - the probe crate: the declarations without the derive, and for each
//!   `fn probe<'s, 'l: 's, ..>(v: D<'l, ..>) -> D<'s, ..> { v }`, which
//!   compiles exactly when the declaration is covariant in its lifetime;
//! - the provision crate (manual-proof declarations): for each field the
//!   proof converts, the conversion as the derive names it, checked against
//!   the test runtime on its own;
//! - the derive crate: the declarations deriving `Velkable`, a function
//!   that uses the implementation at the run-time instance, and (for the
//!   run) a function that builds a value and runs it through every method
//!   while counting drops.

use crate::gen::{uses, Decl};
use crate::render::{declaration, fn_params, instance, ty_string, Purpose, View};
use crate::values::{decl_value, tracker_id};
use std::fmt::Write;

#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Kind {
    Probe,
    Provision,
    Derive,
}

/// What a line range of a crate holds.
#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Piece {
    /// The declaration itself.
    Decl,
    /// The probe, the provision checks or the use of the implementation:
    /// what the crate asks about the declaration.
    Check,
    /// The run-time check: its errors are the harness's, not the derive's.
    Run,
}

pub struct Region {
    pub first: usize,
    pub last: usize,
    pub decl: usize,
    pub piece: Piece,
}

pub struct Source {
    pub text: String,
    pub regions: Vec<Region>,
}

struct Writer {
    text: String,
    regions: Vec<Region>,
}

impl Writer {
    fn line(&self) -> usize {
        self.text.matches('\n').count() + 1
    }
    fn piece(&mut self, decl: usize, piece: Piece, f: impl FnOnce(&mut String)) {
        let first = self.line();
        f(&mut self.text);
        if !self.text.ends_with('\n') {
            self.text.push('\n');
        }
        let last = self.line() - 1;
        self.regions.push(Region {
            first,
            last,
            decl,
            piece,
        });
    }
}

/// Shared by every crate: the fixture types and the tracker.
pub const PRELUDE: &str = r#"#![allow(warnings)]
use std::borrow::Cow;
use std::cell::{Cell, UnsafeCell};
use std::marker::PhantomData;

pub trait Tr { type Out; }
impl Tr for u8 { type Out = u8; }

/// Counts its drops; untracked ones (behind references, in functions) are
/// not counted.
#[derive(Debug)]
pub struct Tracker { pub id: u32 }
const UNTRACKED: u32 = u32::MAX;
thread_local! { static DROPS: std::cell::RefCell<Vec<u32>> = std::cell::RefCell::new(Vec::new()); }
impl Tracker {
    pub fn new() -> Tracker { DROPS.with(|d| { let mut d = d.borrow_mut(); d.push(0); Tracker { id: d.len() as u32 - 1 } }) }
    pub fn untracked() -> Tracker { Tracker { id: UNTRACKED } }
}
impl Drop for Tracker {
    fn drop(&mut self) { if self.id != UNTRACKED { DROPS.with(|d| d.borrow_mut()[self.id as usize] += 1) } }
}
impl Clone for Tracker { fn clone(&self) -> Self { Tracker::untracked() } }
impl Tr for Tracker { type Out = u8; }
fn trackers() -> u32 { DROPS.with(|d| d.borrow().len() as u32) }
/// Every tracker made since `first` has been dropped `times` times.
fn drops_are(first: u32, times: u32, when: &str) {
    DROPS.with(|d| for (id, &n) in d.borrow().iter().enumerate().skip(first as usize) {
        assert!(n == times, "{when}: tracker {id} dropped {n} times, expected {times}");
    })
}
unsafe impl<'a> velk::Velkable<'a> for Tracker {
    type Output = Self;
    fn transform(&self) -> &Self { self }
    fn transform_owned(self) -> Self { self }
    unsafe fn make(this: Self) -> Self { this }
    fn transform_mut<F>(&'a mut self, f: F) where F: 'static + for<'b> FnOnce(&'b mut Self) { f(self) }
}

macro_rules! ty { ($t:ty) => { $t } }

/// Covariant in `U`; converts through `U`'s own implementation.
pub struct Co<U>(pub U);
unsafe impl<'a, U: velk::Velkable<'a>> velk::Velkable<'a> for Co<U> {
    type Output = Co<U::Output>;
    fn transform(&'a self) -> &'a Co<U::Output> {
        // Sound by `U`'s implementation: `U::Output` is `U` at 'a.
        unsafe { &*(self as *const Self as *const Co<U::Output>) }
    }
    fn transform_owned(self) -> Co<U::Output> { Co(self.0.transform_owned()) }
    unsafe fn make(this: Co<U::Output>) -> Self { Co(U::make(this.0)) }
    fn transform_mut<F>(&'a mut self, f: F) where F: 'static + for<'b> FnOnce(&'b mut Co<U::Output>) {
        unsafe { f(&mut *(self as *mut Self as *mut Co<U::Output>)) }
    }
}
/// Invariant in `U`.
pub struct In<U>(pub U, pub PhantomData<fn(U) -> U>);
/// Covariant in its lifetime, and implements the trait.
pub struct Cov<'b>(pub &'b u8);
unsafe impl<'a> velk::Velkable<'a> for Cov<'static> {
    type Output = Cov<'a>;
    fn transform(&'a self) -> &'a Cov<'a> { self }
    fn transform_owned(self) -> Cov<'a> { self }
    unsafe fn make(this: Cov<'a>) -> Self { std::mem::transmute(this) }
    fn transform_mut<F>(&'a mut self, f: F) where F: 'static + for<'b> FnOnce(&'b mut Cov<'a>) {
        unsafe { f(std::mem::transmute::<&'a mut Self, &'a mut Cov<'a>>(self)) }
    }
}
/// Invariant in its lifetime.
pub struct Inv<'b>(pub Cell<&'b u8>);

extern "C" {
    fn printf(format: *const u8, ...) -> i32;
}

/// The derive's field bound, checked on its own.
fn need<'a, X: velk::Velkable<'a, Output = Y>, Y>() {}
"#;

fn derive_prelude(out: &mut String) {
    out.push_str(PRELUDE);
    out.push_str("use velk_derive::Velkable;\n");
}

/// The probe crate of `decls`.
pub fn probe_crate(decls: &[&Decl]) -> Source {
    let mut w = Writer {
        text: PRELUDE.to_string(),
        regions: Vec::new(),
    };
    for (k, d) in decls.iter().enumerate() {
        w.piece(k, Piece::Decl, |o| declaration(d, Purpose::Plain, o));
        w.piece(k, Piece::Check, |o| {
            let mut args = String::new();
            for p in &d.params {
                let _ = write!(args, ", {}", p.name);
            }
            if d.const_param {
                args.push_str(", N");
            }
            let _ = writeln!(
                o,
                "fn probe_{}<'s, 'l: 's{}>(v: {}<'l{args}>) -> {}<'s{args}> {{ v }}",
                d.index,
                fn_params(d),
                d.name,
                d.name
            );
        });
    }
    Source {
        text: w.text,
        regions: w.regions,
    }
}

/// The fields of `d` that the manual proof converts, as (case, field).
pub fn converted_fields(d: &Decl) -> Vec<(usize, usize)> {
    let mut v = Vec::new();
    for (ci, c) in d.cases.iter().enumerate() {
        for (fi, f) in c.fields.iter().enumerate() {
            let (tp, lt) = uses(&f.ty);
            if tp || lt {
                v.push((ci, fi));
            }
        }
    }
    v
}

/// The provision crate of `decls` (manual-proof declarations with at least
/// one converted field): for every converted field with declared type `F`,
/// the derive's pieces on their own, at the run-time instance:
///
/// ```text
/// fn prov<'a>(r: &'a F<'static>, b: F<'static>) -> F<'a> {
///     need::<'a, S, E>();   // the field bound, when F uses a type parameter
///     let _: &A = &<S as velk::Velkable<'a>>::transform(r);
///     <S as velk::Velkable<'a>>::transform_owned(b)
/// }
/// ```
///
/// where S and A are F with every lifetime made 'static and 'a, and E is A
/// when F uses a lifetime, S otherwise.
pub fn provision_crate(decls: &[&Decl]) -> Source {
    let mut w = Writer {
        text: PRELUDE.to_string(),
        regions: Vec::new(),
    };
    for (k, d) in decls.iter().enumerate() {
        w.piece(k, Piece::Decl, |o| declaration(d, Purpose::Plain, o));
        w.piece(k, Piece::Check, |o| {
            for (ci, fi) in converted_fields(d) {
                let t = &d.cases[ci].fields[fi].ty;
                let (tp, lt) = uses(t);
                let s = ty_string(t, &View::proof(d, "'static"));
                let a = ty_string(t, &View::proof(d, "'a"));
                let e = if lt { &a } else { &s };
                let f_static = ty_string(t, &View::at("'static"));
                let f_short = ty_string(t, &View::at("'a"));
                let _ = writeln!(
                    o,
                    "fn prov_{}_{ci}_{fi}<'a>(r: &'a {f_static}, b: {f_static}) -> {f_short} {{",
                    d.index
                );
                if tp {
                    let _ = writeln!(o, "    need::<'a, {s}, {e}>();");
                }
                let _ = writeln!(
                    o,
                    "    let _: &{a} = &<{s} as velk::Velkable<'a>>::transform(r);"
                );
                let _ = writeln!(o, "    <{s} as velk::Velkable<'a>>::transform_owned(b)\n}}");
            }
        });
    }
    Source {
        text: w.text,
        regions: w.regions,
    }
}

/// The derive crate of `decls`, a program; `run[k]` says whether
/// declaration k's run-time check is in it.
pub fn derive_crate(decls: &[&Decl], run: &[bool]) -> Source {
    let mut w = Writer {
        text: String::new(),
        regions: Vec::new(),
    };
    derive_prelude(&mut w.text);
    let mut runs = Vec::new();
    for (k, d) in decls.iter().enumerate() {
        w.piece(k, Piece::Decl, |o| declaration(d, Purpose::Derive, o));
        let at_static = instance(d, "'static");
        let at_a = instance(d, "'a");
        w.piece(k, Piece::Check, |o| {
            let _ = writeln!(
                o,
                "fn use_{}<'a>(v: {at_static}, r: &'a {at_static}) -> ({at_a}, &'a {at_a}) {{\n    \
                 (<{at_static} as velk::Velkable<'a>>::transform_owned(v), <{at_static} as velk::Velkable<'a>>::transform(r))\n}}",
                d.index
            );
        });
        if run[k] {
            runs.push(k);
            w.piece(k, Piece::Run, |o| run_fn(d, &at_static, o));
        }
    }
    w.text.push_str("fn main() {\n    let only: Vec<u64> = std::env::args().skip(1).map(|a| a.parse().unwrap()).collect();\n");
    w.text.push_str(
        "    std::panic::set_hook(Box::new(|_| {}));\n    let runs: &[(u64, fn())] = &[\n",
    );
    for &k in &runs {
        let _ = writeln!(
            w.text,
            "        ({}, run_{}),",
            decls[k].index, decls[k].index
        );
    }
    w.text.push_str(
        "    ];\n    for &(index, run) in runs {\n        if !only.is_empty() && !only.contains(&index) { continue; }\n        \
         match std::panic::catch_unwind(run) {\n            Ok(()) => println!(\"ok {index}\"),\n            \
         Err(e) => {\n                let m = e.downcast_ref::<String>().cloned().or_else(|| e.downcast_ref::<&str>().map(|s| s.to_string())).unwrap_or_default();\n                \
         println!(\"fail {index} {}\", m.replace('\\n', \" \"));\n            }\n        }\n    }\n}\n",
    );
    Source {
        text: w.text,
        regions: w.regions,
    }
}

/// Builds the value, then: `transform`, `transform_owned`, `make` of what
/// that gave, `transform_mut`, drop; the tracker's id must come through
/// each, and every tracker made must be dropped exactly once, at the end.
fn run_fn(d: &Decl, at_static: &str, o: &mut String) {
    let id = |place: &str| tracker_id(d, place);
    let _ = writeln!(o, "fn run_{}() {{", d.index);
    let _ = writeln!(o, "    let first = trackers();");
    let _ = writeln!(o, "    let v: {at_static} = {};", decl_value(d));
    let _ = writeln!(o, "    let id = {};", id("&v"));
    let _ = writeln!(o, "    assert!(id != UNTRACKED);");
    let _ = writeln!(
        o,
        "    {{ let r = velk::Velkable::transform(&v); assert_eq!({}, id, \"transform\"); }}",
        id("r")
    );
    let _ = writeln!(o, "    let o = velk::Velkable::transform_owned(v);");
    let _ = writeln!(o, "    drops_are(first, 0, \"transform_owned\");");
    let _ = writeln!(o, "    assert_eq!({}, id, \"transform_owned\");", id("&o"));
    let _ = writeln!(o, "    let mut back: {at_static} = unsafe {{ <{at_static} as velk::Velkable<'_>>::make(o) }};");
    let _ = writeln!(o, "    drops_are(first, 0, \"make\");");
    let _ = writeln!(o, "    assert_eq!({}, id, \"make\");", id("&back"));
    let _ = writeln!(o, "    velk::Velkable::transform_mut(&mut back, move |x| assert_eq!({}, id, \"transform_mut\"));", id("x"));
    let _ = writeln!(o, "    drops_are(first, 0, \"transform_mut\");");
    let _ = writeln!(o, "    drop(back);");
    let _ = writeln!(o, "    drops_are(first, 1, \"drop\");");
    o.push_str("}\n");
}
