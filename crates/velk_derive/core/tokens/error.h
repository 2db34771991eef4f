// Errors are values: one or more messages with the spans they point at,
// rendered as `::core::compile_error!{"..."}` invocations where they arise.
#pragma once

#include <initializer_list>

#include "tokens/str.h"
#include "tokens/token.h"
#include "tokens/vec.h"

namespace velk::tokens {

struct ErrorMessage {
  Str text;  // static, or in the Error's own texts
  SpanId start = kCallSite;
  SpanId end = kCallSite;
};

struct Error {
  Vec<ErrorMessage> messages;
  StringArena texts;

  // One message (its text copied into the error).
  static Error at(SpanId span, Str text) { return between(span, span, {text}); }
  static Error between(SpanId start, SpanId end, Str text) { return between(start, end, {text}); }
  // One message, its text the parts joined.
  static Error at(SpanId span, std::initializer_list<Str> parts) {
    return between(span, span, parts);
  }
  static Error between(SpanId start, SpanId end, std::initializer_list<Str> parts) {
    Error e;
    e.messages.push_back(ErrorMessage{e.texts.join(parts), start, end});
    return e;
  }
};

// Appends one compile_error invocation per message: `::core::compile_error!`
// spanned at the message's start, the brace group and its string literal at
// its end. The literal's text points into `error`, which must outlive `out`.
void render_compile_error(const Error& error, TokenStream& out);
// The same, with the message texts copied into `arena`, for an error that dies
// before the stream does.
void render_compile_error(const Error& error, TokenStream& out, StringArena& arena);

}  // namespace velk::tokens
