// The derive input: a struct, enum or union with its attributes, visibility,
// generics, where clause and fields.
#include "syntax/parser_internal.h"

namespace velk::syntax::detail {

using tokens::Delimiter;
using tokens::TokenKind;

namespace {

bool peek_item_group(const Parser& p, Delimiter d) {
  const Token* t = p.peek();
  return t && t->is_group(d);
}

bool expect_name(Parser& p, const char* what);

// Not a plain name: a name inside invisible groups, or the error. Apart,
// so that the usual case keeps nothing across its keyword test.
[[gnu::noinline]] bool expect_name_otherwise(Parser& p, const char* what) {
  if (is_invisible(p.peek())) return p.parse_invisible([&] { return expect_name(p, what); });
  return p.error({"expected ", what});
}

bool expect_name(Parser& p, const char* what) {
  const Token* t = p.peek();
  if (!t || t->kind != TokenKind::Ident || ident_is_keyword(*t)) {
    return expect_name_otherwise(p, what);
  }
  p.bump();
  return true;
}

// A `$v:vis` fragment: an invisible group that is empty (no visibility) or
// begins with `pub`. Any other group here is not a visibility (a tuple
// field's `$t:ty`).
bool peek_vis_group(const Token* t) {
  if (!is_invisible(t)) return false;
  const Inside in = look_inside(t);
  return in.first == nullptr || ident_is(*in.first, "pub");
}

// `pub(crate)`, `pub(self)`, `pub(super)` or `pub(in path)`; any other
// group after `pub` is not part of the visibility (`pub (u8, u8)` in a tuple
// struct is a public field of tuple type).
bool is_restriction(const Token& group) {
  if (!group.is_group(Delimiter::Parenthesis) || group.len == 0) return false;
  const Token& first = *(&group + 1);
  if (ident_is(first, "in")) return true;
  return group.len == 1 &&
         (ident_is(first, "crate") || ident_is(first, "self") || ident_is(first, "super"));
}

bool parse_field(Parser& p, bool named) {
  const auto cp = p.b.checkpoint();
  if ((p.peek_punct('#') && !parse_outer_attributes(p)) || !parse_visibility(p)) return false;
  if (named) {
    if (!expect_name(p, "field name")) return false;
    if (!p.peek_punct(':') || p.peek_path_sep()) return p.error("expected `:`");
    p.bump();
  }
  if (!parse_type(p)) return false;
  p.b.wrap(cp, NodeKind::Field);
  return true;
}

bool parse_fields(Parser& p, bool named) {
  Delimiter d = named ? Delimiter::Brace : Delimiter::Parenthesis;
  const auto cp = p.b.checkpoint();
  if (!p.enter_group(d)) return false;
  while (!p.at_end()) {
    if (!parse_field(p, named)) return false;
    if (!p.peek_punct(',')) break;
    p.bump();
  }
  if (!p.leave_group()) return false;
  p.b.wrap(cp, named ? NodeKind::FieldsNamed : NodeKind::FieldsUnnamed, true);
  return true;
}

bool parse_variant(Parser& p) {
  const auto cp = p.b.checkpoint();
  if ((p.peek_punct('#') && !parse_outer_attributes(p)) || !parse_visibility(p)) return false;
  if (!expect_name(p, "variant name")) return false;
  if (peek_item_group(p, Delimiter::Brace)) {
    if (!parse_fields(p, true)) return false;
  } else if (peek_item_group(p, Delimiter::Parenthesis)) {
    if (!parse_fields(p, false)) return false;
  }
  if (p.peek_punct('=')) {
    p.bump();
    if (!parse_expr_or_literal(p)) return false;
  }
  p.b.wrap(cp, NodeKind::Variant);
  return true;
}

bool parse_variants(Parser& p) {
  const auto cp = p.b.checkpoint();
  if (!p.enter_group(Delimiter::Brace)) return false;
  while (!p.at_end()) {
    if (!parse_variant(p)) return false;
    if (!p.peek_punct(',')) break;
    p.bump();
  }
  if (!p.leave_group()) return false;
  p.b.wrap(cp, NodeKind::Variants, true);
  return true;
}

bool parse_struct_body(Parser& p) {
  bool where = p.peek_ident("where");
  if (!parse_where_clause(p)) return false;
  if (peek_item_group(p, Delimiter::Brace)) return parse_fields(p, true);
  if (!where && peek_item_group(p, Delimiter::Parenthesis)) {
    if (!parse_fields(p, false) || !parse_where_clause(p)) return false;
    return p.expect_punct(';');
  }
  if (p.peek_punct(';')) {
    p.bump();
    return true;
  }
  return p.error(where ? "expected `{` or `;`" : "expected `where`, `{`, `(` or `;`");
}

}  // namespace

[[gnu::noinline]] bool parse_visibility_in_group(Parser& p) {
  return p.parse_invisible([&] { return parse_visibility(p); });
}

bool parse_visibility(Parser& p) {
  if (const Token* t = p.peek(); !t || !ident_is(*t, "pub")) {
    if (peek_vis_group(t)) return parse_visibility_in_group(p);
    return true;
  }
  const auto cp = p.b.checkpoint();
  p.bump();
  if (const Token* g = p.peek(); g && is_restriction(*g)) {
    const auto inner = p.b.checkpoint();
    if (!p.enter_group(Delimiter::Parenthesis)) return false;
    if (p.peek_ident("in")) {
      p.bump();
      if (!parse_path(p, true)) return false;
    } else {
      p.bump();
    }
    if (!p.leave_group()) return false;
    p.b.wrap(inner, NodeKind::VisRestricted, true);
  }
  p.b.wrap(cp, NodeKind::Visibility);
  return true;
}

bool parse_derive_input(Parser& p) {
  p.b.start(NodeKind::DeriveInput);
  if ((p.peek_punct('#') && !parse_outer_attributes(p)) || !parse_visibility(p)) return false;
  bool is_struct = p.peek_ident("struct");
  bool is_enum = p.peek_ident("enum");
  if (!is_struct && !is_enum && !p.peek_ident("union")) {
    return p.error("expected `struct`, `enum` or `union`");
  }
  p.bump();
  if (!expect_name(p, "identifier")) return false;
  if (!parse_generics(p)) return false;
  if (is_struct) {
    if (!parse_struct_body(p)) return false;
  } else {
    if (!parse_where_clause(p)) return false;
    if (!peek_item_group(p, Delimiter::Brace)) return p.error("expected `{`");
    if (!(is_enum ? parse_variants(p) : parse_fields(p, true))) return false;
  }
  p.b.finish();
  return true;
}

}  // namespace velk::syntax::detail
