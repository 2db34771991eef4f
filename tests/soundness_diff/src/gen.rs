//! The declarations: a small model of struct and enum declarations with one
//! lifetime parameter, and a seeded generator of them whose field types mix
//! covariant, contravariant, invariant and unused positions.
//!
//! The generator only has to make declarations the compiler accepts; it never
//! decides variance, which is the compiler's answer (see `crates`).

use crate::rng::Rng;

/// A lifetime as written in a field type.
#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Lt {
    /// The declaration's own lifetime parameter.
    Param,
    Static,
    /// The lifetime of the nearest `for<'b>` binder.
    Bound,
}

#[derive(Clone, Debug)]
pub enum Ty {
    Prim(&'static str),
    /// `str`, unsized: only behind a pointer.
    Str,
    /// A type parameter, by its index among the declaration's.
    Param(usize),
    /// `&'x T`, `&mut T`; no lifetime means elided (only in fn arguments).
    Ref {
        lt: Option<Lt>,
        mutable: bool,
        inner: Box<Ty>,
    },
    Ptr {
        mutable: bool,
        inner: Box<Ty>,
    },
    Cell(Box<Ty>),
    UnsafeCell(Box<Ty>),
    Fn(FnSig),
    Phantom(Box<Ty>),
    Boxed(Box<Ty>),
    Vec(Box<Ty>),
    Opt(Box<Ty>),
    Res(Box<Ty>, Box<Ty>),
    Tuple(Vec<Ty>),
    /// `[T; n]`, the length written as the style says (see `render`).
    Array(Box<Ty>, u8, u8),
    /// `[T; N]` with the declaration's const parameter.
    ArrayN(Box<Ty>),
    /// `[T]`, unsized.
    Slice(Box<Ty>),
    CowStr(Lt),
    CowSlice(Lt, Box<Ty>),
    /// A trait object, unsized.
    Dyn(DynTy),
    /// `<T as Tr>::Out`.
    Proj(usize),
    /// Our own `Co<U>`, covariant in `U`, and `In<U>`, invariant in `U`.
    Co(Box<Ty>),
    In(Box<Ty>),
    /// Our own `Cov<'b>` (covariant, implements the trait) and `Inv<'b>`
    /// (invariant).
    CovL(Lt),
    InvL(Lt),
    /// Written through the declaration macro's `$tN:ty` fragment number N.
    Frag(usize, Box<Ty>),
    /// Written through the type macro `ty!(...)`.
    Mac(Box<Ty>),
    /// `Vec`, `Option`, `Box`, `Cell` or `PhantomData` (the inner type)
    /// named by the path given: `::std::vec::Vec<..>`.
    Qual(&'static str, Box<Ty>),
    /// `unsafe extern "C" fn(*const u8, ...) -> i32`.
    Variadic,
    /// `(T)`.
    Paren(Box<Ty>),
    /// `Option<Box<..>>` of the declared type itself: `Self`, or its name
    /// with its lifetime and parameters.
    Recur {
        name: String,
        nparams: usize,
        const_param: bool,
        keyword: bool,
    },
}

#[derive(Clone, Debug)]
pub struct FnSig {
    pub binder: bool,
    pub unsafety: bool,
    pub extern_c: bool,
    /// `extern fn` without its ABI string, and named arguments (`a0: u8`).
    pub bare_extern: bool,
    pub named_args: bool,
    pub args: Vec<Ty>,
    pub ret: Option<Box<Ty>>,
}

#[derive(Clone, Debug)]
pub enum DynTrait {
    Send,
    Debug,
    SendSync,
    /// `Fn(..) -> ..`; its `unsafety` and `extern_c` are always false.
    Fn(FnSig),
    /// `Iterator<Item = T>`.
    Iter(Box<Ty>),
}

#[derive(Clone, Debug)]
pub struct DynTy {
    pub tr: DynTrait,
    pub bound: Option<Lt>,
}

impl DynTy {
    /// Whether the object type has a `+` (and so needs parentheses behind
    /// `&` or `*`).
    pub fn has_plus(&self) -> bool {
        self.bound.is_some() || matches!(self.tr, DynTrait::SendSync)
    }
}

#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Bound {
    Send,
    Sync,
    Debug,
    Clone,
    Tr,
    Static,
    Unsized,
}

impl Bound {
    pub fn text(self) -> &'static str {
        match self {
            Bound::Send => "Send",
            Bound::Sync => "Sync",
            Bound::Debug => "std::fmt::Debug",
            Bound::Clone => "Clone",
            Bound::Tr => "Tr",
            Bound::Static => "'static",
            Bound::Unsized => "?Sized",
        }
    }
}

#[derive(Clone, Debug)]
pub struct Param {
    pub name: &'static str,
    pub bounds: Vec<Bound>,
    pub default: bool,
}

#[derive(Clone, Debug)]
pub struct Field {
    /// None in a tuple struct or tuple variant.
    pub name: Option<String>,
    pub ty: Ty,
    /// The drop-counting field the run-time check adds.
    pub tracker: bool,
    /// Carries a doc comment.
    pub doc: bool,
}

#[derive(Clone, Debug, PartialEq, Eq)]
pub enum Shape {
    Named,
    Tuple,
    Unit,
}

#[derive(Clone, Debug)]
pub struct Case {
    /// The variant's name; None for a struct.
    pub variant: Option<String>,
    /// The variant carries a doc comment.
    pub doc: bool,
    pub shape: Shape,
    pub fields: Vec<Field>,
}

/// Which parts of a macro-written declaration come through fragments.
#[derive(Clone, Debug, Default)]
pub struct MacroForm {
    pub ident: bool,
    pub lifetime: bool,
    pub vis: bool,
    pub meta: bool,
}

impl MacroForm {
    /// Whether a fragment other than `$t:ty` or `$name:ident` is used: those
    /// reach the derive as invisible groups outside type positions.
    pub fn non_type(&self) -> bool {
        self.lifetime || self.vis || self.meta
    }
}

#[derive(Clone, Debug)]
pub struct Decl {
    pub index: u64,
    pub name: String,
    /// The lifetime parameter's name, apostrophe included.
    pub lt_name: &'static str,
    pub params: Vec<Param>,
    /// `const N: usize`, after the type parameters.
    pub const_param: bool,
    pub is_enum: bool,
    pub cases: Vec<Case>,
    pub manual: bool,
    pub macro_form: Option<MacroForm>,
    /// The inner types of the `$tN:ty` fragments, by N.
    pub frags: Vec<Ty>,
    /// The declaration repeats a parameter bound in a `where` clause.
    pub where_clause: bool,
    /// The visibility of the item and of its fields: "", "pub", "pub(crate)".
    pub vis: &'static str,
}

impl Decl {
    /// The case the run-time check builds (the one holding the tracker).
    pub fn run_case(&self) -> usize {
        self.cases
            .iter()
            .position(|c| c.fields.iter().any(|f| f.tracker))
            .unwrap_or(0)
    }
}

/// What a type holds, as the derive's field proof sees it: a type parameter,
/// a lifetime other than `'static`. The tokens of a type macro are not
/// looked into.
pub fn uses(t: &Ty) -> (bool, bool) {
    let mut tp = false;
    let mut lt = false;
    walk(t, &mut |t| match t {
        Ty::Param(_) | Ty::Proj(_) => tp = true,
        Ty::Ref { lt: Some(l), .. }
        | Ty::CowStr(l)
        | Ty::CowSlice(l, _)
        | Ty::CovL(l)
        | Ty::InvL(l) => {
            if *l != Lt::Static {
                lt = true
            }
        }
        Ty::Dyn(DynTy { bound: Some(l), .. }) if *l != Lt::Static => lt = true,
        Ty::Recur {
            keyword: false,
            nparams,
            ..
        } => {
            lt = true;
            tp |= *nparams > 0;
        }
        // A binder's own lifetime counts wherever it is declared.
        Ty::Fn(FnSig { binder: true, .. })
        | Ty::Dyn(DynTy {
            tr: DynTrait::Fn(FnSig { binder: true, .. }),
            ..
        }) => lt = true,
        _ => {}
    });
    (tp, lt)
}

/// Whether the type contains a `for<'b>` binder (outside type macros).
pub fn has_binder(t: &Ty) -> bool {
    let mut found = false;
    walk(t, &mut |t| {
        if matches!(
            t,
            Ty::Fn(FnSig { binder: true, .. })
                | Ty::Dyn(DynTy {
                    tr: DynTrait::Fn(FnSig { binder: true, .. }),
                    ..
                })
        ) {
            found = true
        }
    });
    found
}

/// Calls `f` on every node, outer first; type macros are leaves.
fn walk(t: &Ty, f: &mut dyn FnMut(&Ty)) {
    f(t);
    match t {
        Ty::Ref { inner, .. } | Ty::Ptr { inner, .. } => walk(inner, f),
        Ty::Cell(i)
        | Ty::UnsafeCell(i)
        | Ty::Phantom(i)
        | Ty::Boxed(i)
        | Ty::Vec(i)
        | Ty::Opt(i) => walk(i, f),
        Ty::Array(i, _, _)
        | Ty::ArrayN(i)
        | Ty::Qual(_, i)
        | Ty::Paren(i)
        | Ty::Dyn(DynTy {
            tr: DynTrait::Iter(i),
            ..
        })
        | Ty::Slice(i)
        | Ty::CowSlice(_, i)
        | Ty::Co(i)
        | Ty::In(i)
        | Ty::Frag(_, i) => walk(i, f),
        Ty::Res(a, b) => {
            walk(a, f);
            walk(b, f)
        }
        Ty::Tuple(v) => v.iter().for_each(|t| walk(t, f)),
        Ty::Fn(sig)
        | Ty::Dyn(DynTy {
            tr: DynTrait::Fn(sig),
            ..
        }) => {
            sig.args.iter().for_each(|t| walk(t, f));
            if let Some(r) = &sig.ret {
                walk(r, f)
            }
        }
        _ => {}
    }
}

/// Whether a use of type parameter `i` in `t` needs it sized: any use but
/// as the pointee of a reference, raw pointer, `Box` or `PhantomData`.
fn needs_sized(t: &Ty, i: usize) -> bool {
    let direct = |inner: &Ty| {
        let mut inner = inner;
        while let Ty::Frag(_, x) = inner {
            inner = x;
        }
        matches!(inner, Ty::Param(p) if *p == i)
    };
    match t {
        Ty::Param(p) => *p == i,
        Ty::Ref { inner, .. } | Ty::Ptr { inner, .. } | Ty::Boxed(inner) | Ty::Phantom(inner)
            if direct(inner) =>
        {
            false
        }
        Ty::Qual(_, inner) => needs_sized(inner, i),
        Ty::Mac(inner) => needs_sized(inner, i),
        _ => children(t).into_iter().any(|c| needs_sized(c, i)),
    }
}

/// The type's direct children.
fn children(t: &Ty) -> Vec<&Ty> {
    match t {
        Ty::Ref { inner, .. } | Ty::Ptr { inner, .. } => vec![inner],
        Ty::Cell(i)
        | Ty::UnsafeCell(i)
        | Ty::Phantom(i)
        | Ty::Boxed(i)
        | Ty::Vec(i)
        | Ty::Opt(i) => vec![i],
        Ty::Array(i, _, _)
        | Ty::ArrayN(i)
        | Ty::Slice(i)
        | Ty::CowSlice(_, i)
        | Ty::Co(i)
        | Ty::In(i) => vec![i],
        Ty::Frag(_, i) | Ty::Mac(i) | Ty::Qual(_, i) | Ty::Paren(i) => vec![i],
        Ty::Dyn(DynTy {
            tr: DynTrait::Iter(i),
            ..
        }) => vec![i],
        Ty::Res(a, b) => vec![a, b],
        Ty::Tuple(v) => v.iter().collect(),
        Ty::Fn(sig)
        | Ty::Dyn(DynTy {
            tr: DynTrait::Fn(sig),
            ..
        }) => sig.args.iter().chain(sig.ret.as_deref()).collect(),
        _ => Vec::new(),
    }
}

/// Settings of one run of the generator.
#[derive(Clone, Copy)]
pub struct Options {
    /// Let macro-written declarations take their lifetime, visibility and an
    /// attribute through fragments too.
    pub non_type_fragments: bool,
}

const LT_NAMES: [&str; 3] = ["'x", "'a", "'life"];
const PARAM_NAMES: [&str; 4] = ["T", "U", "F", "V"];
const MAX_DEPTH: u32 = 3;
const RAW_NAMES: [&str; 6] = ["r#type", "r#fn", "r#match", "r#struct", "r#enum", "r#impl"];

struct Gen<'r> {
    rng: &'r mut Rng,
    nparams: usize,
    /// The declaration's name, for the fields that name it.
    name: String,
    /// `[T; N]` may be made.
    const_param: bool,
    /// Inside a `for<'b>` scope.
    binder: bool,
    /// Under a `'static` reference: no parameter lifetime, no type parameter.
    static_only: bool,
    /// In a fn pointer's or `Fn`'s arguments: elided references allowed.
    fn_arg: bool,
    /// Fragments may be made (a macro-written declaration, not inside one).
    frag_ok: bool,
    frags: Vec<Ty>,
    used_lt: bool,
    used_params: Vec<bool>,
    need: Vec<Vec<Bound>>,
}

impl Gen<'_> {
    fn lifetime(&mut self) -> Lt {
        let l = if self.static_only {
            Lt::Static
        } else {
            match self
                .rng
                .weighted(&[80, 10, if self.binder { 30 } else { 0 }])
            {
                0 => Lt::Param,
                1 => Lt::Static,
                _ => Lt::Bound,
            }
        };
        if l == Lt::Param {
            self.used_lt = true;
        }
        l
    }

    fn param(&mut self) -> usize {
        let i = self.rng.below(self.nparams);
        self.used_params[i] = true;
        i
    }

    fn can_param(&self) -> bool {
        self.nparams > 0 && !self.static_only
    }

    /// Generates with `f` in a context changed by `set`, restoring it after.
    fn with<R>(&mut self, set: impl FnOnce(&mut Self), f: impl FnOnce(&mut Self) -> R) -> R {
        let saved = (self.binder, self.static_only, self.fn_arg, self.frag_ok);
        set(self);
        let r = f(self);
        (self.binder, self.static_only, self.fn_arg, self.frag_ok) = saved;
        r
    }

    /// A sized type, sometimes written through a fragment.
    fn sized(&mut self, depth: u32) -> Ty {
        let t = self.sized_inner(depth);
        let t = self.maybe_qualified(t);
        self.maybe_frag(t)
    }

    /// Sometimes names a `Vec`, `Option`, `Box`, `Cell` or `PhantomData` by
    /// a longer path, with or without a leading `::`.
    fn maybe_qualified(&mut self, t: Ty) -> Ty {
        let paths: &[&'static str] = match t {
            Ty::Vec(_) => &["::std::vec::Vec", "std::vec::Vec", "Vec::"],
            Ty::Co(_) => &["crate::Co", "self::Co"],
            Ty::In(_) => &["crate::In", "self::In"],
            Ty::Opt(_) => &["::core::option::Option", "std::option::Option"],
            Ty::Boxed(_) => &["::std::boxed::Box", "std::boxed::Box"],
            Ty::Cell(_) => &["core::cell::Cell", "::std::cell::Cell"],
            Ty::Phantom(_) => &["::core::marker::PhantomData", "std::marker::PhantomData"],
            _ => return t,
        };
        if self.rng.chance(15) {
            Ty::Qual(paths[self.rng.below(paths.len())], Box::new(t))
        } else {
            t
        }
    }

    fn maybe_frag(&mut self, t: Ty) -> Ty {
        if self.frag_ok && self.rng.chance(18) {
            self.frags.push(t);
            Ty::Frag(
                self.frags.len() - 1,
                Box::new(self.frags.last().unwrap().clone()),
            )
        } else {
            t
        }
    }

    fn sized_inner(&mut self, depth: u32) -> Ty {
        let leaf = depth >= MAX_DEPTH || self.rng.chance(30 + 15 * depth);
        if leaf {
            return self.leaf();
        }
        let d = depth + 1;
        let can_param = self.can_param();
        match self
            .rng
            .weighted(&[16, 4, 4, 2, 9, 4, 5, 4, 4, 3, 4, 3, 2, 3, 2, 4, 2])
        {
            0 => {
                let lt = if self.fn_arg && self.rng.chance(30) {
                    None
                } else {
                    Some(self.lifetime())
                };
                let mutable = self.rng.chance(15);
                let inner = self.behind(lt == Some(Lt::Static), d);
                Ty::Ref {
                    lt,
                    mutable,
                    inner: Box::new(inner),
                }
            }
            1 => {
                let mutable = self.rng.chance(50);
                Ty::Ptr {
                    mutable,
                    inner: Box::new(self.behind(false, d)),
                }
            }
            2 => Ty::Cell(Box::new(self.sized(d))),
            3 => Ty::UnsafeCell(Box::new(self.sized(d))),
            4 => Ty::Fn(self.fn_sig(d, true)),
            5 => Ty::Phantom(Box::new(self.behind(false, d))),
            6 => Ty::Boxed(Box::new(self.behind(false, d))),
            7 => Ty::Vec(Box::new(self.sized(d))),
            8 => Ty::Opt(Box::new(self.sized(d))),
            9 => Ty::Res(Box::new(self.sized(d)), Box::new(self.sized(d))),
            10 => {
                let n = 2 + self.rng.below(2);
                Ty::Tuple((0..n).map(|_| self.sized(d)).collect())
            }
            11 if self.const_param && self.rng.chance(50) => Ty::ArrayN(Box::new(self.sized(d))),
            11 => Ty::Array(
                Box::new(self.sized(d)),
                self.rng.below(3) as u8,
                self.rng.weighted(&[70, 10, 10, 10]) as u8,
            ),
            12 => {
                let lt = self.lifetime();
                // `[X]: ToOwned` needs `X: Clone`.
                let elem = match self.rng.below(3) {
                    0 if can_param && lt != Lt::Static => {
                        let i = self.param();
                        self.need[i].push(Bound::Clone);
                        Ty::Param(i)
                    }
                    1 if lt != Lt::Static => {
                        let l = self.lifetime();
                        Ty::Ref {
                            lt: Some(l),
                            mutable: false,
                            inner: Box::new(Ty::Prim("u8")),
                        }
                    }
                    _ => Ty::Prim("u8"),
                };
                Ty::CowSlice(lt, Box::new(elem))
            }
            13 => Ty::Co(Box::new(self.sized(d))),
            14 => Ty::In(Box::new(self.sized(d))),
            16 => Ty::Paren(Box::new(self.sized(d))),
            _ => {
                // The macro's tokens are handed on unparsed: no fragment in it.
                let inner = self.with(|g| g.frag_ok = false, |g| g.sized(d));
                Ty::Mac(Box::new(inner))
            }
        }
    }

    fn leaf(&mut self) -> Ty {
        let can_param = self.can_param();
        match self.rng.weighted(&[
            22,
            if can_param { 20 } else { 0 },
            26,
            if can_param { 4 } else { 0 },
            4,
            3,
            4,
            2,
            if self.static_only { 0 } else { 3 },
        ]) {
            0 => Ty::Prim(["u8", "u8", "u32", "String", "()", "bool"][self.rng.below(6)]),
            1 => Ty::Param(self.param()),
            2 => {
                let lt = if self.fn_arg && self.rng.chance(30) {
                    None
                } else {
                    Some(self.lifetime())
                };
                let inner = if self.rng.chance(35) {
                    Ty::Str
                } else {
                    Ty::Prim("u8")
                };
                Ty::Ref {
                    lt,
                    mutable: false,
                    inner: Box::new(inner),
                }
            }
            3 => {
                let i = self.param();
                self.need[i].push(Bound::Tr);
                Ty::Proj(i)
            }
            4 => Ty::CovL(self.lifetime()),
            5 => Ty::InvL(self.lifetime()),
            7 => Ty::Variadic,
            8 => Ty::Recur {
                name: self.name.clone(),
                nparams: self.nparams,
                const_param: self.const_param,
                keyword: self.rng.chance(50),
            },
            6 => Ty::CowStr(self.lifetime()),
            _ => unreachable!(),
        }
    }

    /// What stands behind a reference, pointer, `Box` or `PhantomData`:
    /// sometimes unsized. Behind a `'static` reference nothing may borrow
    /// for less.
    fn behind(&mut self, is_static: bool, depth: u32) -> Ty {
        self.with(
            |g| {
                if is_static {
                    g.static_only = true
                }
                g.fn_arg = false
            },
            |g| {
                let t = match g.rng.weighted(&[10, 6, 16, 68]) {
                    0 => Ty::Str,
                    1 => Ty::Slice(Box::new(g.sized(depth))),
                    2 => Ty::Dyn(g.dyn_ty(depth)),
                    _ => return g.sized(depth),
                };
                g.maybe_frag(t)
            },
        )
    }

    fn dyn_ty(&mut self, depth: u32) -> DynTy {
        let tr = match self.rng.weighted(&[25, 12, 10, 45, 8]) {
            0 => DynTrait::Send,
            1 => DynTrait::Debug,
            2 => DynTrait::SendSync,
            4 => DynTrait::Iter(Box::new(self.sized(depth + 1))),
            _ => {
                let mut sig = self.fn_sig(depth + 1, false);
                sig.unsafety = false;
                sig.extern_c = false;
                sig.bare_extern = false;
                // `Fn(..)` takes no argument names.
                sig.named_args = false;
                DynTrait::Fn(sig)
            }
        };
        let bound = if self.rng.chance(55) {
            Some(self.lifetime())
        } else {
            None
        };
        DynTy { tr, bound }
    }

    fn fn_sig(&mut self, depth: u32, pointer: bool) -> FnSig {
        let binder = !self.static_only && !self.binder && self.rng.chance(32);
        let unsafety = pointer && self.rng.chance(15);
        let extern_c = pointer && self.rng.chance(15);
        self.with(
            |g| {
                if binder {
                    g.binder = true
                }
            },
            |g| {
                let mut args = Vec::new();
                if binder {
                    // The bound lifetime must appear in the inputs for the
                    // result to name it.
                    let inner = if g.rng.chance(70) {
                        Ty::Prim("u8")
                    } else {
                        g.with(|g| g.fn_arg = true, |g| g.sized(depth + 1))
                    };
                    args.push(Ty::Ref {
                        lt: Some(Lt::Bound),
                        mutable: false,
                        inner: Box::new(inner),
                    });
                }
                let n = g.rng.below(3).saturating_sub(args.len());
                for _ in 0..n {
                    let a = g.with(|g| g.fn_arg = true, |g| g.sized(depth));
                    args.push(a);
                }
                let ret = if g.rng.chance(55) {
                    Some(Box::new(g.with(|g| g.fn_arg = false, |g| g.sized(depth))))
                } else {
                    None
                };
                let bare_extern = extern_c && g.rng.chance(30);
                let named_args = g.rng.chance(15);
                FnSig {
                    binder,
                    unsafety,
                    extern_c,
                    bare_extern,
                    named_args,
                    args,
                    ret,
                }
            },
        )
    }

    /// A field type of the forms the test runtime converts (so that the
    /// manual proof has fields it can prove): a reference or `PhantomData`
    /// of a lifetime-free type, `Cow`, `Cov`, the type parameters, our
    /// `Co<..>` of one of these.
    fn provided(&mut self, depth: u32) -> Ty {
        let can_param = self.can_param();
        let t = match self
            .rng
            .weighted(&[30, 8, 6, if can_param { 14 } else { 0 }, 6, 6, 5, 6])
        {
            0 => {
                self.used_lt = true;
                let inner = match self.rng.weighted(&[10, 8, 82]) {
                    0 => Ty::Str,
                    1 => Ty::Slice(Box::new(self.lifetime_free(depth + 1))),
                    _ => self.lifetime_free(depth + 1),
                };
                Ty::Ref {
                    lt: Some(Lt::Param),
                    mutable: false,
                    inner: Box::new(inner),
                }
            }
            1 => {
                self.used_lt = true;
                Ty::CowStr(Lt::Param)
            }
            2 => {
                self.used_lt = true;
                let elem = if can_param && self.rng.chance(50) {
                    let i = self.param();
                    self.need[i].push(Bound::Clone);
                    Ty::Param(i)
                } else {
                    Ty::Prim("u8")
                };
                Ty::CowSlice(Lt::Param, Box::new(elem))
            }
            3 => {
                let p = Ty::Param(self.param());
                match self.rng.below(5) {
                    0 => Ty::Vec(Box::new(p)),
                    1 => Ty::Opt(Box::new(p)),
                    2 => Ty::Boxed(Box::new(p)),
                    3 => Ty::Array(Box::new(p), self.rng.below(3) as u8, 0),
                    _ => p,
                }
            }
            4 => {
                self.used_lt = true;
                let inner = self.lifetime_free(depth + 1);
                Ty::Phantom(Box::new(Ty::Ref {
                    lt: Some(Lt::Param),
                    mutable: false,
                    inner: Box::new(inner),
                }))
            }
            5 if depth < MAX_DEPTH => Ty::Co(Box::new(self.provided(depth + 1))),
            6 => {
                self.used_lt = true;
                Ty::CovL(Lt::Param)
            }
            _ => self.lifetime_free(depth + 1),
        };
        self.maybe_frag(t)
    }

    /// A type that writes no lifetime (elided ones in fn arguments aside).
    fn lifetime_free(&mut self, depth: u32) -> Ty {
        let can_param = self.can_param();
        let leaf = depth >= MAX_DEPTH + 1 || self.rng.chance(35);
        let t = if leaf {
            match self.rng.weighted(&[
                40,
                if can_param { 40 } else { 0 },
                if can_param { 5 } else { 0 },
            ]) {
                0 => Ty::Prim(["u8", "u32", "String", "()", "bool"][self.rng.below(5)]),
                1 => Ty::Param(self.param()),
                _ => {
                    let i = self.param();
                    self.need[i].push(Bound::Tr);
                    Ty::Proj(i)
                }
            }
        } else {
            let d = depth + 1;
            match self.rng.weighted(&[30, 8, 6, 6, 6, 6, 6, 5, 5, 4, 4, 4]) {
                0 => {
                    // Fn pointers, often without a result: their bound needs
                    // the care that `fn(T):` takes.
                    let args = (0..self.rng.below(3))
                        .map(|_| self.lifetime_free(d))
                        .collect();
                    let ret = if self.rng.chance(35) {
                        Some(Box::new(self.lifetime_free(d)))
                    } else {
                        None
                    };
                    let (unsafety, extern_c) = (self.rng.chance(15), self.rng.chance(15));
                    Ty::Fn(FnSig {
                        binder: false,
                        unsafety,
                        extern_c,
                        bare_extern: false,
                        named_args: false,
                        args,
                        ret,
                    })
                }
                1 => {
                    let inner = Ty::Ref {
                        lt: None,
                        mutable: false,
                        inner: Box::new(Ty::Prim("u8")),
                    };
                    Ty::Fn(FnSig {
                        binder: false,
                        unsafety: false,
                        extern_c: false,
                        bare_extern: false,
                        named_args: false,
                        args: vec![inner],
                        ret: None,
                    })
                }
                2 => Ty::Vec(Box::new(self.lifetime_free(d))),
                3 => Ty::Opt(Box::new(self.lifetime_free(d))),
                4 => Ty::Boxed(Box::new(self.lifetime_free(d))),
                5 => Ty::Tuple(vec![self.lifetime_free(d), self.lifetime_free(d)]),
                6 => Ty::Array(
                    Box::new(self.lifetime_free(d)),
                    self.rng.below(3) as u8,
                    self.rng.below(4) as u8,
                ),
                7 => Ty::Ptr {
                    mutable: self.rng.chance(50),
                    inner: Box::new(self.lifetime_free(d)),
                },
                8 => Ty::Cell(Box::new(self.lifetime_free(d))),
                9 => Ty::Co(Box::new(self.lifetime_free(d))),
                10 => Ty::In(Box::new(self.lifetime_free(d))),
                _ => {
                    let args = vec![self.lifetime_free(d)];
                    let sig = FnSig {
                        binder: false,
                        unsafety: false,
                        extern_c: false,
                        bare_extern: false,
                        named_args: false,
                        args,
                        ret: None,
                    };
                    Ty::Boxed(Box::new(Ty::Dyn(DynTy {
                        tr: DynTrait::Fn(sig),
                        bound: None,
                    })))
                }
            }
        };
        self.maybe_frag(t)
    }

    /// A type that uses the lifetime parameter, for a declaration that
    /// otherwise would not (the compiler rejects an unused parameter).
    fn lifetime_use(&mut self) -> Ty {
        self.used_lt = true;
        let r = |inner| Ty::Ref {
            lt: Some(Lt::Param),
            mutable: false,
            inner: Box::new(inner),
        };
        match self.rng.below(4) {
            0 => r(Ty::Prim("u8")),
            1 => Ty::Fn(FnSig {
                binder: false,
                unsafety: false,
                extern_c: false,
                bare_extern: false,
                named_args: false,
                args: vec![r(Ty::Prim("u8"))],
                ret: None,
            }),
            2 => Ty::Cell(Box::new(r(Ty::Prim("u8")))),
            _ => Ty::Phantom(Box::new(r(Ty::Prim("()")))),
        }
    }
}

/// Declaration `index` of `seed`.
pub fn generate(seed: u64, index: u64, opts: Options) -> Decl {
    let mut rng = Rng::for_declaration(seed, index);
    let nparams = [0, 0, 1, 1, 2][rng.below(5)];
    let lt_name = LT_NAMES[rng.weighted(&[70, 20, 10])];
    let mut names: Vec<&'static str> = Vec::new();
    while names.len() < nparams {
        let n = PARAM_NAMES[rng.weighted(&[50, 30, 10, 10])];
        if !names.contains(&n) {
            names.push(n);
        }
    }
    let macro_form = if rng.chance(30) {
        let non_type = opts.non_type_fragments;
        Some(MacroForm {
            ident: rng.chance(50),
            lifetime: non_type && rng.chance(50),
            vis: non_type && rng.chance(50),
            meta: non_type && rng.chance(40),
        })
    } else {
        None
    };
    let manual = rng.chance(35);
    // Sometimes a raw identifier names the declaration.
    let name = if rng.chance(5) {
        format!("r#D{index}")
    } else {
        format!("D{index}")
    };
    let const_param = rng.chance(10);
    let is_enum = rng.chance(40);
    let tuple_struct = !is_enum && rng.chance(40);

    let mut g = Gen {
        rng: &mut rng,
        nparams,
        name: name.clone(),
        const_param,
        binder: false,
        static_only: false,
        fn_arg: false,
        frag_ok: macro_form.is_some(),
        frags: Vec::new(),
        used_lt: false,
        used_params: vec![false; nparams],
        need: vec![Vec::new(); nparams],
    };

    let field_count = |g: &mut Gen, max: usize| 1 + g.rng.weighted(&[30, 30, 20, 12, 8][..max]);
    // Half the fields of a manual-proof declaration come from the forms the
    // test runtime converts, so that the proof is often complete.
    let field = |g: &mut Gen| {
        if manual && g.rng.chance(50) {
            g.provided(0)
        } else {
            g.sized(0)
        }
    };
    let mut cases = Vec::new();
    if is_enum {
        let n = 1 + g.rng.below(4);
        for v in 0..n {
            let shape = match g.rng.weighted(&[25, 40, 35]) {
                0 => Shape::Unit,
                1 => Shape::Tuple,
                _ => Shape::Named,
            };
            let fields = if shape == Shape::Unit {
                Vec::new()
            } else {
                (0..field_count(&mut g, 3)).map(|_| field(&mut g)).collect()
            };
            cases.push((Some(format!("V{v}")), shape, fields));
        }
    } else {
        let shape = if tuple_struct {
            Shape::Tuple
        } else {
            Shape::Named
        };
        let fields = (0..field_count(&mut g, 5)).map(|_| field(&mut g)).collect();
        cases.push((None, shape, fields));
    }
    // The compiler rejects a parameter that no field uses.
    let first = cases.iter().position(|c| c.1 != Shape::Unit).unwrap_or(0);
    if cases[first].1 == Shape::Unit {
        cases[first].1 = Shape::Tuple;
    }
    if !g.used_lt {
        let t = g.lifetime_use();
        cases[first].2.push(t);
    }
    for i in 0..nparams {
        if !g.used_params[i] {
            cases[first].2.push(Ty::Phantom(Box::new(Ty::Param(i))));
        }
    }

    let mut params = Vec::new();
    for (i, name) in names.iter().enumerate() {
        let mut bounds = Vec::new();
        for b in [
            Bound::Send,
            Bound::Sync,
            Bound::Debug,
            Bound::Clone,
            Bound::Tr,
            Bound::Static,
        ] {
            if g.need[i].contains(&b) || g.rng.chance(12) {
                bounds.push(b);
            }
        }
        // A parameter used only behind pointers may be unsized.
        if !bounds.contains(&Bound::Clone)
            && !cases.iter().any(|c| c.2.iter().any(|t| needs_sized(t, i)))
            && g.rng.chance(40)
        {
            bounds.push(Bound::Unsized);
        }
        // Only the last type parameter, and none before a const one:
        // defaults must trail.
        let default = i + 1 == nparams
            && !const_param
            && g.rng.chance(10)
            && !bounds.contains(&Bound::Static);
        params.push(Param {
            name,
            bounds,
            default,
        });
    }
    let frags = std::mem::take(&mut g.frags);
    let where_clause = params.iter().any(|p| !p.bounds.is_empty()) && g.rng.chance(25);
    let vis = ["", "pub", "pub(crate)", "pub(self)"][g.rng.weighted(&[50, 35, 10, 5])];

    let cases = cases
        .into_iter()
        .enumerate()
        .map(|(ci, (variant, shape, tys))| {
            let mut fields: Vec<Field> = tys
                .into_iter()
                .map(|ty| Field {
                    name: None,
                    ty,
                    tracker: false,
                    doc: g.rng.chance(10),
                })
                .collect();
            if ci == first {
                fields.push(Field {
                    name: None,
                    ty: Ty::Prim("Tracker"),
                    tracker: true,
                    doc: false,
                });
            }
            if shape == Shape::Named {
                for (k, f) in fields.iter_mut().enumerate() {
                    f.name = Some(if f.tracker {
                        "drops".to_string()
                    } else if k < RAW_NAMES.len() && g.rng.chance(5) {
                        // A raw identifier, a keyword per position.
                        RAW_NAMES[k].to_string()
                    } else {
                        format!("f{k}")
                    });
                }
            }
            Case {
                variant,
                doc: g.rng.chance(10),
                shape,
                fields,
            }
        })
        .collect();

    Decl {
        index,
        name,
        lt_name,
        params,
        const_param,
        is_enum,
        cases,
        manual,
        macro_form,
        frags,
        where_clause,
        vis,
    }
}
