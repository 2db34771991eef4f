// Rust source text to tokens, for the tests and the command-line tool (the
// compiler hands the plug-in tokens, not text). Spans map to line and column.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tokens/token.h"

namespace velk::syntax {

struct SourcePos {
  std::uint32_t line = 0;    // 1-based; 0 for the call site
  std::uint32_t column = 0;  // 1-based, counted in characters (code points)
};

// SpanId -> position of the token's first character. Entry 0 is the call site.
struct SourceMap {
  std::vector<SourcePos> positions{SourcePos{}};
  [[nodiscard]] SourcePos at(tokens::SpanId span) const {
    return span < positions.size() ? positions[span] : SourcePos{};
  }
};

struct LexError {
  SourcePos pos;
  std::string message;
};

struct LexResult {
  tokens::TokenStream stream;  // token texts point into the source or `arena`
  SourceMap map;
  tokens::StringArena arena;
  std::optional<LexError> error;
};

// Lexes a whole file the way the compiler tokenizes it for a macro: comments
// dropped, doc comments turned into `#[doc = "..."]` (`#![doc = "..."]` for
// inner ones) spanned at the comment, each token's `origin` its own index.
// Iterative over any nesting depth. `source` must outlive the result.
LexResult lex(std::string_view source);

}  // namespace velk::syntax
