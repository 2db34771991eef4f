/*
 * Prints a flat token buffer as one line of text in a single walk from front to back. A group
 * token is followed directly by its contents and its length tells where they stop, so nesting
 * needs only a stack of end pointers. One flag decides whether a space goes before the next token.
 */
#include "text/debug.h"

#include <ostream>
#include <string_view>

namespace velk::tokens {

namespace {
void open_text(Delimiter d, std::string& out) {
  switch (d) {
    case Delimiter::Parenthesis:
      out += '(';
      break;
    case Delimiter::Brace:
      out += '{';
      break;
    case Delimiter::Bracket:
      out += '[';
      break;
    case Delimiter::None:
      out += "\xC2\xAB";
      break;
  }
}
void close_text(Delimiter d, std::string& out) {
  switch (d) {
    case Delimiter::Parenthesis:
      out += ')';
      break;
    case Delimiter::Brace:
      out += '}';
      break;
    case Delimiter::Bracket:
      out += ']';
      break;
    case Delimiter::None:
      out += "\xC2\xBB";
      break;
  }
}
}  // namespace

std::string to_debug_string(Cursor trees) {
  std::string out;
  // Iterative: a stack of group ends, so any depth is fine.
  struct Open {
    const Token* end;
    Delimiter d;
  };
  Vec<Open> stack;
  const Token* p = trees.ptr();
  const Token* end = trees.end();
  bool glue = true;  // no space before the next token
  auto sep = [&] {
    if (!glue) out += ' ';
    glue = false;
  };
  while (true) {
    // Several groups can end at the same token, as in `((a))`, hence a loop. It runs before the
    // end check so that groups reaching the end of the buffer are closed too.
    while (!stack.empty() && p == stack.back().end) {
      out += ' ';
      close_text(stack.back().d, out);
      stack.pop_back();
      glue = false;
    }
    if (p == end) break;
    const Token& t = *p;
    switch (t.kind) {
      case TokenKind::Ident:
        sep();
        if (t.raw) out += "r#";
        out += t.text;
        ++p;
        break;
      case TokenKind::Punct:
        sep();
        out += t.text;
        glue = t.spacing == Spacing::Joint;
        ++p;
        break;
      case TokenKind::Literal:
        sep();
        // A literal with an origin already carries its quotes in its text, as the lexer stores it;
        // one without gets them here, with no escaping.
        if (t.origin == kNoOrigin) {
          out += '"';
          out += t.text;
          out += '"';
        } else {
          out += t.text;
        }
        ++p;
        break;
      case TokenKind::Group:
        sep();
        open_text(t.delimiter, out);
        stack.push_back({p + 1 + t.len, t.delimiter});
        ++p;
        break;
    }
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, Str text) { return os << std::string_view(text); }

}  // namespace velk::tokens
