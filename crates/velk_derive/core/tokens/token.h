// The token model shared by every part of the core: a flat buffer of token
// trees in which a group token is followed by its contents and records how
// many tokens those contents span, plus a copyable cursor that walks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "tokens/leaf.h"
#include "tokens/str.h"
#include "tokens/vec.h"

namespace velk::tokens {

enum class TokenKind : std::uint8_t { Ident, Punct, Literal, Group };
enum class Delimiter : std::uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : std::uint8_t { Alone, Joint };

// Spans are opaque handles. Whoever produced the input decides what they mean
// (the compiler boundary: an index into its span table; the lexer: an index
// into a SourceMap). Handle 0 is always the call-site span.
using SpanId = std::uint32_t;
inline constexpr SpanId kCallSite = 0;

// Every punctuation character a token can hold, in static storage: a made
// punct's text points here, never into a temporary.
inline constexpr char kPunctChars[] = "!#$%&'*+,-./:;<=>?@^|~";

// `origin` of a token that was not copied unchanged from the input.
inline constexpr std::uint32_t kNoOrigin = UINT32_MAX;

struct Token {
  // Ident: the name without any `r#`. Punct: the one character.
  // Literal with an origin: the literal as written. Literal without an
  // origin: a new string literal whose *value* is `text` (unescaped).
  // Group: empty.
  Str text;
  SpanId span = kCallSite;
  // Group only: number of tokens of its contents, at every depth, which
  // directly follow the group token in the buffer.
  std::uint32_t len = 0;
  // Index of the input token this token is an unchanged copy of (for a group:
  // contents included), or kNoOrigin. The boundary hands such tokens back as
  // the compiler's own objects: a literal keeps its exact form and nothing has
  // to be rebuilt. Any change to a token (spacing, span, contents) must reset
  // this to kNoOrigin.
  std::uint32_t origin = kNoOrigin;
  TokenKind kind = TokenKind::Ident;
  Spacing spacing = Spacing::Alone;       // Punct only
  Delimiter delimiter = Delimiter::None;  // Group only
  bool raw : 1 = false;                   // Ident only
  // Ident only: known, where the token is made, to be written without `r#`
  // in ASCII letters, digits and `_`, not a digit first (a template's words),
  // so that writing it as source text needs no look at its bytes. Tokens
  // made from other text leave it false.
  bool ascii_word : 1 = false;

  [[nodiscard]] bool is_ident(Str t) const { return kind == TokenKind::Ident && !raw && text == t; }
  [[nodiscard]] bool is_punct(char c) const {
    return kind == TokenKind::Punct && text.size() == 1 && text[0] == c;
  }
  [[nodiscard]] bool is_group(Delimiter d) const {
    return kind == TokenKind::Group && delimiter == d;
  }
  [[nodiscard]] char punct() const { return text.empty() ? '\0' : text[0]; }
  // Tokens in the buffer taken by this tree: 1 for a leaf, 1 + len for a group.
  [[nodiscard]] VELK_LEAF std::uint32_t width() const {
    return kind == TokenKind::Group ? 1 + len : 1;
  }
};

// Owns the text of tokens made during a call (generated identifiers, error
// messages). Addresses stay valid for the arena's life.
class StringArena {
 public:
  StringArena() = default;
  StringArena(const StringArena&) = delete;
  StringArena& operator=(const StringArena&) = delete;
  StringArena(StringArena&& o) noexcept : head_(o.head_), pos_(o.pos_), left_(o.left_) {
    o.head_ = nullptr;
    o.pos_ = nullptr;
    o.left_ = 0;
  }
  StringArena& operator=(StringArena&& o) noexcept;
  ~StringArena() { release(); }

  Str intern(Str s);
  // The parts joined into one text.
  Str join(std::initializer_list<Str> parts);
  // `prefix` followed by `n` in decimal.
  Str numbered(Str prefix, std::size_t n);

 private:
  // Texts are packed into blocks (a plain list: lighter to compile than a
  // deque of strings, and one allocation for many short names).
  struct Block {
    Block* next;
  };
  void release() noexcept;
  char* room(std::size_t size);
  Block* head_ = nullptr;
  char* pos_ = nullptr;
  std::size_t left_ = 0;
};

// A read position over a range of sibling token trees. Cheap to copy; moving
// over a group skips its contents, `enter` walks into them.
class Cursor {
 public:
  Cursor() = default;
  VELK_LEAF Cursor(const Token* begin, const Token* end) : pos_(begin), end_(end) {}

  [[nodiscard]] VELK_LEAF bool eof() const { return pos_ == end_; }
  [[nodiscard]] const Token& operator*() const { return *pos_; }
  [[nodiscard]] const Token* operator->() const { return pos_; }
  [[nodiscard]] VELK_LEAF const Token* ptr() const { return pos_; }
  [[nodiscard]] VELK_LEAF const Token* end() const { return end_; }
  // The next sibling. Precondition: !eof().
  [[nodiscard]] VELK_LEAF Cursor next() const { return {pos_ + pos_->width(), end_}; }
  // The contents of the group under the cursor. Precondition: a group.
  [[nodiscard]] VELK_LEAF Cursor enter() const { return {pos_ + 1, pos_ + 1 + pos_->len}; }
  // Look-ahead by n siblings; nullptr past the end.
  [[nodiscard]] const Token* peek(std::size_t n = 0) const {
    Cursor c = *this;
    for (std::size_t i = 0; i < n && !c.eof(); ++i) c = c.next();
    return c.eof() ? nullptr : c.ptr();
  }
  [[nodiscard]] bool operator==(const Cursor& o) const { return pos_ == o.pos_; }

 private:
  const Token* pos_ = nullptr;
  const Token* end_ = nullptr;
};

// A token stream: a flat buffer of token trees (see the file comment).
class TokenStream {
 public:
  Vec<Token> tokens;

  [[nodiscard]] bool empty() const { return tokens.empty(); }
  [[nodiscard]] std::size_t size() const { return tokens.size(); }
  [[nodiscard]] Cursor cursor() const { return {tokens.data(), tokens.data() + tokens.size()}; }

  void push(const Token& t) { tokens.push_back(t); }
  void ident(Str text, SpanId span, bool raw = false);
  void punct(char c, Spacing spacing, SpanId span);
  // A new string literal whose value is `value`.
  void string_literal(Str value, SpanId span);
  // Opens a group; returns the handle that close_group needs.
  std::size_t open_group(Delimiter d, SpanId span);
  void close_group(std::size_t handle);
  // Appends whole token trees unchanged (origins kept).
  void append(Cursor trees);
  void append(const TokenStream& other) { append(other.cursor()); }
};

}  // namespace velk::tokens
