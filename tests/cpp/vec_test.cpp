// The core's growable array: growth that keeps the elements, values taken
// from the array itself while it grows, value-initialised new elements, and
// copies and moves that own their storage.
#include "tokens/vec.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace velk::tokens {
namespace {

struct Item {
  std::uint32_t id = 7;  // a non-zero default, to see value-initialisation
  std::uint32_t payload = 0;
};

Vec<Item> numbered(std::uint32_t n) {
  Vec<Item> v;
  for (std::uint32_t i = 0; i < n; ++i) v.push_back({i, i * 3});
  return v;
}

void expect_numbered(const Vec<Item>& v, std::uint32_t n) {
  ASSERT_EQ(v.size(), n);
  for (std::uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(v[i].id, i);
    EXPECT_EQ(v[i].payload, i * 3);
  }
}

TEST(Vec, GrowsKeepingItsElements) {
  for (std::uint32_t n : {0u, 1u, 8u, 9u, 1000u}) {
    SCOPED_TRACE(n);
    Vec<Item> v = numbered(n);
    expect_numbered(v, n);
    EXPECT_GE(v.capacity(), n);
    EXPECT_EQ(v.empty(), n == 0);
  }
  // Reserving sizes the block to the bound asked for, keeping the elements.
  Vec<Item> r = numbered(5);
  r.reserve(13);
  EXPECT_EQ(r.capacity(), 13u);
  expect_numbered(r, 5);
}

TEST(Vec, TakesValuesFromItselfWhileGrowing) {
  // Each push and append below reallocates: the source lies in the old block.
  Vec<Item> v = numbered(8);
  ASSERT_EQ(v.capacity(), 8u);
  v.push_back(v[2]);
  ASSERT_EQ(v.size(), 9u);
  EXPECT_EQ(v[8].id, 2u);
  EXPECT_EQ(v[8].payload, 6u);

  Vec<Item> w = numbered(8);
  w.append(w.begin() + 1, w.begin() + 5);
  ASSERT_EQ(w.size(), 12u);
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(w[8 + i].id, i + 1);

  Vec<Item> r = numbered(8);
  r.resize(20, r[5]);
  ASSERT_EQ(r.size(), 20u);
  for (std::uint32_t i = 8; i < 20; ++i) EXPECT_EQ(r[i].payload, 15u);
}

TEST(Vec, ResizeValueInitialisesAndShrinks) {
  Vec<Item> v = numbered(3);
  v.resize(6);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[2].id, 2u);
  for (std::uint32_t i = 3; i < 6; ++i) {
    EXPECT_EQ(v[i].id, 7u);
    EXPECT_EQ(v[i].payload, 0u);
  }
  v.resize(1);
  expect_numbered(v, 1);
  v.assign(4, Item{9, 9});
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[3].id, 9u);
}

TEST(Vec, CopiesAndMovesOwnTheirStorage) {
  Vec<Item> a = numbered(20);
  Vec<Item> b = a;
  b[0].id = 99;
  EXPECT_EQ(a[0].id, 0u);
  expect_numbered(a, 20);

  Vec<Item> c;
  c = a;
  Vec<Item>& same = c;  // through a reference, which the compilers do not flag
  c = same;             // self-assignment keeps the elements
  expect_numbered(c, 20);

  const Item* storage = a.data();
  Vec<Item> d = static_cast<Vec<Item>&&>(a);
  EXPECT_EQ(d.data(), storage);
  // A moved-from Vec is empty and reusable.
  EXPECT_TRUE(a.empty());  // NOLINT(clang-analyzer-cplusplus.Move)
  a.push_back({0, 0});     // NOLINT(clang-analyzer-cplusplus.Move)
  expect_numbered(a, 1);

  Vec<Item> e = numbered(2);
  e.swap(d);
  expect_numbered(e, 20);
  expect_numbered(d, 2);

  Vec<Item> f{{4, 12}, {5, 15}};
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f.back().id, 5u);
  f.pop_back();
  EXPECT_EQ(f.front().payload, 12u);
  f.clear();
  EXPECT_TRUE(f.empty());
}

}  // namespace
}  // namespace velk::tokens
