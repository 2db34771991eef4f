// A declaration lexed and parsed for a test, and described as match cases
// with every binding by value, as the field-by-field implementation does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "syntax/parser.h"
#include "text/lexer.h"
#include "variant_match/variant_match.h"

namespace velk::testing {

struct Parsed {
  syntax::LexResult lexed;
  syntax::Tree tree;
  syntax::NodeId root;
  tokens::StringArena arena;
};

// The source must outlive the result (string literals do).
inline std::unique_ptr<Parsed> parse(std::string_view src) {
  auto p = std::make_unique<Parsed>();
  p->lexed = syntax::lex(src);
  EXPECT_FALSE(p->lexed.error.has_value()) << src;
  syntax::ParseResult r = syntax::parse_derive_input(p->lexed.stream.cursor(), p->tree);
  EXPECT_TRUE(r.ok()) << src << ": " << (r.ok() ? std::string() : r.error.messages.front().text);
  p->root = r.root;
  return p;
}

inline VariantMatcher describe(Parsed& p) {
  DescribeResult d = describe_variants(p.tree, p.root, p.arena);
  EXPECT_TRUE(d.ok()) << d.abort_message;
  VariantMatcher m = d.ok() ? std::move(d.matcher) : VariantMatcher(p.tree, p.root);
  set_binding_mode(m, [](const FieldBinding&) { return BindingMode::ByValue; });
  return m;
}

}  // namespace velk::testing
