// Reserving the large token buffers a wide declaration's output needs.
#pragma once

#include <cstddef>

#include "tokens/token.h"

namespace velk::tokens {

// Reserves room for `n` tokens in `s`. A large buffer is fresh memory that
// is faulted in page by page as it is written; on Linux it is also marked
// for transparent huge pages, so that this happens 2 MiB at a time rather
// than 4 KiB. Only a hint: where it is not supported nothing changes.
void reserve_tokens(TokenStream& s, std::size_t n);

// The hint alone, for another large buffer (a syntax tree's arrays) that
// has just been reserved: [data, data + bytes).
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace velk::tokens
