// Str: a read-only view of characters, in place of std::string_view, whose
// header alone cost every unit of the core more to compile than most of the
// core's own sources. It has the members the core uses; code outside the
// core converts its strings in (anything with data() and size()) and out
// (to std::string_view, and through it to std::string).
#pragma once

#include <cstddef>

#include "tokens/leaf.h"

namespace velk::tokens {

namespace detail {
// Another library's string: size() characters at data().
template <typename S>
concept CharRange = requires(const S& s) {
  static_cast<const char*>(s.data());
  static_cast<std::size_t>(s.size());
};
// Another library's string view: a trivially copyable string made from a
// pointer and a size (std::string_view; not std::string, nor an aggregate
// that happens to take the two).
template <typename S>
concept StringView = CharRange<S> && __is_trivially_copyable(S) && requires {
  S(static_cast<const char*>(nullptr), std::size_t{0});
};
}  // namespace detail

class Str {
 public:
  constexpr Str() = default;
  constexpr Str(const char* data, std::size_t size) : data_(data), size_(size) {}
  // A C string (most often a literal).
  constexpr Str(const char* s)  // NOLINT: implicit on purpose
      : data_(s), size_(length(s)) {}
  // The characters of `s` (std::string_view, std::string, ...), which must
  // outlive the view.
  template <detail::CharRange S>
  constexpr Str(const S& s) : data_(s.data()), size_(s.size()) {}  // NOLINT: implicit on purpose
  // To std::string_view implicitly, as between views; an owning string takes
  // a Str explicitly, as it takes a std::string_view: `std::string(t.text)`.
  template <detail::StringView S>
  constexpr operator S() const {  // NOLINT: implicit on purpose
    return S(data_, size_);
  }

  [[nodiscard]] static constexpr std::size_t length(const char* s) {
#if defined(__GNUC__)
    return __builtin_strlen(s);  // constant for a literal, strlen otherwise
#else
    std::size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
#endif
  }

  [[nodiscard]] VELK_LEAF constexpr const char* data() const { return data_; }
  [[nodiscard]] VELK_LEAF constexpr std::size_t size() const { return size_; }
  [[nodiscard]] VELK_LEAF constexpr bool empty() const { return size_ == 0; }
  [[nodiscard]] constexpr const char* begin() const { return data_; }
  [[nodiscard]] constexpr const char* end() const { return data_ + size_; }
  [[nodiscard]] VELK_LEAF constexpr char operator[](std::size_t i) const { return data_[i]; }

  // The `n` characters from `at` on (fewer at the end). Precondition: at <= size().
  [[nodiscard]] constexpr Str substr(std::size_t at, std::size_t n) const {
    return {data_ + at, n < size_ - at ? n : size_ - at};
  }
  [[nodiscard]] constexpr bool starts_with(Str prefix) const {
    return prefix.size_ <= size_ && Str(data_, prefix.size_) == prefix;
  }
  constexpr void remove_prefix(std::size_t n) {
    data_ += n;
    size_ -= n;
  }

  // Byte by byte: the texts compared are short and the first byte nearly
  // always decides, where a library compare would be a call.
  friend constexpr bool operator==(Str a, Str b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i) {
      if (a.data_[i] != b.data_[i]) return false;
    }
    return true;
  }
  // Against another string type, which converts both ways: without this,
  // `text == std::string_view(...)` would be ambiguous.
  template <detail::CharRange S>
  friend constexpr bool operator==(Str a, const S& b) {
    return a == Str(b.data(), b.size());
  }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace velk::tokens
