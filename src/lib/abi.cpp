// The C boundary: turns the crate's flat records into a TokenStream, runs the
// derive, and hands the result back as one owned block. Everything that could
// throw is caught here; nothing unwinds into Rust.
#include <cstring>
#include <exception>
#include <memory>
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
  std::string text;  // record texts, or the abort message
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
  auto owner = std::make_unique<Owner>();
  owner->text.assign(message);
  velk_output out{};
  out.status = VELK_ABORT;
  out.text = owner->text.data();
  out.text_len = owner->text.size();
  out.owner = owner.release();
  return out;
}

// Checks that every group's `len` stays inside its parent, so cursors over the
// buffer never run past the end. Returns an error text, or nullptr.
template <typename Rec, typename LenOf, typename IsGroup>
const char* check_nesting(const Rec* recs, std::size_t count, LenOf len_of, IsGroup is_group) {
  std::vector<std::size_t> ends;
  ends.push_back(count);
  for (std::size_t i = 0; i < count; ++i) {
    while (i >= ends.back()) ends.pop_back();
    if (is_group(recs[i])) {
      std::size_t end = i + 1 + static_cast<std::size_t>(len_of(recs[i]));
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
  if (const char* err = check_nesting(
          recs, count, [](const velk_token& r) { return r.len; },
          [](const velk_token& r) { return r.kind == VELK_GROUP; })) {
    return err;
  }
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

// The crate turns handles and origins straight into lookups, so a bad one is a
// core bug that must surface as an abort, not as a wrong token.
const char* check_output(const TokenStream& stream, const velk_token* in, std::size_t in_count) {
  const auto& toks = stream.tokens;
  if (toks.size() >= UINT32_MAX) return "output too large";
  if (const char* err = check_nesting(
          toks.data(), toks.size(), [](const Token& t) { return t.len; },
          [](const Token& t) { return t.kind == TokenKind::Group; })) {
    return err;
  }
  for (const Token& t : toks) {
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
  return nullptr;
}

velk_output convert_output(const TokenStream& stream) {
  auto owner = std::make_unique<Owner>();
  std::size_t total = 0;
  for (const Token& t : stream.tokens) total += t.text.size();
  if (total >= UINT32_MAX) return abort_with("derive(Velkable) output text is too large");
  owner->text.reserve(total);
  owner->records.reserve(stream.tokens.size());
  for (const Token& t : stream.tokens) {
    velk_token r{};
    r.kind = static_cast<std::uint8_t>(t.kind);
    r.delim = static_cast<std::uint8_t>(t.delimiter);
    r.joint = t.spacing == Spacing::Joint ? 1 : 0;
    r.raw = t.raw ? 1 : 0;
    r.span = t.span;
    r.len = t.kind == TokenKind::Group ? t.len : 0;
    r.origin = t.origin;
    r.text_offset = static_cast<std::uint32_t>(owner->text.size());
    r.text_len = static_cast<std::uint32_t>(t.text.size());
    owner->text.append(t.text);
    owner->records.push_back(r);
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

velk_output expand(const velk_token* tokens, std::size_t token_count, const char* text,
                   std::size_t text_len) {
  TokenStream input;
  if (const char* err = convert_input(tokens, token_count, text, text_len, input)) {
    return abort_with(std::string("derive(Velkable) received malformed input: ") + err);
  }
  velk::DeriveResult result;
  velk::velkable_derive(input.cursor(), result);
  if (result.aborted) return abort_with(result.abort_message);
  if (const char* err = check_output(result.output, tokens, token_count)) {
    return abort_with(std::string("derive(Velkable) internal error: ") + err);
  }
  return convert_output(result.output);
}

}  // namespace

extern "C" velk_output velk_derive_expand(const velk_token* tokens, size_t token_count,
                                          const char* text, size_t text_len) noexcept {
  try {
    return expand(tokens, token_count, text, text_len);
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

extern "C" void velk_output_free(velk_output* output) noexcept {
  if (output == nullptr) return;
  delete static_cast<Owner*>(output->owner);
  *output = velk_output{};
}
