// Rust source text to a flat token buffer, following the compiler's own
// tokenizer (edition 2021 rules) and its conversion to macro tokens.
#include "text/lexer.h"

#include <algorithm>
#include <cstdio>

#include "text/unicode_xid.h"

namespace velk::syntax {

namespace {

using tokens::Delimiter;
using tokens::Spacing;
using tokens::SpanId;
using tokens::Token;
using tokens::TokenKind;

// Past the end of the input; never a valid code point.
constexpr char32_t kEof = 0x110000;

bool is_whitespace(char32_t c) {
  // Pattern_White_Space, as the language defines whitespace.
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0x200E:
    case 0x200F:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

bool is_id_start(char32_t c) { return c == '_' || is_xid_start(c); }
bool is_id_continue(char32_t c) { return is_xid_continue(c); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}

bool is_punct_char(char32_t c) {
  if (c >= 0x80) return false;
  static constexpr std::string_view kPunct = "!#$%&*+,-./:;<=>?@^|~";
  return kPunct.find(static_cast<char>(c)) != std::string_view::npos;
}

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void append_unicode_escape(char32_t c, std::string& out) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
  out += buf;
}

// char::escape_debug, applied to every character (so quotes of both kinds and
// combining marks are escaped): what the compiler writes into the string
// literal of a doc comment.
void append_escape_debug(char32_t c, std::string& out) {
  switch (c) {
    case '\0':
      out += "\\0";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '"':
      out += "\\\"";
      return;
    case '\'':
      out += "\\'";
      return;
    default:
      break;
  }
  if (is_grapheme_extend(c) || !is_printable(c)) {
    append_unicode_escape(c, out);
  } else {
    append_utf8(c, out);
  }
}

// A character as the compiler shows it in a message: printable ASCII as is,
// everything else escaped.
std::string shown_char(char32_t c) {
  std::string out;
  if (c >= 0x20 && c <= 0x7E) {
    out += static_cast<char>(c);
  } else if (c == '\t') {
    out += "\\t";
  } else if (c == '\n') {
    out += "\\n";
  } else if (c == '\r') {
    out += "\\r";
  } else {
    append_unicode_escape(c, out);
  }
  return out;
}

// What a quoted literal may contain and how escapes behave in it.
enum class Quoted { Char, Byte, Str, ByteStr, CStr };

class Lexer {
 public:
  Lexer(std::string_view source, LexResult& out) : src_(source), out_(out) {}

  void run() {
    if (!decode()) return finish();
    std::size_t n = cs_.size();
    if (n > 0 && cs_[0] == 0xFEFF) i_ = 1;  // the BOM is not part of the text
    line_starts_.insert(line_starts_.begin(), i_);
    skip_shebang();
    while (!failed_ && i_ < n) step();
    if (!failed_ && !stack_.empty()) {
      const Open& o = stack_.back();
      fail(o.at, "unclosed delimiter `" + shown_char(o.delim) + "`");
    }
    finish();
  }

 private:
  struct Open {
    std::size_t handle;
    char32_t delim;
    std::size_t at;  // character index of the opening delimiter
  };

  // Decodes the input into code points, rejecting invalid UTF-8 (overlong
  // forms, surrogates, values past U+10FFFF, truncated sequences).
  bool decode() {
    const auto* s = reinterpret_cast<const unsigned char*>(src_.data());
    std::size_t n = src_.size();
    cs_.reserve(n);
    off_.reserve(n + 1);
    std::size_t b = 0;
    while (b < n) {
      unsigned char c0 = s[b];
      char32_t c = 0;
      std::size_t len = 0;
      if (c0 < 0x80) {
        c = c0;
        len = 1;
      } else if (c0 >= 0xC2 && c0 <= 0xDF) {
        c = c0 & 0x1F;
        len = 2;
      } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        c = c0 & 0x0F;
        len = 3;
      } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        c = c0 & 0x07;
        len = 4;
      }
      bool ok = len > 0 && b + len <= n;
      for (std::size_t k = 1; ok && k < len; ++k) {
        unsigned char ck = s[b + k];
        if ((ck & 0xC0) != 0x80) ok = false;
        c = (c << 6) | (ck & 0x3F);
      }
      if (ok && len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
      if (ok && len == 4 && (c < 0x10000 || c > 0x10FFFF)) ok = false;
      if (!ok) {
        line_starts_.insert(line_starts_.begin(), 0);
        fail(cs_.size(), "invalid UTF-8 in source");
        return false;
      }
      if (c == '\n') line_starts_.push_back(cs_.size() + 1);
      cs_.push_back(c);
      off_.push_back(static_cast<std::uint32_t>(b));
      b += len;
    }
    off_.push_back(static_cast<std::uint32_t>(n));
    return true;
  }

  // A `#!` first line is not code, unless it begins an inner attribute
  // (`#![...]`, with only whitespace or plain comments before the `[`).
  void skip_shebang() {
    if (at(i_) != '#' || at(i_ + 1) != '!') return;
    std::size_t k = i_ + 2;
    while (k < cs_.size()) {
      if (is_whitespace(cs_[k])) {
        ++k;
      } else if (cs_[k] == '/' && at(k + 1) == '/' && !line_doc_kind(k)) {
        while (k < cs_.size() && cs_[k] != '\n') ++k;
      } else if (cs_[k] == '/' && at(k + 1) == '*' && !block_doc_kind(k)) {
        std::size_t end = block_comment_end(k);
        if (end == 0) break;
        k = end;
      } else {
        break;
      }
    }
    if (at(k) == '[') return;
    while (i_ < cs_.size() && cs_[i_] != '\n') ++i_;
  }

  void finish() {
    // Whatever stopped the lexer, every open group gets its length so the
    // stream stays well formed.
    for (const Open& o : stack_) out_.stream.close_group(o.handle);
    stack_.clear();
  }

  char32_t at(std::size_t k) const { return k < cs_.size() ? cs_[k] : kEof; }
  char32_t first() const { return at(i_ + 1); }
  char32_t second() const { return at(i_ + 2); }

  SourcePos pos(std::size_t idx) const {
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), idx);
    std::size_t line = static_cast<std::size_t>(it - line_starts_.begin());
    if (line == 0) line = 1;  // before the first line start (a skipped BOM)
    std::size_t start = line_starts_[line - 1];
    std::size_t col = idx >= start ? idx - start + 1 : 1;
    return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(col)};
  }

  SpanId span_at(std::size_t idx) {
    out_.map.positions.push_back(pos(idx));
    return static_cast<SpanId>(out_.map.positions.size() - 1);
  }

  std::string_view text(std::size_t b, std::size_t e) const {
    return src_.substr(off_[b], off_[e] - off_[b]);
  }

  void fail(std::size_t idx, std::string message) {
    if (failed_) return;
    failed_ = true;
    out_.error = LexError{pos(idx), std::move(message)};
  }

  // Appends a token; its origin is its own index.
  void emit(Token t) {
    t.origin = static_cast<std::uint32_t>(out_.stream.size());
    out_.stream.push(t);
  }
  void emit_punct(char c, Spacing spacing, SpanId span) {
    out_.stream.punct(c, spacing, span);
    out_.stream.tokens.back().origin = static_cast<std::uint32_t>(out_.stream.size() - 1);
  }
  void emit_ident(std::string_view name, SpanId span, bool raw) {
    out_.stream.ident(name, span, raw);
    out_.stream.tokens.back().origin = static_cast<std::uint32_t>(out_.stream.size() - 1);
  }
  void emit_literal(std::string_view lit, SpanId span) {
    Token t;
    t.kind = TokenKind::Literal;
    t.text = lit;
    t.span = span;
    emit(t);
  }
  std::size_t open_group(Delimiter d, SpanId span) {
    std::size_t h = out_.stream.open_group(d, span);
    out_.stream.tokens[h].origin = static_cast<std::uint32_t>(h);
    return h;
  }

  void step() {
    char32_t c = cs_[i_];
    if (is_whitespace(c)) {
      ++i_;
      return;
    }
    switch (c) {
      case '/':
        if (first() == '/') return line_comment();
        if (first() == '*') return block_comment();
        return punct();
      case '(':
      case '[':
      case '{':
        return open_delim();
      case ')':
      case ']':
      case '}':
        return close_delim();
      case '\'':
        return lifetime_or_char();
      case '"':
        return quoted_string(i_, 1, Quoted::Str);
      case 'r':
        if (first() == '#' && is_id_start(second())) return raw_ident();
        if (first() == '#' || first() == '"') return raw_string(i_, 1, Quoted::Str);
        return ident();
      case 'b':
        if (first() == '\'') return char_literal(i_, 1, Quoted::Byte);
        if (first() == '"') return quoted_string(i_, 2, Quoted::ByteStr);
        if (first() == 'r' && (second() == '"' || second() == '#')) {
          return raw_string(i_, 2, Quoted::ByteStr);
        }
        return ident();
      case 'c':
        if (first() == '"') return quoted_string(i_, 2, Quoted::CStr);
        if (first() == 'r' && (second() == '"' || second() == '#')) {
          return raw_string(i_, 2, Quoted::CStr);
        }
        return ident();
      default:
        break;
    }
    if (is_id_start(c)) return ident();
    if (is_digit(c)) return number();
    if (is_punct_char(c)) return punct();
    fail(i_, "unknown start of token: " + shown_char(c));
  }

  // --- comments ---------------------------------------------------------

  // 0: plain comment, '/': outer doc (`///`), '!': inner doc (`//!`).
  char line_doc_kind(std::size_t k) const {
    if (at(k + 2) == '!') return '!';
    if (at(k + 2) == '/' && at(k + 3) != '/') return '/';
    return 0;
  }
  // `/**` (but not `/***` or the empty `/**/`) and `/*!`.
  char block_doc_kind(std::size_t k) const {
    if (at(k + 2) == '!') return '!';
    if (at(k + 2) == '*' && at(k + 3) != '*' && at(k + 3) != '/') return '/';
    return 0;
  }
  // Index just past the `*/` that closes the (nested) comment at k; 0 if
  // the input ends first.
  std::size_t block_comment_end(std::size_t k) const {
    std::size_t depth = 1;
    k += 2;
    while (k < cs_.size()) {
      if (cs_[k] == '/' && at(k + 1) == '*') {
        ++depth;
        k += 2;
      } else if (cs_[k] == '*' && at(k + 1) == '/') {
        k += 2;
        if (--depth == 0) return k;
      } else {
        ++k;
      }
    }
    return 0;
  }

  void line_comment() {
    std::size_t start = i_;
    char doc = line_doc_kind(i_);
    while (i_ < cs_.size() && cs_[i_] != '\n') ++i_;
    if (!doc) return;
    std::size_t end = i_;
    if (end > start + 3 && cs_[end - 1] == '\r') --end;  // CRLF line ending
    doc_comment(start, start + 3, end, doc == '!');
  }

  void block_comment() {
    std::size_t start = i_;
    char doc = block_doc_kind(i_);
    std::size_t end = block_comment_end(i_);
    if (end == 0) {
      fail(start, doc ? "unterminated block doc-comment" : "unterminated block comment");
      return;
    }
    i_ = end;
    if (doc) doc_comment(start, start + 3, end - 2, doc == '!');
  }

  // `#[doc = "..."]` (`#![...]` for an inner comment), all at the comment.
  void doc_comment(std::size_t start, std::size_t b, std::size_t e, bool inner) {
    std::string lit = "\"";
    for (std::size_t k = b; k < e; ++k) {
      char32_t c = cs_[k];
      if (c == '\r') {
        if (at(k + 1) == '\n') continue;  // CRLF counts as a line break
        fail(k, "bare CR not allowed in doc-comment");
        return;
      }
      append_escape_debug(c, lit);
    }
    lit += '"';
    SpanId span = span_at(start);
    emit_punct('#', Spacing::Alone, span);
    if (inner) emit_punct('!', Spacing::Alone, span);
    std::size_t g = open_group(Delimiter::Bracket, span);
    emit_ident("doc", span, false);
    emit_punct('=', Spacing::Alone, span);
    emit_literal(out_.arena.intern(lit), span);
    out_.stream.close_group(g);
  }

  // --- punctuation and delimiters ---------------------------------------

  // A punct is Joint when the very next character starts another punct token,
  // as the compiler reports it for parsed source: `+=` gives a Joint `+`, while
  // `+ =`, `+x`, `+//c` and `&'a` give an Alone one. The `'` of a lifetime is a
  // Punct only after the conversion to macro tokens; to the tokenizer the
  // lifetime is one token, so a punct before it is Alone (`&` in `&'a`).
  void punct() {
    char c = static_cast<char>(cs_[i_]);
    std::size_t start = i_++;
    char32_t next = at(i_);
    bool comment = next == '/' && (first() == '/' || first() == '*');
    // `first()` is relative to i_, which now points at `next`.
    Spacing spacing = is_punct_char(next) && !comment ? Spacing::Joint : Spacing::Alone;
    emit_punct(c, spacing, span_at(start));
  }

  void open_delim() {
    char32_t c = cs_[i_];
    Delimiter d = c == '('   ? Delimiter::Parenthesis
                  : c == '[' ? Delimiter::Bracket
                             : Delimiter::Brace;
    std::size_t h = open_group(d, span_at(i_));
    stack_.push_back({h, c, i_});
    ++i_;
  }

  void close_delim() {
    char32_t c = cs_[i_];
    char32_t opener = c == ')' ? '(' : c == ']' ? '[' : '{';
    if (stack_.empty()) {
      fail(i_, "unexpected closing delimiter `" + shown_char(c) + "`");
      return;
    }
    const Open o = stack_.back();
    if (o.delim != opener) {
      SourcePos p = pos(o.at);
      fail(i_, "mismatched closing delimiter `" + shown_char(c) + "` (unclosed `" +
                   shown_char(o.delim) + "` at " + std::to_string(p.line) + ":" +
                   std::to_string(p.column) + ")");
      return;
    }
    stack_.pop_back();
    out_.stream.close_group(o.handle);
    ++i_;
  }

  // --- identifiers and lifetimes ----------------------------------------

  static bool cannot_be_raw(std::string_view name) {
    return name == "_" || name == "crate" || name == "self" || name == "super" || name == "Self";
  }

  void eat_ident_continue() {
    while (i_ < cs_.size() && is_id_continue(cs_[i_])) ++i_;
  }

  void ident() {
    std::size_t start = i_++;
    eat_ident_continue();
    char32_t next = at(i_);
    if (next == '#' || next == '"' || next == '\'') {
      // Reserved for literal prefixes since edition 2021.
      fail(start, "prefix `" + std::string(text(start, i_)) + "` is unknown");
      return;
    }
    emit_ident(text(start, i_), span_at(start), false);
  }

  void raw_ident() {
    std::size_t start = i_;
    i_ += 3;  // `r`, `#` and the first character
    eat_ident_continue();
    std::string_view name = text(start + 2, i_);
    if (cannot_be_raw(name)) {
      fail(start, "`" + std::string(name) + "` cannot be a raw identifier");
      return;
    }
    emit_ident(name, span_at(start), true);
  }

  // `'` starts a char literal or a lifetime; decided as the compiler does:
  // `'x'` is a char, `'x` followed by anything but `'` a lifetime.
  void lifetime_or_char() {
    std::size_t start = i_;
    char32_t c1 = first();
    bool can_be_lifetime = second() != '\'' && (is_id_start(c1) || is_digit(c1));
    if (!can_be_lifetime) return char_literal(start, 0, Quoted::Char);
    if (c1 == 'r' && second() == '#' && is_id_start(at(i_ + 3))) {
      i_ += 4;
      eat_ident_continue();
      std::string_view name = text(start + 3, i_);
      if (cannot_be_raw(name)) {
        // Appended rather than `"`" + std::string(name) + ...`, which g++ 12
        // at -O3 takes for an overlapping copy (-Wrestrict).
        std::string message = "`";
        message.append(name).append("` cannot be a raw lifetime");
        fail(start, std::move(message));
        return;
      }
      emit_lifetime(start, name, true);
      return;
    }
    bool starts_with_number = is_digit(c1);
    i_ += 2;
    eat_ident_continue();
    if (at(i_) == '\'') {
      // `'ab'`: a char literal with too many characters, reported as such.
      ++i_;
      finish_char(start, 0, Quoted::Char);
      return;
    }
    if (starts_with_number) {
      fail(start, "lifetimes cannot start with a number");
      return;
    }
    if (at(i_) == '#') {
      fail(start, "prefix `" + std::string(text(start, i_)) + "` is unknown");
      return;
    }
    emit_lifetime(start, text(start + 1, i_), false);
  }

  // A lifetime as macro tokens: a Joint `'` and the name. The compiler gives
  // both the lifetime's span, so both point at the apostrophe.
  void emit_lifetime(std::size_t start, std::string_view name, bool raw) {
    SpanId span = span_at(start);
    emit_punct('\'', Spacing::Joint, span);
    emit_ident(name, span, raw);
  }

  // --- literals ---------------------------------------------------------

  // A suffix (`1u8`, `"x"suffix`) is an identifier glued to the literal.
  void eat_suffix() {
    if (!is_id_start(at(i_))) return;
    ++i_;
    eat_ident_continue();
  }

  // The literal from `start` to the cursor, suffix included.
  void literal_token(std::size_t start) {
    std::size_t suffix = i_;
    eat_suffix();
    if (i_ == suffix + 1 && cs_[suffix] == '_') {
      fail(suffix, "underscore literal suffix is not allowed");
      return;
    }
    if (!failed_) emit_literal(text(start, i_), span_at(start));
  }

  static const char* quoted_name(Quoted q) {
    switch (q) {
      case Quoted::Char:
        return "character literal";
      case Quoted::Byte:
        return "byte literal";
      case Quoted::Str:
        return "string literal";
      case Quoted::ByteStr:
        return "byte string literal";
      case Quoted::CStr:
        return "C string literal";
    }
    return "";
  }

  // Checks one escape at k (the backslash); returns the index after it, or 0
  // after reporting an error.
  std::size_t check_escape(std::size_t k, Quoted q) {
    bool bytes = q == Quoted::Byte || q == Quoted::ByteStr;
    char32_t c = at(k + 1);
    switch (c) {
      case 'n':
      case 'r':
      case 't':
      case '\\':
      case '\'':
      case '"':
        return k + 2;
      case '0':
        if (q == Quoted::CStr) {
          fail(k, "null characters in C string literals are not supported");
          return 0;
        }
        return k + 2;
      case 'x': {
        for (std::size_t d = k + 2; d < k + 4; ++d) {
          if (!is_hex(at(d))) {
            if (at(d) == '"' || at(d) == '\'' || at(d) == kEof) {
              fail(k, "numeric character escape is too short");
            } else {
              fail(d, "invalid character in numeric character escape: `" + shown_char(at(d)) + "`");
            }
            return 0;
          }
        }
        int v = hex_value(at(k + 2)) * 16 + hex_value(at(k + 3));
        if (v > 0x7F && !bytes && q != Quoted::CStr) {
          fail(k, "out of range hex escape");
          return 0;
        }
        if (v == 0 && q == Quoted::CStr) {
          fail(k, "null characters in C string literals are not supported");
          return 0;
        }
        return k + 4;
      }
      case 'u': {
        if (bytes) {
          fail(k, "unicode escape in byte string");
          return 0;
        }
        std::size_t d = k + 2;
        if (at(d) != '{') {
          fail(k, "incorrect unicode escape sequence");
          return 0;
        }
        ++d;
        if (at(d) == '_') {
          fail(d, "invalid start of unicode escape: `_`");
          return 0;
        }
        if (at(d) == '}') {
          fail(k, "empty unicode escape");
          return 0;
        }
        std::uint32_t v = 0;
        int digits = 0;
        for (;; ++d) {
          char32_t h = at(d);
          if (h == '}') break;
          if (h == '_') continue;
          if (!is_hex(h)) {
            if (h == '"' || h == '\'' || h == kEof) {
              fail(k, "unterminated unicode escape");
            } else {
              fail(d, "invalid character in unicode escape: `" + shown_char(h) + "`");
            }
            return 0;
          }
          if (++digits > 6) {
            fail(k, "overlong unicode escape");
            return 0;
          }
          v = v * 16 + static_cast<std::uint32_t>(hex_value(h));
        }
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
          fail(k, "invalid unicode character escape");
          return 0;
        }
        if (v == 0 && q == Quoted::CStr) {
          fail(k, "null characters in C string literals are not supported");
          return 0;
        }
        return d + 1;
      }
      case '\r':
        // `\` before a CRLF line end continues the line like before LF.
        if (at(k + 2) != '\n') break;
        [[fallthrough]];
      case '\n':
        if (q != Quoted::Char && q != Quoted::Byte) {
          // Line continuation: the newline and the next line's indent vanish.
          std::size_t d = c == '\r' ? k + 3 : k + 2;
          while (at(d) == ' ' || at(d) == '\t' || at(d) == '\n' || at(d) == '\r') ++d;
          return d;
        }
        break;
      default:
        break;
    }
    fail(k + 1, "unknown character escape: `" + shown_char(c) + "`");
    return 0;
  }

  // Checks the characters of a quoted literal between b and e.
  void check_contents(std::size_t b, std::size_t e, Quoted q, bool raw) {
    std::size_t k = b;
    while (k < e && !failed_) {
      char32_t c = cs_[k];
      if (c == '\\' && !raw) {
        k = check_escape(k, q);
        continue;
      }
      if (c == '\r' && at(k + 1) != '\n') {
        fail(k, raw ? "bare CR not allowed in raw string"
                    : "bare CR not allowed in string, use \\r instead");
        return;
      }
      if (c >= 0x80 && (q == Quoted::ByteStr || q == Quoted::Byte)) {
        fail(k, std::string("non-ASCII character in ") + (raw ? "raw " : "") + quoted_name(q));
        return;
      }
      if (c == 0 && q == Quoted::CStr) {
        fail(k, "null characters in C string literals are not supported");
        return;
      }
      ++k;
    }
  }

  // `'x'` or `b'x'`: `prefix` characters before the opening quote.
  void char_literal(std::size_t start, std::size_t prefix, Quoted q) {
    i_ = start + prefix;  // at the opening quote
    // One character, then the quote.
    if (at(i_ + 2) == '\'' && at(i_ + 1) != '\\') {
      i_ += 3;
      return finish_char(start, prefix, q);
    }
    ++i_;
    while (true) {
      char32_t c = at(i_);
      if (c == '\'') {
        ++i_;
        return finish_char(start, prefix, q);
      }
      // Stop where the compiler gives up: a likely comment, a line end, EOF.
      if (c == '/' || c == kEof || (c == '\n' && at(i_ + 1) != '\'')) break;
      i_ += c == '\\' ? 2 : 1;
    }
    fail(start,
         q == Quoted::Byte ? "unterminated byte constant" : "unterminated character literal");
  }

  // Validates `'...'` ending just before i_ and emits it with its suffix.
  void finish_char(std::size_t start, std::size_t prefix, Quoted q) {
    std::size_t b = start + prefix + 1;
    std::size_t e = i_ - 1;
    if (b == e) {
      fail(start, std::string("empty ") + quoted_name(q));
      return;
    }
    std::size_t after_one = b + 1;
    char32_t c = cs_[b];
    if (c == '\\') {
      after_one = check_escape(b, q);
      if (failed_) return;
    } else if (c == '\'' || c == '\n' || c == '\t') {
      fail(b, std::string(q == Quoted::Byte ? "byte" : "character") +
                  " constant must be escaped: `" + shown_char(c) + "`");
      return;
    } else if (c == '\r') {
      fail(b, std::string("bare CR not allowed in ") + quoted_name(q));
      return;
    } else if (c >= 0x80 && q == Quoted::Byte) {
      fail(b, "non-ASCII character in byte literal");
      return;
    }
    if (after_one != e) {
      fail(start, std::string(quoted_name(q)) + " may only contain one codepoint");
      return;
    }
    literal_token(start);
  }

  // `"..."`, `b"..."`, `c"..."`; `open` characters up to and including `"`.
  void quoted_string(std::size_t start, std::size_t open, Quoted q) {
    i_ = start + open;
    while (true) {
      char32_t c = at(i_);
      if (c == kEof) {
        fail(start, q == Quoted::ByteStr ? "unterminated double quote byte string"
                    : q == Quoted::CStr  ? "unterminated C string"
                                         : "unterminated double quote string");
        return;
      }
      if (c == '"') break;
      i_ += c == '\\' && (at(i_ + 1) == '\\' || at(i_ + 1) == '"') ? 2 : 1;
    }
    check_contents(start + open, i_, q, false);
    ++i_;
    if (!failed_) literal_token(start);
  }

  // `r#"..."#` and its byte and C forms; `prefix` characters before the
  // hashes.
  void raw_string(std::size_t start, std::size_t prefix, Quoted q) {
    i_ = start + prefix;
    std::size_t hashes = 0;
    while (at(i_) == '#') {
      ++hashes;
      ++i_;
    }
    if (hashes > 255) {
      fail(start, "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
      return;
    }
    if (at(i_) != '"') {
      if (at(i_) == kEof) {
        fail(start, "unterminated raw string");
      } else {
        fail(i_, "found invalid character; only `#` is allowed in raw string delimitation: " +
                     shown_char(at(i_)));
      }
      return;
    }
    std::size_t body = ++i_;
    while (true) {
      if (i_ >= cs_.size()) {
        fail(start, "unterminated raw string");
        return;
      }
      if (cs_[i_] == '"') {
        std::size_t h = 0;
        while (h < hashes && at(i_ + 1 + h) == '#') ++h;
        if (h == hashes) break;
      }
      ++i_;
    }
    check_contents(body, i_, q, true);
    i_ += 1 + hashes;
    if (!failed_) literal_token(start);
  }

  // Digits and `_`; true when at least one digit was seen.
  bool eat_digits(bool hex) {
    bool any = false;
    while (true) {
      char32_t c = at(i_);
      if (c == '_') {
        ++i_;
      } else if (hex ? is_hex(c) : is_digit(c)) {
        any = true;
        ++i_;
      } else {
        return any;
      }
    }
  }

  bool eat_exponent() {
    if (at(i_) == '+' || at(i_) == '-') ++i_;
    return eat_digits(false);
  }

  void number() {
    std::size_t start = i_;
    int base = 10;
    bool empty_int = false;
    ++i_;
    if (cs_[start] == '0') {
      char32_t c = at(i_);
      if (c == 'b' || c == 'o' || c == 'x') {
        base = c == 'b' ? 2 : c == 'o' ? 8 : 16;
        ++i_;
        empty_int = !eat_digits(base == 16);
      } else if (is_digit(c) || c == '_') {
        eat_digits(false);
      }
    } else {
      eat_digits(false);
    }
    std::size_t digits_end = i_;
    bool is_float = false;
    bool empty_exponent = false;
    if (!empty_int) {
      char32_t c = at(i_);
      // `1.foo` and `1..2` are an integer and punctuation.
      if (c == '.' && first() != '.' && !is_id_start(first())) {
        is_float = true;
        ++i_;
        if (is_digit(at(i_))) {
          eat_digits(false);
          if (at(i_) == 'e' || at(i_) == 'E') {
            ++i_;
            empty_exponent = !eat_exponent();
          }
        }
      } else if (c == 'e' || c == 'E') {
        is_float = true;
        ++i_;
        empty_exponent = !eat_exponent();
      }
    }
    if (empty_int) {
      fail(start, "no valid digits found for number");
      return;
    }
    if (empty_exponent) {
      fail(start, "expected at least one digit in exponent");
      return;
    }
    if (is_float && base != 10) {
      fail(start, std::string(base == 16  ? "hexadecimal"
                              : base == 8 ? "octal"
                                          : "binary") +
                      " float literal is not supported");
      return;
    }
    if (base == 2 || base == 8) {
      for (std::size_t k = start + 2; k < digits_end; ++k) {
        if (cs_[k] != '_' && static_cast<int>(cs_[k] - '0') >= base) {
          fail(k, "invalid digit for a base " + std::to_string(base) + " literal");
          return;
        }
      }
    }
    literal_token(start);
  }

  std::string_view src_;
  LexResult& out_;
  std::vector<char32_t> cs_;
  std::vector<std::uint32_t> off_;        // byte offset of each code point, plus the end
  std::vector<std::size_t> line_starts_;  // code point index where each line starts
  std::size_t i_ = 0;
  std::vector<Open> stack_;
  bool failed_ = false;
};

}  // namespace

LexResult lex(std::string_view source) {
  LexResult result;
  Lexer(source, result).run();
  return result;
}

}  // namespace velk::syntax
