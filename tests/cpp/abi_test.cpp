// The C boundary: records in, records out, and malformed input refused as an
// abort rather than read out of bounds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/velk_abi.h"
#include "text/lexer.h"
#include "tokens/token.h"

// The output checks and writers, on streams the derive does not make
// (defined in abi.cpp).
namespace velk::abi {
velk_output emit_output(const tokens::Token* toks, std::size_t n, const velk_token* in,
                        std::size_t in_count, bool runs, std::size_t short_run);
}  // namespace velk::abi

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
      {"unknown delimiter",
       [](Input& in) {
         in.add(VELK_GROUP, "", 0, 0);
         in.recs.back().delim = 7;
       }},
      {"punctuation of two characters", [](Input& in) { in.add(VELK_PUNCT, "::"); }},
      {"inner group longer than its parent",
       [](Input& in) {
         in.add(VELK_GROUP, "", 0, 2);
         in.add(VELK_GROUP, "", 0, 2);
         in.add(VELK_IDENT, "x");
         in.add(VELK_IDENT, "y");
       }},
      {"group length that wraps",
       [](Input& in) {
         in.add(VELK_GROUP, "", 0, UINT32_MAX);
         in.add(VELK_IDENT, "x");
       }},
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

TEST(Abi, MissingRecordsAreAnAbort) {
  velk_output out = velk_derive_expand(nullptr, 3, "", 0);
  EXPECT_EQ(out.status, VELK_ABORT);
  EXPECT_NE(std::string(out.text, out.text_len).find("no input records"), std::string::npos);
  velk_output_free(&out);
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

// --- Text runs -------------------------------------------------------------

using velk::tokens::Spacing;
using velk::tokens::Token;
using velk::tokens::TokenKind;

// A declaration as the crate hands it over: lexed, span 1 + index, origin i.
struct Lexed {
  velk::syntax::LexResult lexed;
  Input in;
  explicit Lexed(std::string_view source) : lexed(velk::syntax::lex(source)) {
    for (const Token& t : lexed.stream.tokens) {
      velk_token r{};
      r.kind = static_cast<uint8_t>(t.kind);
      r.delim = static_cast<uint8_t>(t.delimiter);
      r.joint = t.spacing == Spacing::Joint ? 1 : 0;
      r.raw = t.raw ? 1 : 0;
      r.len = t.kind == TokenKind::Group ? t.len : 0;
      r.span = static_cast<uint32_t>(in.recs.size()) + 1;
      r.origin = static_cast<uint32_t>(in.recs.size());
      r.text_offset = static_cast<uint32_t>(in.text.size());
      r.text_len = static_cast<uint32_t>(t.text.size());
      in.text += t.text;
      in.recs.push_back(r);
    }
  }
};

// Every property of a token the compiler sees, one token per line; a copy of
// an input tree is written out as that tree.
void describe(const velk_token& t, std::string_view text, std::string& out) {
  out += std::to_string(t.kind) + " " + std::string(text) + " span" + std::to_string(t.span);
  if (t.kind == VELK_PUNCT) out += t.joint ? " joint" : " alone";
  if (t.kind == VELK_IDENT && t.raw) out += " raw";
  if (t.kind == VELK_GROUP)
    out += " delim" + std::to_string(t.delim) + " len" + std::to_string(t.len);
  out += '\n';
}

void describe_copy(const Input& in, uint32_t origin, std::string& out) {
  uint32_t width = in.recs[origin].kind == VELK_GROUP ? 1 + in.recs[origin].len : 1;
  for (uint32_t k = origin; k < origin + width; ++k) {
    const velk_token& r = in.recs[k];
    describe(r, std::string_view(in.text).substr(r.text_offset, r.text_len), out);
  }
}

// The records-only output, as a token list.
std::string describe_records(const Input& in, const velk_output& out) {
  std::string d;
  for (size_t i = 0; i < out.token_count; ++i) {
    const velk_token& t = out.tokens[i];
    if (t.origin != VELK_NO_ORIGIN) {
      describe_copy(in, t.origin, d);
      if (t.kind == VELK_GROUP) i += t.len;
      continue;
    }
    describe(t, std::string_view(out.text + t.text_offset, t.text_len), d);
  }
  return d;
}

// The output with text runs, each run lexed by the core's own lexer, as a
// token list (group lengths recounted, since copies come without contents).
std::string describe_runs(const Input& in, const velk_output& out, size_t& run_tokens) {
  struct Tok {
    velk_token rec;
    std::string text;
  };
  std::vector<Tok> flat;
  std::vector<std::pair<size_t, size_t>> open;  // flat index, records left
  std::string_view source(out.source, out.source_len);
  size_t expected_offset = 1;
  auto finish_one = [&] {
    while (!open.empty() && open.back().second == 0) {
      flat[open.back().first].rec.len = static_cast<uint32_t>(flat.size() - open.back().first - 1);
      open.pop_back();
    }
  };
  for (size_t i = 0; i < out.token_count; ++i) {
    const velk_token& t = out.tokens[i];
    for (auto& g : open) --g.second;
    if (t.kind == VELK_TEXT) {
      // Runs lie in order in `source`, each wrapped in parentheses.
      EXPECT_EQ(t.text_offset, expected_offset);
      EXPECT_EQ(source.substr(t.text_offset - 1, 1), "(");
      EXPECT_EQ(source.substr(t.text_offset + t.text_len, 1), ")");
      expected_offset = size_t{t.text_offset} + t.text_len + 2;
      auto run = velk::syntax::lex(source.substr(t.text_offset, t.text_len));
      EXPECT_FALSE(run.error.has_value()) << source.substr(t.text_offset, t.text_len);
      EXPECT_EQ(run.stream.tokens.size(), t.len) << "a run stands for `len` records";
      run_tokens += run.stream.tokens.size();
      for (const Token& r : run.stream.tokens) {
        velk_token v{};
        v.kind = static_cast<uint8_t>(r.kind);
        v.delim = static_cast<uint8_t>(r.delimiter);
        v.joint = r.spacing == Spacing::Joint ? 1 : 0;
        v.raw = r.raw ? 1 : 0;
        v.len = r.kind == TokenKind::Group ? r.len : 0;
        v.span = 0;  // parsed from text: the call site
        flat.push_back({v, std::string(r.text)});
      }
    } else if (t.origin != VELK_NO_ORIGIN) {
      EXPECT_EQ(t.len, 0u) << "a copy comes without its contents";
      uint32_t width = in.recs[t.origin].kind == VELK_GROUP ? 1 + in.recs[t.origin].len : 1;
      for (uint32_t k = t.origin; k < t.origin + width; ++k)
        flat.push_back({in.recs[k], in.text.substr(in.recs[k].text_offset, in.recs[k].text_len)});
    } else {
      flat.push_back({t, std::string(out.text + t.text_offset, t.text_len)});
      if (t.kind == VELK_GROUP) {
        open.emplace_back(flat.size() - 1, t.len);
        continue;
      }
    }
    finish_one();
  }
  finish_one();
  EXPECT_TRUE(open.empty());
  EXPECT_EQ(expected_offset, source.size() + 1) << "no text between or after the runs";
  std::string d;
  for (const Tok& t : flat) describe(t.rec, t.text, d);
  return d;
}

TEST(Abi, TextRunsLexBackToTheTokensTheyReplace) {
  struct Case {
    const char* outcome;
    const char* source;
    bool errors = false;  // compile errors carry the input's spans: no runs
  };
  // More input and output than the call's scratch on the stack holds.
  std::string wide = "pub struct Wide<'x, T> { ";
  for (int k = 0; k < 150; ++k) wide += "f" + std::to_string(k) + ": &'x T, ";
  wide += "}";
  const Case cases[] = {
      {"identity", "pub struct Point<T: Clone, const N: usize> { x: [T; N], y: Option<T> }"},
      {"wide", wide.c_str()},
      {"identity enum", "enum E { A, B(u8, String), C { r#type: u32 } }"},
      {"covariant", "/// docs\npub struct View<'x, T> where T: 'x { item: &'x T, n: u8 }"},
      {"covariant tuple", "struct Text<'s>(&'s str, Box<dyn Fn(&'s str) -> bool + 's>);"},
      {"manual",
       "#[velk(prove_covariance_manually)] pub struct Entry<'x, T> "
       "{ key: &'x str, value: T, count: u32 }"},
      {"manual enum",
       "#[velk(prove_covariance_manually)] enum Shape<'x> "
       "{ Empty, Label(&'x str, u8), Named { a: Cow<'x, [u8]> } }"},
      {"multiple lifetimes", "struct Pair<'a, 'b, T> { first: &'a T, second: &'b T }", true},
      {"parse error", "struct Broken { field: }", true},
      {"union", "union U { a: u32, b: f32 }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    Lexed lx(c.source);
    ASSERT_FALSE(lx.lexed.error.has_value());
    velk_output plain = lx.in.run();
    velk_output runs = velk_derive_expand_runs(lx.in.recs.data(), lx.in.recs.size(),
                                               lx.in.text.data(), lx.in.text.size());
    ASSERT_EQ(plain.status, VELK_OK) << std::string(plain.text, plain.text_len);
    ASSERT_EQ(runs.status, VELK_OK);
    EXPECT_EQ(plain.source_len, 0u) << "the records-only entry has no runs";
    size_t run_tokens = 0;
    EXPECT_EQ(describe_runs(lx.in, runs, run_tokens), describe_records(lx.in, plain));
    if (c.errors) {
      EXPECT_EQ(run_tokens, 0u);
    } else {
      // Most of an implementation is template text.
      EXPECT_GT(run_tokens * 2, plain.token_count) << run_tokens << " of " << plain.token_count;
      EXPECT_LT(runs.token_count * 2, plain.token_count);
    }
    velk_output_free(&plain);
    velk_output_free(&runs);
  }
}

TEST(Abi, TextRunsAbortLikeTheRecords) {
  Lexed lx("#[velk(prove_covariance_manually)] union Raw<'x> { text: &'x str }");
  velk_output plain = lx.in.run();
  velk_output runs = velk_derive_expand_runs(lx.in.recs.data(), lx.in.recs.size(),
                                             lx.in.text.data(), lx.in.text.size());
  ASSERT_EQ(plain.status, VELK_ABORT);
  ASSERT_EQ(runs.status, VELK_ABORT);
  EXPECT_EQ(std::string(runs.text, runs.text_len), std::string(plain.text, plain.text_len));
  EXPECT_EQ(runs.source_len, 0u);
  velk_output_free(&plain);
  velk_output_free(&runs);
}

// Calls on one thread reuse their working memory and the caller's block. A
// call must still answer as if it were the first: after a larger one, after
// a parse error or an abort, while an earlier answer is still held, and after
// one large enough that its memory is given back.
TEST(Abi, EachCallAnswersAsIfItWereTheFirst) {
  // Many fields: with a manual proof every field has tokens in the answer
  // (a medium answer whose memory is kept, one so large that it goes back);
  // without, only the declaration is large.
  auto many = [](bool manual, int fields) {
    std::string s = manual ? "#[velk(prove_covariance_manually)] " : "";
    s += "struct Many<'x> { ";
    for (int k = 0; k < fields; ++k) s += "f" + std::to_string(k) + ": &'x u8, ";
    return s + "}";
  };
  const std::string sources[] = {
      "pub struct View<'x, T> { item: &'x T, n: u8 }",
      many(true, 20),
      "enum E { A, B(u8, String), C { r#type: u32 } }",
      "struct Broken { field: }",
      "#[velk(prove_covariance_manually)] union Raw<'x> { text: &'x str }",
      many(true, 300),
      many(false, 2500),
  };
  std::vector<std::unique_ptr<Lexed>> inputs;
  for (const std::string& s : sources) inputs.push_back(std::make_unique<Lexed>(s));
  auto answer = [](const Lexed& lx) {
    velk_output out = velk_derive_expand_runs(lx.in.recs.data(), lx.in.recs.size(),
                                              lx.in.text.data(), lx.in.text.size());
    size_t run_tokens = 0;
    std::string seen = out.status == VELK_OK ? describe_runs(lx.in, out, run_tokens)
                                             : "abort: " + std::string(out.text, out.text_len);
    return std::make_pair(out, seen);
  };
  std::vector<std::string> first;
  for (const auto& lx : inputs) {
    auto [out, seen] = answer(*lx);
    first.push_back(seen);
    velk_output_free(&out);
  }
  ASSERT_EQ(first[4].rfind("abort: ", 0), 0u);
  // Every order of two, the first answer still held while the second is made.
  for (size_t a = 0; a < inputs.size(); ++a) {
    for (size_t b = 0; b < inputs.size(); ++b) {
      SCOPED_TRACE(std::to_string(a) + " then " + std::to_string(b));
      auto [held, seen_a] = answer(*inputs[a]);
      auto [out, seen_b] = answer(*inputs[b]);
      EXPECT_EQ(seen_a, first[a]);
      EXPECT_EQ(seen_b, first[b]);
      size_t run_tokens = 0;
      if (held.status == VELK_OK) {
        EXPECT_EQ(describe_runs(inputs[a]->in, held, run_tokens), first[a]);
      }
      velk_output_free(&out);
      velk_output_free(&held);
    }
  }
}

// --- Output checks and text runs on hand-made streams ----------------------

using velk::tokens::Delimiter;
using velk::tokens::TokenStream;

// A stream in a small notation, tokens separated by spaces: ( [ { « open a
// group and ) ] } » close it, "x" is a literal, r#x a raw identifier, a
// punctuation character a punct (joint when a backquote follows it), other
// words identifiers, and a leading ^ gives a token span 1, not the call site.
TokenStream made(std::string_view notation) {
  TokenStream s;
  std::vector<std::size_t> open;
  std::size_t at = 0;
  while (at < notation.size()) {
    std::size_t next = notation.find(' ', at);
    if (next == std::string_view::npos) next = notation.size();
    std::string_view w = notation.substr(at, next - at);
    at = next + 1;
    if (w.empty()) continue;
    uint32_t span = 0;
    if (w.size() > 1 && w[0] == '^') {
      span = 1;
      w.remove_prefix(1);
    }
    auto group = [&](Delimiter d) { open.push_back(s.open_group(d, span)); };
    if (w == "(") {
      group(Delimiter::Parenthesis);
    } else if (w == "[") {
      group(Delimiter::Bracket);
    } else if (w == "{") {
      group(Delimiter::Brace);
    } else if (w == "\xc2\xab") {
      group(Delimiter::None);
    } else if (w == ")" || w == "]" || w == "}" || w == "\xc2\xbb") {
      s.close_group(open.back());
      open.pop_back();
    } else if (w.front() == '"') {
      s.string_literal(w.substr(1, w.size() - 2), span);
    } else if (w.starts_with("r#")) {
      s.ident(w.substr(2), span, true);
    } else if ((w.size() == 1 || (w.size() == 2 && w[1] == '`')) &&
               std::string_view(velk::tokens::kPunctChars).find(w[0]) != std::string_view::npos) {
      s.punct(w[0], w.size() == 2 ? Spacing::Joint : Spacing::Alone, span);
    } else {
      s.ident(w, span);
    }
  }
  return s;
}

// One record per output token, as the runs entry hands it over.
const velk_token kOneInput[] = {{VELK_IDENT, 0, 0, 0, 1, 0, VELK_NO_ORIGIN, 0, 1}};

// The entry hands runs of up to this many leaves over as records.
constexpr size_t kEntryShortRun = 4;

// The writers on `s`; by default every run is text, however short.
velk_output emit(const TokenStream& s, bool runs, size_t short_run = 0) {
  return velk::abi::emit_output(s.tokens.data(), s.tokens.size(), kOneInput, 1, runs, short_run);
}

std::string kinds_of(const velk_output& out) {
  std::string k;
  for (size_t i = 0; i < out.token_count; ++i) {
    if (!k.empty()) k += ' ';
    k += std::to_string(out.tokens[i].kind);
  }
  return k;
}

// A hand-made stream through the runs writer, whose runs (the source, in
// their parentheses) and record kinds (0 ident, 1 punct, 2 literal, 3 group,
// 4 run) are as given, and which hands over the same tokens as the records.
struct RunCase {
  const char* what;
  const char* stream;
  const char* source;
  const char* kinds;
};

void expect_runs(const RunCase& c, size_t short_run) {
  SCOPED_TRACE(c.what);
  TokenStream s = made(c.stream);
  velk_output runs = emit(s, true, short_run);
  velk_output plain = emit(s, false);
  ASSERT_EQ(runs.status, VELK_OK) << std::string(runs.text, runs.text_len);
  ASSERT_EQ(plain.status, VELK_OK);
  EXPECT_EQ(std::string(runs.source, runs.source_len), c.source);
  EXPECT_EQ(kinds_of(runs), c.kinds);
  Input none;
  size_t run_tokens = 0;
  EXPECT_EQ(describe_runs(none, runs, run_tokens), describe_records(none, plain));
  velk_output_free(&runs);
  velk_output_free(&plain);
}

TEST(Abi, TextRunsKeepWhatTextCannotSayAsRecords) {
  const RunCase cases[] = {
      {"all text", "( a , b ) :` : c", "((a,b)::c)", "4"},
      {"spaces only where the lexer needs them", "a b # c '` d = = e", "(a b #c 'd= =e)", "4"},
      {"joint punct last in its group", "( a :` )", "(a)", "3 4 1"},
      {"joint punct last in the stream", "a :` :`", "(a)", "4 1 1"},
      {"joint punct last in its group before a punct it glues with", "( a :` ) :", "(a)(:)",
       "3 4 1 4"},
      {"lifetime quote last in its group before an identifier", "( '` ) a", "(a)", "3 1 4"},
      {"joint chain last in its group", "( a :` :` ) x", "(a)(x)", "3 4 1 1 4"},
      {"groups ending together", "( ( a :` ) ) b", "(a)(b)", "3 3 4 1 4"},
      {"joint pair the lexer would not split back", "( x >` >` = )", "(x)(=)", "3 4 1 1 4"},
      {"joint before something else", "a :` b -` ( )", "(a)(b)(())", "4 1 4 1 4"},
      {"not text", "a \"s\" b \xc2\xab c \xc2\xbb $ r#d \xc3\xa9 1x x-y ^e ^( f ) g",
       "(a)(b)(c)(f)(g)", "4 2 4 3 4 1 0 0 0 0 0 3 4 4"},
  };
  for (const RunCase& c : cases) expect_runs(c, 0);
}

TEST(Abi, ShortRunsOfLeavesComeAsRecords) {
  const RunCase cases[] = {
      {"a lifetime", "'` a", "", "1 0"},
      {"as many leaves as the limit", "a :` : b", "", "0 1 1 0"},
      {"one leaf more", "a :` : b ,", "(a::b,)", "4"},
      {"a short run with a group stays text", "a ( )", "(a())", "4"},
      {"short runs around a record", "a , ^x , b", "", "0 1 0 1 0"},
      {"inside a record group", "^( a , ) b , c , d", "(b,c,d)", "3 0 1 4"},
  };
  for (const RunCase& c : cases) expect_runs(c, kEntryShortRun);
}

TEST(Abi, OnlyPlainAsciiIdentifiersBecomeText) {
  // Every length the byte test handles differently, a stray byte at every
  // position, and a leading digit.
  for (size_t len = 1; len <= 20; ++len) {
    for (size_t bad = 0; bad <= len; ++bad) {
      std::string name(len, 'a');
      for (size_t k = 0; k < len; ++k) name[k] = "aZ_9"[k % 4];
      if (bad < len) name[bad] = bad % 2 == 0 ? '-' : '\xc3';
      TokenStream s;
      s.ident(name, 0);
      velk_output out = emit(s, true);
      ASSERT_EQ(out.status, VELK_OK);
      EXPECT_EQ(kinds_of(out), bad < len ? "0" : "4") << name;
      velk_output_free(&out);
    }
  }
  TokenStream s;
  s.ident("9a", 0);
  velk_output out = emit(s, true);
  EXPECT_EQ(kinds_of(out), "0");
  velk_output_free(&out);
}

TEST(Abi, LargeAndDeepStreamsComeOutWhole) {
  // Beyond the call's scratch on the stack, and nested far deeper than any
  // recursion could go.
  std::string wide;
  for (int k = 0; k < 3000; ++k) wide += k % 7 == 0 ? "^x ( a , b :` ) " : "( a , b ) :` : c ";
  const size_t depth = 200000;
  TokenStream deep;
  std::vector<size_t> open;
  for (size_t k = 0; k < depth; ++k) open.push_back(deep.open_group(Delimiter::Bracket, 0));
  deep.ident("a", 0);
  while (!open.empty()) {
    deep.close_group(open.back());
    open.pop_back();
  }
  const TokenStream s = made(wide);
  velk_output runs = emit(s, true);
  velk_output plain = emit(s, false);
  ASSERT_EQ(runs.status, VELK_OK);
  ASSERT_EQ(plain.status, VELK_OK);
  EXPECT_EQ(plain.token_count, s.tokens.size());
  Input none;
  size_t run_tokens = 0;
  EXPECT_EQ(describe_runs(none, runs, run_tokens), describe_records(none, plain));
  EXPECT_GT(run_tokens * 10, s.tokens.size() * 9);
  velk_output_free(&runs);
  velk_output_free(&plain);

  runs = emit(deep, true);
  plain = emit(deep, false);
  EXPECT_EQ(kinds_of(runs), "4");
  EXPECT_EQ(std::string(runs.source, runs.source_len),
            "(" + std::string(depth, '[') + "a" + std::string(depth, ']') + ")");
  ASSERT_EQ(plain.token_count, depth + 1);
  EXPECT_EQ(plain.tokens[0].len, depth);
  EXPECT_EQ(plain.tokens[depth - 1].len, 1u);
  velk_output_free(&runs);
  velk_output_free(&plain);
}

TEST(Abi, BadOutputIsAnInternalErrorInBothForms) {
  // Input records for the copies: `x ( y )`.
  const velk_token in[] = {{VELK_IDENT, 0, 0, 0, 1, 0, 0, 0, 1},
                           {VELK_GROUP, VELK_PAREN, 0, 0, 2, 1, 1, 1, 0},
                           {VELK_IDENT, 0, 0, 0, 3, 0, 2, 1, 1}};
  struct Case {
    const char* error;
    void (*spoil)(TokenStream&);  // on `a ( b )`
  };
  const Case cases[] = {
      {"an output token has an unknown span", [](TokenStream& s) { s.tokens[2].span = 4; }},
      {"an output token copies an unknown input token",
       [](TokenStream& s) { s.tokens[0].origin = 3; }},
      {"an output token claims to copy an input token of another shape",
       [](TokenStream& s) { s.tokens[0].origin = 1; }},
      {"an output token claims to copy an input token of another shape",
       [](TokenStream& s) {
         s.tokens[1].origin = 1;
         s.tokens[1].len = 0;
       }},
      {"an output punctuation token is not one character",
       [](TokenStream& s) {
         s.punct(':', Spacing::Alone, 0);
         s.tokens.back().text = "::";
       }},
      {"an output punctuation token is not one character",
       [](TokenStream& s) {
         s.punct(':', Spacing::Alone, 2);
         s.tokens.back().text = "";
       }},
      {"an output identifier is empty", [](TokenStream& s) { s.tokens[2].text = {}; }},
      {"an output identifier is empty",
       [](TokenStream& s) {
         s.tokens[0].text = {};
         s.tokens[0].span = 1;
       }},
      {"a group's length runs past its parent", [](TokenStream& s) { s.tokens[1].len = 2; }},
      {"a group's length runs past its parent",
       [](TokenStream& s) { s.tokens[1].len = UINT32_MAX; }},
      {"a group's length runs past its parent",
       [](TokenStream& s) {
         // `( ( a ) b )` with the inner group taking in `b` as well: both
         // end inside the stream, but not one inside the other.
         s = made("( ( a ) b )");
         s.tokens[0].len = 2;
         s.tokens[1].len = 2;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    for (bool runs : {false, true}) {
      TokenStream s = made("a ( b )");
      c.spoil(s);
      velk_output out = velk::abi::emit_output(s.tokens.data(), s.tokens.size(), in, 3, runs, 0);
      EXPECT_EQ(out.status, VELK_ABORT);
      EXPECT_EQ(std::string(out.text, out.text_len),
                std::string("derive(Velkable) internal error: ") + c.error);
      velk_output_free(&out);
    }
  }
  // The unspoilt stream, with a real copy, passes.
  TokenStream s = made("a ( b )");
  s.tokens[1].origin = 1;
  s.tokens[1].span = 2;
  s.tokens[2].origin = 2;
  s.tokens[2].span = 3;
  velk_output out = velk::abi::emit_output(s.tokens.data(), s.tokens.size(), in, 3, true, 0);
  EXPECT_EQ(out.status, VELK_OK);
  EXPECT_EQ(kinds_of(out), "4 3");
  velk_output_free(&out);
}

}  // namespace
