// Templates that must not compile. ctest compiles this file once per case
// (-DVELK_REJECT=<n>) and expects each to fail with its message (the table
// is in CMakeLists.txt); case 0 is well formed and must compile.
#include "tokens/quote.h"

namespace velk::tokens {

void reject(TokenStream& out, const Token& t) {
#if VELK_REJECT == 0
  quote<"impl<'a, $X> Tr<'a> for T where $X: 'static { fn f(&self) -> &'a u8 { &self.x } }">(
      out, arg<"X">(t));
#elif VELK_REJECT == 1
  quote<"a && b">(out);
#elif VELK_REJECT == 2
  quote<"a != b">(out);
#elif VELK_REJECT == 3
  quote<"f(x">(out);
#elif VELK_REJECT == 4
  quote<"f x)">(out);
#elif VELK_REJECT == 5
  quote<"f(x]">(out);
#elif VELK_REJECT == 6
  quote<"f(\"literal\")">(out);
#elif VELK_REJECT == 7
  quote<"x: $lower">(out);
#elif VELK_REJECT == 8
  quote<"x: $Mixed">(out, arg<"M">(t));
#elif VELK_REJECT == 9
  quote<"' a">(out);
#elif VELK_REJECT == 10
  // One group deeper than kMaxDepth (32).
  quote<"(((((((((((((((((((((((((((((((((x)))))))))))))))))))))))))))))))))">(out);
#elif VELK_REJECT == 11
  quote<"x: $X">(out);
#elif VELK_REJECT == 12
  quote<"x: y">(out, arg<"X">(t));
#elif VELK_REJECT == 13
  quote<"x: $X">(out, arg<"X">(t), arg<"X">(t));
#elif VELK_REJECT == 14
  quote<"$X">(out, arg<"X_THAT_IS_MUCH_TOO_LONG_FOR_A_PLACEHOLDER_NAME">(t));
#endif
}

}  // namespace velk::tokens
