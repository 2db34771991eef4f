/*
 * Turns a field's type into the tokens that convert the field by value and those that check its
 * borrow. Both work with two forms of the type, S with its lifetimes made 'static and A with them
 * made 'a, and ask check_type_for_parameters whether a trait call is needed at all. Bounds gather
 * in the caller's FieldBoundList during owned conversion, so they are printed only after the last
 * field is converted.
 */
#include "lib/field_transform.h"

#include "lib/lifetimes.h"
#include "syntax/parser.h"
#include "tokens/quote.h"
#include "visitor/type_visitor.h"

namespace velk {

using syntax::NodeId;
using syntax::Tree;
using tokens::arg;
using tokens::kCallSite;
using tokens::quote;
using tokens::Spacing;
using tokens::Token;
using tokens::TokenStream;

namespace {

void separator(TokenStream& out) { out.punct(',', Spacing::Alone, kCallSite); }

// The field type with every lifetime made `lt`, as tokens.
TokenStream with_lifetime(const Tree& tree, NodeId type, Lifetime lt) {
  // The copy gets a tree of its own, since fold grows its target while still reading the source.
  Tree scratch;
  NodeId copy = replace_lifetime(tree, type, lt, scratch);
  TokenStream out;
  syntax::print(scratch, copy, out);
  return out;
}

}  // namespace

void append_field_bounds(const FieldBoundList& bounds, TokenStream& out) {
  for (NodeId p : bounds.predicates) {
    syntax::print(bounds.tree, p, out);
    separator(out);
  }
}

TokenStream field_transform_owned(const Tree& tree, NodeId field, std::size_t index,
                                  const TypeParamSet& set, FieldBoundList& bounds,
                                  tokens::StringArena& arena) {
  Token binding = binding_ident(index, arena);
  NodeId type = field_type(tree, field);
  TokenStream s = with_lifetime(tree, type, static_lt());
  auto [tp, lt] = check_type_for_parameters(tree, type, set);

  // Only a type parameter needs a bound: `&'b str` sets lt alone, so it gets the trait call below
  // but adds no predicate.
  if (tp) {
    // `S: velk::Velkable<'a, Output = A>`, with A = S when the type holds no
    // lifetime to shorten.
    TokenStream a = lt ? with_lifetime(tree, type, custom_lt("'a")) : s;
    TokenStream bound;
    quote<"$S: velk::Velkable<'a, Output = $A>">(bound, arg<"S">(s), arg<"A">(a));
    syntax::ParseResult parsed = syntax::parse_where_predicate(bound.cursor(), bounds.tree);
    if (parsed.ok()) {
      bounds.predicates.push_back(parsed.root);
    } else if (!bounds.failed) {
      bounds.failed = true;
      bounds.abort_message = parsed.error.messages.front().text;
    }
  }

  TokenStream out;
  if (tp || lt) {
    quote<"<$S as velk::Velkable<'a>>::transform_owned($B)">(out, arg<"S">(s), arg<"B">(binding));
  } else {
    // With no parameter or lifetime there is nothing to convert: a `u32` field at index 0 yields
    // just `__binding_0`.
    out.push(binding);
  }
  return out;
}

TokenStream field_transform_check(const Tree& tree, const FieldBinding& binding,
                                  const TypeParamSet& set) {
  TokenStream out;
  NodeId type = field_type(tree, binding.field);
  auto [tp, lt] = check_type_for_parameters(tree, type, set);
  if (!tp && !lt) return out;
  TokenStream s = with_lifetime(tree, type, static_lt());
  TokenStream a = with_lifetime(tree, type, custom_lt("'a"));
  // `&` is alone, so an A that starts with `&` gives `& &`, never `&&`.
  quote<"let _: &$A = &<$S as velk::Velkable<'a>>::transform($B);">(out, arg<"A">(a), arg<"S">(s),
                                                                    arg<"B">(binding.ident));
  return out;
}

}  // namespace velk
