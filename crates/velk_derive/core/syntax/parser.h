// Entry points of the parser. Each parses a whole token range into `tree`
// (appending nodes; the tree may already hold others) and returns the root, or
// an error with a message and a span. Nesting deeper than kMaxNesting ends in
// an error, never in a stack overflow.
#pragma once

#include "syntax/tree.h"
#include "tokens/error.h"

namespace velk::syntax {

// Deepest nesting of syntax (types, expressions, patterns, groups) that the
// parser accepts. Far beyond real code (which stays within a few hundred) yet
// well below what rustc's own parser survives (about 2,900 nested generic
// types), so deep input ends in our error. At the deepest accepted input the
// core uses under 0.4 MB of stack in its optimised build (1.3 MB unoptimised,
// 2.4 MB under ASan) of the 8 MiB thread the compiler runs a derive on.
inline constexpr int kMaxNesting = 1024;

// Message of the error for nesting beyond kMaxNesting.
inline constexpr const char* kTooDeepMessage =
    "this declaration nests too deeply for derive(Velkable)";

struct ParseResult {
  NodeId root;          // valid on success
  tokens::Error error;  // non-empty messages on failure
  [[nodiscard]] bool ok() const { return error.messages.empty(); }
};

// A struct, enum or union declaration with its outer attributes. Tokens left
// after it give the error "unexpected token" at the first of them.
ParseResult parse_derive_input(Cursor input, Tree& tree);
// One where-clause predicate (`T: 'static`, `'a: 'b`, `for<'b> F: Fn(&'b u8)`).
ParseResult parse_where_predicate(Cursor input, Tree& tree);
ParseResult parse_type(Cursor input, Tree& tree);
ParseResult parse_expr(Cursor input, Tree& tree);

}  // namespace velk::syntax
