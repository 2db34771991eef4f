// Paths, qualified self types and generic arguments.
#include "syntax/parser_internal.h"

namespace velk::syntax::detail {

using tokens::Delimiter;
using tokens::TokenKind;

namespace {

// A literal, `-literal`, `true`, `false` or a block from `t` on, before `end`.
bool const_expr_from(const Token* t, const Token* end) {
  if (t->kind == TokenKind::Literal || t->is_group(Delimiter::Brace)) return true;
  if (ident_is(*t, "true") || ident_is(*t, "false")) return true;
  // A punct is one token wide: what follows it is the next token.
  return t->is_punct('-') && t + 1 != end && t[1].kind == TokenKind::Literal;
}

// A `$l:literal`, `$b:block` or `$e:expr` fragment holding one of these; any
// other group in an argument list is a type.
[[gnu::noinline]] bool const_expr_in_group(const Token* g) {
  const Inside in = look_inside(g);
  return in.first != nullptr && const_expr_from(in.first, in.end);
}

bool const_expr_at(const Parser& p, std::size_t n) {
  const Token* t = p.peek(n);
  if (!t) return false;
  if (t->kind == TokenKind::Literal || t->is_group(Delimiter::Brace)) return true;
  if (ident_is(*t, "true") || ident_is(*t, "false")) return true;
  const Token* next = p.peek(n + 1);
  if (t->is_punct('-') && next && next->kind == TokenKind::Literal) return true;
  return is_invisible(t) && const_expr_in_group(t);
}

// `=` of a binding, not `==` or `=>`.
bool peek_single_eq(const Parser& p) {
  return p.peek_punct('=') && !p.peek_op("==") && !p.peek_op("=>");
}

bool parse_paren_args(Parser& p) {
  const auto cp = p.b.checkpoint();
  if (!p.enter_group(Delimiter::Parenthesis)) return false;
  while (!p.at_end()) {
    if (!parse_type(p)) return false;
    if (!p.peek_punct(',')) break;
    p.bump();
  }
  if (!p.leave_group()) return false;
  p.b.wrap(cp, NodeKind::ParenInputs, true);
  if (!parse_return_type(p)) return false;
  p.b.wrap(cp, NodeKind::ParenArgs);
  return true;
}

// One generic argument. An identifier is read as a segment first; what
// follows it decides between a binding, a constraint and a type.
bool parse_generic_arg(Parser& p) {
  if (peek_lifetime(p)) return parse_lifetime(p);
  if (peek_const_expr(p)) {
    const auto cp = p.b.checkpoint();
    if (!parse_const_expr(p)) return false;
    p.b.wrap(cp, NodeKind::ConstArg);
    return true;
  }
  const Token* t = p.peek();
  if (!t || t->kind != TokenKind::Ident || ident_is_keyword(*t)) return parse_type(p);

  auto cp = p.b.checkpoint();
  p.bump();
  // The usual argument, a lone name (`u8` in `Vec<u8>`), is a whole type.
  if (const Token* next = t + 1;  // an identifier is one token wide
      next == p.range_end() || next->is_punct(',') || next->is_punct('>')) {
    p.b.wrap_nested(cp, NodeKind::PathSegment, NodeKind::Path, NodeKind::TypePath);
    return true;
  }
  bool paren = false;
  if (p.peek_punct('<') || (p.peek_path_sep() && p.peek_punct('<', 2))) {
    if (!parse_generic_args(p)) return false;
  } else if (const Token* g = p.peek(); g && g->is_group(Delimiter::Parenthesis)) {
    if (!parse_paren_args(p)) return false;
    paren = true;
  }
  if (!paren && peek_single_eq(p)) {
    bool is_const = const_expr_at(p, 1);
    p.b.start_at(cp, is_const ? NodeKind::AssocConst : NodeKind::AssocType);
    p.bump();
    if (!(is_const ? parse_const_expr(p) : parse_type(p))) return false;
    p.b.finish();
    return true;
  }
  if (!paren && p.peek_punct(':') && !p.peek_path_sep()) {
    p.b.start_at(cp, NodeKind::Constraint);
    p.bump();
    if (peek_bound_start(p) && !parse_bounds(p)) return false;
    p.b.finish();
    return true;
  }
  return parse_type_path_rest(p, cp, true);
}

}  // namespace

bool peek_const_expr(const Parser& p) { return const_expr_at(p, 0); }

bool parse_const_expr(Parser& p) {
  if (!peek_const_expr(p)) return p.error("expected a literal or a block");
  return p.parse_limited(p.peek_punct('-') ? 2 : 1, parse_expr_or_literal);
}

bool parse_segment_args(Parser& p, bool expr_style) {
  p.bump();
  if ((p.peek_path_sep() && p.peek_punct('<', 2)) || (!expr_style && p.peek_punct('<'))) {
    return parse_generic_args(p);
  }
  if (const Token* g = p.peek(); !expr_style && g && g->is_group(Delimiter::Parenthesis)) {
    return parse_paren_args(p);
  }
  return true;
}

bool parse_path_segment(Parser& p, bool expr_style) {
  if (!peek_path_ident(p)) return p.error("expected identifier");
  const auto cp = p.b.checkpoint();
  if (!parse_segment_args(p, expr_style)) return false;
  p.b.wrap(cp, NodeKind::PathSegment);
  return true;
}

bool parse_path_rest(Parser& p, TreeBuilder::Checkpoint cp, bool expr_style) {
  if (!p.peek_path_sep()) {  // most paths are one segment
    p.b.wrap(cp, NodeKind::Path);
    return true;
  }
  p.b.start_at(cp, NodeKind::Path);
  while (p.peek_path_sep()) {
    p.bump_path_sep();
    if (!parse_path_segment(p, expr_style)) return false;
  }
  p.b.finish();
  return true;
}

bool parse_path(Parser& p, bool expr_style) {
  const auto cp = p.b.checkpoint();
  const bool global = p.peek_path_sep();
  if (global) p.bump_path_sep();
  if (!peek_path_ident(p)) {
    // A `$p:path` fragment is the whole path.
    if (!global && is_invisible(p.peek())) {
      return p.parse_invisible([&] { return parse_path(p, expr_style); });
    }
    return p.error("expected identifier");
  }
  const auto segment = p.b.checkpoint();
  if (!parse_segment_args(p, expr_style)) return false;
  if (!global && !p.peek_path_sep()) {  // most paths are one segment
    p.b.wrap_nested(cp, NodeKind::PathSegment, NodeKind::Path);
    return true;
  }
  p.b.wrap(segment, NodeKind::PathSegment);
  return parse_path_rest(p, cp, expr_style);
}

bool parse_qself(Parser& p) {
  p.b.start(NodeKind::QSelf);
  if (!p.expect_punct('<')) return false;
  if (!parse_type(p)) return false;
  if (p.peek_ident("as")) {
    p.bump();
    if (!parse_path(p, false)) return false;
  }
  if (!p.expect_punct('>')) return false;
  p.b.finish();
  return true;
}

bool parse_generic_args(Parser& p) {
  DepthGuard guard(p);
  if (!guard.ok()) return false;
  const auto cp = p.b.checkpoint();
  if (p.peek_path_sep()) p.bump_path_sep();
  if (!p.expect_punct('<')) return false;
  while (!p.peek_punct('>')) {
    if (p.at_end()) return p.error("expected `>`");
    if (!parse_generic_arg(p)) return false;
    if (p.peek_punct(',')) {
      p.bump();
    } else if (!p.peek_punct('>')) {
      return p.error("expected `,` or `>`");
    }
  }
  p.bump();  // a `>` of `>>` or `>=` is printed alone
  p.b.wrap(cp, NodeKind::GenericArgs);
  return true;
}

}  // namespace velk::syntax::detail
