// Reserving large token buffers: the reservation itself, and on Linux the
// huge-page hint on the buffer's pages.
#include "tokens/buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace velk::tokens {
namespace {

TEST(ReserveTokens, ReservesAndKeepsTheTokens) {
  // Small, large (hinted) and no-op reservations, on an empty and a filled stream.
  for (std::size_t n : {std::size_t{0}, std::size_t{10}, std::size_t{1} << 18}) {
    SCOPED_TRACE(n);
    TokenStream s;
    s.ident("a", 7);
    s.punct(',', Spacing::Joint, 8);
    reserve_tokens(s, n);
    EXPECT_GE(s.tokens.capacity(), n);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(s.tokens[0].is_ident("a"));
    EXPECT_EQ(s.tokens[0].span, 7u);
    EXPECT_TRUE(s.tokens[1].is_punct(','));
    EXPECT_EQ(s.tokens[1].spacing, Spacing::Joint);
    // Already large enough: the buffer stays where it is.
    const Token* data = s.tokens.data();
    reserve_tokens(s, n / 2);
    EXPECT_EQ(s.tokens.data(), data);
    // And it is writable to the end of what was asked for.
    while (s.size() < n) s.ident("x", 0);
    EXPECT_EQ(s.size(), n < 2 ? 2 : n);
  }
}

#ifdef __linux__
// The VmFlags of the mapping that holds `p`, from /proc/self/smaps.
std::string vm_flags_at(const void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2) {
      inside = lo <= at && at < hi;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}

TEST(ReserveTokens, LargeBuffersAreHintedForHugePages) {
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  if (!thp) GTEST_SKIP() << "no transparent huge pages here";
  TokenStream large, small;
  reserve_tokens(large, (std::size_t{16} << 20) / sizeof(Token));
  reserve_tokens(small, 1024);
  // Well inside the buffer, past the first page that is not advised.
  const Token* middle = large.tokens.data() + large.tokens.capacity() / 2;
  EXPECT_NE(vm_flags_at(middle).find(" hg"), std::string::npos) << vm_flags_at(middle);
  EXPECT_EQ(vm_flags_at(small.tokens.data()).find(" hg"), std::string::npos);
}
#endif

}  // namespace
}  // namespace velk::tokens
