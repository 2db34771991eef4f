// Inputs that the fuzzers and the real-code corpus run (scripts/fuzz.sh,
// scripts/corpus.sh) found mishandled, kept so they stay fixed.
#include <gtest/gtest.h>

#include <string>

#include "../../fuzz/harness.h"

namespace {

using velk::harness::Checked;
using velk::harness::run_and_check;

// log-0.4.17/src/lib.rs, a file with CRLF line endings: a string literal
// continued with `\` at the end of a line. The compiler reads CRLF as a line
// ending, so the continuation holds as it does before a bare LF.
TEST(Regression, StringContinuationBeforeCrlf) {
  const char* const kSources[] = {
      "\"logging system \\\r\n    text\"",
      "b\"bytes \\\r\n    more\"",
      "struct S { f: [u8; { let _ = \"a\\\r\n  b\"; 1 }] }",
  };
  for (const char* source : kSources) {
    velk::syntax::LexResult crlf = velk::syntax::lex(source);
    ASSERT_FALSE(crlf.error) << source << ": " << crlf.error->message;
    // The same literal with LF endings lexes to the same token.
    std::string lf = source;
    lf.erase(lf.find('\r'), 1);
    velk::syntax::LexResult plain = velk::syntax::lex(lf);
    ASSERT_FALSE(plain.error);
    EXPECT_EQ(crlf.stream.size(), plain.stream.size()) << source;
  }
  velk::syntax::LexResult decl =
      velk::syntax::lex("struct S { f: [u8; { let _ = \"a\\\r\n  b\"; 1 }] }");
  ASSERT_FALSE(decl.error);
  Checked c = run_and_check(decl.stream.cursor(), true);
  EXPECT_FALSE(c.failure) << *c.failure;
}

}  // namespace
