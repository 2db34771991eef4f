// The C boundary: turns the crate's flat records into a TokenStream, runs the
// derive, and hands the result back as one owned block. Everything that could
// throw is caught here; nothing unwinds into Rust.
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "lib/entry.h"
#include "lib/velk_abi.h"
#include "tokens/token.h"

namespace {

using velk::tokens::Delimiter;
using velk::tokens::Spacing;
using velk::tokens::Token;
using velk::tokens::TokenKind;
using velk::tokens::TokenStream;

static_assert(static_cast<int>(TokenKind::Ident) == VELK_IDENT &&
              static_cast<int>(TokenKind::Punct) == VELK_PUNCT &&
              static_cast<int>(TokenKind::Literal) == VELK_LITERAL &&
              static_cast<int>(TokenKind::Group) == VELK_GROUP);
static_assert(static_cast<int>(Delimiter::Parenthesis) == VELK_PAREN &&
              static_cast<int>(Delimiter::Brace) == VELK_BRACE &&
              static_cast<int>(Delimiter::Bracket) == VELK_BRACKET &&
              static_cast<int>(Delimiter::None) == VELK_NONE);
static_assert(velk::tokens::kNoOrigin == VELK_NO_ORIGIN);

// Everything the caller receives for one call; freed by velk_output_free.
struct Owner {
  std::vector<velk_token> records;
  std::string text;    // record texts, or the abort message
  std::string source;  // text runs
};

// Frees the Owner unless it was handed to the caller (a unique_ptr without
// pulling in <memory>).
class OwnerHold {
 public:
  OwnerHold() : p_(new Owner()) {}
  OwnerHold(const OwnerHold&) = delete;
  OwnerHold& operator=(const OwnerHold&) = delete;
  ~OwnerHold() { delete p_; }
  Owner* operator->() const { return p_; }
  Owner* release() {
    Owner* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  Owner* p_;
};

constexpr char kOutOfMemory[] = "derive(Velkable) ran out of memory";
constexpr char kUnknownFailure[] = "derive(Velkable) failed with an unknown internal error";

velk_output static_abort(const char* message) {
  velk_output out{};
  out.status = VELK_ABORT;
  out.text = message;
  out.text_len = std::strlen(message);
  return out;
}

velk_output abort_with(std::string_view message) {
  OwnerHold owner;
  owner->text.assign(message);
  velk_output out{};
  out.status = VELK_ABORT;
  out.text = owner->text.data();
  out.text_len = owner->text.size();
  out.owner = owner.release();
  return out;
}

// Checks that every input group's `len` stays inside its parent, so cursors
// over the buffer never run past the end. Returns an error text, or nullptr.
const char* check_nesting(const velk_token* recs, std::size_t count) {
  std::vector<std::size_t> ends;
  ends.push_back(count);
  for (std::size_t i = 0; i < count; ++i) {
    while (i >= ends.back()) ends.pop_back();
    if (recs[i].kind == VELK_GROUP) {
      std::size_t end = i + 1 + static_cast<std::size_t>(recs[i].len);
      if (end > ends.back()) return "a group's length runs past its parent";
      ends.push_back(end);
    }
  }
  return nullptr;
}

const char* convert_input(const velk_token* recs, std::size_t count, const char* text,
                          std::size_t text_len, TokenStream& out) {
  if (count >= velk::tokens::kNoOrigin) return "too many input tokens";
  if (count > 0 && recs == nullptr) return "no input records";
  if (const char* err = check_nesting(recs, count)) return err;
  out.tokens.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const velk_token& r = recs[i];
    if (r.kind > VELK_GROUP) return "unknown input token kind";
    if (r.delim > VELK_NONE) return "unknown input delimiter";
    if (static_cast<std::size_t>(r.text_offset) > text_len ||
        r.text_len > text_len - r.text_offset) {
      return "input token text lies outside the text buffer";
    }
    Token t;
    t.kind = static_cast<TokenKind>(r.kind);
    t.text =
        r.text_len == 0 ? std::string_view{} : std::string_view(text + r.text_offset, r.text_len);
    t.span = r.span;
    t.origin = static_cast<std::uint32_t>(i);
    if (t.kind == TokenKind::Group) {
      t.len = r.len;
      t.delimiter = static_cast<Delimiter>(r.delim);
    } else if (t.kind == TokenKind::Punct) {
      if (t.text.size() != 1) return "an input punctuation token is not one character";
      t.spacing = r.joint ? Spacing::Joint : Spacing::Alone;
    } else if (t.kind == TokenKind::Ident) {
      t.raw = r.raw != 0;
    }
    out.tokens.push_back(t);
  }
  return nullptr;
}

// What one forward pass over the output learns besides its validity: the
// total text size, and for each token whether it is the last tree of its
// parent (then no sibling follows it).
struct OutputFacts {
  std::size_t text_total = 0;
  std::vector<std::uint8_t> last_child;
};

// The crate turns handles and origins straight into lookups, so a bad one is a
// core bug that must surface as an abort, not as a wrong token. Also checks
// that every group's `len` stays inside its parent.
const char* check_output(const TokenStream& stream, const velk_token* in, std::size_t in_count,
                         OutputFacts& facts) {
  const auto& toks = stream.tokens;
  const std::size_t n = toks.size();
  if (n >= UINT32_MAX) return "output too large";
  facts.last_child.assign(n, 0);
  std::vector<std::size_t> ends;
  ends.push_back(n);
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    while (i >= ends.back()) ends.pop_back();
    const Token& t = toks[i];
    total += t.text.size();
    const std::size_t next = i + t.width();
    if (next > ends.back()) return "a group's length runs past its parent";
    if (next == ends.back()) facts.last_child[i] = 1;
    if (t.kind == TokenKind::Group) ends.push_back(next);
    // Span handles: 0 is the call site, 1 + i is input record i.
    if (static_cast<std::size_t>(t.span) > in_count) return "an output token has an unknown span";
    if (t.origin != velk::tokens::kNoOrigin) {
      if (t.origin >= in_count) return "an output token copies an unknown input token";
      const velk_token& src = in[t.origin];
      if (src.kind != static_cast<std::uint8_t>(t.kind) ||
          (t.kind == TokenKind::Group && src.len != t.len)) {
        return "an output token claims to copy an input token of another shape";
      }
    } else if (t.kind == TokenKind::Punct && t.text.size() != 1) {
      return "an output punctuation token is not one character";
    } else if (t.kind == TokenKind::Ident && t.text.empty()) {
      return "an output identifier is empty";
    }
  }
  facts.text_total = total;
  return nullptr;
}

// The record of token `t` (a group's `len` as given), its text appended to
// `text`.
velk_token record_of(const Token& t, std::uint32_t len, std::string& text) {
  velk_token r{};
  r.kind = static_cast<std::uint8_t>(t.kind);
  r.delim = static_cast<std::uint8_t>(t.delimiter);
  r.joint = t.spacing == Spacing::Joint ? 1 : 0;
  r.raw = t.raw ? 1 : 0;
  r.span = t.span;
  r.len = len;
  r.origin = t.origin;
  r.text_offset = static_cast<std::uint32_t>(text.size());
  r.text_len = static_cast<std::uint32_t>(t.text.size());
  text.append(t.text);
  return r;
}

velk_output convert_output(const TokenStream& stream, const OutputFacts& facts) {
  OwnerHold owner;
  const std::size_t total = facts.text_total;
  if (total >= UINT32_MAX) return abort_with("derive(Velkable) output text is too large");
  owner->text.reserve(total);
  owner->records.reserve(stream.tokens.size());
  for (const Token& t : stream.tokens) {
    owner->records.push_back(record_of(t, t.kind == TokenKind::Group ? t.len : 0, owner->text));
  }
  velk_output out{};
  out.status = VELK_OK;
  out.tokens = owner->records.data();
  out.token_count = owner->records.size();
  out.text = owner->text.data();
  out.text_len = owner->text.size();
  out.owner = owner.release();
  return out;
}

// Text runs. Only a token the core made at the call site may be written as
// source: the compiler gives parsed tokens the call-site span, which is what
// such a token carries, whereas a copied or re-spanned one keeps its own.
bool made_at_call_site(const Token& t) {
  return t.span == velk::tokens::kCallSite && t.origin == velk::tokens::kNoOrigin;
}

// An identifier that lexes as itself: ASCII keeps normalisation out of it,
// and raw ones stay records. A table, since every identifier the core made
// goes through here.
struct WordChars {
  bool is[256] = {};
  constexpr WordChars() {
    for (int c = 'a'; c <= 'z'; ++c) is[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) is[c] = true;
    for (int c = '0'; c <= '9'; ++c) is[c] = true;
    is[static_cast<unsigned char>('_')] = true;
  }
};
constexpr WordChars kWordChars;

bool plain_ident(const Token& t) {
  if (t.raw || t.text.empty() || (t.text[0] >= '0' && t.text[0] <= '9')) return false;
  for (char c : t.text) {
    if (!kWordChars.is[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

bool text_punct(char c) {
  switch (c) {
    case '!':
    case '#':
    case '%':
    case '&':
    case '*':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '@':
    case '^':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

// Joint pairs the compiler lexes as one operator and splits back into the same
// two characters (the ones templates write); others, like `//`, would not.
bool glued_pair(char a, char b) {
  return (a == ':' && b == ':') || (a == '-' && b == '>') || (a == '=' && (b == '>' || b == '=')) ||
         (a == '>' && b == '>');
}

// For every token, whether it (a group: with all of its contents) can go into
// a text run. A joint punct only before a punct it glues with, a `'` only
// before an identifier: text cannot say joint before anything else. A leaf's
// next sibling, when it has one, is the token right after it.
std::vector<std::uint8_t> text_plan(const std::vector<Token>& toks, const OutputFacts& facts) {
  const std::size_t n = toks.size();
  std::vector<std::uint8_t> ok(n, 0);
  std::vector<std::uint32_t> bad_from(n + 1, 0);  // tokens not ok in [i, n)
  for (std::size_t i = n; i-- > 0;) {
    const Token& t = toks[i];
    bool yes = false;
    if (made_at_call_site(t)) {
      const bool nx_ok = facts.last_child[i] == 0 && ok[i + 1] != 0;
      switch (t.kind) {
        case TokenKind::Ident:
          yes = plain_ident(t);
          break;
        case TokenKind::Punct:
          if (t.spacing == Spacing::Alone) {
            yes = text_punct(t.punct());
          } else if (t.punct() == '\'') {
            yes = nx_ok && toks[i + 1].kind == TokenKind::Ident;
          } else {
            yes = text_punct(t.punct()) && nx_ok && toks[i + 1].kind == TokenKind::Punct &&
                  glued_pair(t.punct(), toks[i + 1].punct());
          }
          break;
        case TokenKind::Literal:
          break;
        case TokenKind::Group:
          yes = t.delimiter != Delimiter::None && bad_from[i + 1] == bad_from[i + 1 + t.len];
          break;
      }
    }
    ok[i] = yes ? 1 : 0;
    bad_from[i] = bad_from[i + 1] + (yes ? 0 : 1);
  }
  return ok;
}

char open_char(Delimiter d) {
  return d == Delimiter::Parenthesis ? '(' : d == Delimiter::Brace ? '{' : '[';
}
char close_char(Delimiter d) {
  return d == Delimiter::Parenthesis ? ')' : d == Delimiter::Brace ? '}' : ']';
}

// What was written last, as far as the next token's need for a space goes.
enum class Written : std::uint8_t { Start, Word, AlonePunct, JointPunct, Delimiter };

// Whether the compiler's lexer needs a space before `t` to see the same two
// tokens, and the first with the same spacing. Spaces cost a whitespace
// token each in the lexer, so only these get one: two words; a word before
// `#` or `'` (a prefix or a lifetime would glue to it); an alone punct before
// a punct (the lexer would make the first joint). A delimiter never glues.
bool needs_space(Written last, const Token& t) {
  switch (last) {
    case Written::Word:
      return t.kind == TokenKind::Ident ||
             (t.kind == TokenKind::Punct && (t.punct() == '#' || t.punct() == '\''));
    case Written::AlonePunct:
      return t.kind == TokenKind::Punct;
    case Written::Start:
    case Written::JointPunct:
    case Written::Delimiter:
      return false;
  }
  return true;
}

// Writes trees [begin, end) as source at `w`, which has room for it. Plain
// stores: at -O1 the string's own appends are calls.
char* write_text(const std::vector<Token>& toks, std::size_t begin, std::size_t end, char* w,
                 std::vector<std::pair<std::size_t, char>>& closers) {
  Written last = Written::Start;
  for (std::size_t k = begin; k < end; ++k) {
    while (!closers.empty() && closers.back().first == k) {
      *w++ = closers.back().second;
      closers.pop_back();
      last = Written::Delimiter;
    }
    const Token& t = toks[k];
    if (needs_space(last, t)) *w++ = ' ';
    if (t.kind == TokenKind::Group) {
      *w++ = open_char(t.delimiter);
      closers.emplace_back(k + 1 + t.len, close_char(t.delimiter));
      last = Written::Delimiter;
    } else {
      std::memcpy(w, t.text.data(), t.text.size());
      w += t.text.size();
      if (t.kind != TokenKind::Punct) {
        last = Written::Word;
      } else {
        last = t.spacing == Spacing::Joint ? Written::JointPunct : Written::AlonePunct;
      }
    }
  }
  while (!closers.empty()) {
    *w++ = closers.back().second;
    closers.pop_back();
  }
  return w;
}

velk_output convert_output_runs(const TokenStream& stream, const OutputFacts& facts) {
  OwnerHold owner;
  const auto& toks = stream.tokens;
  const std::size_t total = facts.text_total;
  // Source: a leaf takes a space and its text, a group four characters, and a
  // run (one tree at least) its two parentheses.
  const std::size_t room = total + 6 * toks.size() + 2;
  if (room >= UINT32_MAX) return abort_with("derive(Velkable) output text is too large");
  std::vector<std::uint8_t> ok = text_plan(toks, facts);
  owner->records.reserve(toks.size());
  auto& recs = owner->records;
  std::string& src = owner->source;
  src.resize(room);
  char* w = src.data();
  std::vector<std::pair<std::size_t, char>> closers;
  std::size_t run_begin = 0;  // first token of the open run
  std::size_t run_src = 0;    // where its text starts in `source`
  bool run_open = false;
  auto close_run = [&](std::size_t at) {
    if (!run_open) return;
    run_open = false;
    velk_token r{};
    r.kind = VELK_TEXT;
    r.origin = VELK_NO_ORIGIN;
    r.len = static_cast<std::uint32_t>(at - run_begin);
    r.text_offset = static_cast<std::uint32_t>(run_src);
    r.text_len = static_cast<std::uint32_t>(w - src.data() - run_src);
    *w++ = ')';
    recs.push_back(r);
  };
  struct Open {
    std::size_t record;
    std::size_t end;
  };
  std::vector<Open> open;
  std::size_t i = 0;
  const std::size_t n = toks.size();
  for (;;) {
    while (!open.empty() && open.back().end == i) {
      close_run(i);
      recs[open.back().record].len =
          static_cast<std::uint32_t>(recs.size() - open.back().record - 1);
      open.pop_back();
    }
    if (i == n) break;
    const Token& t = toks[i];
    // A run gathers consecutive siblings; it never crosses a group boundary
    // because a group that is not whole text closes it and is a record.
    std::size_t j = i;
    std::size_t end = open.empty() ? n : open.back().end;
    while (j < end && ok[j] != 0) j += toks[j].width();
    if (j > i) {
      if (!run_open) {
        *w++ = '(';
        run_open = true;
        run_begin = i;
        run_src = static_cast<std::size_t>(w - src.data());
      }
      w = write_text(toks, i, j, w, closers);
      i = j;
      continue;
    }
    close_run(i);
    // A group's length, in records, is known once it closes; a copy comes
    // without its contents.
    recs.push_back(record_of(t, 0, owner->text));
    if (t.kind == TokenKind::Group && t.origin == velk::tokens::kNoOrigin) {
      open.push_back({recs.size() - 1, i + 1 + t.len});
      ++i;
    } else {
      i += t.width();  // a copy comes back whole from the crate's own trees
    }
  }
  close_run(n);
  src.resize(static_cast<std::size_t>(w - src.data()));
  velk_output out{};
  out.status = VELK_OK;
  out.tokens = recs.data();
  out.token_count = recs.size();
  out.text = owner->text.data();
  out.text_len = owner->text.size();
  out.source = src.data();
  out.source_len = src.size();
  out.owner = owner.release();
  return out;
}

velk_output expand(const velk_token* tokens, std::size_t token_count, const char* text,
                   std::size_t text_len, bool runs) {
  TokenStream input;
  if (const char* err = convert_input(tokens, token_count, text, text_len, input)) {
    return abort_with(std::string("derive(Velkable) received malformed input: ") + err);
  }
  velk::DeriveResult result;
  velk::velkable_derive(input.cursor(), result);
  if (result.aborted) return abort_with(result.abort_message);
  OutputFacts facts;
  if (const char* err = check_output(result.output, tokens, token_count, facts)) {
    return abort_with(std::string("derive(Velkable) internal error: ") + err);
  }
  return runs ? convert_output_runs(result.output, facts) : convert_output(result.output, facts);
}

velk_output guarded_expand(const velk_token* tokens, size_t token_count, const char* text,
                           size_t text_len, bool runs) noexcept {
  try {
    return expand(tokens, token_count, text, text_len, runs);
  } catch (const std::bad_alloc&) {
    return static_abort(kOutOfMemory);
  } catch (const std::exception& e) {
    try {
      return abort_with(std::string("derive(Velkable) internal error: ") + e.what());
    } catch (...) {
      return static_abort(kUnknownFailure);
    }
  } catch (...) {
    return static_abort(kUnknownFailure);
  }
}

}  // namespace

extern "C" velk_output velk_derive_expand(const velk_token* tokens, size_t token_count,
                                          const char* text, size_t text_len) noexcept {
  return guarded_expand(tokens, token_count, text, text_len, false);
}

extern "C" velk_output velk_derive_expand_runs(const velk_token* tokens, size_t token_count,
                                               const char* text, size_t text_len) noexcept {
  return guarded_expand(tokens, token_count, text, text_len, true);
}

extern "C" void velk_output_free(velk_output* output) noexcept {
  if (output == nullptr) return;
  delete static_cast<Owner*>(output->owner);
  *output = velk_output{};
}
