// The C boundary: records in, records out, and malformed input refused as an
// abort rather than read out of bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/velk_abi.h"

namespace {

struct Input {
  std::vector<velk_token> recs;
  std::string text;

  void add(uint8_t kind, const std::string& s, uint8_t joint = 0, uint32_t len = 0) {
    velk_token t{};
    t.kind = kind;
    t.joint = joint;
    t.len = len;
    t.span = static_cast<uint32_t>(recs.size()) + 1;
    t.origin = static_cast<uint32_t>(recs.size());
    t.text_offset = static_cast<uint32_t>(text.size());
    t.text_len = static_cast<uint32_t>(s.size());
    text += s;
    recs.push_back(t);
  }
  velk_output run() const {
    return velk_derive_expand(recs.data(), recs.size(), text.data(), text.size());
  }
};

// `struct Unit;`
Input unit_struct() {
  Input in;
  in.add(VELK_IDENT, "struct");
  in.add(VELK_IDENT, "Unit");
  in.add(VELK_PUNCT, ";");
  return in;
}

TEST(Abi, OutputRecordsAreWellFormedAndKeepInputOrigins) {
  Input in = unit_struct();
  velk_output out = in.run();
  ASSERT_EQ(out.status, VELK_OK) << std::string(out.text, out.text_len);
  ASSERT_GT(out.token_count, 0u);
  bool name_copied = false;
  for (size_t i = 0; i < out.token_count; ++i) {
    const velk_token& t = out.tokens[i];
    EXPECT_LE(t.span, in.recs.size());
    EXPECT_LE(size_t{t.text_offset} + t.text_len, out.text_len);
    if (t.kind == VELK_GROUP) {
      EXPECT_LE(i + 1 + t.len, out.token_count);
    }
    if (t.origin != VELK_NO_ORIGIN) {
      ASSERT_LT(t.origin, in.recs.size());
      EXPECT_EQ(t.kind, in.recs[t.origin].kind);
    }
    if (t.origin == 1) {
      name_copied = true;
      EXPECT_EQ(std::string(out.text + t.text_offset, t.text_len), "Unit");
      EXPECT_EQ(t.span, 2u);
    }
  }
  EXPECT_TRUE(name_copied) << "the declared name comes back as the input's own token";
  velk_output_free(&out);
  EXPECT_EQ(out.owner, nullptr);
}

TEST(Abi, MalformedInputIsAnAbortWithAMessage) {
  struct Case {
    const char* what;
    void (*spoil)(Input&);
  };
  const Case cases[] = {
      {"group longer than the stream",
       [](Input& in) {
         in.add(VELK_GROUP, "", 0, 5);
         in.add(VELK_IDENT, "x");
       }},
      {"text outside the buffer", [](Input& in) { in.recs[0].text_len = 1000; }},
      {"unknown kind", [](Input& in) { in.recs[1].kind = 9; }},
      {"punctuation of two characters", [](Input& in) { in.add(VELK_PUNCT, "::"); }},
  };
  for (const Case& c : cases) {
    Input in = unit_struct();
    c.spoil(in);
    velk_output out = in.run();
    EXPECT_EQ(out.status, VELK_ABORT) << c.what;
    EXPECT_NE(std::string(out.text, out.text_len).find("malformed input"), std::string::npos)
        << c.what;
    velk_output_free(&out);
  }
}

TEST(Abi, NotADeclarationStillAnswers) {
  // A parse failure is an answer (compile_error tokens), never an abort.
  Input in;
  in.add(VELK_IDENT, "fn");
  velk_output out = in.run();
  EXPECT_EQ(out.status, VELK_OK);
  EXPECT_GT(out.token_count, 0u);
  velk_output_free(&out);
  velk_output_free(nullptr);
}

}  // namespace
