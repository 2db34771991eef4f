// The names of a declaration's type parameters, compared by text only (spans
// play no part). The texts must outlive the set.
//
// A small open-addressing set rather than std::unordered_set: lookups happen
// once per path in every field type, and <unordered_set> alone is a sizeable
// share of the plug-in's compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "tokens/str.h"
#include "tokens/vec.h"

namespace velk {

class TypeParamSet {
 public:
  TypeParamSet() = default;
  TypeParamSet(std::initializer_list<tokens::Str> names) {
    for (tokens::Str n : names) insert(n);
  }

  void insert(tokens::Str name) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    if (place(slots_, name)) ++count_;
  }

  bool contains(tokens::Str name) const {
    if (count_ == 0) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(name) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.used) return false;
      if (s.name == name) return true;
    }
  }

  std::size_t size() const { return count_; }

 private:
  struct Slot {
    tokens::Str name;
    bool used = false;
  };

  static std::size_t hash(tokens::Str s) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }

  // Returns false when the name was already there. `slots` is never full.
  static bool place(tokens::Vec<Slot>& slots, tokens::Str name) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash(name) & mask;; i = (i + 1) & mask) {
      Slot& s = slots[i];
      if (!s.used) {
        s = Slot{name, true};
        return true;
      }
      if (s.name == name) return false;
    }
  }

  void grow() {
    tokens::Vec<Slot> bigger;
    bigger.resize(slots_.empty() ? 8 : slots_.size() * 2);
    for (const Slot& s : slots_)
      if (s.used) place(bigger, s.name);
    slots_.swap(bigger);
  }

  tokens::Vec<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace velk
