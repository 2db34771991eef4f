// Outer attributes: `#[path]`, `#[path(...)]` (any delimiter) and
// `#[path = expr]`. Arguments of the list form stay unparsed.
#include "syntax/parser_internal.h"

namespace velk::syntax::detail {

using tokens::Delimiter;
using tokens::TokenKind;

namespace {

// A mod-style path: keywords are fine as segments (`#[unsafe(no_mangle)]`),
// generic arguments are not.
bool parse_attr_path(Parser& p) {
  const auto cp = p.b.checkpoint();
  if (p.peek_path_sep()) p.bump_path_sep();
  while (true) {
    const Token* t = p.peek();
    if (!t || t->kind != TokenKind::Ident) return p.error("expected identifier");
    const auto segment = p.b.checkpoint();
    p.bump();
    if (!p.peek_path_sep()) {
      if (segment.pending == cp.pending) {  // the usual one-word path
        p.b.wrap_nested(cp, NodeKind::PathSegment, NodeKind::Path);
        return true;
      }
      p.b.wrap(segment, NodeKind::PathSegment);
      break;
    }
    p.b.wrap(segment, NodeKind::PathSegment);
    p.bump_path_sep();
  }
  p.b.wrap(cp, NodeKind::Path);
  return true;
}

}  // namespace

bool parse_attribute(Parser& p) {
  const auto cp = p.b.checkpoint();
  if (!p.expect_punct('#')) return false;
  if (p.peek_punct('!')) {
    return p.error("an inner attribute is not permitted here: only outer attributes (`#[...]`)");
  }
  const auto body = p.b.checkpoint();
  if (!p.enter_group(Delimiter::Bracket)) return false;
  if (!parse_attr_path(p)) return false;
  if (const Token* t = p.peek()) {
    if (t->kind == TokenKind::Group) {
      p.bump_verbatim();
    } else if (t->is_punct('=')) {
      p.bump();
      if (!parse_expr_or_literal(p)) return false;
    }
  }
  if (!p.leave_group()) return false;
  p.b.wrap(body, NodeKind::AttrBody, true);
  p.b.wrap(cp, NodeKind::Attribute);
  return true;
}

bool parse_outer_attributes(Parser& p) {
  while (p.peek_punct('#')) {
    if (!parse_attribute(p)) return false;
  }
  return true;
}

}  // namespace velk::syntax::detail
