#include "tokens/error.h"

#include <gtest/gtest.h>

#include <string>

#include "token_dump.h"

namespace velk::tokens {
namespace {

// `::core::compile_error!` at the start span, the brace group and its string
// literal at the end span; one invocation per message, nothing between.
TEST(CompileError, TokensAndSpans) {
  Error e = Error::between(3, 8, "first");
  e.messages.push_back(ErrorMessage{"second \"quoted\"", 5, 5});
  TokenStream direct;
  render_compile_error(e, direct);
  EXPECT_EQ(testing::dump(direct),
            ":@3:@3 core@3 :@3:@3 compile_error@3 !@3 {@8 \"first\"@8 } "
            ":@5:@5 core@5 :@5:@5 compile_error@5 !@5 {@5 \"second \"quoted\"\"@5 }");
  ASSERT_EQ(direct.size(), 18u);
  const Token& group = direct.tokens[7];
  EXPECT_TRUE(group.is_group(Delimiter::Brace));
  EXPECT_EQ(group.len, 1u);
  EXPECT_EQ(direct.tokens[8].kind, TokenKind::Literal);
  EXPECT_EQ(direct.tokens[8].text, "first");
  EXPECT_EQ(direct.tokens[8].origin, kNoOrigin);  // a new literal: text is its value
  EXPECT_EQ(direct.tokens[0].spacing, Spacing::Joint);
  EXPECT_EQ(direct.tokens[1].spacing, Spacing::Alone);
  EXPECT_EQ(direct.tokens[6].spacing, Spacing::Alone);
}

TEST(CompileError, ArenaCopiesOutliveTheError) {
  TokenStream out;
  StringArena arena;
  {
    Error e = Error::at(4, std::string(40, 'x'));  // too long for a small-string buffer
    render_compile_error(e, out, arena);
  }
  ASSERT_EQ(out.size(), 9u);
  EXPECT_EQ(out.tokens[8].text, std::string(40, 'x'));
  EXPECT_EQ(out.tokens[8].span, 4u);
}

}  // namespace
}  // namespace velk::tokens
