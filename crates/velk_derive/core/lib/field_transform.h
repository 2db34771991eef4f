// The per-field pieces of the manual covariance proof: the owned conversion
// of each field with the where-clause bound it needs, and the borrow check
// that the never-run match in `transform` holds for it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/lifetimes.h"
#include "syntax/tree.h"
#include "tokens/error.h"
#include "tokens/quote.h"
#include "tokens/str.h"
#include "tokens/token.h"
#include "variant_match/variant_match.h"
#include "visitor/type_param_set.h"

namespace velk {

// Field bounds in the order the fields were converted; duplicates are kept.
// `tokens` holds each predicate as printing its parse gives it, followed by
// `,`. A bound that fails to parse leaves its message in `abort_message` (the
// first one wins) and the derive must abort with it once rendering is done.
struct FieldBoundList {
  tokens::TokenStream tokens;
  std::size_t count = 0;
  // Scratch for the predicates that are parsed (see FieldProof::add_bound).
  syntax::Tree tree;
  tokens::Str abort_message;  // in `error`
  tokens::Error error;        // the first failed parse's, kept for its text
  bool failed = false;
};

// Each predicate followed by `,` (nothing for an empty list).
void append_field_bounds(const FieldBoundList& bounds, tokens::TokenStream& out);

// The proof's per-field work over one declaration tree, with the scratch it
// reuses from field to field. `plan` looks at every field type once; the
// conversions and checks written afterwards reuse what it found.
class FieldProof {
 public:
  FieldProof(const syntax::Tree& tree, const TypeParamSet& set) : tree_(tree), set_(set) {}

  // Every field of `matcher`, cases in order, fields in order: notes how its
  // type is converted and appends its bound, if it needs one, to `bounds`.
  void plan(const VariantMatcher& matcher, FieldBoundList& bounds);
  // An upper bound on the tokens that the planned cases' variant arms and
  // binding arms (with owned_value and check as bodies) and their field
  // bounds take together, so that one reservation holds all of them.
  [[nodiscard]] std::size_t size_bound() const { return size_bound_; }

  // Appends the field's bound to `bounds` when its type uses a type
  // parameter (see field_transform_owned).
  void add_bound(syntax::NodeId field, FieldBoundList& bounds);
  // The value of the binding's field in the rebuilt `Output` (see
  // field_transform_owned).
  void owned_value(const FieldBinding& binding, tokens::TokenStream& out);
  // The same as a value to interpolate: the binding itself, or a writer of
  // the conversion that stays valid until the next call.
  [[nodiscard]] tokens::Interp owned(const FieldBinding& binding);
  // The borrow check of the binding's field (see field_transform_check).
  void check(const FieldBinding& binding, tokens::TokenStream& out);

 private:
  // A field's flags and, for a converted one, its type printed once into
  // `types_` with 'static (S) and with 'a (A; the same tokens when the type
  // writes no lifetime), copied from there wherever the proof repeats it.
  struct Plan {
    syntax::NodeId field;
    bool type_param = false;
    bool lifetime = false;
    // Passed through, but its type holds a macro: see check_by_subtyping.
    bool macro_check = false;
    std::uint32_t s = 0;  // into types_
    std::uint32_t a = 0;
    std::uint32_t size = 0;
  };
  // The plan of the binding's field: by its place among the planned
  // matcher's bindings, or made now for a binding of no planned matcher.
  const Plan& planned(const FieldBinding& binding);
  const Plan& planned_field(syntax::NodeId field);
  const Plan& make_plan(syntax::NodeId field, bool type_param, bool lifetime);
  // Whether the declaration holds a macro in a type anywhere (found once).
  bool tree_holds_macro();
  void add_planned_bound(const Plan& p, syntax::NodeId field, FieldBoundList& bounds);
  void write_owned(const Plan& p, const tokens::Token& binding, tokens::TokenStream& out) const;
  // For a passed-through field whose type holds a macro (which may hide the
  // lifetime): a check that the field at 'static is a subtype of the field
  // at 'a, since moving it into the rebuilt value checks only a coercion.
  // Needs the planned matcher, for the field's case pattern.
  void check_by_subtyping(const FieldBinding& binding, tokens::TokenStream& out) const;
  [[nodiscard]] tokens::Cursor s_of(const Plan& p) const {
    return {types_.tokens.data() + p.s, types_.tokens.data() + p.s + p.size};
  }
  [[nodiscard]] tokens::Cursor a_of(const Plan& p) const {
    return {types_.tokens.data() + p.a, types_.tokens.data() + p.a + p.size};
  }

  // owned()'s writer of a conversion, pointed at the binding it is due for.
  struct OwnedWriter {
    const FieldProof* proof;
    std::uint32_t plan;
    const tokens::Token* binding;
    void operator()(tokens::TokenStream& out) const {
      proof->write_owned(proof->plans_[plan], *binding, out);
    }
  };

  const syntax::Tree& tree_;
  const TypeParamSet& set_;
  // The planned matcher's bindings (contiguous, cases in order), whose plans
  // lead plans_ in the same order.
  const VariantMatcher* matcher_ = nullptr;
  const FieldBinding* bindings_ = nullptr;
  std::size_t binding_count_ = 0;
  tokens::Vec<Plan> plans_;
  tokens::TokenStream types_;
  LifetimePrinter printer_;
  tokens::TokenStream bound_;
  std::size_t size_bound_ = 0;
  std::int8_t tree_macros_ = -1;  // unknown until tree_holds_macro asks
  OwnedWriter owned_writer_{this, 0, nullptr};
};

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
