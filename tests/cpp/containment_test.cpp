// Memory exhaustion at every allocation of a derive call: the call ends in an
// abort with a message (or, when the failed allocation did not matter, in the
// very answer it gives with memory to spare), never in an exception, a crash
// or a different answer. Global operator new is replaced in this binary and
// fails on demand, only on the calling thread and only while armed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "lib/entry.h"
#include "lib/velk_abi.h"
#include "text/lexer.h"
#include "text/debug.h"

namespace {

struct Arming {
  bool armed = false;
  bool persistent = false;  // fail every allocation from the Nth on
  long fail_at = -1;        // 1-based; -1: only count
  long count = 0;
};
thread_local Arming g_arm;

bool should_fail() {
  if (!g_arm.armed) return false;
  ++g_arm.count;
  if (g_arm.fail_at < 0) return false;
  return g_arm.persistent ? g_arm.count >= g_arm.fail_at : g_arm.count == g_arm.fail_at;
}

void* allocate(std::size_t size, std::size_t align) {
  if (should_fail()) return nullptr;
  if (size == 0) size = 1;
  if (align <= alignof(std::max_align_t)) return std::malloc(size);
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = allocate(n, 0)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = allocate(n, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

constexpr const char* kOutOfMemory = "derive(Velkable) ran out of memory";

// Declarations that take every path of the derive.
const char* const kInputs[] = {
    // Manual proof over an enum: matcher, visitor, folder, field bounds.
    "/// Doc.\n#[velk(prove_covariance_manually)]\n"
    "pub enum Entry<'x, T: Clone + 'x, const N: usize> where T: Send {\n"
    "  Named { key: &'x str, value: T, items: Vec<T>, map: Cow<'x, [T]>, n: u32 },\n"
    "  Tuple(for<'b> fn(&'b u8) -> &'b T, [T; N], Box<dyn Fn(&'x T) + 'x>),\n"
    "  Unit = 3,\n}",
    // Covariant and identity implementations.
    "struct View<'x, T: Iterator<Item = &'x u8> = u8>(pub &'x T, [u8; 4 + N]);",
    "#[derive(Velkable)] struct Plain<T, U: Clone = u8> { t: T, u: U }",
    // The two compile errors and the union abort.
    "struct Two<'a, 'b>(&'a u8, &'b u8);",
    "struct Bad { f: u8 } trailing",
    "#[velk(prove_covariance_manually)] union U<'a> { a: &'a u8, b: u32 }",
};

struct Reference {
  bool aborted;
  std::string answer;  // output tokens, or the abort message
};

// Runs `call` on a thread of its own: the core keeps memory for the next
// call on a thread, and every run of a sweep must make the allocations a
// first call makes.
template <typename Call>
Reference on_fresh_thread(Call call) {
  Reference r;
  std::thread([&] { r = call(); }).join();
  return r;
}

Reference run_entry(velk::tokens::Cursor input, long fail_at, bool persistent, long* count) {
  return on_fresh_thread([&] {
    velk::DeriveResult r;
    g_arm = {true, persistent, fail_at, 0};
    velk::velkable_derive(input, r);
    g_arm.armed = false;
    if (count) *count = g_arm.count;
    return Reference{r.aborted, r.aborted ? std::string(r.abort_message)
                                          : velk::tokens::to_debug_string(r.output.cursor())};
  });
}

struct AbiInput {
  std::vector<velk_token> recs;
  std::string text;
};

AbiInput to_abi(const velk::tokens::TokenStream& s) {
  AbiInput in;
  for (const auto& t : s.tokens) {
    velk_token r{};
    r.kind = static_cast<std::uint8_t>(t.kind);
    r.delim = static_cast<std::uint8_t>(t.delimiter);
    r.joint = t.spacing == velk::tokens::Spacing::Joint;
    r.raw = t.raw;
    r.span = static_cast<std::uint32_t>(in.recs.size() + 1);
    r.len = t.len;
    r.origin = VELK_NO_ORIGIN;
    r.text_offset = static_cast<std::uint32_t>(in.text.size());
    r.text_len = static_cast<std::uint32_t>(t.text.size());
    in.text.append(t.text);
    in.recs.push_back(r);
  }
  return in;
}

Reference run_abi(const AbiInput& in, long fail_at, bool persistent, long* count) {
  return on_fresh_thread([&] {
    g_arm = {true, persistent, fail_at, 0};
    velk_output out =
        velk_derive_expand(in.recs.data(), in.recs.size(), in.text.data(), in.text.size());
    g_arm.armed = false;
    if (count) *count = g_arm.count;
    Reference r{out.status != VELK_OK, {}};
    if (r.aborted) {
      r.answer.assign(out.text, out.text_len);
    } else {
      // Records and text are compared as they are: kind, text and shape.
      for (std::size_t i = 0; i < out.token_count; ++i) {
        const velk_token& t = out.tokens[i];
        r.answer += std::to_string(t.kind) + ":" + std::to_string(t.len) + ":" +
                    std::string(out.text + t.text_offset, t.text_len) + " ";
      }
    }
    velk_output_free(&out);
    return r;
  });
}

// Runs `run` failing at every allocation it makes, once with a single failure
// and once with every allocation from there on failing.
template <typename Run>
void sweep(const char* what, Run run, bool message_required_when_persistent) {
  long total = 0;
  Reference ref = run(-1, false, &total);
  ASSERT_GT(total, 0) << what;
  int aborts = 0;
  for (bool persistent : {false, true}) {
    for (long n = 1; n <= total; ++n) {
      Reference got = run(n, persistent, nullptr);
      if (!got.aborted || got.answer != kOutOfMemory) {
        // Either the failure did not touch the result, or it is reported.
        bool same = got.aborted == ref.aborted && got.answer == ref.answer;
        bool silent_persistent_abort =
            persistent && got.aborted && got.answer.empty() && !message_required_when_persistent;
        EXPECT_TRUE(same || silent_persistent_abort)
            << what << ": allocation " << n << " of " << total
            << (persistent ? " (and all after)" : "") << " failed; got "
            << (got.aborted ? "abort: " : "output: ") << got.answer.substr(0, 200);
        if (::testing::Test::HasFailure()) return;
      } else {
        ++aborts;
      }
    }
  }
  // The sweep did reach the core: most failures must end in the abort.
  EXPECT_GT(aborts, total / 2) << what;
}

TEST(Containment, EntryAbortsWithAMessageAtEveryFailedAllocation) {
  for (const char* source : kInputs) {
    velk::syntax::LexResult lexed = velk::syntax::lex(source);
    ASSERT_FALSE(lexed.error) << source;
    // With every allocation failing the message itself may not fit; the
    // abort must stand all the same.
    sweep(
        source,
        [&](long n, bool persistent, long* count) {
          return run_entry(lexed.stream.cursor(), n, persistent, count);
        },
        false);
  }
}

TEST(Containment, CAbiAbortsWithAMessageAtEveryFailedAllocation) {
  for (const char* source : kInputs) {
    velk::syntax::LexResult lexed = velk::syntax::lex(source);
    ASSERT_FALSE(lexed.error) << source;
    AbiInput in = to_abi(lexed.stream);
    // The crate turns the message into the compiler's error: it is always
    // there, however little memory is left.
    sweep(
        source,
        [&](long n, bool persistent, long* count) { return run_abi(in, n, persistent, count); },
        true);
  }
}

}  // namespace
