// The entry on token trees built from a bytecode (harness.h), so the parser
// sees streams of every shape. Whatever it answers must parse again.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velk::harness;
  TokenStream input;
  tokens_from_bytes(data, size, input);
  // Streams no source text could produce may legitimately not survive text.
  bool relex = !relex_diff(input.cursor()).has_value();
  Checked c = run_and_check(input.cursor(), relex);
  if (c.failure) fail(*c.failure, input.cursor());
  return 0;
}
