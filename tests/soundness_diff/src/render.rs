//! Source text: the declarations as written, and the types the checks name
//! (at `'static`, at `'a`, and as the derive's field proof names them).

use crate::gen::{Bound, Case, Decl, DynTrait, DynTy, FnSig, Lt, Shape, Ty};
use std::fmt::Write;

/// The run-time instance of every type parameter, and of the const one.
pub const INSTANCE: &str = "Tracker";
pub const CONST_N: &str = "2";

/// How a type is written.
#[derive(Clone)]
pub struct View {
    /// The lifetime parameter, a written `'static`, a binder's lifetime.
    pub param_lt: String,
    pub static_lt: String,
    pub bound_lt: String,
    /// Type parameters by name, or all as `INSTANCE`.
    pub names: Option<Vec<&'static str>>,
    /// Fragments as `$tN` (inside the declaration macro) or inline.
    pub frag_slots: bool,
    /// The view inside `ty!(...)`, when it differs.
    pub mac: Option<Box<View>>,
    /// How `Self` is written: as `Self`, or as the declared type at this
    /// lifetime with its parameters at the instance.
    pub self_at: Option<String>,
    /// The declared type's name, when a fragment gives it (`$name`).
    pub name: Option<String>,
}

impl View {
    /// As the declaration writes it; `param_lt` is the lifetime's name or
    /// `$lt` inside a macro that takes it as a fragment.
    pub fn declared(d: &Decl, param_lt: &str, frag_slots: bool) -> View {
        View {
            param_lt: param_lt.to_string(),
            static_lt: "'static".into(),
            bound_lt: "'b".into(),
            names: Some(d.params.iter().map(|p| p.name).collect()),
            frag_slots,
            mac: None,
            self_at: None,
            name: None,
        }
    }

    /// The field type in the declaration at lifetime `lt`, its parameters at
    /// the run-time instance.
    pub fn at(lt: &str) -> View {
        View {
            param_lt: lt.into(),
            static_lt: "'static".into(),
            bound_lt: "'b".into(),
            names: None,
            frag_slots: false,
            mac: None,
            self_at: Some(lt.into()),
            name: None,
        }
    }

    /// As the derive's field proof names the type: every lifetime written
    /// outside a type macro made `lt`, binders' included; a macro's tokens
    /// are kept as the declaration wrote them.
    pub fn proof(d: &Decl, lt: &str) -> View {
        let mut mac = View::at(d.lt_name);
        mac.self_at = Some("'static".into());
        View {
            param_lt: lt.into(),
            static_lt: lt.into(),
            bound_lt: lt.into(),
            names: None,
            frag_slots: false,
            mac: Some(Box::new(mac)),
            // `Self` is the implementing type, the declaration at 'static.
            self_at: Some("'static".into()),
            name: None,
        }
    }
}

fn lifetime(l: Lt, v: &View, out: &mut String) {
    out.push_str(match l {
        Lt::Param => &v.param_lt,
        Lt::Static => &v.static_lt,
        Lt::Bound => &v.bound_lt,
    });
}

pub fn ty(t: &Ty, v: &View, out: &mut String) {
    match t {
        Ty::Prim(p) => out.push_str(p),
        Ty::Str => out.push_str("str"),
        Ty::Param(i) => out.push_str(match &v.names {
            Some(n) => n[*i],
            None => INSTANCE,
        }),
        Ty::Ref { lt, mutable, inner } => {
            out.push('&');
            if let Some(l) = lt {
                lifetime(*l, v, out);
                out.push(' ');
            }
            if *mutable {
                out.push_str("mut ");
            }
            pointee(inner, v, out);
        }
        Ty::Ptr { mutable, inner } => {
            out.push_str(if *mutable { "*mut " } else { "*const " });
            pointee(inner, v, out);
        }
        Ty::Cell(i) => wrap("Cell", i, v, out),
        Ty::UnsafeCell(i) => wrap("UnsafeCell", i, v, out),
        Ty::Fn(sig) => {
            if sig.binder {
                binder(v, out);
            }
            if sig.unsafety {
                out.push_str("unsafe ");
            }
            if sig.extern_c {
                out.push_str(if sig.bare_extern {
                    "extern "
                } else {
                    "extern \"C\" "
                });
            }
            out.push_str("fn");
            fn_rest(sig, v, out);
        }
        Ty::Phantom(i) => wrap("PhantomData", i, v, out),
        Ty::Boxed(i) => wrap("Box", i, v, out),
        Ty::Vec(i) => wrap("Vec", i, v, out),
        Ty::Opt(i) => wrap("Option", i, v, out),
        Ty::Res(a, b) => {
            out.push_str("Result<");
            ty(a, v, out);
            out.push_str(", ");
            ty(b, v, out);
            out.push('>');
        }
        Ty::Tuple(items) => {
            out.push('(');
            for (k, i) in items.iter().enumerate() {
                if k > 0 {
                    out.push_str(", ");
                }
                ty(i, v, out);
            }
            if items.len() == 1 {
                out.push(',');
            }
            out.push(')');
        }
        Ty::Array(i, n, style) => {
            out.push('[');
            ty(i, v, out);
            let _ = match style {
                0 => write!(out, "; {n}]"),
                1 => write!(out, "; {{ {n} }}]"),
                2 => write!(out, "; 0 + {n}]"),
                _ => write!(out, "; core::mem::size_of::<[u8; {n}]>()]"),
            };
        }
        Ty::ArrayN(i) => {
            out.push('[');
            ty(i, v, out);
            out.push_str(if v.names.is_some() { "; N]" } else { "; 2]" });
        }
        Ty::Slice(i) => {
            out.push('[');
            ty(i, v, out);
            out.push(']');
        }
        Ty::CowStr(l) => {
            out.push_str("Cow<");
            lifetime(*l, v, out);
            out.push_str(", str>");
        }
        Ty::CowSlice(l, i) => {
            out.push_str("Cow<");
            lifetime(*l, v, out);
            out.push_str(", [");
            ty(i, v, out);
            out.push_str("]>");
        }
        Ty::Dyn(d) => dyn_ty(d, v, out),
        Ty::Proj(i) => {
            out.push('<');
            ty(&Ty::Param(*i), v, out);
            out.push_str(" as Tr>::Out");
        }
        Ty::Co(i) => wrap("Co", i, v, out),
        Ty::In(i) => wrap("In", i, v, out),
        Ty::CovL(l) | Ty::InvL(l) => {
            out.push_str(if matches!(t, Ty::CovL(_)) {
                "Cov<"
            } else {
                "Inv<"
            });
            lifetime(*l, v, out);
            out.push('>');
        }
        Ty::Frag(n, i) => {
            if v.frag_slots {
                let _ = write!(out, "$t{n}");
            } else {
                ty(i, v, out);
            }
        }
        Ty::Mac(i) => {
            out.push_str("ty!(");
            ty(i, v.mac.as_deref().unwrap_or(v), out);
            out.push(')');
        }
        Ty::Qual(path, inner) => match &**inner {
            Ty::Vec(i) | Ty::Opt(i) | Ty::Boxed(i) | Ty::Cell(i) | Ty::Phantom(i) => {
                wrap(path, i, v, out)
            }
            other => ty(other, v, out),
        },
        Ty::Paren(i) => {
            out.push('(');
            ty(i, v, out);
            out.push(')');
        }
        Ty::Variadic => out.push_str("unsafe extern \"C\" fn(*const u8, ...) -> i32"),
        Ty::Recur {
            name,
            nparams,
            const_param,
            keyword,
        } => {
            out.push_str("Option<Box<");
            match (&v.self_at, keyword) {
                (None, true) => out.push_str("Self"),
                _ => {
                    let lt = match (&v.self_at, keyword) {
                        (Some(at), true) => at.as_str(),
                        _ => v.param_lt.as_str(),
                    };
                    out.push_str(v.name.as_deref().unwrap_or(name));
                    out.push('<');
                    out.push_str(lt);
                    for k in 0..*nparams {
                        out.push_str(", ");
                        ty(&Ty::Param(k), v, out);
                    }
                    if *const_param {
                        out.push_str(if v.names.is_some() { ", N" } else { ", 2" });
                    }
                    out.push('>');
                }
            }
            out.push_str(">>");
        }
    }
}

/// Behind `&` or `*` an object type with a `+` needs parentheses, also
/// when a fragment is written out inline (as a fragment it is one type).
fn pointee(t: &Ty, v: &View, out: &mut String) {
    let mut inner = t;
    while let (Ty::Frag(_, i), false) = (inner, v.frag_slots) {
        inner = i;
    }
    if let Ty::Dyn(d) = inner {
        if d.has_plus() {
            out.push('(');
            dyn_ty(d, v, out);
            out.push(')');
            return;
        }
    }
    ty(inner, v, out);
}

fn wrap(name: &str, inner: &Ty, v: &View, out: &mut String) {
    out.push_str(name);
    out.push('<');
    ty(inner, v, out);
    out.push('>');
}

fn binder(v: &View, out: &mut String) {
    out.push_str("for<");
    out.push_str(&v.bound_lt);
    out.push_str("> ");
}

fn fn_rest(sig: &FnSig, v: &View, out: &mut String) {
    out.push('(');
    for (k, a) in sig.args.iter().enumerate() {
        if k > 0 {
            out.push_str(", ");
        }
        if sig.named_args {
            let _ = write!(out, "a{k}: ");
        }
        ty(a, v, out);
    }
    out.push(')');
    if let Some(r) = &sig.ret {
        out.push_str(" -> ");
        ty(r, v, out);
    }
}

fn dyn_ty(d: &DynTy, v: &View, out: &mut String) {
    out.push_str("dyn ");
    match &d.tr {
        DynTrait::Send => out.push_str("Send"),
        DynTrait::Debug => out.push_str("std::fmt::Debug"),
        DynTrait::SendSync => out.push_str("Send + Sync"),
        DynTrait::Fn(sig) => {
            if sig.binder {
                binder(v, out);
            }
            out.push_str("Fn");
            fn_rest(sig, v, out);
        }
        DynTrait::Iter(i) => {
            out.push_str("Iterator<Item = ");
            ty(i, v, out);
            out.push('>');
        }
    }
    if let Some(l) = d.bound {
        out.push_str(" + ");
        lifetime(l, v, out);
    }
}

pub fn ty_string(t: &Ty, v: &View) -> String {
    let mut s = String::new();
    ty(t, v, &mut s);
    s
}

/// The declaration at lifetime `lt` with its parameters at the instance:
/// `D7<'static, Tracker>`.
pub fn instance(d: &Decl, lt: &str) -> String {
    let mut s = format!("{}<{lt}", d.name);
    for _ in &d.params {
        let _ = write!(s, ", {INSTANCE}");
    }
    if d.const_param {
        let _ = write!(s, ", {CONST_N}");
    }
    s.push('>');
    s
}

/// The generic parameters as a function declares them: `T: Send, U`.
pub fn fn_params(d: &Decl) -> String {
    let mut s = String::new();
    for p in &d.params {
        let _ = write!(s, ", {}", p.name);
        bounds(&p.bounds, &mut s);
    }
    if d.const_param {
        s.push_str(", const N: usize");
    }
    s
}

fn bounds(b: &[Bound], out: &mut String) {
    for (k, b) in b.iter().enumerate() {
        out.push_str(if k == 0 { ": " } else { " + " });
        out.push_str(b.text());
    }
}

/// What a crate does with the declarations.
#[derive(Clone, Copy, PartialEq, Eq)]
pub enum Purpose {
    /// Plain declarations, for the probes and the provision checks.
    Plain,
    /// Deriving `Velkable`.
    Derive,
}

/// The declaration, written directly or by its own `macro_rules!`.
pub fn declaration(d: &Decl, purpose: Purpose, out: &mut String) {
    let derive = purpose == Purpose::Derive;
    let Some(form) = &d.macro_form else {
        if derive {
            out.push_str("#[derive(Velkable)]\n");
            if d.manual {
                out.push_str("#[velk(prove_covariance_manually)]\n");
            }
        }
        let vis = if d.vis.is_empty() {
            String::new()
        } else {
            format!("{} ", d.vis)
        };
        item(
            d,
            &d.name,
            d.lt_name,
            &vis,
            &View::declared(d, d.lt_name, false),
            out,
        );
        return;
    };
    let mac = format!("decl_{}", d.index);
    let mut matcher = Vec::new();
    let mut args = Vec::new();
    let vis = if form.vis {
        matcher.push("$v:vis".to_string());
        args.push(d.vis.to_string());
        "$v ".to_string()
    } else if d.vis.is_empty() {
        String::new()
    } else {
        format!("{} ", d.vis)
    };
    let name = if form.ident {
        matcher.push("$name:ident".to_string());
        args.push(d.name.clone());
        "$name".to_string()
    } else {
        d.name.clone()
    };
    let lt = if form.lifetime {
        matcher.push("$lt:lifetime".to_string());
        args.push(d.lt_name.to_string());
        "$lt"
    } else {
        d.lt_name
    };
    // The meta fragment carries the helper attribute when there is one to
    // carry, and a harmless attribute otherwise.
    let meta_carries_helper = form.meta && derive && d.manual;
    if form.meta {
        matcher.push("$m:meta".to_string());
        args.push(if meta_carries_helper {
            "velk(prove_covariance_manually)".into()
        } else {
            "allow(dead_code)".into()
        });
    }
    let inline = View::declared(d, d.lt_name, false);
    for (n, f) in d.frags.iter().enumerate() {
        matcher.push(format!("$t{n}:ty"));
        args.push(ty_string(f, &inline));
    }
    // A comma after every fragment: an empty visibility cannot end the
    // input, and nothing but a comma may follow it.
    let _ = writeln!(out, "macro_rules! {mac} {{ ({},) => {{", matcher.join(", "));
    if derive {
        out.push_str("#[derive(Velkable)]\n");
    }
    if form.meta {
        out.push_str("#[$m]\n");
    }
    if derive && d.manual && !meta_carries_helper {
        out.push_str("#[velk(prove_covariance_manually)]\n");
    }
    let mut body = View::declared(d, lt, true);
    if form.ident {
        body.name = Some("$name".into());
    }
    item(d, &name, lt, &vis, &body, out);
    out.push_str("}}\n");
    let _ = writeln!(out, "{mac}!({},);", args.join(", "));
}

fn item(d: &Decl, name: &str, lt: &str, vis: &str, view: &View, out: &mut String) {
    let _ = write!(
        out,
        "{vis}{} {name}<{lt}",
        if d.is_enum { "enum" } else { "struct" }
    );
    for p in &d.params {
        let _ = write!(out, ", {}", p.name);
        bounds(&p.bounds, out);
        if p.default {
            out.push_str(" = u8");
        }
    }
    if d.const_param {
        out.push_str(", const N: usize");
    }
    out.push('>');
    let where_clause = |out: &mut String| {
        if d.where_clause {
            // `?Sized` may be written once only.
            let repeatable =
                |p: &&crate::gen::Param| p.bounds.first().is_some_and(|b| *b != Bound::Unsized);
            if let Some(p) = d.params.iter().find(repeatable) {
                let _ = write!(out, " where {}: {}", p.name, p.bounds[0].text());
            }
        }
    };
    if d.is_enum {
        where_clause(out);
        out.push_str(" {\n");
        for c in &d.cases {
            if c.doc {
                out.push_str("    /// A variant.\n");
            }
            out.push_str("    ");
            out.push_str(c.variant.as_deref().unwrap());
            fields(c, vis, view, out);
            out.push_str(",\n");
        }
        out.push_str("}\n");
    } else {
        let c = &d.cases[0];
        if c.shape == Shape::Tuple {
            fields(c, vis, view, out);
            where_clause(out);
            out.push_str(";\n");
        } else {
            where_clause(out);
            fields(c, vis, view, out);
            out.push('\n');
        }
    }
}

fn fields(c: &Case, vis: &str, view: &View, out: &mut String) {
    match c.shape {
        Shape::Unit => {}
        Shape::Tuple => {
            out.push('(');
            for (k, f) in c.fields.iter().enumerate() {
                if k > 0 {
                    out.push_str(", ");
                }
                if f.doc {
                    out.push_str("#[doc = \"a field\"] ");
                }
                if c.variant.is_none() {
                    out.push_str(vis);
                }
                ty(&f.ty, view, out);
            }
            out.push(')');
        }
        Shape::Named => {
            out.push_str(" {\n");
            for f in &c.fields {
                if f.doc {
                    out.push_str("        /// A field.\n");
                }
                out.push_str("        ");
                if c.variant.is_none() {
                    out.push_str(vis);
                }
                let _ = writeln!(
                    out,
                    "{}: {},",
                    f.name.as_deref().unwrap(),
                    ty_string(&f.ty, view)
                );
            }
            out.push_str("    }");
        }
    }
}
