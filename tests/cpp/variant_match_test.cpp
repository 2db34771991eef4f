// Declarations described as match cases: the patterns, arms and rebuilt
// values token for token, the spans they carry, the order in which the
// callbacks run, and the refusal of a union.
#include "variant_match/variant_match.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "declaration_fixture.h"
#include "text/lexer.h"
#include "syntax/parser.h"
#include "text/debug.h"

namespace velk {
namespace {

using syntax::NodeId;
using tokens::Token;
using tokens::TokenKind;
using tokens::TokenStream;

using testing::describe;
using testing::parse;
using testing::Parsed;

// Layout in the expected text is free except where it changes the tokens: `=>` lexes to a Joint
// `=` and prints as `=>`, while `= >` has an Alone `=` and prints with a space. Both sides of a
// comparison use the same printer, which leaves spans out.
std::string rust(std::string_view src) {
  syntax::LexResult l = syntax::lex(src);
  return tokens::to_debug_string(l.stream.cursor());
}

std::string str(const TokenStream& s) { return tokens::to_debug_string(s.cursor()); }

TokenStream word(std::string_view w) {
  TokenStream s;
  s.ident(w, tokens::kCallSite);
  return s;
}

// Per-field value `V<index>`; per-binding body `B<index>`; texts live in
// `arena`.
TokenStream value_of(std::size_t i, tokens::StringArena& arena) {
  // The concatenated string is a temporary that dies with this statement, so its text is interned
  // before a token refers to it.
  return word(arena.intern("V" + std::to_string(i)));
}
TokenStream body_of(const FieldBinding& b, tokens::StringArena& arena) {
  return word(arena.intern("B" + std::to_string(b.index)));
}

TEST(VariantMatch, ShapeEnum) {
  auto p = parse("enum Shape { Point { x: X, y: Y }, Pair(A, B), Nothing }");
  VariantMatcher m = describe(*p);
  ASSERT_EQ(m.cases().size(), 3u);

  // A comma follows each field, the last one included, and the unit variant is a bare path without
  // delimiters. The comparison is exact, so a dropped trailing comma fails it.
  const char* patterns[] = {"Shape::Point { x: __binding_0, y: __binding_1, }",
                            "Shape::Pair(__binding_0, __binding_1,)", "Shape::Nothing"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(str(variant_pattern(m.cases()[i])), rust(patterns[i]));
  }
  // Every binding body gets its own braces inside the arm's braces, so two fields give `{ { B0 } {
  // B1 } }` and no fields give `{}`. Arms follow one another without commas.
  EXPECT_EQ(
      str(render_binding_arms(m, [&](const FieldBinding& b) { return body_of(b, p->arena); })),
      rust("Shape::Point { x: __binding_0, y: __binding_1, } => { { B0 } { B1 } } "
           "Shape::Pair(__binding_0, __binding_1,) => { { B0 } { B1 } } "
           "Shape::Nothing => {}"));
  // The index passed in is the field's position within its own case, so Pair starts again at V0
  // after Point has used V0 and V1. The value depends on that position alone, hence the ignored
  // NodeId.
  auto rebuild = [&](const VariantCase& c) {
    return construct_variant(c, [&](NodeId, std::size_t i) { return value_of(i, p->arena); });
  };
  EXPECT_EQ(str(rebuild(m.cases()[1])), rust("Shape::Pair(V0, V1,)"));
  // The callback supplies only the expression; the pattern, the `=>` and the braces around the
  // expression are added by render_variant_arms.
  EXPECT_EQ(str(render_variant_arms(m, rebuild)),
            rust("Shape::Point { x: __binding_0, y: __binding_1, } => { Shape::Point { x: V0, "
                 "y: V1, } } Shape::Pair(__binding_0, __binding_1,) => { Shape::Pair(V0, V1,) } "
                 "Shape::Nothing => { Shape::Nothing }"));
}

struct ShapeCase {
  const char* decl;
  const char* binding_arms;  // each binding body empty
  const char* variant_arms;  // rebuilt from V<i>
};

// The three field-less structs must stay distinct: `S`, `S {}` and `S()` each keep the delimiters
// they were declared with. An enum without variants yields no arms, so both of its texts are
// empty. The row with eleven fields takes the numbering into two digits, up to `__binding_10`.
const ShapeCase kShapes[] = {
    {"struct S { x: u8, y: u8 }", "S { x: __binding_0, y: __binding_1, } => { {} {} }",
     "S { x: __binding_0, y: __binding_1, } => { S { x: V0, y: V1, } }"},
    {"struct S(u8);", "S(__binding_0,) => { {} }", "S(__binding_0,) => { S(V0,) }"},
    {"struct S;", "S => {}", "S => { S }"},
    {"struct S {}", "S {} => {}", "S {} => { S {} }"},
    {"struct S();", "S() => {}", "S() => { S() }"},
    {"enum E {}", "", ""},
    // Generics, visibility, attributes and discriminants never show.
    {"#[derive(Velkable)] pub struct S<'a, T: Tr> where T: 'a { pub x: &'a T, pub(crate) y: T }",
     "S { x: __binding_0, y: __binding_1, } => { {} {} }",
     "S { x: __binding_0, y: __binding_1, } => { S { x: V0, y: V1, } }"},
    {"enum E<T> { #[a] A = 1, B(#[b] T, u8) = 2, C { #[c] f: T } }",
     "E::A => {} E::B(__binding_0, __binding_1,) => { {} {} } E::C { f: __binding_0, } => { {} }",
     "E::A => { E::A } E::B(__binding_0, __binding_1,) => { E::B(V0, V1,) } "
     "E::C { f: __binding_0, } => { E::C { f: V0, } }"},
    {"struct S(u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8);",
     "S(__binding_0, __binding_1, __binding_2, __binding_3, __binding_4, __binding_5, "
     "__binding_6, __binding_7, __binding_8, __binding_9, __binding_10,) => "
     "{ {} {} {} {} {} {} {} {} {} {} {} }",
     "S(__binding_0, __binding_1, __binding_2, __binding_3, __binding_4, __binding_5, "
     "__binding_6, __binding_7, __binding_8, __binding_9, __binding_10,) => "
     "{ S(V0, V1, V2, V3, V4, V5, V6, V7, V8, V9, V10,) }"},
};

TEST(VariantMatch, DeclarationShapes) {
  for (const ShapeCase& c : kShapes) {
    SCOPED_TRACE(c.decl);
    auto p = parse(c.decl);
    // A row without a usable root is left with `continue`, so the rows after it still run.
    if (!p->root.valid()) continue;
    VariantMatcher m = describe(*p);
    // An empty body still leaves its `{}` in the arm, so the number of inner pairs shows how many
    // bindings were visited.
    EXPECT_EQ(str(render_binding_arms(m, [](const FieldBinding&) { return TokenStream{}; })),
              rust(c.binding_arms));
    EXPECT_EQ(str(render_variant_arms(m,
                                      [&](const VariantCase& vc) {
                                        return construct_variant(vc, [&](NodeId, std::size_t i) {
                                          return value_of(i, p->arena);
                                        });
                                      })),
              rust(c.variant_arms));
  }
}

// Cases point into arrays the matcher grows as it goes: many cases of
// differing widths must each keep their own fields and bindings.
TEST(VariantMatch, ManyCasesKeepTheirFields) {
  std::string src = "enum Wide {";
  constexpr std::size_t kCases = 300;
  for (std::size_t c = 0; c < kCases; ++c) {
    // Widths cycle through 0 to 4: case 5 is written `V5(),` and case 7 is `V7(T7x0,T7x1,),`. Each
    // type name holds both its case and its field number, so a field that ends up in the wrong
    // case shows in the comparison below.
    src += " V" + std::to_string(c) + "(";
    for (std::size_t f = 0; f < c % 5; ++f)
      src += "T" + std::to_string(c) + "x" + std::to_string(f) + ",";
    src += "),";
  }
  src += " }";
  auto p = parse(src);
  VariantMatcher owner = describe(*p);
  const VariantMatcher m = std::move(owner);  // moving keeps the cases valid
  ASSERT_EQ(m.cases().size(), kCases);
  for (std::size_t c = 0; c < kCases; ++c) {
    const VariantCase& vc = m.cases()[c];
    // These sizes are asserted, not just expected, because the loop below indexes both arrays up
    // to `c % 5`.
    ASSERT_EQ(vc.fields.size(), c % 5) << c;
    ASSERT_EQ(vc.bindings.size(), c % 5) << c;
    for (std::size_t f = 0; f < c % 5; ++f) {
      // The binding must name the same node as the field list, and printing that node's type then
      // proves that it is the right field of the right case.
      EXPECT_EQ(vc.bindings[f].field_decl(), vc.fields[f]);
      EXPECT_EQ(vc.bindings[f].index, f);
      TokenStream ty;
      syntax::print(p->tree, field_type(p->tree, vc.fields[f]), ty);
      EXPECT_EQ(str(ty), "T" + std::to_string(c) + "x" + std::to_string(f));
    }
  }
}

TEST(VariantMatch, BindingsKnowTheirFieldAndIndex) {
  auto p = parse("enum E { A(u8, u16), B { first: i8, second: i16 } }");
  VariantMatcher m = describe(*p);
  ASSERT_EQ(m.cases().size(), 2u);
  // Rows are cases and columns are fields. The four types differ, so swapped fields or swapped
  // cases cannot pass.
  const char* types[2][2] = {{"u8", "u16"}, {"i8", "i16"}};
  for (std::size_t c = 0; c < 2; ++c) {
    const VariantCase& vc = m.cases()[c];
    ASSERT_EQ(vc.bindings.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const FieldBinding& b = vc.bindings[i];
      // Indexes restart in each case: `first` in B is 0 again, although A already has two fields.
      EXPECT_EQ(b.index, i);
      EXPECT_EQ(b.identifier().text, "__binding_" + std::to_string(i));
      EXPECT_EQ(b.field_decl(), vc.fields[i]);
      TokenStream ty;
      syntax::print(p->tree, field_type(p->tree, b.field_decl()), ty);
      EXPECT_EQ(str(ty), types[c][i]);
      // No binding mode has been set on this matcher, so the pattern is the bare name.
      EXPECT_EQ(str(binding_pattern(b)), "__binding_" + std::to_string(i));
    }
  }
}

// The first names come from a table made at compile time, the others from
// the arena: both give the same text, across the boundary and in a wide
// case, whose bindings are numbered from 0 in field order.
TEST(VariantMatch, BindingNamesAreNumberedInDecimal) {
  tokens::StringArena arena;
  // The values sit around changes in length, 9 to 10 and 99 to 100, where a mistake in writing the
  // decimal digits would show, and then go on to far larger numbers.
  for (std::size_t i : {0, 1, 9, 10, 11, 42, 98, 99, 100, 101, 1000, 123456}) {
    EXPECT_EQ(binding_name(i, arena), "__binding_" + std::to_string(i));
    const Token t = binding_ident(i, arena);
    EXPECT_EQ(t.text, "__binding_" + std::to_string(i));
    EXPECT_EQ(t.kind, TokenKind::Ident);
    EXPECT_EQ(t.span, tokens::kCallSite);
  }
  std::string src = "struct Wide(";
  // With 130 fields a single case runs from `__binding_0` to `__binding_129`, which covers names
  // of one, two and three digits as the matcher itself assigns them.
  constexpr std::size_t kFields = 130;
  for (std::size_t f = 0; f < kFields; ++f) src += "u8,";
  src += ");";
  auto p = parse(src);
  VariantMatcher m = describe(*p);
  ASSERT_EQ(m.cases().size(), 1u);
  ASSERT_EQ(m.cases()[0].bindings.size(), kFields);
  for (std::size_t f = 0; f < kFields; ++f) {
    EXPECT_EQ(m.cases()[0].bindings[f].ident.text, "__binding_" + std::to_string(f));
  }
}

TEST(VariantMatch, CallbacksRunOnceEachInCaseThenFieldOrder) {
  auto p = parse("enum E { A(u8, u8), B, C { x: u8 } }");
  VariantMatcher m = describe(*p);
  std::vector<std::string> calls;
  // Setting the mode visits the bindings of all cases: 0 and 1 for A, none for B, 0 for C. It is
  // logged first because it is called first.
  set_binding_mode(m, [&](const FieldBinding& b) {
    calls.push_back("mode " + std::to_string(b.index));
    return BindingMode::ByValue;
  });
  // The rendered arms are dropped, as only the log matters. Each case is logged before its fields
  // because construct_variant runs inside the case callback.
  render_variant_arms(m, [&](const VariantCase& c) {
    calls.push_back("case " + std::string(c.ident.text));
    return construct_variant(c, [&](NodeId, std::size_t i) {
      calls.push_back("field " + std::to_string(i));
      return TokenStream{};
    });
  });
  render_binding_arms(m, [&](const FieldBinding& b) {
    calls.push_back("binding " + std::to_string(b.index));
    return TokenStream{};
  });
  std::vector<std::string> expected = {
      "mode 0", "mode 1", "mode 0",  "case A",    "field 0",   "field 1",
      "case B", "case C", "field 0", "binding 0", "binding 1", "binding 0",
  };
  EXPECT_EQ(calls, expected);
}

// Groups, punctuation and bindings are the call site's; the declaration's
// names keep the spans they were written with.
TEST(VariantMatch, Spans) {
  auto p = parse("enum Shape { Point { x: X }, Pair(A) }");
  VariantMatcher m = describe(*p);
  // Groups lie in the same flat buffer as their contents, so a plain loop also finds nested names.
  // It returns the first match, which is enough only while every name occurs once in the source;
  // keep that in mind when changing the declaration.
  auto input_span = [&](std::string_view text) {
    for (const Token& t : p->lexed.stream.tokens) {
      if (t.is_ident(text)) return t.span;
    }
    return tokens::kCallSite;
  };
  // Field values are left empty so that the output holds only the declaration's names and the
  // tokens generated around them.
  TokenStream arms = render_variant_arms(m, [&](const VariantCase& c) {
    return construct_variant(c, [](NodeId, std::size_t) { return TokenStream{}; });
  });
  // Counting the names keeps the loop from passing on output that has lost them: 6 from the Point
  // arm and 4 from the Pair arm.
  int named = 0;
  for (const Token& t : arms.tokens) {
    // Bindings are identifiers too, so the prefix is what separates them from declared names; they
    // are checked with the groups and puncts in the other branch.
    if (t.kind == TokenKind::Ident && !t.text.starts_with("__binding_")) {
      ++named;
      EXPECT_NE(t.span, tokens::kCallSite) << t.text;
      EXPECT_EQ(t.span, input_span(t.text)) << t.text;
    } else {
      EXPECT_EQ(t.span, tokens::kCallSite) << t.text;
    }
  }
  // Shape, Point, x twice per arm (pattern and value); Shape, Pair twice.
  EXPECT_EQ(named, 10);
}

TEST(VariantMatch, UnionIsRefused) {
  auto p = parse("union U { a: u8, b: u16 }");
  // describe_variants is called directly because the test needs the result object itself, with its
  // failure state and message.
  DescribeResult d = describe_variants(p->tree, p->root, p->arena);
  EXPECT_FALSE(d.ok());
  EXPECT_EQ(d.abort_message,
            "could not describe the declaration's variants: "
            "\"unexpected unsupported untagged union\"");
}

}  // namespace
}  // namespace velk
