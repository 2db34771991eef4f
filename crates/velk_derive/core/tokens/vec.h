// A growable array of a trivially copyable type, for every buffer and stack
// of the core. It offers the part of std::vector's interface the core uses,
// with its growth out of line: each element type costs the compiler a few
// one-line functions, where std::vector's instantiations (reallocating
// insert, range insert, default append) cost it tens of milliseconds per
// type, which dominated the plug-in's build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "tokens/leaf.h"

namespace velk::tokens {

namespace detail {
// Moves `used` bytes from `data` (or nothing, if null) into a new block of
// at least `need` elements of `elem` bytes (and, unless `exact`, at least
// twice `cap`); frees the old block and updates `cap`. Throws std::bad_alloc
// like operator new.
void* vec_grow(void* data, std::size_t used, std::size_t& cap, std::size_t need, std::size_t elem,
               bool exact);
}  // namespace detail

template <typename T>
class Vec {
  // The compilers' own trait: <type_traits> is a sizeable header.
  static_assert(__is_trivially_copyable(T), "Vec holds trivially copyable types only");

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  Vec() = default;
  Vec(std::initializer_list<T> items) { append(items.begin(), items.end()); }
  Vec(const Vec& o) { append(o.begin(), o.end()); }
  Vec(Vec&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) { o.forget(); }
  Vec& operator=(const Vec& o) {
    if (this != &o) {
      size_ = 0;
      append(o.begin(), o.end());
    }
    return *this;
  }
  Vec& operator=(Vec&& o) noexcept {
    if (this != &o) {
      ::operator delete(data_);
      data_ = o.data_;
      size_ = o.size_;
      cap_ = o.cap_;
      o.forget();
    }
    return *this;
  }
  ~Vec() { ::operator delete(data_); }

  [[nodiscard]] VELK_LEAF std::size_t size() const { return size_; }
  [[nodiscard]] std::size_t capacity() const { return cap_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] VELK_LEAF T* data() { return data_; }
  [[nodiscard]] VELK_LEAF const T* data() const { return data_; }
  [[nodiscard]] T* begin() { return data_; }
  [[nodiscard]] T* end() { return data_ + size_; }
  [[nodiscard]] const T* begin() const { return data_; }
  [[nodiscard]] const T* end() const { return data_ + size_; }
  [[nodiscard]] VELK_LEAF T& operator[](std::size_t i) { return data_[i]; }
  [[nodiscard]] VELK_LEAF const T& operator[](std::size_t i) const { return data_[i]; }
  [[nodiscard]] T& front() { return data_[0]; }
  [[nodiscard]] const T& front() const { return data_[0]; }
  [[nodiscard]] T& back() { return data_[size_ - 1]; }
  [[nodiscard]] const T& back() const { return data_[size_ - 1]; }

  // Room for exactly `n` when it grows (a buffer sized to a known bound).
  void reserve(std::size_t n) {
    if (n > cap_) grow(n, true);
  }
  void push_back(const T& v) {
    if (size_ == cap_) {
      const T copy = v;  // `v` may be an element: growing frees the old block
      grow(size_ + 1);
      data_[size_++] = copy;
      return;
    }
    data_[size_++] = v;
  }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    push_back(T{static_cast<Args&&>(args)...});
    return back();
  }
  void pop_back() { --size_; }
  void swap(Vec& o) noexcept {
    Vec t = static_cast<Vec&&>(o);
    o = static_cast<Vec&&>(*this);
    *this = static_cast<Vec&&>(t);
  }
  void clear() { size_ = 0; }
  // New elements are value-initialised (T{}), as with std::vector.
  void resize(std::size_t n) {
    if (n > cap_) grow(n);
    for (std::size_t i = size_; i < n; ++i) new (data_ + i) T{};
    size_ = n;
  }
  void resize(std::size_t n, const T& v) {
    const T copy = v;
    if (n > cap_) grow(n);
    for (std::size_t i = size_; i < n; ++i) data_[i] = copy;
    size_ = n;
  }
  void assign(std::size_t n, const T& v) {
    clear();
    resize(n, v);
  }
  // Appends [first, last), which may lie in this array.
  void append(const T* first, const T* last) {
    const auto n = static_cast<std::size_t>(last - first);
    if (n == 0) return;
    if (size_ + n > cap_) {
      const auto at = reinterpret_cast<std::uintptr_t>(first);
      if (at >= reinterpret_cast<std::uintptr_t>(data_) &&
          at < reinterpret_cast<std::uintptr_t>(data_ + size_)) {
        const auto from = static_cast<std::size_t>(first - data_);
        grow(size_ + n);
        first = data_ + from;
      } else {
        grow(size_ + n);
      }
    }
    std::memcpy(static_cast<void*>(data_ + size_), first, n * sizeof(T));
    size_ += n;
  }

 private:
  void grow(std::size_t need, bool exact = false) {
    data_ =
        static_cast<T*>(detail::vec_grow(data_, size_ * sizeof(T), cap_, need, sizeof(T), exact));
  }
  void forget() {
    data_ = nullptr;
    size_ = 0;
    cap_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

}  // namespace velk::tokens
