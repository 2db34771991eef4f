/*
 * Prints a flat token stream either as a listing with spans or as Rust source. A group is one
 * token whose len counts the tokens inside it, nested ones included, so both printers walk a
 * single pointer forward and keep a stack of the positions where open groups end. The source
 * printer describes each printed token as a Piece and compares it with the one before: gap picks a
 * line break, a space or nothing, relying on space_between within a line. Literals go through a
 * shared helper, which quotes those that did not come from the input.
 */
#include "render.h"

#include <cstdio>
#include <vector>

namespace velk::expand {

using tokens::Cursor;
using tokens::Delimiter;
using tokens::kNoOrigin;
using tokens::Spacing;
using tokens::Token;
using tokens::TokenKind;

std::string rust_string_literal(std::string_view value) {
  std::string out = "\"";
  for (char ch : value) {
    // As unsigned, bytes of 0x80 and above do not look like control characters where char is
    // signed, so UTF-8 sequences pass through whole.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

namespace {

const char* open_name(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return "(";
    case Delimiter::Brace:
      return "{";
    case Delimiter::Bracket:
      return "[";
    case Delimiter::None:
      break;
  }
  return "none";
}

char open_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return '(';
    case Delimiter::Brace:
      return '{';
    case Delimiter::Bracket:
      return '[';
    case Delimiter::None:
      break;
  }
  return '\0';
}

char close_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return ')';
    case Delimiter::Brace:
      return '}';
    case Delimiter::Bracket:
      return ']';
    case Delimiter::None:
      break;
  }
  return '\0';
}

void append_span(tokens::SpanId span, const syntax::SourceMap& map, std::string& out) {
  syntax::SourcePos pos = map.at(span);
  if (span == tokens::kCallSite || pos.line == 0) {
    out += "@call";
    return;
  }
  out += '@';
  out += std::to_string(pos.line);
  out += ':';
  out += std::to_string(pos.column);
}

// A token without an origin holds the bare string value and must be quoted and escaped here; one
// from the input already holds its source spelling, quotes included, and is copied as it is.
void append_literal(const Token& t, std::string& out) {
  if (t.origin == kNoOrigin) {
    out += rust_string_literal(t.text);
  } else {
    out += t.text;
  }
}

}  // namespace

std::string render_tokens(Cursor trees, const syntax::SourceMap& map) {
  std::string out;
  struct Open {
    // One past the group's last token; the group closes when the walk gets there.
    const Token* end;
    Delimiter d;
  };
  std::vector<Open> stack;
  const Token* p = trees.ptr();
  const Token* end = trees.end();
  while (true) {
    // Several groups can end at one place: in `((a))` both end right after `a`, so two end lines
    // follow, the inner one first. An empty group ends as soon as it is opened.
    while (!stack.empty() && p == stack.back().end) {
      out += "end ";
      out += open_name(stack.back().d);
      out += '\n';
      stack.pop_back();
    }
    // Tested after the closing loop, so groups that reach the end of the stream still get their
    // end lines.
    if (p == end) break;
    const Token& t = *p++;
    switch (t.kind) {
      case TokenKind::Ident:
        out += "ident ";
        if (t.raw) out += "r#";
        out += t.text;
        break;
      case TokenKind::Punct:
        out += "punct ";
        out += t.text;
        out += t.spacing == Spacing::Joint ? " joint" : " alone";
        break;
      case TokenKind::Literal:
        out += "literal ";
        append_literal(t, out);
        break;
      case TokenKind::Group:
        out += "group ";
        out += open_name(t.delimiter);
        // p has already moved past the group token, so adding len gives the end of its contents.
        stack.push_back({p + t.len, t.delimiter});
        break;
    }
    out += ' ';
    append_span(t.span, map, out);
    out += '\n';
  }
  return out;
}

namespace {

// What stands on one side of a gap between printed tokens.
struct Piece {
  enum Kind : std::uint8_t { Start, Ident, Punct, Literal, Open, Close } kind = Start;
  char ch = '\0';                 // Punct: the character
  bool joint = false;             // Punct
  // Tells the end of an operator from a lone character: in `->` the `>` carries `-` here, while a
  // `>` that closes generics carries nothing.
  char joined_from = '\0';        // Punct: the joint character glued before it
  std::string_view text;          // Ident
  Delimiter d = Delimiter::None;  // Open, Close
  bool multiline = false;         // Open, Close of a brace group
};

enum class Gap { None, Space, Newline };

// Two punctuation characters that would lex as one token, or start a comment.
bool merges(char a, char b) {
  static constexpr const char* kPairs[] = {
      "&&", "&=", "||", "|=", "::", "->", "-=", "=>", "==", "!=", "<=", "<<",
      "<-", ">=", ">>", "+=", "*=", "/=", "%=", "^=", "..", "//", "/*", "*/"};
  for (const char* pair : kPairs) {
    if (pair[0] == a && pair[1] == b) return true;
  }
  return false;
}

// Keywords that read better with a space before `(`, `[` or a leading `::`.
bool spaced_keyword(std::string_view w) {
  static constexpr std::string_view kWords[] = {
      "as",   "break",  "const", "dyn",   "else",  "for",    "if",  "impl",
      "in",   "let",    "match", "move",  "mut",   "return", "ref", "static",
      "type", "unsafe", "use",   "where", "while", "yield"};
  for (std::string_view k : kWords) {
    if (k == w) return true;
  }
  return false;
}

// The first rule that matches wins, so the order matters. Joint punctuation is glued before merges
// is asked: a joint `=` followed by `=` prints `==`, while two separate `&` tokens print as `& &`
// and stay two tokens.
bool space_between(const Piece& a, const Piece& b) {
  if (a.kind == Piece::Start) return false;
  if (a.kind == Piece::Open && b.kind == Piece::Close) return false;  // `()`, `{}`
  if (a.kind == Piece::Punct && a.joint) return false;
  if (a.kind == Piece::Open) return a.d == Delimiter::Brace;
  if (b.kind == Piece::Close) return b.d == Delimiter::Brace;
  if (b.kind == Piece::Punct && (b.ch == ',' || b.ch == ';')) return false;
  if (a.kind == Piece::Punct) {
    if (b.kind == Piece::Punct && merges(a.ch, b.ch)) return true;
    if (a.joined_from != '\0') {
      // The end of a multi-character operator: paths and ranges stay glued.
      return a.joined_from != ':' && a.joined_from != '.' && a.joined_from != '>';
    }
    switch (a.ch) {
      case ',':
        // A trailing comma in generics stays tight, as in `<T,>`.
        return !(b.kind == Piece::Punct && b.ch == '>');
      case ';':
        return true;
      // Only a lone colon gets here, as in `key: value`; the second colon of `::` was settled by
      // joined_from above.
      case ':':
        return true;
      case '#':
      case '!':
      case '&':
      case '<':
      case '.':
      case '\'':
      case '*':
      case '-':
      case '?':  // `?Sized`, `x?.y`
        return false;
      case '>':
        // After closing generics, calls and further punctuation stay tight, as in `Vec<T>(x)`,
        // while a body or a word is set apart, as in `Vec<T> {`.
        return !(b.kind == Piece::Punct || (b.kind == Piece::Open && b.d != Delimiter::Brace));
      default:
        return true;
    }
  }
  if (a.kind == Piece::Ident) {
    if (b.kind == Piece::Punct) {
      switch (b.ch) {
        case ':':
          // `Self::Output` and `key: value`, but `as ::core::...`.
          return b.joint && spaced_keyword(a.text);
        case '<':
        case '>':
        case '!':
        case '.':
        case '?':
          return false;
        default:
          return true;
      }
    }
    // A call or index stays tight, as in `f(x)`, but a keyword is set apart, as in `match (a, b)`.
    if (b.kind == Piece::Open && b.d != Delimiter::Brace) return spaced_keyword(a.text);
    return true;
  }
  if (a.kind == Piece::Close) {
    if (b.kind == Piece::Punct) {
      return !(b.ch == '.' || b.ch == '?' || b.ch == ':' || b.ch == '>' || b.ch == ',' ||
               b.ch == ';');
    }
    if (b.kind == Piece::Open && b.d != Delimiter::Brace) return false;
    return true;
  }
  // A literal: keep it apart from anything that could become its suffix.
  return true;
}

// Line breaks are decided first, and the spacing rules apply only if none is due. in_body
// describes the group around both pieces, because a closing group is popped before its delimiter
// is printed and an opening one is pushed after.
Gap gap(const Piece& a, const Piece& b, bool in_body) {
  if (a.kind == Piece::Start) return Gap::None;
  if (a.kind == Piece::Open && a.multiline) return Gap::Newline;
  if (b.kind == Piece::Close && b.multiline) return Gap::Newline;
  if (a.kind == Piece::Close && a.d == Delimiter::Brace) {
    // A body ends a line, unless the expression or pattern it closes goes on
    // (`} => {`, `},`, `{ 3 }>`); `#` and `::` begin the next item.
    bool goes_on = (b.kind == Piece::Punct && b.ch != '#' && b.ch != ':') ||
                   b.kind == Piece::Close || (b.kind == Piece::Ident && b.text == "else");
    if (!goes_on) return in_body ? Gap::Newline : Gap::Space;
  }
  if (a.kind == Piece::Punct && a.ch == ';' && !a.joint && in_body) return Gap::Newline;
  return space_between(a, b) ? Gap::Space : Gap::None;
}

// A brace group short and flat enough to stay on one line: `{ self }`.
bool inline_brace(const Token* group) {
  // len counts nested tokens too, so the limit of six bounds everything between the braces.
  if (group->len > 6) return false;
  for (Cursor c(group + 1, group + 1 + group->len); !c.eof(); c = c.next()) {
    if (c->is_group(Delimiter::Brace) || c->is_punct(';')) return false;
  }
  return true;
}

}  // namespace

std::string render_text(Cursor trees) {
  std::string out;
  struct Open {
    const Token* end;
    Delimiter d;
    bool multiline;
  };
  std::vector<Open> stack;
  int indent = 0;
  Piece prev;
  // Whether `;` here ends a statement or item (not `[u8; 3]`).
  auto in_body = [&] {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      if (it->d == Delimiter::None) continue;
      return it->d == Delimiter::Brace && it->multiline;
    }
    return true;
  };
  auto emit = [&](const Piece& next, std::string_view text) {
    switch (gap(prev, next, in_body())) {
      case Gap::None:
        break;
      case Gap::Space:
        out += ' ';
        break;
      case Gap::Newline:
        out += '\n';
        // Four spaces per open multi-line brace, so a line two bodies deep starts with eight.
        out.append(static_cast<std::size_t>(indent) * 4, ' ');
        break;
    }
    out += text;
    prev = next;
  };

  const Token* p = trees.ptr();
  const Token* end = trees.end();
  while (true) {
    while (!stack.empty() && p == stack.back().end) {
      Open o = stack.back();
      stack.pop_back();
      if (o.d == Delimiter::None) continue;  // invisible: its contents stand alone
      // Lowered before the brace is printed, so `}` lines up with the line that opened it.
      if (o.multiline) --indent;
      Piece piece;
      piece.kind = Piece::Close;
      piece.d = o.d;
      piece.multiline = o.multiline;
      char c = close_char(o.d);
      emit(piece, std::string_view(&c, 1));
    }
    if (p == end) break;
    const Token& t = *p;
    Piece piece;
    switch (t.kind) {
      case TokenKind::Ident: {
        piece.kind = Piece::Ident;
        // prev keeps this view after the block ends, so it refers to the token's text and not to
        // the local string below.
        piece.text = t.text;
        std::string text = t.raw ? "r#" : "";
        text += t.text;
        emit(piece, text);
        ++p;
        break;
      }
      case TokenKind::Punct:
        piece.kind = Piece::Punct;
        piece.ch = t.punct();
        piece.joint = t.spacing == Spacing::Joint;
        // prev is still the piece printed before this one, since emit replaces it only after
        // printing.
        if (prev.kind == Piece::Punct && prev.joint) piece.joined_from = prev.ch;
        emit(piece, t.text);
        ++p;
        break;
      case TokenKind::Literal: {
        piece.kind = Piece::Literal;
        std::string text;
        append_literal(t, text);
        emit(piece, text);
        ++p;
        break;
      }
      case TokenKind::Group: {
        // An empty brace group is never multi-line, so it prints as `{}` on one line.
        bool multiline = t.delimiter == Delimiter::Brace && t.len > 0 && !inline_brace(&t);
        if (t.delimiter != Delimiter::None) {
          piece.kind = Piece::Open;
          piece.d = t.delimiter;
          piece.multiline = multiline;
          char c = open_char(t.delimiter);
          emit(piece, std::string_view(&c, 1));
          // Raised after the brace is printed, so only the contents move in.
          if (multiline) ++indent;
        }
        // Invisible groups are pushed too, though nothing is printed for them, so in_body can see
        // past them and the closing loop can drop them.
        stack.push_back({p + 1 + t.len, t.delimiter, multiline});
        ++p;
        break;
      }
    }
  }
  if (!out.empty()) out += '\n';
  return out;
}

}  // namespace velk::expand
