// The lexer on arbitrary bytes: no crash, and whatever it accepts can be
// written out as text and lexed again to the same trees.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  velk::syntax::LexResult lexed = velk::syntax::lex(source);
  if (lexed.error) return 0;
  if (auto e = velk::harness::relex_diff(lexed.stream.cursor())) {
    velk::harness::fail(*e, lexed.stream.cursor());
  }
  return 0;
}
