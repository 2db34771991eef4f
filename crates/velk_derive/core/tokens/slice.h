// Slice<T>: a view of contiguous elements, in place of std::span, whose
// header cost every unit of the core more to compile than the code using it.
// It has the members the core uses and plain pointers as iterators, so an
// unoptimised build walks it without a call per step.
#pragma once

#include <cstddef>

#include "tokens/leaf.h"

namespace velk::tokens {

namespace detail {
// `P` points at elements a Slice<T> may view: T, or T without its const.
template <typename P, typename T>
inline constexpr bool kElementsOf = false;
template <typename T>
inline constexpr bool kElementsOf<T*, T> = true;
template <typename T>
inline constexpr bool kElementsOf<T*, const T> = true;
}  // namespace detail

template <typename T>
class Slice {
 public:
  constexpr Slice() = default;
  constexpr Slice(T* data, std::size_t size) : data_(data), size_(size) {}
  template <std::size_t N>
  constexpr Slice(T (&items)[N]) : data_(items), size_(N) {}  // NOLINT: implicit on purpose
  // The elements of `items` (a Vec, another Slice, a std::vector, ...), which
  // must outlive the view.
  template <typename C>
  requires requires(C&& c) {
    static_cast<std::size_t>(c.size());
    requires detail::kElementsOf<decltype(c.data()), T>;
  }
  constexpr Slice(C&& items)  // NOLINT: implicit on purpose
      : data_(items.data()), size_(static_cast<std::size_t>(items.size())) {}

  [[nodiscard]] VELK_LEAF constexpr T* data() const { return data_; }
  [[nodiscard]] VELK_LEAF constexpr std::size_t size() const { return size_; }
  [[nodiscard]] VELK_LEAF constexpr bool empty() const { return size_ == 0; }
  [[nodiscard]] VELK_LEAF constexpr T* begin() const { return data_; }
  [[nodiscard]] VELK_LEAF constexpr T* end() const { return data_ + size_; }
  [[nodiscard]] VELK_LEAF constexpr T& operator[](std::size_t i) const { return data_[i]; }
  [[nodiscard]] constexpr T& front() const { return data_[0]; }
  [[nodiscard]] VELK_LEAF constexpr T& back() const { return data_[size_ - 1]; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace velk::tokens
