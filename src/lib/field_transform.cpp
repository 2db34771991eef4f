#include "lib/field_transform.h"

#include "lib/lifetimes.h"
#include "syntax/parser.h"
#include "visitor/type_visitor.h"

namespace velk {

using syntax::NodeId;
using syntax::Tree;
using tokens::Delimiter;
using tokens::kCallSite;
using tokens::Spacing;
using tokens::Token;
using tokens::TokenStream;

namespace {

void punct(TokenStream& out, char c, Spacing s = Spacing::Alone) { out.punct(c, s, kCallSite); }
void word(TokenStream& out, std::string_view w) { out.ident(w, kCallSite); }

// `velk::Velkable<'a` — the caller closes the argument list.
void trait_open(TokenStream& out) {
  word(out, "velk");
  punct(out, ':', Spacing::Joint);
  punct(out, ':');
  word(out, "Velkable");
  punct(out, '<');
  append_lifetime(custom_lt("'a"), out);
}

// `<S as velk::Velkable<'a>>::method(B)`; the two closing angles form one
// `>>` because they are written together.
void qualified_call(TokenStream& out, const TokenStream& s, std::string_view method,
                    const Token& binding) {
  punct(out, '<');
  out.append(s);
  word(out, "as");
  trait_open(out);
  punct(out, '>', Spacing::Joint);
  punct(out, '>');
  punct(out, ':', Spacing::Joint);
  punct(out, ':');
  word(out, method);
  std::size_t g = out.open_group(Delimiter::Parenthesis, kCallSite);
  out.push(binding);
  out.close_group(g);
}

// The field type with every lifetime made `lt`, as tokens.
TokenStream with_lifetime(const Tree& tree, NodeId type, Lifetime lt) {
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
    punct(out, ',');
  }
}

TokenStream field_transform_owned(const Tree& tree, NodeId field, std::size_t index,
                                  const TypeParamSet& set, FieldBoundList& bounds,
                                  tokens::StringArena& arena) {
  Token binding = binding_ident(index, arena);
  NodeId type = field_type(tree, field);
  TokenStream s = with_lifetime(tree, type, static_lt());
  auto [tp, lt] = check_type_for_parameters(tree, type, set);

  if (tp) {
    // `S: velk::Velkable<'a, Output = A>`, with A = S when the type holds no
    // lifetime to shorten.
    TokenStream bound;
    bound.append(s);
    punct(bound, ':');
    trait_open(bound);
    punct(bound, ',');
    word(bound, "Output");
    punct(bound, '=');
    bound.append(lt ? with_lifetime(tree, type, custom_lt("'a")) : s);
    punct(bound, '>');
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
    qualified_call(out, s, "transform_owned", binding);
  } else {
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
  // `let _: &A = &<S as velk::Velkable<'a>>::transform(B);` — `&` is alone,
  // so an A that starts with `&` gives `& &`, never `&&`.
  word(out, "let");
  word(out, "_");
  punct(out, ':');
  punct(out, '&');
  out.append(a);
  punct(out, '=');
  punct(out, '&');
  qualified_call(out, s, "transform", binding.ident);
  punct(out, ';');
  return out;
}

}  // namespace velk
