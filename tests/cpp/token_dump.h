// Exact text form of a token stream for tests: like tokens::to_debug_string
// (a joint punct glued to what follows, groups with their delimiters), and
// every token whose span is not the call site marked `@span`, or
// `@line:column` when a source map is given.
#pragma once

#include <string>
#include <vector>

#include "text/lexer.h"
#include "text/debug.h"
#include "tokens/token.h"

namespace velk::testing {

inline std::string dump(tokens::Cursor trees, const syntax::SourceMap* map = nullptr) {
  using tokens::Delimiter;
  using tokens::Token;
  using tokens::TokenKind;
  std::string out;
  auto mark = [&](const Token& t) {
    if (t.span == tokens::kCallSite) return;
    out += '@';
    if (map) {
      syntax::SourcePos p = map->at(t.span);
      out += std::to_string(p.line) + ":" + std::to_string(p.column);
    } else {
      out += std::to_string(t.span);
    }
  };
  struct Open {
    const Token* end;
    const char* close;
  };
  std::vector<Open> stack;
  const Token* p = trees.ptr();
  bool glue = true;
  auto sep = [&] {
    if (!glue) out += ' ';
    glue = false;
  };
  while (true) {
    while (!stack.empty() && p == stack.back().end) {
      out += ' ';
      out += stack.back().close;
      stack.pop_back();
      glue = false;
    }
    if (p == trees.end()) break;
    const Token& t = *p++;
    sep();
    switch (t.kind) {
      case TokenKind::Ident:
        if (t.raw) out += "r#";
        out += t.text;
        mark(t);
        break;
      case TokenKind::Punct:
        out += t.text;
        mark(t);
        glue = t.spacing == tokens::Spacing::Joint;
        break;
      case TokenKind::Literal:
        if (t.origin == tokens::kNoOrigin) out += '"';
        out += t.text;
        if (t.origin == tokens::kNoOrigin) out += '"';
        mark(t);
        break;
      case TokenKind::Group: {
        const char* o = "\xC2\xAB";  // invisible group: « »
        const char* c = "\xC2\xBB";
        if (t.delimiter == Delimiter::Parenthesis) o = "(", c = ")";
        if (t.delimiter == Delimiter::Brace) o = "{", c = "}";
        if (t.delimiter == Delimiter::Bracket) o = "[", c = "]";
        out += o;
        mark(t);
        stack.push_back({p + t.len, c});
        break;
      }
    }
  }
  return out;
}

inline std::string dump(const tokens::TokenStream& s, const syntax::SourceMap* map = nullptr) {
  return dump(s.cursor(), map);
}

}  // namespace velk::testing
