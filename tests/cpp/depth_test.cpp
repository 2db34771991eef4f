// Deep nesting through the lexer and the entry: far beyond the parser's limit
// every shape ends in the too-deep compile error, at the limit the derive
// still works, and the stack that the deepest accepted input takes stays far
// inside the 8 MiB that the compiler runs a derive on.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "lib/entry.h"
#include "lib/velk_abi.h"
#include "text/lexer.h"
#include "syntax/parser.h"
#include "text/debug.h"

namespace {

using velk::DeriveResult;
using velk::syntax::kMaxNesting;
using velk::syntax::kTooDeepMessage;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// One way of nesting a declaration n levels deep.
struct Shape {
  const char* name;
  std::function<std::string(int)> make;
  // Whether the parser recurses on it; prefix operator chains are parsed in
  // a loop and have no depth limit.
  bool limited = true;
};

std::string repeat(const char* s, int n) {
  std::string out;
  out.reserve(std::strlen(s) * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const Shape kShapes[] = {
    {"generic type",
     [](int n) { return "struct S { f: " + repeat("Box<", n) + "u8" + repeat(">", n) + " }"; }},
    {"reference type", [](int n) { return "struct S<'a> { f: " + repeat("&'a ", n) + "u8 }"; }},
    {"parenthesised type",
     [](int n) { return "struct S { f: " + repeat("(", n) + "u8" + repeat(")", n) + " }"; }},
    {"unary expression", [](int n) { return "struct S { f: [u8; " + repeat("- ", n) + "1] }"; },
     false},
    {"parenthesised expression",
     [](int n) { return "struct S { f: [u8; " + repeat("(", n) + "1" + repeat(")", n) + "] }"; }},
    {"block expression",
     [](int n) { return "struct S { f: [u8; " + repeat("{", n) + "1" + repeat("}", n) + "] }"; }},
    {"manual proof over a generic type",
     [](int n) {
       return "#[velk(prove_covariance_manually)] struct S<'a, T> { f: " + repeat("Box<", n) +
              "&'a T" + repeat(">", n) + " }";
     }},
};

struct Answer {
  bool aborted = false;
  bool too_deep = false;
  bool impl = false;
  std::string text;
};

Answer derive(const std::string& source) {
  velk::syntax::LexResult lexed = velk::syntax::lex(source);
  Answer a;
  if (lexed.error) {
    a.text = "lex error: " + lexed.error->message;
    return a;
  }
  DeriveResult r;
  velk::velkable_derive(lexed.stream.cursor(), r);
  a.aborted = r.aborted;
  a.text =
      r.aborted ? std::string(r.abort_message) : velk::tokens::to_debug_string(r.output.cursor());
  a.too_deep = a.text.find(kTooDeepMessage) != std::string::npos;
  a.impl = !r.aborted && a.text.starts_with("unsafe impl");
  return a;
}

// Runs `fn` on a thread with a painted stack of `bytes` and returns how much
// of it was written.
std::size_t stack_used(std::size_t bytes, const std::function<void()>& fn) {
  constexpr unsigned char kPaint = 0xA5;
  void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return SIZE_MAX;
  std::memset(mem, kPaint, bytes);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, mem, bytes);
  pthread_t thread;
  auto body = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  std::size_t used = SIZE_MAX;
  if (pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)) == 0) {
    pthread_join(thread, nullptr);
    const auto* p = static_cast<const unsigned char*>(mem);
    std::size_t untouched = 0;
    while (untouched < bytes && p[untouched] == kPaint) ++untouched;
    used = bytes - untouched;
  }
  pthread_attr_destroy(&attr);
  munmap(mem, bytes);
  return used;
}

constexpr std::size_t kCompilerStack = 8u << 20;

// The largest n (up to `cap`) for which the shape still derives.
int deepest_accepted(const Shape& shape, int cap) {
  int lo = 0, hi = cap;
  while (lo < hi) {
    int mid = lo + (hi - lo + 1) / 2;
    if (derive(shape.make(mid)).too_deep) {
      hi = mid - 1;
    } else {
      lo = mid;
    }
  }
  return lo;
}

TEST(Depth, FarTooDeepEndsInTheTooDeepErrorOnTheCompilersStack) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    std::string source = shape.make(100'000);
    Answer a;
    std::size_t used = stack_used(kCompilerStack, [&] { a = derive(source); });
    EXPECT_FALSE(a.aborted) << a.text;
    EXPECT_LT(used, kCompilerStack / 2);
    if (!shape.limited) {
      EXPECT_TRUE(a.impl) << a.text.substr(0, 200);
      continue;
    }
    EXPECT_TRUE(a.too_deep) << a.text.substr(0, 200);
    // Nothing but the error (once per message) comes back.
    EXPECT_TRUE(a.text.starts_with(":: core :: compile_error !")) << a.text.substr(0, 200);
  }
}

TEST(Depth, AFewHundredLevelsStillDerive) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    // Blocks take two levels each (block and statement).
    int levels = std::string_view(shape.name) == "block expression" ? 150 : 300;
    Answer a = derive(shape.make(levels));
    EXPECT_TRUE(a.impl) << a.text.substr(0, 200);
  }
}

TEST(Depth, DeepGroupsOutsideTheGrammarAreNoProblem) {
  // An attribute's arguments are kept unparsed, so any depth there is fine;
  // the same depth after the declaration is an unexpected token.
  std::string groups = repeat("(", 100'000) + repeat(")", 100'000);
  Answer attr = derive("#[doc" + groups + "] struct S;");
  EXPECT_TRUE(attr.impl) << attr.text.substr(0, 200);
  Answer trailing = derive("struct S; " + groups);
  EXPECT_NE(trailing.text.find("unexpected token"), std::string::npos)
      << trailing.text.substr(0, 200);
}

TEST(Depth, TheCAbiCarriesDeepInputs) {
  // 100,000 nested groups as the crate would flatten them.
  constexpr std::uint32_t kDepth = 100'000;
  std::string text = "structSu8";
  std::vector<velk_token> recs;
  auto ident = [&](std::uint32_t off, std::uint32_t len) {
    velk_token t{};
    t.kind = VELK_IDENT;
    t.span = static_cast<std::uint32_t>(recs.size() + 1);
    t.text_offset = off;
    t.text_len = len;
    recs.push_back(t);
  };
  ident(0, 6);
  ident(6, 1);
  for (std::uint32_t i = 0; i < kDepth; ++i) {
    velk_token g{};
    g.kind = VELK_GROUP;
    g.delim = VELK_PAREN;
    g.span = static_cast<std::uint32_t>(recs.size() + 1);
    g.len = kDepth - i;  // the groups inside and the one identifier
    recs.push_back(g);
  }
  ident(7, 2);
  velk_output out{};
  std::size_t used = stack_used(kCompilerStack, [&] {
    out = velk_derive_expand(recs.data(), recs.size(), text.data(), text.size());
  });
  EXPECT_LT(used, kCompilerStack / 2);
  ASSERT_EQ(out.status, VELK_OK) << std::string(out.text, out.text_len);
  std::string all(out.text, out.text_len);
  EXPECT_NE(all.find(kTooDeepMessage), std::string::npos);
  velk_output_free(&out);
  // The entry with text runs walks the same input within the same budget.
  used = stack_used(kCompilerStack, [&] {
    out = velk_derive_expand_runs(recs.data(), recs.size(), text.data(), text.size());
  });
  EXPECT_LT(used, kCompilerStack / 2);
  ASSERT_EQ(out.status, VELK_OK) << std::string(out.text, out.text_len);
  EXPECT_NE(std::string(out.text, out.text_len).find(kTooDeepMessage), std::string::npos);
  velk_output_free(&out);
}

TEST(Depth, AtTheLimitTheDeriveWorksWithinAStackBudget) {
  // What the deepest accepted input may take of the compiler's 8 MiB: the
  // compiler itself is some way down its stack when it calls the derive.
  const std::size_t budget = kSanitized ? kCompilerStack / 2 : kCompilerStack / 4;
  std::printf("kMaxNesting = %d%s\n", kMaxNesting, kSanitized ? " (sanitized build)" : "");
  for (const Shape& shape : kShapes) {
    if (!shape.limited) continue;
    SCOPED_TRACE(shape.name);
    int deepest = deepest_accepted(shape, 100'000);
    // The limit counts syntax levels; every shape reaches a fair part of it.
    EXPECT_GE(deepest, kMaxNesting / 4);
    std::string at_limit = shape.make(deepest);
    Answer a;
    std::size_t used = stack_used(kCompilerStack, [&] { a = derive(at_limit); });
    EXPECT_TRUE(a.impl) << a.text.substr(0, 300);
    EXPECT_TRUE(derive(shape.make(deepest + 1)).too_deep);
    std::size_t base = stack_used(kCompilerStack, [&] { derive(shape.make(1)); });
    double per_level = deepest > 1 ? double(used - base) / (deepest - 1) : 0;
    std::printf("%-34s deepest accepted %6d levels, stack %8zu bytes, %7.1f bytes/level\n",
                shape.name, deepest, used, per_level);
    EXPECT_LT(used, budget);
  }
}

}  // namespace
