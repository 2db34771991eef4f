//! Values of the declarations at `'static` for the run-time check: every
//! type of the grammar can be given one (references to leaked boxes, fn
//! pointers to never-called functions, ...). Trackers stand wherever the
//! value owns them; behind a reference or inside a function they are
//! untracked, since those are leaked or never made.

use crate::gen::{Decl, DynTrait, DynTy, FnSig, Shape, Ty};
use crate::render::{ty_string, View};
use std::fmt::Write;

fn at_static() -> View {
    View::at("'static")
}

/// An expression of type `t` (at `'static`, parameters at the instance).
pub fn value(t: &Ty, tracked: bool) -> String {
    let v = at_static();
    let typed = |e: String| format!("{{ let v: {} = {e}; v }}", ty_string(t, &v));
    match t {
        Ty::Prim("u8") => "7u8".into(),
        Ty::Prim("u32") => "7u32".into(),
        Ty::Prim("String") => "String::from(\"s\")".into(),
        Ty::Prim("()") => "()".into(),
        Ty::Prim("bool") => "true".into(),
        Ty::Prim("Tracker") => tracker(tracked),
        Ty::Prim(p) => panic!("no value for {p}"),
        Ty::Str | Ty::Slice(_) | Ty::Dyn(_) => panic!("unsized type by value"),
        Ty::Param(_) => tracker(tracked),
        Ty::Ref { inner, .. } => typed(format!("Box::leak({})", boxed(inner, false))),
        Ty::Ptr { inner, .. } => typed(format!("Box::into_raw({}) as _", boxed(inner, false))),
        Ty::Cell(i) => format!("Cell::new({})", value(i, tracked)),
        Ty::UnsafeCell(i) => format!("UnsafeCell::new({})", value(i, tracked)),
        Ty::Fn(sig) => fn_value(sig, &ty_string(t, &v)),
        Ty::Phantom(_) => "PhantomData".into(),
        Ty::Boxed(i) => boxed(i, tracked),
        Ty::Vec(i) => format!("vec![{}]", value(i, tracked)),
        Ty::Opt(i) => format!("Some({})", value(i, tracked)),
        Ty::Res(a, _) => typed(format!("Ok({})", value(a, tracked))),
        Ty::Tuple(items) => {
            let mut s = String::from("(");
            for i in items {
                s.push_str(&value(i, tracked));
                s.push_str(", ");
            }
            s.push(')');
            s
        }
        Ty::Array(i, n, _) => {
            let items: Vec<String> = (0..*n).map(|_| value(i, tracked)).collect();
            typed(format!("[{}]", items.join(", ")))
        }
        Ty::ArrayN(i) => typed(format!("std::array::from_fn(|_| {})", value(i, tracked))),
        Ty::CowStr(_) => "Cow::Borrowed(\"c\")".into(),
        Ty::CowSlice(_, i) => format!(
            "Cow::Borrowed({{ let s: &'static [{}] = &[]; s }})",
            ty_string(i, &v)
        ),
        Ty::Proj(_) => typed("7".into()),
        Ty::Co(i) => format!("Co({})", value(i, tracked)),
        Ty::In(i) => format!("In({}, PhantomData)", value(i, tracked)),
        Ty::CovL(_) => "Cov(&7)".into(),
        Ty::InvL(_) => "Inv(Cell::new(&7))".into(),
        Ty::Frag(_, i) | Ty::Mac(i) | Ty::Qual(_, i) | Ty::Paren(i) => value(i, tracked),
        Ty::Variadic => "printf as unsafe extern \"C\" fn(*const u8, ...) -> i32".into(),
        Ty::Recur { .. } => "None".into(),
    }
}

fn tracker(tracked: bool) -> String {
    if tracked {
        "Tracker::new()"
    } else {
        "Tracker::untracked()"
    }
    .into()
}

/// An expression of type `Box<t>`, for a sized or unsized `t`.
fn boxed(t: &Ty, tracked: bool) -> String {
    let v = at_static();
    let of = |e: String| format!("{{ let b: Box<{}> = {e}; b }}", ty_string(t, &v));
    match t {
        Ty::Str => "String::from(\"s\").into_boxed_str()".into(),
        Ty::Slice(i) => of(format!("vec![{}].into_boxed_slice()", value(i, tracked))),
        Ty::Dyn(d) => of(format!("Box::new({})", dyn_value(d))),
        Ty::Frag(_, i) | Ty::Mac(i) => of(boxed(i, tracked)),
        _ => format!("Box::new({})", value(t, tracked)),
    }
}

/// A value of some sized type that implements the trait object's traits.
fn dyn_value(d: &DynTy) -> String {
    match &d.tr {
        DynTrait::Send | DynTrait::Debug | DynTrait::SendSync => "0u8".into(),
        DynTrait::Iter(i) => format!("std::iter::empty::<{}>()", ty_string(i, &at_static())),
        // A fn pointer implements the `Fn` trait of its own signature.
        DynTrait::Fn(sig) => {
            let fn_ty = ty_string(&Ty::Fn(sig.clone()), &at_static());
            fn_value(sig, &fn_ty)
        }
    }
}

/// A function of the pointer's signature, never called, cast to the pointer.
fn fn_value(sig: &FnSig, fn_ty: &str) -> String {
    let v = at_static();
    let mut s = String::from("{ ");
    if sig.unsafety {
        s.push_str("unsafe ");
    }
    if sig.extern_c {
        s.push_str(if sig.bare_extern {
            "extern "
        } else {
            "extern \"C\" "
        });
    }
    s.push_str("fn f");
    if sig.binder {
        s.push_str("<'b>");
    }
    s.push('(');
    for a in &sig.args {
        let _ = write!(s, "_: {}, ", ty_string(a, &v));
    }
    s.push(')');
    if let Some(r) = &sig.ret {
        let _ = write!(s, " -> {}", ty_string(r, &v));
    }
    let _ = write!(s, " {{ unreachable!() }} f as {fn_ty} }}");
    s
}

/// The value of the declaration that the run-time check builds: its run
/// case, every field given a value.
pub fn decl_value(d: &Decl) -> String {
    let c = &d.cases[d.run_case()];
    let mut s = match &c.variant {
        Some(v) => format!("{}::{v}", d.name),
        None => d.name.clone(),
    };
    match c.shape {
        Shape::Unit => {}
        Shape::Tuple => {
            s.push('(');
            for f in &c.fields {
                s.push_str(&value(&f.ty, true));
                s.push_str(", ");
            }
            s.push(')');
        }
        Shape::Named => {
            s.push_str(" { ");
            for f in &c.fields {
                let _ = write!(
                    s,
                    "{}: {}, ",
                    f.name.as_deref().unwrap(),
                    value(&f.ty, true)
                );
            }
            s.push('}');
        }
    }
    s
}

/// An expression that reads the id of the run case's tracker through
/// `place` (a reference to the value, at any lifetime).
pub fn tracker_id(d: &Decl, place: &str) -> String {
    let ci = d.run_case();
    let c = &d.cases[ci];
    let k = c
        .fields
        .iter()
        .position(|f| f.tracker)
        .expect("the run case holds the tracker");
    match (&c.variant, &c.shape) {
        (None, Shape::Named) => format!("({place}).drops.id"),
        (None, _) => format!("({place}).{k}.id"),
        (Some(v), Shape::Named) => {
            let other = if d.cases.len() > 1 {
                ", _ => u32::MAX"
            } else {
                ""
            };
            format!(
                "match {place} {{ {}::{v} {{ drops: t, .. }} => t.id{other} }}",
                d.name
            )
        }
        (Some(v), _) => {
            let other = if d.cases.len() > 1 {
                ", _ => u32::MAX"
            } else {
                ""
            };
            format!("match {place} {{ {}::{v}(.., t) => t.id{other} }}", d.name)
        }
    }
}
