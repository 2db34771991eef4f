// Private helpers shared by the expression, statement and pattern grammars.
#pragma once

#include "syntax/parser_internal.h"

namespace velk::syntax::detail {

// Binding power of `let` scrutinees: they stop before `&&` and `||`, so that
// `let P = a && b` is a chain of two conditions.
inline constexpr int kPrecCompare = 5;

struct ExprOptions {
  bool no_struct = false;  // `Path {` is not a struct literal (conditions)
  // Statement position: a leading block-like expression (`{}`, `if`, `match`,
  // loops, `m! {}`) ends the expression unless `.` or `?` follows it.
  bool stmt = false;
  int min_prec = 0;  // binary operators binding looser than this end the expression
};

// Parses one expression. `block_like` (optional) is set when, in statement
// position, the expression ended right after a block-like expression and so
// needs no `;`.
bool parse_expr_with(Parser& p, const ExprOptions& opts, bool* block_like = nullptr);

// True when the token at the cursor can begin an expression.
bool can_begin_expr(const Parser& p, bool no_struct);

// `'label:` at the cursor (an apostrophe, an identifier and a single colon).
bool peek_label(const Parser& p);
// Label: Lifetime Tok(:)
bool parse_label(Parser& p);

// A pattern without a top-level `|` (closure parameters, `let`, `@` bindings).
bool parse_pattern_no_top_alt(Parser& p);

// Outer attributes at the cursor: `#` followed by a bracket group.
bool peek_outer_attribute(const Parser& p);

}  // namespace velk::syntax::detail
