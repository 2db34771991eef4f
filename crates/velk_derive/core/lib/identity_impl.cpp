/*
 * Renders the impl for a declaration with no lifetime parameter, where every conversion hands its
 * argument straight back.
 */
#include "lib/generator.h"

namespace velk {

using tokens::arg;
using tokens::quote;

// A type without a lifetime is its own Output at every 'a.
void emit_identity_impl(const PreparedGenerics& g, tokens::TokenStream& out) {
  // Each static bound brings its own trailing comma, so none follows $STATIC_BOUNDS: parameters
  // `T, const N: usize` give `where T: 'static, Self: Sized`. Text added here counts against
  // kIdentityFixed.
  quote<
      "unsafe impl<'a, $TYPE_PARAMS> velk::Velkable<'a> for $NAME<$TYPE_NAMES>"
      " where $STATIC_BOUNDS Self: Sized {"
      "  type Output = Self;"
      "  #[inline] fn transform(&self) -> &Self::Output { self }"
      "  #[inline] fn transform_owned(self) -> Self::Output { self }"
      "  #[inline] unsafe fn make(this: Self::Output) -> Self { this }"
      "  #[inline] fn transform_mut<$F>(&'a mut self, f: $F)"
      "  where $F: 'static + for<'b> FnOnce(&'b mut Self::Output) { f(self) }"
      "}">(out, arg<"TYPE_PARAMS">(g.type_params_arg()), arg<"NAME">(g.name),
           arg<"TYPE_NAMES">(g.type_names_arg()), arg<"STATIC_BOUNDS">(g.static_bounds_arg()),
           arg<"F">(g.closure_param));
}

}  // namespace velk
