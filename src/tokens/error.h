// Errors are values: one or more messages with the spans they point at,
// rendered as `::core::compile_error!{"..."}` invocations where they arise.
#pragma once

#include <string>
#include <vector>

#include "tokens/token.h"

namespace velk::tokens {

struct ErrorMessage {
  std::string text;
  SpanId start = kCallSite;
  SpanId end = kCallSite;
};

struct Error {
  std::vector<ErrorMessage> messages;

  static Error at(SpanId span, std::string text) {
    return Error{{ErrorMessage{std::move(text), span, span}}};
  }
  static Error between(SpanId start, SpanId end, std::string text) {
    return Error{{ErrorMessage{std::move(text), start, end}}};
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
