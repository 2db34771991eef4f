#include "lib/generator.h"

#include "lib/manual_proof.h"
#include "tokens/error.h"

namespace velk {

using syntax::Element;
using syntax::ElementKind;
using syntax::NodeId;
using syntax::NodeKind;
using syntax::Tree;
using tokens::Spacing;
using tokens::Token;
using tokens::TokenKind;
using tokens::TokenStream;

namespace {

bool is_token(const Tree& tree, const Element& e) {
  return e.kind == ElementKind::Token && tree.token(e).kind != TokenKind::Group;
}
bool is_node(const Tree& tree, const Element& e, NodeKind kind) {
  return e.kind == ElementKind::Node && tree.nodes[e.index].kind == kind;
}
bool has_child_node(const Tree& tree, NodeId id) {
  for (const Element& e : tree.children(id))
    if (e.kind == ElementKind::Node) return true;
  return false;
}

// The trees, or when they are a single invisible group (a fragment such as
// `$p:path` in `#[velk($p)]`), what it holds, through nested ones.
tokens::Cursor only_tree(tokens::Cursor c) {
  while (!c.eof() && c->is_group(tokens::Delimiter::None) && c.next().eof()) c = c.enter();
  return c;
}

void param_separator(PreparedGenerics& g) {
  if (!g.type_params.empty()) g.type_params.punct(',', Spacing::Alone, tokens::kCallSite);
}

// Attributes, name and, only with bounds, `:` and the bounds: no default.
bool prepare_type_param(const Tree& tree, NodeId param, PreparedGenerics& g) {
  param_separator(g);
  TokenStream& printed = g.type_params;
  const Token* name = nullptr;
  const Element* colon = nullptr;
  for (const Element& e : tree.children(param)) {
    if (is_node(tree, e, NodeKind::Attribute)) {
      syntax::print(tree, e, printed);
    } else if (is_token(tree, e) && tree.token(e).kind == TokenKind::Ident && !name) {
      name = &tree.token(e);
      printed.push(*name);
    } else if (is_token(tree, e) && tree.token(e).is_punct(':')) {
      colon = &e;
    } else if (is_node(tree, e, NodeKind::Bounds)) {
      if (colon && has_child_node(tree, NodeId{e.index})) {
        syntax::print(tree, *colon, printed);
        syntax::print(tree, e, printed);
      }
    } else if (is_token(tree, e) && tree.token(e).is_punct('=')) {
      break;
    }
  }
  if (!name) return false;
  g.param_names.push_back(*name);
  g.type_names.push_back(*name);
  return true;
}

// Everything up to the default: attributes, `const`, name, `:`, type.
bool prepare_const_param(const Tree& tree, NodeId param, PreparedGenerics& g) {
  param_separator(g);
  TokenStream& printed = g.type_params;
  const Token* name = nullptr;
  bool after_const = false;
  for (const Element& e : tree.children(param)) {
    if (is_token(tree, e)) {
      const Token& t = tree.token(e);
      if (t.is_punct('=')) break;
      if (after_const && t.kind == TokenKind::Ident && !name) name = &t;
      if (t.is_ident("const")) after_const = true;
    }
    syntax::print(tree, e, printed);
  }
  if (!name) return false;
  g.param_names.push_back(*name);
  return true;
}

// `T: 'static,` for every type parameter. Written as the tokens that parsing
// and printing the predicate gives back: a type parameter's name is never a
// keyword, so the predicate always parses, as a path, a `:` and a lifetime.
void prepare_static_bounds(PreparedGenerics& g) {
  TokenStream& out = g.static_bounds;
  out.tokens.reserve(5 * g.type_names.size());
  const Token static_word = tokens::make_word("static");
  for (const Token& name : g.type_names) {
    out.push(name);
    out.punct(':', Spacing::Alone, tokens::kCallSite);
    out.punct('\'', Spacing::Joint, tokens::kCallSite);
    out.push(static_word);
    out.punct(',', Spacing::Alone, tokens::kCallSite);
  }
}

// Compared by text, as a set of the names would; declarations have few.
bool names_a_param(const PreparedGenerics& g, tokens::Str name) {
  for (const Token& t : g.param_names)
    if (t.text == name) return true;
  return false;
}

void choose_closure_param(PreparedGenerics& g, tokens::StringArena& arena) {
  tokens::Str name = "F";
  for (std::size_t i = 0; names_a_param(g, name); ++i) name = arena.numbered("F", i);
  g.closure_param = tokens::make_word(name);  // `F` and decimal digits
}

// Tokens of the identity and covariant implementations: the fixed template
// text (122 and 245 tokens) with room to spare, and the generics they repeat
// ($TYPE_NAMES with its commas once and twice). An upper bound, so that the
// output is reserved once instead of growing as the templates run.
constexpr std::size_t kIdentityFixed = 128;
constexpr std::size_t kCovariantFixed = 256;

std::size_t impl_size_bound(const PreparedGenerics& g, std::size_t fixed, std::size_t name_lists) {
  return fixed + g.type_params.size() + 2 * name_lists * g.param_names.size() +
         g.static_bounds.size();
}

void abort_with(DeriveResult& result, tokens::Str message) {
  result.output.tokens.clear();
  result.aborted = true;
  result.abort_message = message;
}

}  // namespace

bool prepare_generics(const Tree& tree, NodeId input, tokens::StringArena& arena,
                      PreparedGenerics& g, tokens::Str& failure) {
  // The name is the token right after `struct`, `enum` or `union`.
  bool after_keyword = false;
  bool have_name = false;
  for (const Element& e : tree.children(input)) {
    if (!is_token(tree, e)) continue;
    const Token& t = tree.token(e);
    if (after_keyword) {
      if (t.kind != TokenKind::Ident) break;
      g.name = t;
      have_name = true;
      break;
    }
    after_keyword = t.is_ident("struct") || t.is_ident("enum") || t.is_ident("union");
  }
  if (!have_name) {
    failure = "derive(Velkable): the declaration has no name";
    return false;
  }
  g.generics = tree.child(input, NodeKind::Generics);
  if (g.generics.valid()) {
    for (const Element& e : tree.children(g.generics)) {
      if (e.kind != ElementKind::Node) continue;
      NodeId param{e.index};
      switch (tree.kind(param)) {
        case NodeKind::LifetimeParam:
          ++g.lifetime_count;
          break;
        case NodeKind::TypeParam:
          if (!prepare_type_param(tree, param, g)) {
            failure = "derive(Velkable): a type parameter has no name";
            return false;
          }
          break;
        case NodeKind::ConstParam:
          if (!prepare_const_param(tree, param, g)) {
            failure = "derive(Velkable): a const parameter has no name";
            return false;
          }
          break;
        default:
          break;
      }
    }
  }
  prepare_static_bounds(g);
  choose_closure_param(g, arena);
  return true;
}

bool asks_for_manual_proof(const Tree& tree, NodeId input) {
  // The children read in place: a list of the attributes would be an
  // allocation per declaration.
  for (const Element& a : tree.children(input)) {
    if (a.kind != ElementKind::Node || tree.kind(NodeId{a.index}) != NodeKind::Attribute) continue;
    const NodeId attr{a.index};
    if (tree.child_token(attr, "!")) continue;  // inner attribute
    NodeId body = tree.child(attr, NodeKind::AttrBody);
    if (!body.valid()) continue;
    for (const Element& e : tree.children(body)) {
      if (e.kind != ElementKind::Verbatim) continue;
      tokens::Cursor args = tree.verbatim(e);
      if (args.eof() || args->kind != TokenKind::Group || !args.next().eof()) break;
      tokens::Cursor inner = only_tree(args.enter());
      if (!inner.eof() && inner.next().eof() && inner->is_ident("prove_covariance_manually"))
        return true;
      break;
    }
  }
  return false;
}

void velkable_derive_impl(const Tree& tree, NodeId input, DeriveResult& result) {
  PreparedGenerics g;
  tokens::Str failure;
  if (!prepare_generics(tree, input, result.arena, g, failure)) {
    abort_with(result, failure);
    return;
  }
  tokens::Vec<Token>& out = result.output.tokens;
  if (g.lifetime_count == 0) {
    out.reserve(out.size() + impl_size_bound(g, kIdentityFixed, 1));
    emit_identity_impl(g, result.output);
  } else if (g.lifetime_count == 1) {
    if (asks_for_manual_proof(tree, input)) {
      manual_proof_impl(tree, input, g, result);
    } else {
      out.reserve(out.size() + impl_size_bound(g, kCovariantFixed, 2));
      emit_covariant_impl(g, result.output);
    }
  } else {
    // At the declaration's own `<`: the span of the list's first token.
    tokens::Error e = tokens::Error::at(tree.span(g.generics), kMultipleLifetimesMessage);
    tokens::render_compile_error(e, result.output, result.arena);
  }
}

}  // namespace velk
