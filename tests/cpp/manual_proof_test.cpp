// The field-by-field implementation end to end: source -> lexer -> entry ->
// tokens, compared in the debug form (a joint punct glued to what follows).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lib/entry.h"
#include "syntax/parser.h"
#include "text/debug.h"
#include "text/lexer.h"

namespace velk {
namespace {

// The last two methods of the generated impl read the same for both types whose whole output is
// compared, so their text is kept once here. It is already in the final debug form, with `'a` and
// `->` glued, and so is not passed through glue(). Its last two braces close the unsafe block and
// transform_mut; each user adds " }" to close the impl.
constexpr std::string_view kMakeAndTransformMut =
    "# [ inline ] unsafe fn make ( this : Self :: Output ) -> Self { "
    "use core :: { mem , ptr } ; "
    "debug_assert ! ( mem :: size_of :: < Self :: Output > ( ) == mem :: size_of :: < Self > ( ) ) "
    "; "
    "let ptr : * const Self = ( & this as * const Self :: Output ) . cast ( ) ; "
    "# [ allow ( forgetting_copy_types , clippy :: forget_copy , clippy :: forget_non_drop ) ] "
    "mem :: forget ( this ) ; ptr :: read ( ptr ) } "
    "# [ inline ] fn transform_mut < F > ( & 'a mut self , f : F ) "
    "where F : 'static + for < 'b > FnOnce ( & 'b mut Self :: Output ) { "
    "unsafe { f ( core :: mem :: transmute :: < & 'a mut Self , & 'a mut Self :: Output > ( self ) "
    ") "
    "} }";

// Keeps the lexer's result next to the derive's result, because a test that checks positions has
// to resolve the spans of output tokens through `lexed.map`.
struct Expansion {
  syntax::LexResult lexed;
  DeriveResult result;
};

// Fills an out parameter instead of returning a value because ASSERT_ macros need a function
// returning void. A failed lex leaves only this function: the derive is not run and `r.result`
// keeps its initial state.
void run(std::string_view source, Expansion& r) {
  r.lexed = syntax::lex(source);
  ASSERT_FALSE(r.lexed.error.has_value());
  velkable_derive(r.lexed.stream.cursor(), r.result);
}

// Returns an owned string, so the Expansion and its tokens may end with the call. An abort is
// recorded with EXPECT and the text is still returned, so the caller's own comparison reports as
// well.
std::string expand(std::string_view source) {
  Expansion r;
  run(source, r);
  EXPECT_FALSE(r.result.aborted) << r.result.abort_message;
  return tokens::to_debug_string(r.result.output.cursor());
}

// to_debug_string glues a joint punct to the next token: `'a`, `->`, `=>`.
std::string glue(std::string s) {
  // Each loop searches from the start again and ends because every edit removes the match it
  // found. Here `' a` becomes `'a` by erasing the one space after the apostrophe.
  for (std::size_t p; (p = s.find("' ")) != std::string::npos;) s.erase(p + 1, 1);
  for (std::size_t p; (p = s.find("- >")) != std::string::npos;) s.replace(p, 3, "->");
  for (std::size_t p; (p = s.find("= >")) != std::string::npos;) s.replace(p, 3, "=>");
  // Only a pair of `>` directly before `::` is joined, as in `Velkable < 'a >> :: transform`.
  // Elsewhere, as in `Output = Cow < 'a , [ T ] > > ,`, the two stay apart, so a wider pattern
  // would spoil the expected bounds.
  for (std::size_t p; (p = s.find("> > ::")) != std::string::npos;) s.replace(p, 6, ">> ::");
  return s;
}

// One field of each sort. `&'x str` has the lifetime and is converted, but gets no bound since it
// uses no type parameter. `T` is converted and bounded. `u32` uses neither, so it leaves an empty
// block in transform and its binding passes through unchanged in transform_owned.
TEST(ManualProof, StructWithLifetimeTypeParameterAndPlainField) {
  std::string out = expand(
      "#[velk(prove_covariance_manually)]\n"
      "struct Entry<'x, T> { key: &'x str, value: T, count: u32 }");
  std::string expected = glue(
      "unsafe impl < ' a , T > velk :: Velkable < ' a > for Entry < ' static , T > "
      "where T : ' static , T : velk :: Velkable < ' a , Output = T > , { "
      "type Output = Entry < ' a , T > ; "
      "# [ inline ] fn transform ( & ' a self ) - > & ' a Self :: Output { "
      "if false { match self { "
      "Entry { key : __binding_0 , value : __binding_1 , count : __binding_2 , } = > { "
      "{ let _ : & & ' a str = & < & ' static str as velk :: Velkable < ' a > > :: transform ( "
      "__binding_0 ) ; } "
      "{ let _ : & T = & < T as velk :: Velkable < ' a > > :: transform ( __binding_1 ) ; } "
      "{ } } } } "
      "unsafe { :: core :: mem :: transmute ( self ) } } "
      "# [ inline ] fn transform_owned ( self ) - > Self :: Output { match self { "
      "Entry { key : __binding_0 , value : __binding_1 , count : __binding_2 , } = > { "
      "Entry { key : < & ' static str as velk :: Velkable < ' a > > :: transform_owned ( "
      "__binding_0 ) , value : < T as velk :: Velkable < ' a > > :: transform_owned ( "
      "__binding_1 ) , count : __binding_2 , } } } } ");
  // `expected` ends in a space, so the shared tail can follow directly. The whole impl is
  // compared, not an excerpt.
  EXPECT_EQ(out, expected + std::string(kMakeAndTransformMut) + " }");
  // The declared lifetime name must not survive: `'static` replaces it in the implementing type
  // and `'a` in the output type.
  EXPECT_EQ(out.find("'x"), std::string::npos);
}

// With no type parameter the `where` stays but holds no predicate, and the lifetime keeps its
// trailing comma in `< 'a , >`. The unit variant has an empty arm in transform and is rebuilt by
// name in transform_owned; in the tuple variant the `u8` binding passes through.
TEST(ManualProof, EnumWithoutTypeParameters) {
  std::string out = expand(
      "#[velk(prove_covariance_manually)]\n"
      "enum Shape<'x> { Empty, Label(&'x str, u8) }");
  std::string expected = glue(
      "unsafe impl < ' a , > velk :: Velkable < ' a > for Shape < ' static , > where { "
      "type Output = Shape < ' a , > ; "
      "# [ inline ] fn transform ( & ' a self ) - > & ' a Self :: Output { "
      "if false { match self { Shape :: Empty = > { } "
      "Shape :: Label ( __binding_0 , __binding_1 , ) = > { "
      "{ let _ : & & ' a str = & < & ' static str as velk :: Velkable < ' a > > :: transform ( "
      "__binding_0 ) ; } { } } } } "
      "unsafe { :: core :: mem :: transmute ( self ) } } "
      "# [ inline ] fn transform_owned ( self ) - > Self :: Output { match self { "
      "Shape :: Empty = > { Shape :: Empty } "
      "Shape :: Label ( __binding_0 , __binding_1 , ) = > { Shape :: Label ( "
      "< & ' static str as velk :: Velkable < ' a > > :: transform_owned ( __binding_0 ) , "
      "__binding_1 , ) } } } ");
  EXPECT_EQ(out, expected + std::string(kMakeAndTransformMut) + " }");
}

// Four fields give three bounds: `T` from A, the `Cow` from c, and `T` again from d. `[u8; N]`
// gives none.
TEST(ManualProof, FieldBoundsFollowStaticBoundsInFieldOrder) {
  // Variants in order, fields in order; duplicates kept; const parameters
  // carried but not type parameters; the declaration's where clause dropped.
  std::string out = expand(
      "#[velk(prove_covariance_manually)]\n"
      "enum E<'x, T: Clone, const N: usize> where T: Copy { A(T, [u8; N]), B { c: Cow<'x, [T]>, "
      "d: T } }");
  // Cuts the impl header off before its body. If the marker is not found, substr keeps the whole
  // output and the comparison fails with all of it shown.
  std::string head = out.substr(0, out.find(" { type Output"));
  EXPECT_EQ(head, glue("unsafe impl < ' a , T : Clone , const N : usize > velk :: Velkable < ' a > "
                       "for E < ' static , T , N > where T : ' static , "
                       "T : velk :: Velkable < ' a , Output = T > , "
                       "Cow < ' static , [ T ] > : velk :: Velkable < ' a , Output = Cow < ' a , "
                       "[ T ] > > , "
                       "T : velk :: Velkable < ' a , Output = T > ,"));
  // `[u8; N]` uses no type parameter: passed through unchanged.
  EXPECT_NE(
      out.find("E :: A ( < T as velk :: Velkable < 'a >> :: transform_owned ( __binding_0 ) , "
               "__binding_1 , )"),
      std::string::npos)
      << out;
}

// With no variants both generated matches have no arms, yet the `if false` wrapper and both
// methods are still written.
TEST(ManualProof, EmptyEnumMatchesNothing) {
  std::string out = expand("#[velk(prove_covariance_manually)] enum Never<'x> {}");
  EXPECT_NE(out.find("if false { match self { } }"), std::string::npos) << out;
  EXPECT_NE(out.find("fn transform_owned ( self ) -> Self :: Output { match self { } }"),
            std::string::npos)
      << out;
}

TEST(ManualProof, SpansOfNamesFieldsAndBindings) {
  Expansion r;
  run("#[velk(prove_covariance_manually)]\nstruct P<'x> { key: &'x str }", r);
  ASSERT_FALSE(r.result.aborted);
  int names = 0, fields = 0, bindings = 0;
  for (const tokens::Token& t : r.result.output.tokens) {
    // Only identifiers are looked at. The token list is flat, so this one loop also reaches those
    // inside nested groups.
    if (t.kind != tokens::TokenKind::Ident) continue;
    syntax::SourcePos pos = r.lexed.map.at(t.span);
    if (t.text == "P") {
      ++names;
      EXPECT_EQ(pos.line, 2u);
      EXPECT_EQ(pos.column, 8u);
    } else if (t.text == "key") {
      ++fields;
      EXPECT_EQ(pos.column, 16u);
    } else if (t.text.starts_with("__binding_")) {
      ++bindings;
      EXPECT_EQ(t.span, tokens::kCallSite);
    } else if (t.text == "str") {
      EXPECT_EQ(pos.column, 25u);  // the field type keeps its own spans
    } else {
      // Any other identifier, such as a keyword, a method name or the name in `'static`, is
      // generated and has no source position.
      EXPECT_EQ(t.span, tokens::kCallSite) << t.text;
    }
  }
  // Head, Output, two patterns, one constructed value.
  EXPECT_EQ(names, 5);
  // The field name appears in the two patterns and in the rebuilt value.
  EXPECT_EQ(fields, 3);
  // One binding for one field: it is introduced by each of the two patterns and used once in each
  // arm.
  EXPECT_EQ(bindings, 4);
}

// A union is refused by an abort with a fixed message, not by error tokens in the output, so the
// output must stay empty. The quotes searched for are part of the message.
TEST(ManualProof, UnionAbortsWithTheFixedText) {
  Expansion r;
  run("#[velk(prove_covariance_manually)] union U<'x> { a: &'x u8 }", r);
  EXPECT_TRUE(r.result.aborted);
  EXPECT_NE(
      std::string_view(r.result.abort_message).find("\"unexpected unsupported untagged union\""),
      std::string::npos)
      << r.result.abort_message;
  EXPECT_TRUE(r.result.output.empty());
}

// The bounds are made before anything is written: a bound that cannot be
// parsed (its type nests two levels deeper than the field's) aborts with the
// parser's message, even behind fields that convert fine, and leaves no
// partial output.
TEST(ManualProof, BoundTooDeepAbortsBeforeWriting) {
  // Builds the nested field type; depth 2 gives `f: Box<Box<T>>`. Variant A comes first so that a
  // field that converts without trouble precedes the failing one. The two closing braces end B's
  // fields and the enum.
  auto source = [](int depth) {
    std::string src = "#[velk(prove_covariance_manually)] enum E<'x, T> { A(&'x u8), B { f: ";
    for (int i = 0; i < depth; ++i) src += "Box<";
    src += "T";
    for (int i = 0; i < depth; ++i) src += ">";
    return src + " } }";
  };
  // Deeper and deeper until the bound fails; the input itself must still
  // parse at that depth (no compile error instead of the abort).
  for (int depth = syntax::kMaxNesting / 2; depth <= syntax::kMaxNesting; ++depth) {
    const std::string src = source(depth);  // the tokens point into it
    Expansion r;
    run(src, r);
    // The first depth that aborts settles the test: message and empty output are checked and the
    // loop is left.
    if (r.result.aborted) {
      EXPECT_EQ(r.result.abort_message, syntax::kTooDeepMessage);
      EXPECT_TRUE(r.result.output.empty());
      return;
    }
    // An input that does not parse gives `compile_error` tokens in a normal, unaborted result.
    // Without this check the loop would run on past it and hide that the wrong stage had failed.
    ASSERT_EQ(tokens::to_debug_string(r.result.output.cursor()).find("compile_error"),
              std::string::npos)
        << "the input stopped parsing at depth " << depth << " before any bound failed";
  }
  FAIL() << "no depth made the bound fail";
}

TEST(ManualProof, OnlyTheAttributeWithOneLifetimeSelectsIt) {
  // No lifetime: identity; two lifetimes: the error; a near miss: covariant.
  EXPECT_NE(expand("#[velk(prove_covariance_manually)] struct A { x: u8 }").find("for A < >"),
            std::string::npos);
  // Two lifetimes are reported as `compile_error` tokens in the output, not as an abort; expand()
  // would fail the test on an abort.
  EXPECT_NE(expand("#[velk(prove_covariance_manually)] struct B<'x, 'y> { x: &'x u8 }")
                .find("compile_error"),
            std::string::npos);
  // The trailing comma alone keeps the attribute from selecting the field-by-field form. The
  // output then has no `if false` block, and transform_owned returns `self` directly.
  std::string near = expand("#[velk(prove_covariance_manually,)] struct C<'x> { x: &'x u8 }");
  EXPECT_EQ(near.find("if false"), std::string::npos);
  EXPECT_NE(near.find("fn transform_owned ( self ) -> Self :: Output { self }"), std::string::npos);
}

}  // namespace
}  // namespace velk
