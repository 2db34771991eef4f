#include "tokens/buffer.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace velk::tokens {

namespace {

// Below this the buffer spans too few huge pages for the hint to matter.
constexpr std::size_t kHugeHintBytes = std::size_t{4} << 20;

}  // namespace

void advise_huge_pages(void* data, std::size_t bytes) {
#ifdef __linux__
  if (bytes < kHugeHintBytes) return;
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const auto mask = static_cast<std::size_t>(page) - 1;
  // Only whole pages inside the buffer: its first and last page may be
  // shared with other allocations.
  const std::size_t skip = (mask + 1 - (reinterpret_cast<std::uintptr_t>(data) & mask)) & mask;
  if (bytes <= skip) return;
  const std::size_t length = (bytes - skip) & ~mask;
  if (length == 0) return;
  // The result is ignored: without the hint the buffer works the same.
  (void)madvise(static_cast<char*>(data) + skip, length, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void reserve_tokens(TokenStream& s, std::size_t n) {
  if (n <= s.tokens.capacity()) return;
  s.tokens.reserve(n);
  advise_huge_pages(s.tokens.data(), s.tokens.capacity() * sizeof(Token));
}

}  // namespace velk::tokens
