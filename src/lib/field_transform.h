// The per-field pieces of the manual covariance proof: the owned conversion
// of each field with the where-clause bound it needs, and the borrow check
// that the never-run match in `transform` holds for it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "syntax/tree.h"
#include "tokens/token.h"
#include "variant_match/variant_match.h"
#include "visitor/type_param_set.h"

namespace velk {

// Field bounds in the order the fields were converted; duplicates are kept.
// The predicates are parsed into `tree`. A bound that fails to parse leaves
// its message in `abort_message` (the first one wins) and the derive must
// abort with it once rendering is done.
struct FieldBoundList {
  syntax::Tree tree;
  std::vector<syntax::NodeId> predicates;
  std::string abort_message;
  bool failed = false;
};

// Each predicate followed by `,` (nothing for an empty list).
void append_field_bounds(const FieldBoundList& bounds, tokens::TokenStream& out);

// The value of the field at `index` of its case in the rebuilt `Output`:
// `__binding_<index>` itself, or `<S as velk::Velkable<'a>>::transform_owned(__binding_<index>)`.
// A field whose type uses a type parameter appends its bound to `bounds`.
// `field` is a Field node of `tree`; binding texts are interned in `arena`.
tokens::TokenStream field_transform_owned(const syntax::Tree& tree, syntax::NodeId field,
                                          std::size_t index, const TypeParamSet& set,
                                          FieldBoundList& bounds, tokens::StringArena& arena);

// `let _: &A = &<S as velk::Velkable<'a>>::transform(B);`, or nothing for a
// field that uses neither a type parameter nor a non-'static lifetime.
tokens::TokenStream field_transform_check(const syntax::Tree& tree, const FieldBinding& binding,
                                          const TypeParamSet& set);

}  // namespace velk
