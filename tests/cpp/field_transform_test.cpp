// The per-field conversion, borrow check and field bound, token for token.
// Expected streams are written in the debug form: tokens separated by
// spaces, a joint punctuation glued to the token after it (`'a`, `::`, `>>`).
#include "lib/field_transform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "declaration_fixture.h"
#include "syntax/parser.h"
#include "text/debug.h"
#include "text/lexer.h"
#include "tokens/quote.h"
#include "visitor/type_visitor.h"

namespace velk {
namespace {

using syntax::NodeId;
using tokens::Token;
using tokens::TokenStream;

using testing::describe;
using testing::parse;

std::string str(const TokenStream& s) { return tokens::to_debug_string(s.cursor()); }

std::string bounds_str(const FieldBoundList& bounds) {
  TokenStream out;
  append_field_bounds(bounds, out);
  return str(out);
}

constexpr const char* kEntry =
    "struct Entry<'x, T> { key: &'x str, value: T, count: u32, map: Cow<'x, [T]>, "
    "name: &'static str, items: Vec<T>, again: T, f: for<'b> fn(&'b u8) }";

struct FieldCase {
  const char* value;  // from field_transform_owned
  const char* bound;  // appended to the field-bound list, or ""
  const char* check;  // from field_transform_check
};

const FieldCase kEntryFields[] = {
    // key: &'x str
    {"< & 'static str as velk :: Velkable < 'a >> :: transform_owned ( __binding_0 )", "",
     "let _ : & & 'a str = & < & 'static str as velk :: Velkable < 'a >> :: transform ( "
     "__binding_0 ) ;"},
    // value: T
    {"< T as velk :: Velkable < 'a >> :: transform_owned ( __binding_1 )",
     "T : velk :: Velkable < 'a , Output = T >",
     "let _ : & T = & < T as velk :: Velkable < 'a >> :: transform ( __binding_1 ) ;"},
    // count: u32
    {"__binding_2", "", ""},
    // map: Cow<'x, [T]>
    {"< Cow < 'static , [ T ] > as velk :: Velkable < 'a >> :: transform_owned ( __binding_3 )",
     "Cow < 'static , [ T ] > : velk :: Velkable < 'a , Output = Cow < 'a , [ T ] > >",
     "let _ : & Cow < 'a , [ T ] > = & < Cow < 'static , [ T ] > as velk :: Velkable < 'a >> :: "
     "transform ( __binding_3 ) ;"},
    // name: &'static str
    {"__binding_4", "", ""},
    // items: Vec<T>
    {"< Vec < T > as velk :: Velkable < 'a >> :: transform_owned ( __binding_5 )",
     "Vec < T > : velk :: Velkable < 'a , Output = Vec < T > >",
     "let _ : & Vec < T > = & < Vec < T > as velk :: Velkable < 'a >> :: transform ( "
     "__binding_5 ) ;"},
    // again: T — the same bound a second time
    {"< T as velk :: Velkable < 'a >> :: transform_owned ( __binding_6 )",
     "T : velk :: Velkable < 'a , Output = T >",
     "let _ : & T = & < T as velk :: Velkable < 'a >> :: transform ( __binding_6 ) ;"},
    // f: for<'b> fn(&'b u8)
    {"< for < 'static > fn ( & 'static u8 ) as velk :: Velkable < 'a >> :: transform_owned ( "
     "__binding_7 )",
     "",
     "let _ : & for < 'a > fn ( & 'a u8 ) = & < for < 'static > fn ( & 'static u8 ) as velk :: "
     "Velkable < 'a >> :: transform ( __binding_7 ) ;"},
};

TEST(FieldTransform, EntryFieldsOneByOne) {
  auto p = parse(kEntry);
  ASSERT_TRUE(p->root.valid());
  VariantMatcher m = describe(*p);
  ASSERT_EQ(m.cases().size(), 1u);
  const VariantCase& c = m.cases()[0];
  ASSERT_EQ(c.bindings.size(), std::size(kEntryFields));
  TypeParamSet set{"T"};
  FieldBoundList bounds;
  std::string all_bounds;
  for (std::size_t i = 0; i < c.bindings.size(); ++i) {
    SCOPED_TRACE(i);
    const FieldCase& want = kEntryFields[i];
    std::size_t before = bounds.count;
    EXPECT_EQ(str(field_transform_owned(p->tree, c.fields[i], i, set, bounds, p->arena)),
              want.value);
    EXPECT_EQ(bounds.count, before + (*want.bound ? 1 : 0));
    if (*want.bound) all_bounds += std::string(all_bounds.empty() ? "" : " ") + want.bound + " ,";
    EXPECT_EQ(str(field_transform_check(p->tree, c.bindings[i], set)), want.check);
  }
  EXPECT_FALSE(bounds.failed);
  EXPECT_EQ(bounds_str(bounds), all_bounds);
}

TEST(FieldTransform, EntryArmsThroughTheMatcher) {
  auto p = parse("struct Entry<'x, T> { key: &'x str, value: T, count: u32 }");
  VariantMatcher m = describe(*p);
  TypeParamSet set{"T"};
  FieldBoundList bounds;
  TokenStream variant_arms = render_variant_arms(m, [&](const VariantCase& c) {
    return construct_variant(c, [&](NodeId field, std::size_t i) {
      return field_transform_owned(p->tree, field, i, set, bounds, p->arena);
    });
  });
  TokenStream binding_arms = render_binding_arms(
      m, [&](const FieldBinding& b) { return field_transform_check(p->tree, b, set); });
  EXPECT_EQ(str(variant_arms),
            "Entry { key : __binding_0 , value : __binding_1 , count : __binding_2 , } => { "
            "Entry { key : < & 'static str as velk :: Velkable < 'a >> :: transform_owned ( "
            "__binding_0 ) , value : < T as velk :: Velkable < 'a >> :: transform_owned ( "
            "__binding_1 ) , count : __binding_2 , } }");
  EXPECT_EQ(str(binding_arms),
            "Entry { key : __binding_0 , value : __binding_1 , count : __binding_2 , } => { { "
            "let _ : & & 'a str = & < & 'static str as velk :: Velkable < 'a >> :: transform ( "
            "__binding_0 ) ; } { let _ : & T = & < T as velk :: Velkable < 'a >> :: transform ( "
            "__binding_1 ) ; } { } }");
  EXPECT_EQ(bounds_str(bounds), "T : velk :: Velkable < 'a , Output = T > ,");
}

TEST(FieldTransform, EnumPositionsRestartPerVariant) {
  auto p = parse("enum Shape<'x, T> { Empty, Label(&'x str, u8), Pair { a: T, b: Vec<T> } }");
  VariantMatcher m = describe(*p);
  TypeParamSet set{"T"};
  FieldBoundList bounds;
  TokenStream arms = render_variant_arms(m, [&](const VariantCase& c) {
    return construct_variant(c, [&](NodeId field, std::size_t i) {
      return field_transform_owned(p->tree, field, i, set, bounds, p->arena);
    });
  });
  EXPECT_EQ(str(arms),
            "Shape :: Empty => { Shape :: Empty } Shape :: Label ( __binding_0 , __binding_1 , ) "
            "=> { Shape :: Label ( < & 'static str as velk :: Velkable < 'a >> :: "
            "transform_owned ( __binding_0 ) , __binding_1 , ) } Shape :: Pair { a : "
            "__binding_0 , b : __binding_1 , } => { Shape :: Pair { a : < T as velk :: Velkable "
            "< 'a >> :: transform_owned ( __binding_0 ) , b : < Vec < T > as velk :: Velkable < "
            "'a >> :: transform_owned ( __binding_1 ) , } }");
  EXPECT_EQ(bounds_str(bounds),
            "T : velk :: Velkable < 'a , Output = T > , Vec < T > : velk :: Velkable < 'a , "
            "Output = Vec < T > > ,");
}

// The field type's own tokens keep their input spans (in the emitted
// predicate too); everything the templates add, the binding and the
// replaced lifetimes carry the call site. Punctuation spacing: the `>>`
// after 'a is one joint pair, and `& &` two alone tokens.
TEST(FieldTransform, SpansAndSpacing) {
  auto p = parse("struct S<'x, T> { a: &'x str, map: Cow<'x, [T]> }");
  VariantMatcher m = describe(*p);
  const VariantCase& c = m.cases()[0];
  TypeParamSet set{"T"};
  FieldBoundList bounds;
  auto from_input = [](const Token& t) {
    return t.is_ident("Cow") || t.is_ident("T") || t.is_ident("str") || t.is_punct('&') ||
           t.is_punct('<') || t.is_punct('>') || t.is_punct(',') ||
           t.is_group(tokens::Delimiter::Bracket);
  };
  // Each stream with the number of its tokens that come from the field type.
  TokenStream owned = field_transform_owned(p->tree, c.fields[1], 1, set, bounds, p->arena);
  TokenStream predicate;
  append_field_bounds(bounds, predicate);
  predicate.tokens.pop_back();  // the trailing separator
  TokenStream check = field_transform_check(p->tree, c.bindings[1], set);
  // Cow < ' static , [ T ] >: Cow, <, `,`, [..], T, > come from the input.
  struct Count {
    const TokenStream* s;
    std::size_t input_tokens;
  } counts[] = {{&owned, 6}, {&predicate, 12}, {&check, 12}};
  for (const Count& cnt : counts) {
    SCOPED_TRACE(str(*cnt.s));
    // Walk the fixed template parts by position: the field type's copies are
    // the only runs whose tokens were lexed, so their spans are non-zero.
    std::size_t input = 0;
    for (const Token& t : cnt.s->tokens) {
      if (t.span != tokens::kCallSite) {
        ++input;
        EXPECT_TRUE(from_input(t)) << t.text;
      }
      if (t.is_punct('\'') || t.is_ident("a") || t.is_ident("static")) {
        EXPECT_EQ(t.span, tokens::kCallSite);
      }
      if (t.text.starts_with("__binding_")) {
        EXPECT_EQ(t.span, tokens::kCallSite);
      }
    }
    EXPECT_EQ(input, cnt.input_tokens);
  }
  // Spacing of the qualified path's close: `'a` then `>` joint, `>` alone.
  TokenStream ref = field_transform_check(p->tree, c.bindings[0], set);
  ASSERT_GE(ref.size(), 5u);
  EXPECT_TRUE(ref.tokens[3].is_punct('&'));
  EXPECT_TRUE(ref.tokens[4].is_punct('&'));
  EXPECT_EQ(ref.tokens[3].spacing, tokens::Spacing::Alone);
  EXPECT_EQ(ref.tokens[4].spacing, tokens::Spacing::Alone);
  EXPECT_NE(ref.tokens[4].span, tokens::kCallSite);  // the field type's `&`
  std::size_t shifts = 0;
  for (std::size_t i = 0; i + 1 < ref.size(); ++i) {
    if (ref.tokens[i].is_punct('>') && ref.tokens[i].spacing == tokens::Spacing::Joint) {
      EXPECT_TRUE(ref.tokens[i + 1].is_punct('>'));
      EXPECT_EQ(ref.tokens[i + 1].spacing, tokens::Spacing::Alone);
      EXPECT_TRUE(ref.tokens[i - 1].is_ident("a"));
      ++shifts;
    }
  }
  EXPECT_EQ(shifts, 1u);
}

// The bound nests the field type two levels deeper than the field itself, so
// the deepest field type the parser accepts makes a bound it refuses; that
// refusal is kept as the abort message instead of being dropped.
TEST(FieldTransform, BoundTooDeepToParseIsReported) {
  auto boxed = [](int depth) {
    std::string src = "struct S<T> { f: ";
    for (int i = 0; i < depth; ++i) src += "Box<";
    src += "T";
    for (int i = 0; i < depth; ++i) src += ">";
    return src + " }";
  };
  struct Outcome {
    bool input_ok = false;
    bool bound_failed = false;
    std::string message;
    std::string value;
  };
  auto run = [&](int depth) {
    Outcome o;
    std::string src = boxed(depth);
    syntax::LexResult l = syntax::lex(src);
    syntax::Tree tree;
    syntax::ParseResult r = syntax::parse_derive_input(l.stream.cursor(), tree);
    if (!r.ok()) return o;
    o.input_ok = true;
    tokens::StringArena arena;
    DescribeResult d = describe_variants(tree, r.root, arena);
    FieldBoundList bounds;
    o.value =
        str(field_transform_owned(tree, d.matcher.cases()[0].fields[0], 0, {"T"}, bounds, arena));
    o.bound_failed = bounds.failed;
    o.message = bounds.abort_message;
    return o;
  };
  const int start = syntax::kMaxNesting / 2;
  ASSERT_TRUE(run(start).input_ok);
  int deepest = start;
  for (int depth = start + 1; depth <= syntax::kMaxNesting && run(depth).input_ok; ++depth) {
    deepest = depth;
  }
  ASSERT_GT(deepest, 8);
  Outcome at_limit = run(deepest);
  EXPECT_TRUE(at_limit.bound_failed);
  EXPECT_EQ(at_limit.message, syntax::kTooDeepMessage);
  EXPECT_TRUE(at_limit.value.starts_with("< Box < Box <")) << at_limit.value;
  Outcome shallow = run(deepest - 8);
  EXPECT_FALSE(shallow.bound_failed);
  EXPECT_TRUE(shallow.message.empty());
}

// What the implementation writes around the fields, rendered the way it does
// with a planned FieldProof: binding arms, variant arms, field bounds.
std::size_t rendered_size(const VariantMatcher& m, FieldProof& proof,
                          const FieldBoundList& bounds) {
  TokenStream out;
  render_binding_arms(
      m, [&](const FieldBinding& b, TokenStream& body) { proof.check(b, body); }, out);
  render_variant_arms(
      m,
      [&](const VariantCase& c, TokenStream& arm) {
        construct_variant(
            c, [&](const FieldBinding& b) { return proof.owned(b); }, arm);
      },
      out);
  append_field_bounds(bounds, out);
  return out.size();
}

std::string repeated(std::string_view head, std::string_view item, std::size_t n,
                     std::string_view tail) {
  std::string s(head);
  for (std::size_t i = 0; i < n; ++i) {
    std::string one(item);
    for (std::size_t at; (at = one.find('#')) != std::string::npos;) {
      one.replace(at, 1, std::to_string(i));
    }
    s += one;
  }
  return s + std::string(tail);
}

// The output is reserved from size_bound once: a bound below what is written
// makes a wide declaration's output grow (a copy of all of it). The shapes
// with the most output per input token: one-token types that are converted,
// unit variants, lifetimes everywhere.
TEST(FieldTransform, SizeBoundHoldsForEveryShape) {
  const std::string shapes[] = {
      "struct S<T>(T, T, T, T);",
      "struct S<T>(T);",
      "struct S<'x, T>(&'x T, &'x &'x T, Cow<'x, 'x, T>);",
      "struct S<'x> { a: &'x u8, b: &'x str }",
      "struct S<T> { #[a] #[b] pub x: T, pub(crate) y: [T; 2] }",
      "struct S<'x, T> { f: for<'b> fn(&'b T) -> &'x T, g: Box<dyn Fn(&'x T) + 'x> }",
      "struct S { a: u8, b: u16 }",
      "struct S;",
      "struct S {}",
      "struct S<T>(m!(T), T::Assoc, <T as Tr<'static>>::X);",
      "enum E { A, B, C, D }",
      "enum E {}",
      "enum E<T> { A(T), B(T, T), C { c: T }, D }",
      "enum E<'x> { A(&'x str), B { b: &'x u8 }, C }",
      repeated("enum E<T> {", "V#(T),", 50, "}"),
      repeated("struct S<'x, T> {", "f#: &'x T,", 50, "}"),
  };
  for (const std::string& src : shapes) {
    SCOPED_TRACE(src);
    auto p = parse(src);
    ASSERT_TRUE(p->root.valid());
    VariantMatcher m = describe(*p);
    TypeParamSet set{"T"};
    FieldProof proof(p->tree, set);
    FieldBoundList bounds;
    proof.plan(m, bounds);
    ASSERT_FALSE(bounds.failed);
    EXPECT_LE(rendered_size(m, proof, bounds), proof.size_bound());
  }
}

// And not far above it for the wide declarations it matters for: the unused
// part is address space only, but it should not be many times the output.
TEST(FieldTransform, SizeBoundIsCloseForWideDeclarations) {
  const std::string shapes[] = {
      repeated("struct W<'x> {", "f#: &'x str, g#: u32,", 500, "}"),
      repeated("enum M<'x> {", "A# { a: &'x str }, B#(u32),", 500, "}"),
      repeated("struct W<'x, T> {", "f#: &'x T, g#: Vec<T>,", 500, "}"),
  };
  for (const std::string& src : shapes) {
    SCOPED_TRACE(src.substr(0, 40));
    auto p = parse(src);
    VariantMatcher m = describe(*p);
    TypeParamSet set{"T"};
    FieldProof proof(p->tree, set);
    FieldBoundList bounds;
    proof.plan(m, bounds);
    const std::size_t size = rendered_size(m, proof, bounds);
    EXPECT_LE(size, proof.size_bound());
    EXPECT_LE(proof.size_bound(), size * 3 / 2) << size;
  }
}

// Every field of a varied declaration: the bound in the list is, token for
// token (text, kind, spacing, span, group length, origin), what parsing the
// formed predicate and printing the parse gives, whether the list wrote it
// directly (plain types) or went through the parser itself.
TEST(FieldTransform, BoundsAreWhatTheirParsePrints) {
  const char* const decls[] = {
      "struct S<'x, T, U, const N: usize> { a: &'x T, b: Vec<T>, c: [T; N], d: [&'x T; 4], "
      "e: (T, &'x U), f: (T), g: Box<dyn Fn(&'x T) + 'x>, h: for<'b> fn(&'b T) -> &'x T, "
      "i: <T as Tr<'x>>::X, j: m!(T), k: T::Assoc, l: ::std::vec::Vec<T>, m: Vec::<T>, "
      "n: Option<&'x mut [T]>, o: *const T, p: impl Fn(T), q: Cow<'x, [T]>, "
      "r: HashMap<T, Vec<&'x U>>, s: &'x dyn A<T>, t: Foo<T, Item = U>, u: Bar<T: Copy>, "
      "v: Baz<{ N }, T>, w: Qux<3, T>, x: Self, y: r#type<T>, z: [T; 1 + 2], "
      "aa: Fn(T) -> U, ab: dyn for<'b> Fn(&'b T), ac: &'x (dyn A<T> + Send), "
      "ad: Box<Box<Box<Box<T>>>>, ae: (T,), af: Vec<(T, [U; 2])>, ag: T<>, "
      "ah: crate::X<'x, T>, ai: &&'x T, aj: [T; -1], ak: (dyn A<T>) }",
      "enum E<'x, T> { A(&'x T), B { x: Vec<T>, y: [u8; 16] }, C, D(T, T), E(Vec<Vec<T>>) }",
  };
  auto same = [](const Token& a, const Token& b) {
    return a.text == b.text && a.kind == b.kind && a.spacing == b.spacing && a.span == b.span &&
           a.len == b.len && a.origin == b.origin && a.delimiter == b.delimiter && a.raw == b.raw;
  };
  for (const char* src : decls) {
    SCOPED_TRACE(src);
    auto p = parse(src);
    ASSERT_TRUE(p->root.valid());
    VariantMatcher m = describe(*p);
    TypeParamSet set{"T", "U"};
    FieldProof proof(p->tree, set);
    FieldBoundList bounds;
    proof.plan(m, bounds);
    ASSERT_FALSE(bounds.failed) << bounds.abort_message;
    // The reference: each converted field's predicate formed, parsed and
    // printed, with the `,` after it.
    TokenStream want;
    std::size_t count = 0;
    LifetimePrinter printer;
    for (const VariantCase& c : m.cases()) {
      for (NodeId field : c.fields) {
        NodeId type = field_type(p->tree, field);
        auto [tp, lt] = check_type_for_parameters(p->tree, type, set);
        if (!tp) continue;
        TokenStream formed;
        printer.print(p->tree, type, static_lt(), formed);
        formed.punct(':', tokens::Spacing::Alone, tokens::kCallSite);
        formed.ident("velk", tokens::kCallSite);
        formed.punct(':', tokens::Spacing::Joint, tokens::kCallSite);
        formed.punct(':', tokens::Spacing::Alone, tokens::kCallSite);
        formed.ident("Velkable", tokens::kCallSite);
        formed.punct('<', tokens::Spacing::Alone, tokens::kCallSite);
        formed.punct('\'', tokens::Spacing::Joint, tokens::kCallSite);
        formed.ident("a", tokens::kCallSite);
        formed.punct(',', tokens::Spacing::Alone, tokens::kCallSite);
        formed.ident("Output", tokens::kCallSite);
        formed.punct('=', tokens::Spacing::Alone, tokens::kCallSite);
        printer.print(p->tree, type, lt ? custom_lt("'a") : static_lt(), formed);
        formed.punct('>', tokens::Spacing::Alone, tokens::kCallSite);
        syntax::Tree scratch;
        syntax::ParseResult r = syntax::parse_where_predicate(formed.cursor(), scratch);
        ASSERT_TRUE(r.ok()) << str(formed);
        syntax::print(scratch, r.root, want);
        want.punct(',', tokens::Spacing::Alone, tokens::kCallSite);
        ++count;
      }
    }
    EXPECT_EQ(bounds.count, count);
    TokenStream got;
    append_field_bounds(bounds, got);
    EXPECT_EQ(str(got), str(want));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(same(got.tokens[i], want.tokens[i])) << i << ": " << got.tokens[i].text;
    }
  }
}

// The planned path keeps each converted type printed once and copies it,
// with 'a patched in for A: every check and value is, token for token, what
// printing the type with each lifetime gives.
TEST(FieldTransform, CopiedTypesAreWhatPrintingGives) {
  auto p = parse(
      "enum E<'x, T> { A(&'x T, &'static str, Cow<'_, [T]>), B { f: for<'b> fn(&'b T) -> &'x T, "
      "g: Box<dyn Fn(&'x T) + 'x>, h: [(&'x u8, T); 2], i: m!('x T), j: T, k: u8 } }");
  ASSERT_TRUE(p->root.valid());
  VariantMatcher m = describe(*p);
  TypeParamSet set{"T"};
  FieldProof proof(p->tree, set);
  FieldBoundList bounds;
  proof.plan(m, bounds);
  auto same = [](const Token& a, const Token& b) {
    return a.text == b.text && a.kind == b.kind && a.spacing == b.spacing && a.span == b.span &&
           a.len == b.len && a.origin == b.origin && a.delimiter == b.delimiter && a.raw == b.raw;
  };
  auto expect_same = [&](const TokenStream& got, const TokenStream& want) {
    EXPECT_EQ(str(got), str(want));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(same(got.tokens[i], want.tokens[i])) << i << ": " << got.tokens[i].text;
    }
  };
  LifetimePrinter printer;
  for (const VariantCase& c : m.cases()) {
    for (const FieldBinding& b : c.bindings) {
      NodeId type = field_type(p->tree, b.field);
      SCOPED_TRACE(b.index);
      auto [tp, lt] = check_type_for_parameters(p->tree, type, set);
      if (!tp && !lt) continue;
      TokenStream s, a;
      printer.print(p->tree, type, static_lt(), s);
      printer.print(p->tree, type, custom_lt("'a"), a);
      TokenStream want_check;
      tokens::quote<"let _: &$A = &<$S as velk::Velkable<'a>>::transform($B);">(
          want_check, tokens::arg<"A">(a), tokens::arg<"S">(s), tokens::arg<"B">(b.ident));
      TokenStream want_value;
      tokens::quote<"<$S as velk::Velkable<'a>>::transform_owned($B)">(
          want_value, tokens::arg<"S">(s), tokens::arg<"B">(b.ident));
      TokenStream check, value, interpolated;
      proof.check(b, check);
      proof.owned_value(b, value);
      tokens::quote<"$V">(interpolated, tokens::arg<"V">(proof.owned(b)));
      expect_same(check, want_check);
      expect_same(value, want_value);
      expect_same(interpolated, want_value);
    }
  }
}

// The planned path (flags found once in plan) writes what the one-field
// functions write.
TEST(FieldTransform, PlannedFieldsMatchTheOneFieldFunctions) {
  auto p = parse(kEntry);
  VariantMatcher m = describe(*p);
  const VariantCase& c = m.cases()[0];
  TypeParamSet set{"T"};
  FieldProof proof(p->tree, set);
  FieldBoundList planned;
  proof.plan(m, planned);
  FieldBoundList one_by_one;
  for (std::size_t i = 0; i < c.fields.size(); ++i) {
    SCOPED_TRACE(i);
    TokenStream value, check;
    proof.owned_value(c.bindings[i], value);
    proof.check(c.bindings[i], check);
    EXPECT_EQ(str(value),
              str(field_transform_owned(p->tree, c.fields[i], i, set, one_by_one, p->arena)));
    EXPECT_EQ(str(check), str(field_transform_check(p->tree, c.bindings[i], set)));
  }
  EXPECT_EQ(bounds_str(planned), bounds_str(one_by_one));
}

}  // namespace
}  // namespace velk
