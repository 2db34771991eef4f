// The derive's entry: parse the declaration, run the generator, or answer a
// parse error with compile-error tokens.
#pragma once

#include "tokens/str.h"
#include "tokens/token.h"

namespace velk {

struct DeriveResult {
  tokens::TokenStream output;  // the answer, unless aborted
  bool aborted = false;
  tokens::Str abort_message;  // static, or in `arena`
  tokens::StringArena arena;  // texts of generated tokens in `output`
};

// Never throws: an internal failure, memory exhaustion included, becomes an
// abort with a message. Output tokens may point into the input's texts, so the
// input must outlive the result.
void velkable_derive(tokens::Cursor input, DeriveResult& result) noexcept;

}  // namespace velk
