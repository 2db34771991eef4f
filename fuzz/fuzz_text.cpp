// Source text through the lexer and the entry, as a user's declaration would
// go, with and without the manual-proof attribute in front.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velk::harness;
  std::string_view source(reinterpret_cast<const char*>(data), size);
  velk::syntax::LexResult lexed = velk::syntax::lex(source);
  if (lexed.error) return 0;
  Checked plain = run_and_check(lexed.stream.cursor(), true);
  if (plain.failure) fail(*plain.failure, lexed.stream.cursor());

  static const velk::syntax::LexResult attr =
      velk::syntax::lex("#[velk(prove_covariance_manually)]");
  TokenStream manual;
  manual.append(attr.stream.cursor());
  manual.append(lexed.stream.cursor());
  for (std::size_t i = 0; i < manual.tokens.size(); ++i) {
    manual.tokens[i].origin = static_cast<std::uint32_t>(i);
  }
  Checked proved = run_and_check(manual.cursor(), true);
  if (proved.failure) fail(*proved.failure, manual.cursor());
  return 0;
}
