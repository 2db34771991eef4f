// The C boundary: turns the crate's flat records into tokens, runs the
// derive, and hands the result back as one owned block. Everything that could
// throw is caught here; nothing unwinds into Rust.
//
// Every declaration of a crate comes through here, so the conversions are
// few passes over flat arrays: one over the input, and over the output one
// backward pass (checks, and which tokens can go into text runs) and one
// forward pass that writes the block.
#include <cstddef>
#include <cstring>
#include <new>  // std::bad_alloc, and std::exception with it

#include "lib/entry.h"
#include "lib/velk_abi.h"
#include "tokens/str.h"
#include "tokens/token.h"

namespace velk::abi {
velk_output emit_output(const tokens::Token* toks, std::size_t n, const velk_token* in,
                        std::size_t in_count, bool runs, std::size_t short_run);
}  // namespace velk::abi

namespace {

using velk::tokens::Delimiter;
using velk::tokens::kCallSite;
using velk::tokens::kNoOrigin;
using velk::tokens::Spacing;
using velk::tokens::Str;
using velk::tokens::Token;
using velk::tokens::TokenKind;

static_assert(static_cast<int>(TokenKind::Ident) == VELK_IDENT &&
              static_cast<int>(TokenKind::Punct) == VELK_PUNCT &&
              static_cast<int>(TokenKind::Literal) == VELK_LITERAL &&
              static_cast<int>(TokenKind::Group) == VELK_GROUP);
static_assert(static_cast<int>(Delimiter::Parenthesis) == VELK_PAREN &&
              static_cast<int>(Delimiter::Brace) == VELK_BRACE &&
              static_cast<int>(Delimiter::Bracket) == VELK_BRACKET &&
              static_cast<int>(Delimiter::None) == VELK_NONE);
static_assert(kNoOrigin == VELK_NO_ORIGIN);

constexpr char kOutOfMemory[] = "derive(Velkable) ran out of memory";
constexpr char kUnknownFailure[] = "derive(Velkable) failed with an unknown internal error";
constexpr char kRunsPastParent[] = "a group's length runs past its parent";

// The caller's block: records, their texts and the text runs in one
// allocation, so velk_output_free is one delete. Global operator new, not
// malloc, so that a replaced one sees every allocation of the call.
//
// A block of a few kilobytes takes the allocator's slow paths both ways, and
// a crate's declarations come one after another, so the block freed last on
// a thread is kept for the next call there. Its size lies in a header in
// front of it (of the records' alignment).
struct alignas(alignof(velk_token)) alignas(std::max_align_t) BlockHeader {
  std::size_t size;
};
constexpr std::size_t kKeepBlockBytes = std::size_t{1} << 16;

struct SpareBlock {
  BlockHeader* block = nullptr;
  SpareBlock() = default;
  SpareBlock(const SpareBlock&) = delete;
  SpareBlock& operator=(const SpareBlock&) = delete;
  ~SpareBlock() { ::operator delete(block); }
};
thread_local SpareBlock t_spare;

char* alloc_block(std::size_t bytes) {
  BlockHeader* b = t_spare.block;
  if (b != nullptr && b->size >= bytes) {
    t_spare.block = nullptr;
  } else {
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) throw std::bad_alloc();
    b = static_cast<BlockHeader*>(::operator new(sizeof(BlockHeader) + bytes));
    b->size = bytes;
  }
  return reinterpret_cast<char*>(b + 1);
}

void free_block(void* owner) noexcept {
  if (owner == nullptr) return;
  BlockHeader* b = static_cast<BlockHeader*>(owner) - 1;
  if (b->size <= kKeepBlockBytes) {
    BlockHeader* const kept = t_spare.block;
    t_spare.block = b;
    b = kept;
  }
  ::operator delete(b);
}

velk_output static_abort(const char* message) {
  velk_output out{};
  out.status = VELK_ABORT;
  out.text = message;
  out.text_len = std::strlen(message);
  return out;
}

velk_output abort_with(Str message, Str detail = {}) {
  const std::size_t size = message.size() + detail.size();
  char* block = alloc_block(size);
  if (!message.empty()) std::memcpy(block, message.data(), message.size());
  if (!detail.empty()) std::memcpy(block + message.size(), detail.data(), detail.size());
  velk_output out{};
  out.status = VELK_ABORT;
  out.text = block;
  out.text_len = size;
  out.owner = block;
  return out;
}

// Working memory of one call: on the stack for a usual declaration, else on
// the heap. A new request may reuse the memory of the last one.
class CallScratch {
 public:
  CallScratch() = default;
  CallScratch(const CallScratch&) = delete;
  CallScratch& operator=(const CallScratch&) = delete;
  ~CallScratch() { ::operator delete(heap_); }

  unsigned char* room(std::size_t bytes) {
    if (bytes <= sizeof(local_)) return local_;
    ::operator delete(heap_);
    heap_ = nullptr;
    heap_ = static_cast<unsigned char*>(::operator new(bytes));
    return heap_;
  }

 private:
  alignas(Token) unsigned char local_[16384];
  unsigned char* heap_ = nullptr;
};

// The output stream's memory, kept for the next call on this thread: a
// crate's declarations come one after another, and growing a fresh stream to
// a few hundred tokens costs several allocations and copies each time. Memory
// beyond what a large declaration needs goes back.
class OutputRoom {
 public:
  explicit OutputRoom(velk::tokens::Vec<Token>& v) : v_(v) { v_.swap(kept()); }
  OutputRoom(const OutputRoom&) = delete;
  OutputRoom& operator=(const OutputRoom&) = delete;
  ~OutputRoom() {
    v_.clear();
    if (v_.capacity() <= kKeep) v_.swap(kept());
  }

 private:
  static constexpr std::size_t kKeep = 1u << 14;  // tokens
  static velk::tokens::Vec<Token>& kept() {
    thread_local velk::tokens::Vec<Token> v;
    return v;
  }
  velk::tokens::Vec<Token>& v_;
};

// Converts the crate's records into `toks` and checks that cursors can walk
// them: known kinds and delimiters, texts inside the buffer, one-character
// puncts, and every group's `len` inside its parent. Backwards, so only
// groups touch the nesting stack `starts` (room for `count`). Returns an
// error text, or nullptr.
const char* convert_input(const velk_token* recs, std::size_t count, const char* text,
                          std::size_t text_len, Token* toks, std::uint32_t* starts) {
  std::size_t depth = 0;
  for (std::size_t i = count; i-- > 0;) {
    const velk_token& r = recs[i];
    // One test each for the common case: both fields are 32 bits, so their
    // sum cannot wrap in 64.
    if ((r.kind > VELK_GROUP) | (r.delim > VELK_NONE)) {
      return r.kind > VELK_GROUP ? "unknown input token kind" : "unknown input delimiter";
    }
    if (std::uint64_t{r.text_offset} + r.text_len > text_len) {
      return "input token text lies outside the text buffer";
    }
    const auto kind = static_cast<TokenKind>(r.kind);
    if (kind == TokenKind::Group) {
      // Groups already seen that start inside this one must end inside it.
      const std::size_t end = i + 1 + static_cast<std::size_t>(r.len);
      if (end > count) return kRunsPastParent;
      while (depth > 0 && starts[depth - 1] < end) {
        const std::size_t s = starts[--depth];
        if (s + 1 + static_cast<std::size_t>(recs[s].len) > end) return kRunsPastParent;
      }
      starts[depth++] = static_cast<std::uint32_t>(i);
    } else if (kind == TokenKind::Punct && r.text_len != 1) {
      return "an input punctuation token is not one character";
    }
    new (toks + i) Token{
        .text = r.text_len == 0 ? Str{} : Str(text + r.text_offset, r.text_len),
        .span = r.span,
        .len = kind == TokenKind::Group ? r.len : 0,
        .origin = static_cast<std::uint32_t>(i),
        .kind = kind,
        .spacing = kind == TokenKind::Punct && r.joint != 0 ? Spacing::Joint : Spacing::Alone,
        .delimiter = kind == TokenKind::Group ? static_cast<Delimiter>(r.delim) : Delimiter::None,
        .raw = kind == TokenKind::Ident && r.raw != 0,
    };
  }
  return nullptr;
}

// Byte classes for text runs: what an identifier written as text may hold
// (ASCII keeps normalisation out of it), digits (not first), the puncts the
// lexer gives back as themselves, and which puncts need a space after a word
// (`#`, `'`: a prefix or a lifetime would glue to it) or after an alone punct
// (all: the lexer would make that one joint).
enum : std::uint8_t {
  kWordByte = 1,
  kDigitByte = 2,
  kTextPunctByte = 4,
  kSpaceAfterWord = 8,
  kSpaceAfterAlone = 16,
};
struct ByteClasses {
  std::uint8_t of[256] = {};
  constexpr ByteClasses() {
    for (int c = 'a'; c <= 'z'; ++c) of[c] = kWordByte;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = kWordByte;
    for (int c = '0'; c <= '9'; ++c) of[c] = kWordByte | kDigitByte;
    of[static_cast<unsigned char>('_')] = kWordByte;
    for (const char c : Str(velk::tokens::kPunctChars)) {
      of[static_cast<unsigned char>(c)] = kSpaceAfterAlone;
    }
    for (const char c : Str("!#%&*+,-./:;<=>?@^|~")) {
      of[static_cast<unsigned char>(c)] |= kTextPunctByte;
    }
    of[static_cast<unsigned char>('#')] |= kSpaceAfterWord;
    of[static_cast<unsigned char>('\'')] |= kSpaceAfterWord;
  }
};
constexpr ByteClasses kByteClasses;

// An identifier that lexes as itself; raw ones stay records. A template's
// words are marked as such where they are made; the other identifiers the
// core made have their bytes tested, four at a time without a branch each
// (overlapping chunks: an AND does not mind).
bool plain_ident(const Token& t) {
  const auto* p = reinterpret_cast<const unsigned char*>(t.text.data());
  const std::size_t len = t.text.size();
  const std::uint8_t* of = kByteClasses.of;
  if (t.ascii_word) return true;
  if (t.raw || len == 0 || (of[p[0]] & kDigitByte) != 0) return false;
  unsigned all = 0;
  if (len < 4) {
    all = of[p[0]] & of[p[len / 2]] & of[p[len - 1]];
  } else {
    all = kWordByte;
    for (std::size_t k = 0; k + 4 < len; k += 4) {
      all &= of[p[k]] & of[p[k + 1]] & of[p[k + 2]] & of[p[k + 3]];
    }
    all &= of[p[len - 4]] & of[p[len - 3]] & of[p[len - 2]] & of[p[len - 1]];
  }
  return (all & kWordByte) != 0;
}

// Joint pairs the compiler lexes as one operator and splits back into the same
// two characters (the ones templates write); others, like `//`, would not.
bool glued_pair(char a, char b) {
  return (a == ':' && b == ':') || (a == '-' && b == '>') || (a == '=' && (b == '>' || b == '=')) ||
         (a == '>' && b == '>');
}

// Per output token, from the backward pass for the writer.
enum : std::uint8_t {
  kText = 1,            // the token (a group: with its contents) can go into a text run
  kRecordGroupEnd = 2,  // a group that is not text ends right before it
  kTextGroupEnd = 4,    // a group that is text ends right before it
};

// What the backward pass over the output learns besides its validity.
struct OutputPlan {
  std::size_t text_total = 0;  // text of all tokens
};

// Checks the output and fills `flags` (room for n + 1). The crate turns
// handles and origins straight into lookups, so a bad one is a core bug that
// must surface as an abort, not as a wrong token; so must a group whose
// `len` runs past its parent.
//
// Only a token the core made at the call site may be written as source: the
// compiler gives parsed tokens the call-site span, which is what such a token
// carries, whereas a copied or re-spanned one keeps its own. A joint punct
// only before a punct it glues with, a `'` only before an identifier: text
// cannot say joint before anything else. Going backwards, a leaf takes the
// token after it as its sibling; when that was the token after its group
// instead, the group corrects it (and the joint puncts before it) on the way
// out. `starts` (room for n) is the nesting stack.
// Not inlined into emit(), like write_runs(): the two loops compile better
// (fewer spills) on their own, by about 200 instructions per declaration.
[[gnu::noinline]] const char* plan_output(const Token* toks, std::size_t n, const velk_token* in,
                                          std::size_t in_count, std::uint8_t* flags,
                                          std::uint32_t* starts, OutputPlan& plan) {
  const std::uint8_t* of = kByteClasses.of;
  std::size_t depth = 0;
  std::size_t next_bad = n;  // first token after i without kText
  std::size_t total = 0;
  flags[n] = 0;
  for (std::size_t i = n; i-- > 0;) {
    const Token& t = toks[i];
    total += t.text.size();
    std::size_t end = i + 1;
    if (t.kind == TokenKind::Group) {
      // Groups already seen that start inside this one must end inside it.
      end += t.len;
      if (end > n) return kRunsPastParent;
      while (depth > 0 && starts[depth - 1] < end) {
        const std::size_t s = starts[--depth];
        if (s + 1 + static_cast<std::size_t>(toks[s].len) > end) return kRunsPastParent;
      }
      starts[depth++] = static_cast<std::uint32_t>(i);
      for (std::size_t k = end - 1;
           k > i && (flags[k] & kText) != 0 && toks[k].kind == TokenKind::Punct &&
           toks[k].spacing == Spacing::Joint;
           --k) {
        flags[k] &= ~kText;
        next_bad = k;
      }
    }
    bool yes = false;
    if (t.span == kCallSite && t.origin == kNoOrigin) {
      // Made at the call site: most of the output, so checked first.
      if (t.kind == TokenKind::Punct) {
        if (t.text.size() != 1) return "an output punctuation token is not one character";
        const auto c = static_cast<unsigned char>(t.text[0]);
        if (t.spacing == Spacing::Alone) {
          yes = (of[c] & kTextPunctByte) != 0;
        } else if ((flags[i + 1] & kText) == 0) {
        } else if (c == '\'') {
          yes = toks[i + 1].kind == TokenKind::Ident;
        } else {
          yes = (of[c] & kTextPunctByte) != 0 && toks[i + 1].kind == TokenKind::Punct &&
                glued_pair(static_cast<char>(c), toks[i + 1].punct());
        }
      } else if (t.kind == TokenKind::Ident) {
        if (t.text.empty()) return "an output identifier is empty";
        yes = plain_ident(t);
      } else if (t.kind == TokenKind::Group) {
        yes = t.delimiter != Delimiter::None && next_bad >= end;
      }
    } else {
      // Span handles: 0 is the call site, 1 + i is input record i.
      if (static_cast<std::size_t>(t.span) > in_count) {
        return "an output token has an unknown span";
      }
      if (t.origin != kNoOrigin) {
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
    if (t.kind == TokenKind::Group) flags[end] |= yes ? kTextGroupEnd : kRecordGroupEnd;
    flags[i] = yes ? kText : 0;
    next_bad = yes ? next_bad : i;
  }
  plan.text_total = total;
  return nullptr;
}

// Copies a token's text to `w`; identifiers are short, so small sizes take
// a few plain stores instead of a call (at -O1 nothing inlines memcpy's own
// size dispatch). Returns the end.
inline char* put_text(char* w, Str s) {
  const char* p = s.data();
  const std::size_t len = s.size();
  if (len == 0) return w;
  // Overlapping copies of one width cover every length in their range.
  if (len < 4) {
    w[0] = p[0];
    w[len / 2] = p[len / 2];
    w[len - 1] = p[len - 1];
  } else if (len <= 8) {
    std::memcpy(w, p, 4);
    std::memcpy(w + len - 4, p + len - 4, 4);
  } else if (len <= 16) {
    std::memcpy(w, p, 8);
    std::memcpy(w + len - 8, p + len - 8, 8);
  } else {
    std::memcpy(w, p, len);
  }
  return w + len;
}

// The record of token `t` (a group's `len` as given), its text appended at
// `tw` in the block's text buffer starting at `text0`.
inline void put_record(velk_token* r, const Token& t, std::uint32_t len, char*& tw,
                       const char* text0) {
  r->kind = static_cast<std::uint8_t>(t.kind);
  r->delim = static_cast<std::uint8_t>(t.delimiter);
  r->joint = t.spacing == Spacing::Joint ? 1 : 0;
  r->raw = t.raw ? 1 : 0;
  r->span = t.span;
  r->len = len;
  r->origin = t.origin;
  r->text_offset = static_cast<std::uint32_t>(tw - text0);
  r->text_len = static_cast<std::uint32_t>(t.text.size());
  tw = put_text(tw, t.text);
}

// A successful answer: `count` records at `recs` and their texts from `text0`
// to `text_end`, all in `block`.
velk_output ok_output(char* block, const velk_token* recs, std::size_t count, const char* text0,
                      const char* text_end) {
  velk_output out{};
  out.status = VELK_OK;
  out.tokens = recs;
  out.token_count = count;
  out.text = text0;
  out.text_len = static_cast<std::size_t>(text_end - text0);
  out.owner = block;
  return out;
}

velk_output write_records(const Token* toks, std::size_t n, const OutputPlan& plan) {
  const std::size_t total = plan.text_total;
  if (total >= UINT32_MAX) return abort_with("derive(Velkable) output text is too large");
  char* block = alloc_block(n * sizeof(velk_token) + total);
  auto* recs = reinterpret_cast<velk_token*>(block);
  char* const text0 = block + n * sizeof(velk_token);
  char* tw = text0;
  for (std::size_t i = 0; i < n; ++i) {
    const Token& t = toks[i];
    put_record(recs + i, t, t.kind == TokenKind::Group ? t.len : 0, tw, text0);
  }
  return ok_output(block, recs, n, text0, tw);
}

// An open group while writing: a record group (`value` its record) below,
// and above it, inside a run, groups written as text (`value` the closing
// character).
struct OpenGroup {
  std::uint32_t end;
  std::uint32_t value;
};

// What was written last in a run, as the byte class bit of the tokens that
// then need a space before them. Spaces cost a whitespace token each in the
// compiler's lexer, so only these get one: two words; a word before `#` or
// `'`; an alone punct before a punct. Nothing glues to a delimiter, a joint
// punct or the start.
enum : unsigned { kWroteOther = 0, kWroteWord = kSpaceAfterWord, kWroteAlone = kSpaceAfterAlone };

// A run costs the compiler a group to take apart and a stream to splice in
// besides its lexing; a few tokens made one by one on the crate's side cost
// less. Measured over a crate of 2,000 mixed declarations (instructions of
// rustc's expansion): leaf-only runs of up to 2, 3, 4, 5 and 6 tokens as
// records saved 2.9, 4.1, 4.2, 4.2 and 3.9 %. Short runs sit between copied
// pieces: `'static`, `::`, `=>`, `:__binding_0,` and the like.
constexpr std::size_t kShortRun = 4;

constexpr char kOpenChar[] = "({[";
constexpr char kCloseChar[] = ")}]";

// Runs of at most `short_run` leaves are written as their records instead
// (see kShortRun).
[[gnu::noinline]] velk_output write_runs(const Token* toks, std::size_t n,
                                         const std::uint8_t* flags, const OutputPlan& plan,
                                         OpenGroup* stack, std::size_t short_run) {
  const std::size_t total = plan.text_total;
  if (total + 6 * n + 2 >= UINT32_MAX) {
    return abort_with("derive(Velkable) output text is too large");
  }
  // Records: one per token at most, a run standing for one at least.
  // Source: a leaf takes a space and its text, a group its two delimiters, a
  // run its two parentheses.
  const std::size_t rec_room = n;
  const std::size_t src_room = total + 4 * n;
  char* block = alloc_block(rec_room * sizeof(velk_token) + total + src_room);
  auto* recs = reinterpret_cast<velk_token*>(block);
  char* const text0 = block + rec_room * sizeof(velk_token);
  char* const src0 = text0 + total;
  const std::uint8_t* of = kByteClasses.of;
  char* tw = text0;
  char* w = src0;
  std::size_t rc = 0;     // records written
  std::size_t depth = 0;  // entries of `stack`
  std::size_t i = 0;
  for (;;) {
    // A group's length, in records, is known once it closes.
    while (depth > 0 && stack[depth - 1].end == i) {
      const std::size_t r = stack[--depth].value;
      recs[r].len = static_cast<std::uint32_t>(rc - r - 1);
    }
    if (i == n) break;
    if ((flags[i] & kText) != 0) {
      // A run gathers consecutive siblings, groups inside them written as
      // text. It ends before a token that is not text or at the end of the
      // record group around it (a group that ends after a token of the run
      // and is not text can only be that one).
      const std::size_t begin = i;
      const std::size_t base = depth;
      *w++ = '(';
      char* const run_text = w;
      unsigned last = kWroteOther;
      bool leaves = true;
      for (;;) {
        const Token& t = toks[i];
        if (t.kind == TokenKind::Ident) {
          *w = ' ';
          w += (last & kWroteWord) != 0 ? 1 : 0;  // identifiers glue to words only
          w = put_text(w, t.text);
          last = kWroteWord;
        } else if (t.kind == TokenKind::Punct) {
          const auto c = static_cast<unsigned char>(t.text[0]);
          *w = ' ';
          w += (of[c] & last) != 0 ? 1 : 0;
          *w++ = static_cast<char>(c);
          last = t.spacing == Spacing::Alone ? kWroteAlone : kWroteOther;
        } else {  // a group: literals are never text
          leaves = false;
          const auto d = static_cast<std::size_t>(t.delimiter);
          *w++ = kOpenChar[d];
          stack[depth++] = {static_cast<std::uint32_t>(i + 1 + t.len),
                            static_cast<unsigned char>(kCloseChar[d])};
          last = kWroteOther;
        }
        const std::uint8_t f = flags[++i];
        if (f == kText) continue;
        if ((f & kTextGroupEnd) != 0) {
          while (depth > base && stack[depth - 1].end == i) {
            *w++ = static_cast<char>(stack[--depth].value);
            last = kWroteOther;
          }
        }
        // Inside a group written as text every token is text and no other
        // group ends.
        if ((f & (kText | kRecordGroupEnd)) != kText) break;
      }
      if (leaves && i - begin <= short_run) {
        w = run_text - 1;  // the run's opening parenthesis goes too
        for (std::size_t k = begin; k < i; ++k) put_record(recs + rc++, toks[k], 0, tw, text0);
        continue;
      }
      velk_token& r = recs[rc++];
      r = velk_token{};
      r.kind = VELK_TEXT;
      r.origin = VELK_NO_ORIGIN;
      r.len = static_cast<std::uint32_t>(i - begin);
      r.text_offset = static_cast<std::uint32_t>(run_text - src0);
      r.text_len = static_cast<std::uint32_t>(w - run_text);
      *w++ = ')';
      continue;
    }
    const Token& t = toks[i];
    put_record(recs + rc, t, 0, tw, text0);
    ++rc;
    if (t.kind == TokenKind::Group && t.origin == kNoOrigin) {
      stack[depth++] = {static_cast<std::uint32_t>(i + 1 + t.len),
                        static_cast<std::uint32_t>(rc - 1)};
      ++i;
    } else {
      i += t.width();  // a copy comes back whole from the crate's own trees
    }
  }
  velk_output out = ok_output(block, recs, rc, text0, tw);
  out.source = src0;
  out.source_len = static_cast<std::size_t>(w - src0);
  return out;
}

// Checks the derive's output against the input records and writes the block
// the caller receives.
velk_output emit(const Token* toks, std::size_t n, const velk_token* in, std::size_t in_count,
                 bool runs, std::size_t short_run, CallScratch& scratch) {
  if (n >= UINT32_MAX) return abort_with("derive(Velkable) internal error: output too large");
  // Flags for n + 1 tokens, then the nesting stack of the checks, which the
  // writer reuses for its open groups.
  const std::size_t flag_bytes = (n + sizeof(OpenGroup)) / sizeof(OpenGroup) * sizeof(OpenGroup);
  unsigned char* mem = scratch.room(flag_bytes + n * sizeof(OpenGroup));
  auto* flags = reinterpret_cast<std::uint8_t*>(mem);
  auto* stack = reinterpret_cast<OpenGroup*>(mem + flag_bytes);
  OutputPlan plan;
  if (const char* err = plan_output(toks, n, in, in_count, flags,
                                    reinterpret_cast<std::uint32_t*>(stack), plan)) {
    return abort_with("derive(Velkable) internal error: ", err);
  }
  return runs ? write_runs(toks, n, flags, plan, stack, short_run) : write_records(toks, n, plan);
}

velk_output expand(const velk_token* tokens, std::size_t token_count, const char* text,
                   std::size_t text_len, bool runs) {
  const char* err = nullptr;
  if (token_count >= kNoOrigin) {
    err = "too many input tokens";
  } else if (token_count > 0 && tokens == nullptr) {
    err = "no input records";
  }
  CallScratch scratch;
  Token* in = nullptr;
  if (err == nullptr) {
    unsigned char* mem = scratch.room(token_count * (sizeof(Token) + sizeof(std::uint32_t)));
    in = reinterpret_cast<Token*>(mem);
    auto* starts = reinterpret_cast<std::uint32_t*>(mem + token_count * sizeof(Token));
    err = convert_input(tokens, token_count, text, text_len, in, starts);
  }
  if (err != nullptr) {
    return abort_with("derive(Velkable) received malformed input: ", err);
  }
  velk::DeriveResult result;
  OutputRoom room(result.output.tokens);
  velk::velkable_derive(velk::tokens::Cursor(in, in + token_count), result);
  if (result.aborted) return abort_with(result.abort_message);
  // The output copies what it keeps of the input tokens, so their memory
  // serves the output's checks.
  return emit(result.output.tokens.data(), result.output.tokens.size(), tokens, token_count, runs,
              kShortRun, scratch);
}

velk_output guarded_expand(const velk_token* tokens, size_t token_count, const char* text,
                           size_t text_len, bool runs) noexcept {
  try {
    return expand(tokens, token_count, text, text_len, runs);
  } catch (const std::bad_alloc&) {
    return static_abort(kOutOfMemory);
  } catch (const std::exception& e) {
    try {
      return abort_with("derive(Velkable) internal error: ", e.what());
    } catch (...) {
      return static_abort(kUnknownFailure);
    }
  } catch (...) {
    return static_abort(kUnknownFailure);
  }
}

}  // namespace

// The output checks and writers on a stream of the caller's choosing: tests
// hand it streams the derive does not make. May throw std::bad_alloc.
velk_output velk::abi::emit_output(const Token* toks, std::size_t n, const velk_token* in,
                                   std::size_t in_count, bool runs, std::size_t short_run) {
  CallScratch scratch;
  return emit(toks, n, in, in_count, runs, short_run, scratch);
}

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
  free_block(output->owner);
  *output = velk_output{};
}
