#include "lib/manual_proof.h"

#include "lib/field_transform.h"
#include "tokens/quote.h"
#include "variant_match/variant_match.h"
#include "visitor/type_param_set.h"

namespace velk {

using tokens::arg;
using tokens::quote;

// The steps run in a fixed order: the owned-conversion arms fill the field
// bounds, which the where clause at the head of the output needs, so both arm
// streams exist before anything is emitted.
void manual_proof_impl(const syntax::Tree& tree, syntax::NodeId input, const PreparedGenerics& g,
                       DeriveResult& result) {
  DescribeResult described = describe_variants(tree, input, result.arena);
  if (!described.ok()) {
    result.aborted = true;
    result.abort_message = std::move(described.abort_message);
    return;
  }
  VariantMatcher& matcher = *described.matcher;

  // Const parameters are not in the set: a field like `[u8; N]` uses no type.
  TypeParamSet set;
  for (const tokens::Token& t : g.type_names) set.insert(t.text);

  FieldBoundList bounds;
  set_binding_mode(matcher, [](const FieldBinding&) { return BindingMode::ByValue; });

  // Sized from the input (about 3 and 8 output tokens per declaration token
  // on wide declarations), so that growing never copies and re-faults them.
  tokens::TokenStream variant_arms;
  variant_arms.tokens.reserve(3 * tree.tokens.size());
  result.output.tokens.reserve(result.output.size() + 8 * tree.tokens.size());
  render_variant_arms(
      matcher,
      [&](const VariantCase& c, tokens::TokenStream& out) {
        construct_variant(
            c,
            [&](syntax::NodeId field, std::size_t index, tokens::TokenStream& value) {
              value.append(field_transform_owned(tree, field, index, set, bounds, result.arena));
            },
            out);
      },
      variant_arms);
  if (bounds.failed) {
    result.aborted = true;
    result.abort_message = std::move(bounds.abort_message);
    return;
  }
  auto binding_arms = [&](tokens::TokenStream& out) {
    render_binding_arms(
        matcher,
        [&](const FieldBinding& b, tokens::TokenStream& body) {
          body.append(field_transform_check(tree, b, set));
        },
        out);
  };

  tokens::TokenStream field_bounds;
  append_field_bounds(bounds, field_bounds);

  // Written straight into the output: for a wide declaration these are most
  // of it, and a stream built apart would be copied once more.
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
        arg<"BINDING_ARMS">(tokens::emitted(binding_arms)), arg<"VARIANT_ARMS">(variant_arms));
    emit_covariant_make(out);
    emit_covariant_transform_mut(g, out);
  };
  quote<
      "unsafe impl<'a, $TYPE_PARAMS> velk::Velkable<'a> for $NAME<'static, $TYPE_NAMES>"
      " where $STATIC_BOUNDS $FIELD_BOUNDS { $ITEMS }">(
      result.output, arg<"TYPE_PARAMS">(g.type_params_arg()), arg<"NAME">(g.name),
      arg<"TYPE_NAMES">(g.type_names_arg()), arg<"STATIC_BOUNDS">(g.static_bounds_arg()),
      arg<"FIELD_BOUNDS">(field_bounds), arg<"ITEMS">(tokens::emitted(items)));
}

}  // namespace velk
