// The generator: from a parsed declaration to the one implementation of
// `velk::Velkable<'a>` (or a compile error) that the derive answers with.
#pragma once

#include <cstddef>

#include "lib/entry.h"
#include "syntax/tree.h"
#include "tokens/quote.h"
#include "tokens/str.h"
#include "tokens/token.h"

namespace velk {

inline constexpr const char* kMultipleLifetimesMessage =
    "derive(Velkable) cannot have multiple lifetime parameters";

// What every implementation template interpolates, prepared once from the
// declaration's generics. Tokens keep the declaration's spans. The lists are
// kept in the form the templates take them, so each is one buffer and one
// copy into the output.
struct PreparedGenerics {
  tokens::Token name;  // $NAME
  // $TYPE_PARAMS, `,` between: each type parameter as attributes, name and
  // (only when there are any) `:` and bounds, and each const parameter as
  // attributes, `const`, name, `:` and type; never a default. Declaration
  // order.
  tokens::TokenStream type_params;
  // $TYPE_NAMES: the names of the parameters in `type_params`, same order.
  tokens::Vec<tokens::Token> param_names;
  // The type parameters' names alone (no const parameters): what the static
  // bounds and the manual proof's type-parameter set are made of.
  tokens::Vec<tokens::Token> type_names;
  // $STATIC_BOUNDS: `T: 'static,` per entry of type_names.
  tokens::TokenStream static_bounds;
  // The closure type parameter of `transform_mut`: `F`, or the first free
  // `F0`, `F1`, ... when a parameter of the declaration is called `F`.
  tokens::Token closure_param;
  std::size_t lifetime_count = 0;
  syntax::NodeId generics;  // the declaration's Generics node, if any

  [[nodiscard]] tokens::Interp type_params_arg() const { return type_params; }
  [[nodiscard]] tokens::Interp type_names_arg() const { return tokens::separated(param_names); }
  [[nodiscard]] tokens::Interp static_bounds_arg() const { return static_bounds; }
};

// Fills `g` from the DeriveInput node `input`. Generated texts go into
// `arena`. False with `failure` (a static text) set only on an internal
// inconsistency.
bool prepare_generics(const syntax::Tree& tree, syntax::NodeId input, tokens::StringArena& arena,
                      PreparedGenerics& g, tokens::Str& failure);

// Whether an outer attribute of the declaration is a list whose content is
// exactly the one identifier `prove_covariance_manually` (any path, any
// delimiter).
bool asks_for_manual_proof(const syntax::Tree& tree, syntax::NodeId input);

// The generator: writes the implementation or the compile error into
// `result.output`, or aborts through `result`.
void velkable_derive_impl(const syntax::Tree& tree, syntax::NodeId input, DeriveResult& result);

// The outcomes and the items they share.
void emit_identity_impl(const PreparedGenerics& g, tokens::TokenStream& out);
void emit_covariant_impl(const PreparedGenerics& g, tokens::TokenStream& out);
// `make` and `transform_mut` of the covariant implementation, which the
// manual-proof implementation repeats unchanged.
void emit_covariant_make(tokens::TokenStream& out);
void emit_covariant_transform_mut(const PreparedGenerics& g, tokens::TokenStream& out);

}  // namespace velk
