// Shared machinery of the parser's grammar files (not part of its interface).
// Each grammar area lives in its own file and adds its functions here.
#pragma once

#include "syntax/parser.h"

namespace velk::syntax::detail {

// `t` is the identifier `text`, not raw. Compared byte by byte: the texts are
// short and the first byte nearly always decides, where a library compare
// would be a call.
inline bool ident_is(const Token& t, tokens::Str text) {
  if (t.kind != tokens::TokenKind::Ident || t.raw || t.text.size() != text.size()) return false;
  const char* a = t.text.data();
  const char* b = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Invisible groups (delimiter None) are how the compiler hands over most
// macro_rules! fragments: a `$lt:lifetime`, `$v:vis`, `$m:meta`, `$p:path`,
// `$t:ty`, `$e:expr` or `$l:literal` arrives as one such group around its
// tokens. Where a fragment can stand, the grammar looks through the group:
// inside it parses exactly what the position needs, and a group that holds
// anything else is an error there. Only types, expressions and patterns keep
// the group as a node (TypeGroup, ExprGroup, PatParen), since their groups
// can decide how what surrounds them parses; everywhere else the tokens
// inside stand in the tree where the group stood.
inline bool is_invisible(const Token* t) {
  return t != nullptr && t->kind == tokens::TokenKind::Group &&
         t->delimiter == tokens::Delimiter::None;
}

// The first token inside the invisible group `g` and the invisible groups
// that begin it, with the end of the innermost of them; `first` is null
// when they are empty.
struct Inside {
  const Token* first;
  const Token* end;
};
inline Inside look_inside(const Token* g) {
  const Token* end = g + 1 + g->len;
  const Token* t = g + 1;
  while (t != end && is_invisible(t)) {
    end = t + 1 + t->len;
    ++t;
  }
  return {t == end ? nullptr : t, end};
}

// The parse state: the cursor (and one saved range per group entered), the
// builder, the nesting depth and the first error. Grammar functions return false once
// an error is set and the whole parse then unwinds.
class Parser {
 public:
  Parser(Cursor input, Tree& tree) : b(tree), tree_(tree), cur_(input) {}

  Tree& tree() { return tree_; }
  TreeBuilder b;

  // Current position inside the innermost entered group. The look-ups below
  // run several times per token, so they are inline and read it directly.
  [[nodiscard]] Cursor& cur() { return cur_; }
  [[nodiscard]] const Token* peek(std::size_t n = 0) const { return cur_.peek(n); }
  [[nodiscard]] bool at_end() const { return cur_.eof(); }
  // End of the current range (of the innermost entered group).
  [[nodiscard]] const Token* range_end() const { return cur_.end(); }
  [[nodiscard]] bool peek_ident(tokens::Str text, std::size_t n = 0) const {
    const Token* t = peek(n);
    return t && ident_is(*t, text);
  }
  [[nodiscard]] bool peek_punct(char c, std::size_t n = 0) const {
    const Token* t = peek(n);
    return t && t->is_punct(c);
  }
  // A multi-character operator at the cursor: its characters are consecutive
  // punct tokens, all but the last joint.
  [[nodiscard]] bool peek_op(tokens::Str op) const;
  // `::` at the cursor (the operator paths are made of).
  // Read from the range directly (a punct is one token wide, so the second
  // `:` follows the first) and small enough to be inlined everywhere: a copy
  // left out of line may be the unoptimised one of the expression parser.
  [[nodiscard]] bool peek_path_sep() const {
    const Token* t = cur_.ptr();
    const Token* end = cur_.end();
    return t != end && t->is_punct(':') && t->spacing == tokens::Spacing::Joint && t + 1 != end &&
           t[1].is_punct(':');
  }

  // Consumes one leaf token into the tree, printed alone (a lifetime's
  // apostrophe: joint).
  void bump(tokens::Spacing spacing = tokens::Spacing::Alone);
  // Consumes an operator, printed with every character but the last joint.
  void bump_op(tokens::Str op);
  void bump_path_sep() {
    bump(tokens::Spacing::Joint);
    bump();
  }
  bool expect_punct(char c);
  bool expect_op(tokens::Str op);
  bool expect_ident(tokens::Str text);
  // Consumes the group at the cursor as the head of a delimited node and
  // enters it; leave_group() checks that its contents were used up.
  bool enter_group(tokens::Delimiter d);
  bool leave_group();
  // Consumes the tree at the cursor as a verbatim child.
  void bump_verbatim();
  // Parses the contents of the invisible group at the cursor with `rule`,
  // which must use them all up; the group itself adds nothing to the tree.
  // An error at the end of the contents points at the group.
  template <typename Rule>
  bool parse_invisible(Rule&& rule) {
    // Groups nest without limit: each one is a level of the guard.
    if (!descend()) return false;
    const Token* g = peek();
    Cursor inner = cur_.enter();
    cur_ = cur_.next();
    push_range(inner, g->span);
    bool ok = rule();
    if (ok && !at_end()) ok = error("unexpected token");
    if (ok) pop_range();
    ascend();
    return ok;
  }
  // Parses the next `trees` sibling trees on their own with `rule`, which must
  // use them all up (a const argument `3` in `N<3>` must not read on into
  // `3 > ...`).
  bool parse_limited(std::size_t trees, bool (*rule)(Parser&));

  // Error at the current token (or at the end of the current group).
  bool error(tokens::Str message) { return error({message}); }
  bool error(std::initializer_list<tokens::Str> message);
  bool error_at(SpanId span, std::initializer_list<tokens::Str> message);
  [[nodiscard]] bool failed() const { return !error_.messages.empty(); }
  tokens::Error take_error() { return static_cast<tokens::Error&&>(error_); }
  [[nodiscard]] SpanId current_span() const;

  // Nesting guard: `if (!p.descend()) return false;` ... `p.ascend();`
  bool descend() {
    if (depth_ >= kMaxNesting) return too_deep();
    ++depth_;
    return true;
  }
  void ascend() { --depth_; }

 private:
  bool too_deep();
  [[nodiscard]] SpanId current_span_at_end() const;
  struct Outer {
    const Token* rest;  // where the enclosing range goes on
    const Token* end;
    SpanId span;  // what an error at the end of the entered range points at
  };
  void push_range(Cursor inner, SpanId end_span);
  void pop_range();
  [[nodiscard]] const Outer& innermost() const {
    return outers_ <= kNearOuters ? near_[outers_ - 1] : far_.back();
  }

  Tree& tree_;
  Cursor cur_;
  // The enclosing ranges of the current one, outermost first: the first few
  // in place (derive inputs nest groups a few deep; no allocation), deeper
  // ones in `far_`.
  static constexpr std::size_t kNearOuters = 16;
  Outer near_[kNearOuters];
  tokens::Vec<Outer> far_;
  std::size_t outers_ = 0;
  tokens::Error error_;
  int depth_ = 0;
};

// RAII form of descend/ascend.
class DepthGuard {
 public:
  explicit DepthGuard(Parser& p) : p_(p), ok_(p.descend()) {}
  ~DepthGuard() {
    if (ok_) p_.ascend();
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  Parser& p_;
  bool ok_;
};

// Grammar areas (one file each).
bool parse_attribute(Parser& p);              // attr.cpp: `#[...]`, outer only
bool parse_outer_attributes(Parser& p);       // attr.cpp
bool parse_visibility(Parser& p);             // item.cpp: may add nothing
bool parse_derive_input(Parser& p);           // item.cpp
bool parse_generics(Parser& p);               // generics.cpp: `<...>` if present
bool parse_where_clause(Parser& p);           // generics.cpp: if present
bool parse_where_predicate(Parser& p);        // generics.cpp
bool parse_bounds(Parser& p);                 // generics.cpp
bool parse_bound_lifetimes(Parser& p);        // generics.cpp: `for<...>` if present
bool parse_lifetime(Parser& p);               // generics.cpp
bool parse_type(Parser& p);                   // type.cpp
bool parse_type_no_bounds(Parser& p);         // type.cpp: `&dyn A + B` rules
bool parse_return_type(Parser& p);            // type.cpp: `-> type` if present
bool parse_path(Parser& p, bool expr_style);  // path.cpp: turbofish if expr_style
bool parse_qself(Parser& p);                  // path.cpp
bool parse_generic_args(Parser& p);           // path.cpp
bool parse_expr(Parser& p);                   // expr.cpp
bool parse_expr_no_struct(Parser& p);         // expr.cpp: conditions, scrutinees
// parse_expr where a lone literal is the usual value (attribute values,
// discriminants, array lengths, const arguments): that case builds its ExprLit
// here, without a trip through the expression parser, which the plug-in
// compiles without optimisation.
bool parse_expr_or_literal(Parser& p);  // parser.cpp
bool parse_block(Parser& p);            // stmt.cpp
bool parse_pattern(Parser& p);          // pat.cpp

// Helpers shared by the item, generics, path and type files.
// A strict or reserved keyword written without `r#` (`self`, `Self`, `super`
// and `crate` included: callers that accept those check them first).
bool ident_is_keyword(const Token& t);  // parser.cpp
// An identifier that can start a path segment: not a keyword, or one of
// `self`, `Self`, `super`, `crate`.
bool peek_path_ident(const Parser& p, std::size_t n = 0);  // parser.cpp
bool peek_lifetime(const Parser& p, std::size_t n = 0);    // parser.cpp: `'` ident
bool peek_bound_start(const Parser& p);                    // generics.cpp
bool parse_bound(Parser& p);                               // generics.cpp: one bound, no `+`
bool parse_bounds_tail(Parser& p);  // generics.cpp: `(+ bound)* +?` into the open Bounds
bool parse_path_segment(Parser& p, bool expr_style);  // path.cpp
// The contents of a segment whose identifier the caller has checked: the
// identifier and its arguments, not yet wrapped into a PathSegment.
bool parse_segment_args(Parser& p, bool expr_style);  // path.cpp
// Wraps what was added since `cp` (a PathSegment, or `::` and a segment) into
// a Path and parses the remaining `:: segment`s into it.
bool parse_path_rest(Parser& p, TreeBuilder::Checkpoint cp, bool expr_style);  // path.cpp
// After a Path added since `cp`: a macro, a bare trait object (`Trait + Send`
// when `allow_plus`) or a TypePath.
bool parse_type_after_path(Parser& p, TreeBuilder::Checkpoint cp, bool allow_plus);  // type.cpp
// After a first segment's contents added since `cp` (parse_segment_args, not
// expression style): the PathSegment, the rest of the path and what
// parse_type_after_path makes of it.
bool parse_type_path_rest(Parser& p, TreeBuilder::Checkpoint cp, bool allow_plus);  // type.cpp
// A literal, `-literal`, `true`/`false` or block at the cursor, parsed alone as
// an expression (const arguments and defaults).
bool peek_const_expr(const Parser& p);  // path.cpp
bool parse_const_expr(Parser& p);       // path.cpp

}  // namespace velk::syntax::detail
