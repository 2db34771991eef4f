#include "lib/generator.h"

namespace velk {

using tokens::arg;
using tokens::quote;

// `make` reads the value back through a pointer, which no lifetime check
// looks at; forgetting `this` keeps its destructor from running twice.
void emit_covariant_make(tokens::TokenStream& out) {
  quote<
      "#[inline] unsafe fn make(this: Self::Output) -> Self {"
      "  use core::{mem, ptr};"
      "  debug_assert!(mem::size_of::<Self::Output>() == mem::size_of::<Self>());"
      "  let ptr: *const Self = (&this as *const Self::Output).cast();"
      "  #[allow(forgetting_copy_types, clippy::forget_copy, clippy::forget_non_drop)]"
      "  mem::forget(this);"
      "  ptr::read(ptr)"
      "}">(out);
}

// A mutable reference is invariant, so the closure gets it by transmute.
void emit_covariant_transform_mut(const PreparedGenerics& g, tokens::TokenStream& out) {
  quote<
      "#[inline] fn transform_mut<$F>(&'a mut self, f: $F)"
      " where $F: 'static + for<'b> FnOnce(&'b mut Self::Output) {"
      "  unsafe { f(core::mem::transmute::<&'a mut Self, &'a mut Self::Output>(self)) }"
      "}">(out, arg<"F">(g.closure_param));
}

// `transform` and `transform_owned` hand `self` out at 'a unchanged, which
// the user's compiler accepts only for a covariant type.
void emit_covariant_impl(const PreparedGenerics& g, tokens::TokenStream& out) {
  // The items go straight into `out` at their place: no stream of their own.
  auto items = [&](tokens::TokenStream& o) {
#ifndef VELK_TEST_ONLY_UNCHECKED_COVARIANT_IMPL
    quote<
        "type Output = $NAME<'a, $TYPE_NAMES>;"
        "#[inline] fn transform(&'a self) -> &'a Self::Output { self }"
        "#[inline] fn transform_owned(self) -> Self::Output { self }">(
        o, arg<"NAME">(g.name), arg<"TYPE_NAMES">(g.type_names_arg()));
#else
    // Deliberately unsound, for the soundness differential's own test only
    // (tests/soundness_diff --broken builds the plug-in with this define):
    // both methods convert without the compiler comparing the types, so
    // every type is accepted, covariant or not.
    quote<
        "type Output = $NAME<'a, $TYPE_NAMES>;"
        "#[inline] fn transform(&'a self) -> &'a Self::Output {"
        "  unsafe { core::mem::transmute::<&'a Self, &'a Self::Output>(self) }"
        "}"
        "#[inline] fn transform_owned(self) -> Self::Output {"
        "  let this = core::mem::ManuallyDrop::new(self);"
        "  unsafe { core::ptr::read((&*this as *const Self).cast::<Self::Output>()) }"
        "}">(o, arg<"NAME">(g.name), arg<"TYPE_NAMES">(g.type_names_arg()));
#endif
    emit_covariant_make(o);
    emit_covariant_transform_mut(g, o);
  };
  quote<
      "unsafe impl<'a, $TYPE_PARAMS> velk::Velkable<'a> for $NAME<'static, $TYPE_NAMES>"
      " where $STATIC_BOUNDS { $ITEMS }">(
      out, arg<"TYPE_PARAMS">(g.type_params_arg()), arg<"NAME">(g.name),
      arg<"TYPE_NAMES">(g.type_names_arg()), arg<"STATIC_BOUNDS">(g.static_bounds_arg()),
      arg<"ITEMS">(tokens::emitted(items)));
}

}  // namespace velk
