// Blocks and statements. Child layouts:
//
//   Block     [delimited {}] (StmtLet | StmtExpr | StmtItem | Tok(;))*
//             (a bare Tok(;) is an empty statement)
//   StmtLet   Attribute* Tok(let) pat (Tok(:) type)? (Tok(=) expr
//             (Tok(else) Block)?)? Tok(;)
//   StmtExpr  Attribute* expr Tok(;)?   (no `;` after a block-like expression
//             or the block's final expression)
//   StmtItem  Attribute* Verbatim(the item's tokens through its final `;` or
//             `{}` group)   (also an inner attribute `#![...]`, Verbatim only)
//
// A `$s:stmt` fragment leaves the `;` of a `let` or expression statement
// outside its invisible group; where the printed statement needs one, the
// Tok(;) is made (call-site span, see StmtIn).
//
// Items are not parsed: they are recognised by their leading keyword and
// kept as written.
#include "syntax/expr_internal.h"

namespace velk::syntax::detail {
namespace {

using tokens::Delimiter;
using tokens::Spacing;
using tokens::TokenKind;

enum class ItemEnd { None, Semi, SemiOrBody };

// Where a statement stands: in a block, or alone in a `$s:stmt` fragment,
// which leaves out the `;` of a `let` or an expression statement. What
// follows the fragment decides whether the printed statement needs one made
// (call site): another statement does, a `;` written after it or the end
// of the block does not (there an expression is the block's value).
enum class StmtIn { Block, GroupThenSemi, GroupThenMore, GroupAtEnd };

// The `;` a statement left in a fragment needs when printed (`let` always).
bool supplies_semi(StmtIn in, bool is_let) {
  return in == StmtIn::GroupThenMore || (is_let && in == StmtIn::GroupAtEnd);
}

Token made_semicolon() {
  Token t;
  t.kind = TokenKind::Punct;
  t.text = ";";
  return t;
}

bool is_ident_at(Cursor c, std::size_t n, tokens::Str text) {
  const Token* t = c.peek(n);
  return t != nullptr && ident_is(*t, text);
}

// How the item at `at` (after any visibility) ends, or None when the tokens
// there begin an expression instead.
ItemEnd classify_item(Cursor c, std::size_t at, bool has_vis) {
  const Token* kw = c.peek(at);
  ItemEnd fallback = has_vis ? ItemEnd::SemiOrBody : ItemEnd::None;
  if (kw == nullptr || kw->kind != TokenKind::Ident || kw->raw) return fallback;
  tokens::Str k = kw->text;
  const Token* next = c.peek(at + 1);
  if (k == "fn" || k == "struct" || k == "enum" || k == "trait" || k == "impl" || k == "mod") {
    return ItemEnd::SemiOrBody;
  }
  if (k == "type" || k == "use") return ItemEnd::Semi;
  if (k == "const") {
    if (next == nullptr || next->is_group(Delimiter::Brace)) return fallback;
    if (is_ident_at(c, at + 1, "fn") || is_ident_at(c, at + 1, "unsafe") ||
        is_ident_at(c, at + 1, "async") || is_ident_at(c, at + 1, "extern")) {
      return ItemEnd::SemiOrBody;
    }
    return next->kind == TokenKind::Ident ? ItemEnd::Semi : fallback;
  }
  if (k == "static") {
    if (is_ident_at(c, at + 1, "mut")) return ItemEnd::Semi;
    const Token* colon = c.peek(at + 2);
    if (next != nullptr && next->kind == TokenKind::Ident && colon != nullptr &&
        colon->is_punct(':')) {
      return ItemEnd::Semi;
    }
    return fallback;
  }
  if (k == "unsafe") {
    for (tokens::Str w : {"fn", "impl", "trait", "extern", "auto", "mod"}) {
      if (is_ident_at(c, at + 1, w)) return ItemEnd::SemiOrBody;
    }
    return fallback;
  }
  if (k == "async") {
    if (is_ident_at(c, at + 1, "fn") ||
        (is_ident_at(c, at + 1, "unsafe") && is_ident_at(c, at + 2, "fn"))) {
      return ItemEnd::SemiOrBody;
    }
    return fallback;
  }
  if (k == "extern") {
    return is_ident_at(c, at + 1, "crate") ? ItemEnd::Semi : ItemEnd::SemiOrBody;
  }
  if (k == "union" || k == "macro_rules") {
    const Token* name = k == "union" ? next : c.peek(at + 2);
    bool shape = k == "union" || (next != nullptr && next->is_punct('!'));
    if (shape && name != nullptr && name->kind == TokenKind::Ident) return ItemEnd::SemiOrBody;
    return fallback;
  }
  if (k == "auto" && is_ident_at(c, at + 1, "trait")) return ItemEnd::SemiOrBody;
  return fallback;
}

// Number of token trees from `c` through the item's final `;` or body, or 0
// when it has none. A body is a brace group outside any `<...>`, so that
// `impl X<{ N }> for Y {}` ends at its real body.
std::size_t item_extent(Cursor c, ItemEnd end) {
  std::size_t n = 0;
  int angle = 0;
  const Token* prev = nullptr;
  for (Cursor it = c; !it.eof(); it = it.next()) {
    const Token& t = *it;
    ++n;
    if (t.is_punct(';')) return n;
    if (end == ItemEnd::SemiOrBody) {
      if (t.is_group(Delimiter::Brace) && angle == 0) return n;
      if (t.is_punct('<')) {
        ++angle;
      } else if (t.is_punct('>') && angle > 0 &&
                 !(prev != nullptr && prev->spacing == Spacing::Joint &&
                   (prev->is_punct('-') || prev->is_punct('=')))) {
        --angle;
      }
    }
    prev = &t;
  }
  return 0;
}

bool parse_item_stmt(Parser& p, TreeBuilder::Checkpoint cp, ItemEnd end) {
  std::size_t n = item_extent(p.cur(), end);
  if (n == 0) return p.error("expected `;` or a body to end this item");
  Cursor start = p.cur();
  Cursor after = start;
  for (std::size_t i = 0; i < n; ++i) after = after.next();
  p.b.start_at(cp, NodeKind::StmtItem);
  p.b.verbatim(Cursor(start.ptr(), after.ptr()));
  p.cur() = after;
  p.b.finish();
  return true;
}

bool parse_let_stmt(Parser& p, TreeBuilder::Checkpoint cp, StmtIn in) {
  p.b.start_at(cp, NodeKind::StmtLet);
  p.bump();  // let
  if (!parse_pattern_no_top_alt(p)) return false;
  if (p.peek_punct(':') && !p.peek_path_sep()) {
    p.bump();
    if (!parse_type(p)) return false;
  }
  if (p.peek_punct('=') && !p.peek_op("==") && !p.peek_op("=>")) {
    p.bump();
    if (!parse_expr(p)) return false;
    if (p.peek_ident("else")) {
      p.bump();
      if (!parse_block(p)) return false;
    }
  }
  if (in != StmtIn::Block && p.at_end()) {
    if (supplies_semi(in, true)) p.b.token(made_semicolon());
  } else if (!p.expect_punct(';')) {
    return false;
  }
  p.b.finish();
  return true;
}

// Where an item begins at `c` (after its visibility) and how it ends.
ItemEnd classify_item_at(Cursor c) {
  std::size_t at = 0;
  bool has_vis = false;
  if (is_ident_at(c, 0, "pub")) {
    has_vis = true;
    at = 1;
    const Token* restriction = c.peek(1);
    if (restriction != nullptr && restriction->is_group(Delimiter::Parenthesis)) at = 2;
  }
  return classify_item(c, at, has_vis);
}

bool parse_stmt(Parser& p, StmtIn in);

// A `$s:stmt` fragment that is a `let`, has attributes or is an item (an
// expression statement's fragment is parsed as the expression it is), or
// an `$i:item` fragment: the statement inside. `done` is false, with
// nothing consumed, for any other invisible group.
bool parse_stmt_group(Parser& p, bool& done) {
  const Inside inside = look_inside(p.peek());
  done = inside.first != nullptr &&
         (ident_is(*inside.first, "let") || inside.first->is_punct('#') ||
          classify_item_at(Cursor(inside.first, inside.end)) != ItemEnd::None);
  if (!done) return true;
  const Token* after = p.peek(1);
  const StmtIn in = after == nullptr       ? StmtIn::GroupAtEnd
                    : after->is_punct(';') ? StmtIn::GroupThenSemi
                                           : StmtIn::GroupThenMore;
  return p.parse_invisible([&] { return parse_stmt(p, in); });
}

bool parse_stmt(Parser& p, StmtIn in) {
  if (p.peek_punct(';')) {
    p.bump();
    return true;
  }
  auto cp = p.b.checkpoint();
  // An inner attribute of the block.
  if (p.peek_punct('#') && p.peek_punct('!', 1)) {
    const Token* body = p.peek(2);
    if (body == nullptr || !body->is_group(Delimiter::Bracket)) {
      return p.error("expected `[` after `#!`");
    }
    Cursor start = p.cur();
    Cursor after = start.next().next().next();
    p.b.start(NodeKind::StmtItem);
    p.b.verbatim(Cursor(start.ptr(), after.ptr()));
    p.cur() = after;
    p.b.finish();
    return true;
  }
  if (is_invisible(p.peek())) {
    bool done = false;
    if (!parse_stmt_group(p, done)) return false;
    if (done) return true;
  }
  if (peek_outer_attribute(p) && !parse_outer_attributes(p)) return false;
  if (p.peek_ident("let")) return parse_let_stmt(p, cp, in);

  ItemEnd end = classify_item_at(p.cur());
  if (end != ItemEnd::None) return parse_item_stmt(p, cp, end);

  p.b.start_at(cp, NodeKind::StmtExpr);
  ExprOptions o;
  o.stmt = true;
  bool block_like = false;
  if (!parse_expr_with(p, o, &block_like)) return false;
  if (p.peek_punct(';')) {
    p.bump();
  } else if (!p.at_end() && !block_like) {
    return p.error("expected `;`");
  } else if (!block_like && supplies_semi(in, false)) {
    p.b.token(made_semicolon());
  }
  p.b.finish();
  return true;
}

}  // namespace

bool parse_block(Parser& p) {
  DepthGuard guard(p);
  if (!guard.ok()) return false;
  p.b.start(NodeKind::Block, /*delimited=*/true);
  if (!p.enter_group(Delimiter::Brace)) return false;
  while (!p.at_end()) {
    if (!parse_stmt(p, StmtIn::Block)) return false;
  }
  if (!p.leave_group()) return false;
  p.b.finish();
  return true;
}

}  // namespace velk::syntax::detail
