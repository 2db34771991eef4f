/*
 * Builds flat token streams, keeps string storage for them, and turns errors into tokens. A group
 * is one token followed by its contents, with its length filled in once the contents are there, so
 * opening and closing must bracket the appends. Token texts are views: punctuation points into a
 * constant table, other text into the caller's storage or an arena, and that storage must outlive
 * the stream.
 */
#include "tokens/token.h"

#include "tokens/error.h"

namespace velk::tokens {

// Views interned in this arena die here, while those from `o` stay valid because its blocks change
// owner without moving.
StringArena& StringArena::operator=(StringArena&& o) noexcept {
  if (this != &o) {
    release();
    head_ = o.head_;
    pos_ = o.pos_;
    left_ = o.left_;
    o.head_ = nullptr;
    o.pos_ = nullptr;
    // With no room left, the next non-empty intern into `o` starts a fresh block.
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

std::string_view StringArena::intern(std::string_view s) {
  if (s.empty()) return {};
  // Whatever is left of the current block is given up. A 3000-byte string gets a block of exactly
  // its size, leaving `left_` at 0, while a 100-byte one opens a 4096-byte block and leaves 3996.
  if (s.size() > left_) {
    constexpr std::size_t kBlock = 4096;
    std::size_t bytes = sizeof(Block) + (s.size() > kBlock / 2 ? s.size() : kBlock);
    auto* b = static_cast<Block*>(::operator new(bytes));
    b->next = head_;
    head_ = b;
    pos_ = reinterpret_cast<char*>(b + 1);  // NOLINT: the block's bytes follow its header
    left_ = bytes - sizeof(Block);
  }
  char* at = pos_;
  s.copy(at, s.size());
  pos_ += s.size();
  left_ -= s.size();
  return {at, s.size()};
}

void TokenStream::ident(std::string_view text, SpanId span, bool raw) {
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
    for (unsigned char& a : at) a = 0xFF;
    // The bound skips the terminating NUL, so character 0 stays at 0xFF like any other absent
    // character.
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
  // A character outside the table still adds a token, with its text left unset.
  if (at != 0xFF) t.text = std::string_view(kPunctChars + at, 1);
  t.spacing = spacing;
  t.span = span;
  tokens.push_back(t);
}

void TokenStream::string_literal(std::string_view value, SpanId span) {
  Token t;
  t.kind = TokenKind::Literal;
  t.text = value;
  t.span = span;
  tokens.push_back(t);
}

// Returns an index rather than a pointer, since later appends may move the tokens.
std::size_t TokenStream::open_group(Delimiter d, SpanId span) {
  Token t;
  t.kind = TokenKind::Group;
  t.delimiter = d;
  t.span = span;
  tokens.push_back(t);
  return tokens.size() - 1;
}

void TokenStream::close_group(std::size_t handle) {
  // Counts nested tokens too: handle 4 with 8 tokens in the stream gives 3.
  tokens[handle].len = static_cast<std::uint32_t>(tokens.size() - handle - 1);
}

// Group lengths are relative, so copied groups need no adjusting.
void TokenStream::append(Cursor trees) { tokens.insert(tokens.end(), trees.ptr(), trees.end()); }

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
  std::vector<Open> stack;
  const Token* p = trees.ptr();
  const Token* end = trees.end();
  bool glue = true;  // no space before the next token
  auto sep = [&] {
    if (!glue) out += ' ';
    glue = false;
  };
  while (true) {
    // Runs before the end check so groups closing at the end of input are written, and loops
    // because several can end at one token. An empty group ends right after its opening and prints
    // as `( )`.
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
        // Without an origin the text is the bare value, so quotes are added, but nothing inside is
        // escaped.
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

namespace {
// `text` is passed apart from `m` so the caller decides which storage the literal points into.
void render_message(const ErrorMessage& m, std::string_view text, TokenStream& out) {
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

void render_compile_error(const Error& error, TokenStream& out) {
  for (const ErrorMessage& m : error.messages) render_message(m, m.text, out);
}

void render_compile_error(const Error& error, TokenStream& out, StringArena& arena) {
  for (const ErrorMessage& m : error.messages) render_message(m, arena.intern(m.text), out);
}

}  // namespace velk::tokens
