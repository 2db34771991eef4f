/*
 * Stores token text and builds flat token streams. Tokens only view their text, so text made at
 * run time goes into StringArena, whose blocks never move and are freed together. In a stream a
 * group token comes directly before its contents and its len counts them, so what open_group
 * returns must reach close_group once the contents are written. Rendering an error uses both parts
 * to emit a `compile_error!` call per message.
 */
#include "tokens/token.h"

#include <cstring>

#include "tokens/error.h"

namespace velk::tokens {

StringArena& StringArena::operator=(StringArena&& o) noexcept {
  if (this != &o) {
    // Own blocks go first, or overwriting head_ would leak them. Views into the blocks taken from
    // `o` stay valid, since only ownership changes.
    release();
    head_ = o.head_;
    pos_ = o.pos_;
    left_ = o.left_;
    o.head_ = nullptr;
    o.pos_ = nullptr;
    o.left_ = 0;
  }
  return *this;
}

void StringArena::release() noexcept {
  while (head_ != nullptr) {
    Block* next = head_->next;
    ::operator delete(head_);
    head_ = next;
  }
  pos_ = nullptr;
  left_ = 0;
}

char* StringArena::room(std::size_t size) {
  if (size > left_) {
    constexpr std::size_t kBlock = 4096;
    // A request over 2048 bytes gets a block of exactly its size: 3000 leaves left_ at 0
    // afterwards. Smaller ones share a 4096-byte block. Either way the unused tail of the previous
    // block is given up.
    std::size_t bytes = sizeof(Block) + (size > kBlock / 2 ? size : kBlock);
    auto* b = static_cast<Block*>(::operator new(bytes));
    b->next = head_;
    head_ = b;
    pos_ = reinterpret_cast<char*>(b + 1);  // NOLINT: the block's bytes follow its header
    left_ = bytes - sizeof(Block);
  }
  char* at = pos_;
  pos_ += size;
  left_ -= size;
  return at;
}

Str StringArena::intern(Str s) {
  if (s.empty()) return {};
  char* at = room(s.size());
  std::memcpy(at, s.data(), s.size());
  return {at, s.size()};
}

Str StringArena::numbered(Str prefix, std::size_t n) {
  // Twenty digits fit the largest 64-bit value. They are stored lowest first, 120 as 0, 2, 1, and
  // copied out backwards; the do-while gives zero its one digit.
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  char* at = room(prefix.size() + count);
  if (!prefix.empty()) std::memcpy(at, prefix.data(), prefix.size());
  char* w = at + prefix.size();
  while (count != 0) *w++ = digits[--count];
  return {at, static_cast<std::size_t>(w - at)};
}

Str StringArena::join(std::initializer_list<Str> parts) {
  std::size_t size = 0;
  for (Str p : parts) size += p.size();
  if (size == 0) return {};
  char* at = room(size);
  char* w = at;
  for (Str p : parts) {
    if (!p.empty()) std::memcpy(w, p.data(), p.size());
    w += p.size();
  }
  return {at, size};
}

void TokenStream::ident(Str text, SpanId span, bool raw) {
  Token t;
  t.kind = TokenKind::Ident;
  t.text = text;
  t.span = span;
  t.raw = raw;
  tokens.push_back(t);
}

namespace {

// Where each character stands in kPunctChars, found without a search.
struct PunctIndex {
  unsigned char at[256] = {};
  constexpr PunctIndex() {
    // 0 is a valid index, so 0xFF marks characters not in the table.
    for (unsigned char& a : at) a = 0xFF;
    for (unsigned i = 0; i + 1 < sizeof kPunctChars; ++i)
      at[static_cast<unsigned char>(kPunctChars[i])] = static_cast<unsigned char>(i);
  }
};
constexpr PunctIndex kPunctIndex;

}  // namespace

void TokenStream::punct(char c, Spacing spacing, SpanId span) {
  Token t;
  t.kind = TokenKind::Punct;
  const unsigned char at = kPunctIndex.at[static_cast<unsigned char>(c)];
  if (at != 0xFF) t.text = Str(kPunctChars + at, 1);
  t.spacing = spacing;
  t.span = span;
  tokens.push_back(t);
}

void TokenStream::string_literal(Str value, SpanId span) {
  Token t;
  t.kind = TokenKind::Literal;
  t.text = value;
  t.span = span;
  tokens.push_back(t);
}

std::size_t TokenStream::open_group(Delimiter d, SpanId span) {
  Token t;
  t.kind = TokenKind::Group;
  t.delimiter = d;
  t.span = span;
  tokens.push_back(t);
  // An index, because later pushes may move the tokens.
  return tokens.size() - 1;
}

void TokenStream::close_group(std::size_t handle) {
  // Counts nested tokens too: a group at 7 in a stream of 9 gets len 1.
  tokens[handle].len = static_cast<std::uint32_t>(tokens.size() - handle - 1);
}

void TokenStream::append(Cursor trees) { tokens.append(trees.ptr(), trees.end()); }

namespace {
// The leading `::` keeps a local item named `core` from being picked up. The path takes the start
// span and the group the end span, so the diagnostic can cover the whole range.
void render_message(const ErrorMessage& m, Str text, TokenStream& out) {
  out.punct(':', Spacing::Joint, m.start);
  out.punct(':', Spacing::Alone, m.start);
  out.ident("core", m.start);
  out.punct(':', Spacing::Joint, m.start);
  out.punct(':', Spacing::Alone, m.start);
  out.ident("compile_error", m.start);
  out.punct('!', Spacing::Alone, m.start);
  std::size_t g = out.open_group(Delimiter::Brace, m.end);
  out.string_literal(text, m.end);
  out.close_group(g);
}
}  // namespace

// The literals view the messages' text, which must outlive `out`.
void render_compile_error(const Error& error, TokenStream& out) {
  for (const ErrorMessage& m : error.messages) render_message(m, m.text, out);
}

// Here the arena must outlive `out`, and the error may go.
void render_compile_error(const Error& error, TokenStream& out, StringArena& arena) {
  for (const ErrorMessage& m : error.messages) render_message(m, arena.intern(m.text), out);
}

}  // namespace velk::tokens
