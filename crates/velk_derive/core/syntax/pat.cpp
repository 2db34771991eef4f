// Patterns. Child layouts ("pat" any Pat* node):
//
//   PatIdent       Tok(ref)? Tok(mut)? Tok(ident) (Tok(@) pat)?
//   PatWild        Tok(_)
//   PatRest        Tok(.) Tok(.)
//   PatLit         Tok(-)? Tok(literal | true | false)
//   PatRange       (PatLit | PatPath)? Tok(.) Tok(.) (Tok(=) | Tok(.))?
//                  (PatLit | PatPath)?
//   PatPath        QSelf? Path
//   PatTuple       [delimited ()] (pat Tok(,))* pat?   (one element: with `,`)
//   PatTupleStruct QSelf? Path PatTuple
//   PatStruct      QSelf? Path PatFieldList
//   PatFieldList   [delimited {}] (PatField Tok(,))* PatRest?
//   PatField       Attribute* (Tok(ident | literal) Tok(:) pat | PatIdent)
//   PatSlice       [delimited []] (pat Tok(,))* pat?
//   PatRef         Tok(&) Tok(mut)? pat          (`&&p` is two references)
//   PatOr          Tok(|)? pat (Tok(|) pat)*     (two alternatives at least,
//                                                 or one after a leading `|`)
//   PatParen       [delimited () or invisible] pat
//   PatMacro       Path Tok(!) Verbatim(one group)
#include "syntax/expr_internal.h"

namespace velk::syntax::detail {
namespace {

using tokens::Delimiter;
using tokens::Spacing;
using tokens::TokenKind;

bool peek_pat_group(const Parser& p, Delimiter d, std::size_t n = 0) {
  const Token* t = p.peek(n);
  return t != nullptr && t->is_group(d);
}

bool peek_pat_single_colon(const Parser& p, std::size_t n) {
  const Token* t = p.peek(n);
  if (t == nullptr || !t->is_punct(':')) return false;
  return !(t->spacing == Spacing::Joint && p.peek_punct(':', n + 1));
}

bool peek_or_bar(const Parser& p) { return p.peek_punct('|') && !p.peek_op("||"); }

bool peek_lit_start(const Parser& p, std::size_t n = 0) {
  const Token* t = p.peek(n);
  if (t == nullptr) return false;
  if (t->kind == TokenKind::Literal) return true;
  if (ident_is(*t, "true") || ident_is(*t, "false")) return true;
  return t->is_punct('-');
}

// Whether a range bound (literal or path, or a fragment of one) begins `n`
// trees ahead.
bool peek_range_bound(const Parser& p, std::size_t n = 0) {
  if (peek_lit_start(p, n)) return true;
  const Token* t = p.peek(n);
  if (t == nullptr) return false;
  if (is_invisible(t)) return true;
  if (t->kind == TokenKind::Ident) {
    return t->raw || !(t->text == "if" || t->text == "in" || t->text == "else");
  }
  if (t->is_punct('<')) return true;
  return t->is_punct(':') && t->spacing == Spacing::Joint && p.peek_punct(':', n + 1);
}

// The range operator at the cursor, if any.
tokens::Str peek_range_op(const Parser& p) {
  if (p.peek_op("..=")) return "..=";
  if (p.peek_op("...")) return "...";
  if (p.peek_op("..")) return "..";
  return {};
}

bool parse_lit(Parser& p) {
  p.b.start(NodeKind::PatLit);
  if (p.peek_punct('-')) {
    p.bump();
    const Token* t = p.peek();
    if (t == nullptr || t->kind != TokenKind::Literal) {
      return p.error("expected a literal after `-`");
    }
  }
  p.bump();
  p.b.finish();
  return true;
}

bool parse_path_bound(Parser& p) {
  p.b.start(NodeKind::PatPath);
  if (p.peek_punct('<') && !parse_qself(p)) return false;
  if (!parse_path(p, /*expr_style=*/true)) return false;
  p.b.finish();
  return true;
}

bool parse_pat_group(Parser& p, bool after_ref);
bool parse_path_pat(Parser& p);

bool parse_range_bound(Parser& p) {
  if (is_invisible(p.peek())) return parse_pat_group(p, false);
  return peek_lit_start(p) ? parse_lit(p) : parse_path_bound(p);
}

// After a literal or path at `cp`: a range when a range operator follows.
bool parse_range_rest(Parser& p, TreeBuilder::Checkpoint cp) {
  tokens::Str op = peek_range_op(p);
  if (op.empty()) return true;
  p.b.start_at(cp, NodeKind::PatRange);
  p.bump_op(op);
  if (peek_range_bound(p) && !parse_range_bound(p)) return false;
  p.b.finish();
  return true;
}

template <class F>
bool parse_pat_comma_list(Parser& p, F&& item) {
  while (!p.at_end()) {
    if (!item()) return false;
    if (p.at_end()) break;
    if (!p.expect_punct(',')) return false;
  }
  return true;
}

bool parse_delimited_list(Parser& p, NodeKind kind, Delimiter d) {
  p.b.start(kind, /*delimited=*/true);
  if (!p.enter_group(d)) return false;
  if (!parse_pat_comma_list(p, [&] { return parse_pattern(p); })) return false;
  if (!p.leave_group()) return false;
  p.b.finish();
  return true;
}

// `()`, `(p)` or a tuple, decided after the first element.
bool parse_pat_paren(Parser& p) {
  auto cp = p.b.checkpoint();
  if (!p.enter_group(Delimiter::Parenthesis)) return false;
  NodeKind kind = NodeKind::PatTuple;
  if (!p.at_end()) {
    if (!parse_pattern(p)) return false;
    if (p.at_end()) {
      kind = NodeKind::PatParen;
    } else {
      if (!p.expect_punct(',')) return false;
      if (!parse_pat_comma_list(p, [&] { return parse_pattern(p); })) return false;
    }
  }
  if (!p.leave_group()) return false;
  p.b.wrap(cp, kind, /*delimited=*/true);
  return true;
}

bool parse_ident_pat(Parser& p, bool allow_at) {
  p.b.start(NodeKind::PatIdent);
  if (p.peek_ident("ref")) p.bump();
  if (p.peek_ident("mut")) p.bump();
  const Token* name = p.peek();
  if (name == nullptr || name->kind != TokenKind::Ident) return p.error("expected an identifier");
  p.bump();
  if (allow_at && p.peek_punct('@')) {
    p.bump();
    if (!parse_pattern_no_top_alt(p)) return false;
  }
  p.b.finish();
  return true;
}

bool parse_field(Parser& p) {
  p.b.start(NodeKind::PatField);
  if (peek_outer_attribute(p) && !parse_outer_attributes(p)) return false;
  const Token* t = p.peek();
  if (t != nullptr && (t->kind == TokenKind::Ident || t->kind == TokenKind::Literal) &&
      peek_pat_single_colon(p, 1)) {
    p.bump();
    p.bump();
    if (!parse_pattern(p)) return false;
  } else if (!parse_ident_pat(p, /*allow_at=*/false)) {
    return false;
  }
  p.b.finish();
  return true;
}

bool parse_field_list(Parser& p) {
  p.b.start(NodeKind::PatFieldList, /*delimited=*/true);
  if (!p.enter_group(Delimiter::Brace)) return false;
  while (!p.at_end()) {
    if (p.peek_op("..")) {
      p.b.start(NodeKind::PatRest);
      p.bump_op("..");
      p.b.finish();
      if (!p.at_end()) return p.error("`..` must come last in a struct pattern");
      break;
    }
    if (!parse_field(p)) return false;
    if (p.at_end()) break;
    if (!p.expect_punct(',')) return false;
  }
  if (!p.leave_group()) return false;
  p.b.finish();
  return true;
}

// Whether the contents of the group `g`, through nested groups, have a `|`
// of their own: dropping the group would make its alternatives those of
// the pattern around it.
bool holds_bar(const Token* g) {
  for (const Token *t = g + 1, *end = g + 1 + g->len; t != end;) {
    if (t->is_punct('|')) return true;
    t += is_invisible(t) ? 1 : t->width();  // into invisible groups, over others
  }
  return false;
}

// A `$p:pat` fragment (or `$l:literal`, ...), kept as a PatParen: written
// as its contents alone, or in parentheses where those would read
// differently there (alternatives, or more than one tree after `&`:
// `&$p` with `mut x` in $p is `&(mut x)`).
bool parse_pat_group(Parser& p, bool after_ref) {
  const Token* g = p.peek();
  // `$p(..)`, `$p {..}`, `$p!(..)`: a path that came as a fragment.
  if (peek_pat_group(p, Delimiter::Parenthesis, 1) || peek_pat_group(p, Delimiter::Brace, 1) ||
      (p.peek_punct('!', 1) && p.peek(2) != nullptr && p.peek(2)->kind == TokenKind::Group)) {
    return parse_path_pat(p);
  }
  auto cp = p.b.checkpoint();
  p.b.start(NodeKind::PatParen, /*delimited=*/true);
  if (!p.enter_group(Delimiter::None)) return false;
  if (holds_bar(g) || (after_ref && (g->len == 0 || (g + 1)->width() != g->len))) {
    p.b.set_held_delimiter(p.b.last_token_index(), Delimiter::Parenthesis);
  }
  if (!parse_pattern(p)) return false;
  if (!p.leave_group()) return false;
  p.b.finish();
  return parse_range_rest(p, cp);
}

// A plain identifier binds; one followed by `::`, `(`, `{`, `!` or a range
// operator is a path.
bool is_binding(const Parser& p) {
  const Token* t = p.peek();
  if (t == nullptr || t->kind != TokenKind::Ident) return false;
  if (p.peek_path_sep()) return false;
  if (p.peek_punct(':', 1) && p.peek(1)->spacing == Spacing::Joint && p.peek_punct(':', 2)) {
    return false;
  }
  const Token* next = p.peek(1);
  if (next == nullptr) return true;
  if (next->is_group(Delimiter::Parenthesis) || next->is_group(Delimiter::Brace)) return false;
  if (next->is_punct('!') && p.peek(2) != nullptr && p.peek(2)->kind == TokenKind::Group) {
    return false;
  }
  if (next->is_punct('.') && next->spacing == Spacing::Joint && p.peek_punct('.', 2)) {
    return false;
  }
  return true;
}

bool parse_path_pat(Parser& p) {
  auto cp = p.b.checkpoint();
  if (p.peek_punct('<') && !parse_qself(p)) return false;
  if (!parse_path(p, /*expr_style=*/true)) return false;
  if (peek_pat_group(p, Delimiter::Parenthesis)) {
    p.b.start_at(cp, NodeKind::PatTupleStruct);
    if (!parse_delimited_list(p, NodeKind::PatTuple, Delimiter::Parenthesis)) return false;
    p.b.finish();
    return true;
  }
  if (peek_pat_group(p, Delimiter::Brace)) {
    p.b.start_at(cp, NodeKind::PatStruct);
    if (!parse_field_list(p)) return false;
    p.b.finish();
    return true;
  }
  if (p.peek_punct('!') && p.peek(1) != nullptr && p.peek(1)->kind == TokenKind::Group) {
    p.b.start_at(cp, NodeKind::PatMacro);
    p.bump();
    p.bump_verbatim();
    p.b.finish();
    return true;
  }
  p.b.wrap(cp, NodeKind::PatPath);
  return parse_range_rest(p, cp);
}

bool parse_single(Parser& p) {
  DepthGuard guard(p);
  if (!guard.ok()) return false;
  const Token* t = p.peek();
  if (t == nullptr) return p.error("expected a pattern");
  if (t->is_punct('&')) {
    p.b.start(NodeKind::PatRef);
    p.bump();  // one `&` of a possible `&&`
    if (p.peek_ident("mut")) p.bump();
    if (is_invisible(p.peek())) {
      if (!parse_pat_group(p, /*after_ref=*/true)) return false;
    } else if (!parse_single(p)) {
      return false;
    }
    p.b.finish();
    return true;
  }
  if (t->is_group(Delimiter::Parenthesis)) return parse_pat_paren(p);
  if (t->is_group(Delimiter::Bracket)) {
    return parse_delimited_list(p, NodeKind::PatSlice, Delimiter::Bracket);
  }
  if (t->is_group(Delimiter::None)) return parse_pat_group(p, /*after_ref=*/false);
  tokens::Str range = peek_range_op(p);
  if (!range.empty()) {
    if (range == ".." && !peek_range_bound(p, 2)) {
      p.b.start(NodeKind::PatRest);
      p.bump_op("..");
      p.b.finish();
      return true;
    }
    p.b.start(NodeKind::PatRange);
    p.bump_op(range);
    if (!parse_range_bound(p)) return false;
    p.b.finish();
    return true;
  }
  if (peek_lit_start(p)) {
    auto cp = p.b.checkpoint();
    if (!parse_lit(p)) return false;
    return parse_range_rest(p, cp);
  }
  if (ident_is(*t, "_")) {
    p.b.start(NodeKind::PatWild);
    p.bump();
    p.b.finish();
    return true;
  }
  if (ident_is(*t, "ref") || ident_is(*t, "mut")) return parse_ident_pat(p, /*allow_at=*/true);
  if (is_binding(p)) return parse_ident_pat(p, /*allow_at=*/true);
  if (t->kind == TokenKind::Ident || t->is_punct('<') || p.peek_path_sep()) {
    return parse_path_pat(p);
  }
  return p.error("expected a pattern");
}

}  // namespace

bool parse_pattern_no_top_alt(Parser& p) { return parse_single(p); }

bool parse_pattern(Parser& p) {
  DepthGuard guard(p);
  if (!guard.ok()) return false;
  auto cp = p.b.checkpoint();
  bool leading = peek_or_bar(p);
  if (leading) p.bump();
  if (!parse_single(p)) return false;
  if (!leading && !peek_or_bar(p)) return true;
  p.b.start_at(cp, NodeKind::PatOr);
  while (peek_or_bar(p)) {
    p.bump();
    if (!parse_single(p)) return false;
  }
  p.b.finish();
  return true;
}

}  // namespace velk::syntax::detail
