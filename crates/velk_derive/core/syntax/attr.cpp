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
  if (p.peek_path_sep()) {
    p.bump_path_sep();
  } else if (is_invisible(p.peek())) {
    return p.parse_invisible([&] { return parse_attr_path(p); });  // a `$p:path` fragment
  }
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

// `#[name]`, `#[name(...)]` and `#[name = literal]`, nearly every attribute
// a derive input has, built straight from the tokens of the `[...]` group at
// `hash + 1` without entering it. False, with nothing consumed, for any other
// form: parse_attribute then takes the general path.
bool parse_simple_attribute(Parser& p, const Token* hash) {
  const Token* group = hash + 1;
  const Token* name = group + 1;
  const Token* end = name + group->len;
  if (group->len == 0 || name->kind != TokenKind::Ident) return false;
  const Token* after = name + 1;  // an identifier is one token wide
  const bool list =
      after != end && after->kind == TokenKind::Group && after + after->width() == end;
  const bool value = !list && after != end && end - after == 2 && after->is_punct('=') &&
                     after[1].kind == TokenKind::Literal;
  if (after != end && !list && !value) return false;
  // The level parse_expr_or_literal enters for the value; if that is too
  // deep, the general path reports it where it would.
  if (value && !p.descend()) return false;
  const auto cp = p.b.checkpoint();
  p.b.token(*hash);
  const auto body = p.b.checkpoint();
  p.b.group_head(*group);
  const auto path = p.b.checkpoint();
  p.b.token(*name);
  p.b.wrap_nested(path, NodeKind::PathSegment, NodeKind::Path);
  if (list) {
    p.b.verbatim(Cursor(after, end));
  } else if (value) {
    p.b.token(*after);
    const auto lit = p.b.checkpoint();
    p.b.token(after[1]);
    p.b.wrap(lit, NodeKind::ExprLit);
    p.ascend();
  }
  p.b.wrap(body, NodeKind::AttrBody, true);
  p.b.wrap(cp, NodeKind::Attribute);
  p.cur() = Cursor(end, p.range_end());
  return true;
}

// What stands inside `#[...]`: the path and its arguments, or a `$m:meta`
// fragment holding both (`#[$m]`).
bool parse_attr_content(Parser& p) {
  if (const Token* t = p.peek(); is_invisible(t) && t + t->width() == p.range_end()) {
    return p.parse_invisible([&] { return parse_attr_content(p); });
  }
  if (!parse_attr_path(p)) return false;
  if (const Token* t = p.peek()) {
    if (t->kind == TokenKind::Group) {
      p.bump_verbatim();
    } else if (t->is_punct('=')) {
      p.bump();
      if (!parse_expr_or_literal(p)) return false;
    }
  }
  return true;
}

}  // namespace

bool parse_attribute(Parser& p) {
  // A punct is one token wide: the group follows the `#` directly.
  if (const Token* t = p.peek(); t && t->is_punct('#') && t + 1 != p.range_end() &&
                                 t[1].is_group(Delimiter::Bracket) &&
                                 parse_simple_attribute(p, t)) {
    return true;
  }
  const auto cp = p.b.checkpoint();
  if (!p.expect_punct('#')) return false;
  if (p.peek_punct('!')) {
    return p.error("an inner attribute is not permitted here: only outer attributes (`#[...]`)");
  }
  const auto body = p.b.checkpoint();
  if (!p.enter_group(Delimiter::Bracket)) return false;
  if (!parse_attr_content(p)) return false;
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
