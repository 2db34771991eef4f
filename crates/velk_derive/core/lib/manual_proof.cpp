#include "lib/manual_proof.h"

#include "lib/field_transform.h"
#include "tokens/buffer.h"
#include "tokens/quote.h"
#include "variant_match/variant_match.h"
#include "visitor/type_param_set.h"

namespace velk {

using tokens::arg;
using tokens::quote;

namespace {

// Tokens of the implementation around the arms and field bounds: the fixed
// template text (about 250 tokens) and the generics it repeats. An upper
// bound, with room to spare, so that the output is reserved once.
std::size_t header_size_bound(const PreparedGenerics& g) {
  std::size_t n = 512;
  n += g.type_params.size() + 1;    // $TYPE_PARAMS
  n += 6 * g.param_names.size();    // $TYPE_NAMES with a comma, up to thrice
  n += g.static_bounds.size() + 1;  // $STATIC_BOUNDS
  return n;
}

}  // namespace

// The field bounds head the output but come from the owned conversions, so
// the fields are planned (bounds made, conversions decided) before the
// implementation is written, and then the arms go straight into the output.
void manual_proof_impl(const syntax::Tree& tree, syntax::NodeId input, const PreparedGenerics& g,
                       DeriveResult& result) {
  DescribeResult described = describe_variants(tree, input, result.arena);
  if (!described.ok()) {
    result.aborted = true;
    result.abort_message = described.abort_message;
    return;
  }
  VariantMatcher& matcher = described.matcher;

  // Const parameters are not in the set: a field like `[u8; N]` uses no type.
  TypeParamSet set;
  for (const tokens::Token& t : g.type_names) set.insert(t.text);

  // The proof takes every field by value, which is how describe_variants
  // makes every binding: no mode to set.

  FieldProof proof(tree, set);
  FieldBoundList bounds;
  proof.plan(matcher, bounds);
  if (bounds.failed) {
    result.aborted = true;
    result.abort_message = result.arena.intern(bounds.abort_message);
    return;
  }

  // Reserved whole: growing a wide declaration's output would copy it and
  // fault in a doubled buffer.
  tokens::reserve_tokens(result.output,
                         result.output.size() + header_size_bound(g) + proof.size_bound());

  // Both matches take the value apart with the same patterns.
  const CasePatterns patterns(matcher);
  auto binding_arms = [&](tokens::TokenStream& out) {
    render_binding_arms(
        matcher, patterns,
        [&](const FieldBinding& b, tokens::TokenStream& body) { proof.check(b, body); }, out);
  };
  auto variant_arms = [&](tokens::TokenStream& out) {
    render_variant_arms(
        matcher, patterns,
        [&](const VariantCase& c, tokens::TokenStream& arm) {
          construct_variant(
              c, [&](const FieldBinding& b) { return proof.owned(b); }, arm);
        },
        out);
  };
  auto field_bounds = [&](tokens::TokenStream& out) { append_field_bounds(bounds, out); };

  auto items = [&](tokens::TokenStream& out) {
    // The never-run match makes the compiler check every field's borrow at 'a
    // before the reference is reinterpreted whole.
    quote<
        "type Output = $NAME<'a, $TYPE_NAMES>;"
        "#[inline] fn transform(&'a self) -> &'a Self::Output {"
        "  if false { match self { $BINDING_ARMS } }"
        "  unsafe { ::core::mem::transmute(self) }"
        "}"
        "#[inline] fn transform_owned(self) -> Self::Output { match self { $VARIANT_ARMS } }">(
        out, arg<"NAME">(g.name), arg<"TYPE_NAMES">(g.type_names_arg()),
        arg<"BINDING_ARMS">(tokens::emitted(binding_arms)),
        arg<"VARIANT_ARMS">(tokens::emitted(variant_arms)));
    emit_covariant_make(out);
    emit_covariant_transform_mut(g, out);
  };
  quote<
      "unsafe impl<'a, $TYPE_PARAMS> velk::Velkable<'a> for $NAME<'static, $TYPE_NAMES>"
      " where $STATIC_BOUNDS $FIELD_BOUNDS { $ITEMS }">(
      result.output, arg<"TYPE_PARAMS">(g.type_params_arg()), arg<"NAME">(g.name),
      arg<"TYPE_NAMES">(g.type_names_arg()), arg<"STATIC_BOUNDS">(g.static_bounds_arg()),
      arg<"FIELD_BOUNDS">(tokens::emitted(field_bounds)), arg<"ITEMS">(tokens::emitted(items)));
}

}  // namespace velk
