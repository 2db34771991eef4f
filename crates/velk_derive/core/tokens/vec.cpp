/*
 * Replaces an array's block, allocating before freeing so that a throw leaves the array intact.
 */
#include "tokens/vec.h"

namespace velk::tokens::detail {

void* vec_grow(void* data, std::size_t used, std::size_t& cap, std::size_t need, std::size_t elem,
               bool exact) {
  std::size_t n = exact ? need : cap < 8 ? 8 : 2 * cap;
  // Cap 8, need 20: doubling gives 16, raised to 20.
  if (n < need) n = need;
  if (n > SIZE_MAX / elem) throw std::bad_alloc();
  const std::size_t bytes = n * elem;
  void* bigger = ::operator new(bytes);
  // An empty array may have null data, which memcpy must not get.
  if (used != 0) std::memcpy(bigger, data, used);
  ::operator delete(data);
  cap = n;
  return bigger;
}

}  // namespace velk::tokens::detail
