// The two printed forms of a derive's output: one line per token tree with
// its span, and Rust source text that compiles as it stands.
#pragma once

#include <string>
#include <string_view>

#include "text/lexer.h"
#include "tokens/token.h"

namespace velk::expand {

// `value` as a Rust string literal, quotes included, with escapes for `"`,
// `\` and control characters; other characters are kept as they are.
std::string rust_string_literal(std::string_view value);

// One line per token tree, depth first:
//   ident TEXT SPAN | punct C joint|alone SPAN | literal TEXT SPAN |
//   group D SPAN ... end D      (D one of `(` `[` `{` `none`)
// SPAN is `@call` for the call site, `@LINE:COL` for a span of `map`.
std::string render_tokens(tokens::Cursor trees, const syntax::SourceMap& map);

// Rust text: spaces only where tokens would otherwise run together or where
// they help reading, joint punctuation glued, a new line after `;`, `{` and
// `}` of bodies, indented by brace depth. Ends with a new line unless empty.
std::string render_text(tokens::Cursor trees);

}  // namespace velk::expand
