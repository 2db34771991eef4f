// End to end: source text -> lexer -> velkable_derive -> exact tokens. The
// dump marks every token that carries an input span with `@line:column`;
// unmarked tokens carry the call site, and a joint punct is glued to what
// follows it.
#include "lib/generator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/entry.h"
#include "text/lexer.h"
#include "syntax/parser.h"
#include "token_dump.h"
#include "text/debug.h"

namespace velk {
namespace {

// Keeps both results together because the output depends on the input: its spans are looked up in
// `lexed.map`, and its tokens may still view the source text.
struct Expansion {
  syntax::LexResult lexed;
  DeriveResult result;
  std::string text;
};

// The source must outlive the expansion (string literals do).
std::unique_ptr<Expansion> expand(std::string_view source) {
  auto e = std::make_unique<Expansion>();
  e->lexed = syntax::lex(source);
  // EXPECT_ rather than ASSERT_, which needs a function returning void; after a failure the derive
  // still runs and the caller gets whatever came out.
  EXPECT_FALSE(e->lexed.error.has_value()) << source;
  velkable_derive(e->lexed.stream.cursor(), e->result);
  // A rejected declaration is not an abort: parse errors and a second lifetime come back as
  // ordinary `compile_error!` tokens and must pass this check too.
  EXPECT_FALSE(e->result.aborted) << e->result.abort_message;
  e->text = testing::dump(e->result.output, &e->lexed.map);
  return e;
}

std::string expand_text(std::string_view source) { return expand(source)->text; }

// Everything before the implementation's body.
std::string head_of(const std::string& text) { return text.substr(0, text.find(" { type Output")); }

// The body expected without a lifetime parameter. `Output` is `Self`, so the conversions hand
// `self` or `this` straight back, with no transmute or pointer read. Nothing is marked with `@`,
// since these tokens carry the call site. `f` names the closure's type parameter.
std::string identity_items(std::string_view f = "F") {
  std::string fs(f);
  return "{ type Output = Self ; "
         "# [ inline ] fn transform ( & self ) -> & Self :: Output { self } "
         "# [ inline ] fn transform_owned ( self ) -> Self :: Output { self } "
         "# [ inline ] unsafe fn make ( this : Self :: Output ) -> Self { this } "
         "# [ inline ] fn transform_mut < " +
         fs + " > ( & 'a mut self , f : " + fs + " ) where " + fs +
         " : 'static + for < 'b > FnOnce ( & 'b mut Self :: Output ) { f ( self ) } }";
}

// The body expected for one lifetime parameter without the manual-proof attribute. `output_type`
// brings its own spans, as in `Text@1:8 < 'a , >`, because its name comes from the input. `Self`
// and `Output` are different types here, so `make` forgets `this`, which would otherwise be
// dropped twice, and reads the value through a cast pointer.
std::string covariant_items(std::string_view output_type, std::string_view f = "F") {
  std::string fs(f);
  return "{ type Output = " + std::string(output_type) +
         " ; "
         "# [ inline ] fn transform ( & 'a self ) -> & 'a Self :: Output { self } "
         "# [ inline ] fn transform_owned ( self ) -> Self :: Output { self } "
         "# [ inline ] unsafe fn make ( this : Self :: Output ) -> Self { "
         "use core :: { mem , ptr } ; "
         "debug_assert ! ( mem :: size_of :: < Self :: Output > ( ) == mem :: size_of :: < Self > "
         "( ) ) ; "
         "let ptr : * const Self = ( & this as * const Self :: Output ) . cast ( ) ; "
         "# [ allow ( forgetting_copy_types , clippy :: forget_copy , clippy :: forget_non_drop ) "
         "] "
         "mem :: forget ( this ) ; "
         "ptr :: read ( ptr ) } "
         "# [ inline ] fn transform_mut < " +
         fs + " > ( & 'a mut self , f : " + fs + " ) where " + fs +
         " : 'static + for < 'b > FnOnce ( & 'b mut Self :: Output ) { "
         "unsafe { f ( core :: mem :: transmute :: < & 'a mut Self , & 'a mut Self :: Output > "
         "( self ) ) } } }";
}

// The whole output for a rejected declaration, with `at` (its `@` included) on every token. For
// `@1:14` it begins `:@1:14:@1:14 core@1:14`, the joint colon glued to the next. The closing brace
// has no mark because a group is one token, spanned at its opening.
std::string compile_error(std::string_view at, std::string_view message) {
  std::string a(at);
  return ":" + a + ":" + a + " core" + a + " :" + a + ":" + a + " compile_error" + a + " !" + a +
         " {" + a + " \"" + std::string(message) + "\"" + a + " }";
}

TEST(Generator, IdentityImplementation) {
  struct Case {
    const char* source;
    std::string want;
  };
  // The comma after `'a` is written even if no parameter follows, hence `< 'a , >` for `Unit`. In
  // `Choice` the bound `Clone` stays in the impl's parameters only, and the default `u8` appears
  // nowhere.
  const Case cases[] = {
      {"struct Unit;",
       "unsafe impl < 'a , > velk :: Velkable < 'a > for Unit@1:8 < > where Self : Sized " +
           identity_items()},
      {"enum Choice<T, U: Clone = u8> { A(T), B(U) }",
       "unsafe impl < 'a , T@1:13 , U@1:16 :@1:17 Clone@1:19 > velk :: Velkable < 'a > for "
       "Choice@1:6 < T@1:13 , U@1:16 > where T@1:13 : 'static , U@1:16 : 'static , Self : Sized " +
           identity_items()},
      // Const parameters are carried into the parameters and the arguments,
      // without a default and without a static bound.
      {"struct Grid<T, const N: usize = 4>([T; N]);",
       "unsafe impl < 'a , T@1:13 , const@1:16 N@1:22 :@1:23 usize@1:25 > velk :: Velkable < 'a > "
       "for Grid@1:8 < T@1:13 , N@1:22 > where T@1:13 : 'static , Self : Sized " +
           identity_items()},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_text(c.source), c.want) << c.source;
}

// With one lifetime the impl is for the type at `'static`, and `Output` is the same type at `'a`.
// `Self : Sized` is left out, so `Text`, which has no type parameter to bound, ends in a bare
// `where`.
TEST(Generator, CovariantImplementation) {
  struct Case {
    const char* source;
    std::string want;
  };
  const Case cases[] = {
      {"struct View<'x, T>(&'x T);",
       "unsafe impl < 'a , T@1:17 > velk :: Velkable < 'a > for View@1:8 < 'static , T@1:17 > "
       "where T@1:17 : 'static , " +
           covariant_items("View@1:8 < 'a , T@1:17 >")},
      {"struct Text<'s>(&'s str);",
       "unsafe impl < 'a , > velk :: Velkable < 'a > for Text@1:8 < 'static , > where " +
           covariant_items("Text@1:8 < 'a , >")},
      {"struct Grid<'x, T, const N: usize>(&'x [T; N]);",
       "unsafe impl < 'a , T@1:17 , const@1:20 N@1:26 :@1:27 usize@1:29 > velk :: Velkable < 'a > "
       "for Grid@1:8 < 'static , T@1:17 , N@1:26 > where T@1:17 : 'static , " +
           covariant_items("Grid@1:8 < 'a , T@1:17 , N@1:26 >")},
  };
  for (const Case& c : cases) {
    std::string got = expand_text(c.source);
    EXPECT_EQ(got, c.want) << c.source;
    // No lifetime of the declaration: every apostrophe is the call site's.
    EXPECT_EQ(got.find("'@"), std::string::npos);
  }
}

TEST(Generator, TypeParameterListsAndStaticBounds) {
  struct Case {
    const char* source;
    const char* head;
  };
  // Attributes and bounds go into the impl's parameters, even the trailing `+` of `Clone + Send
  // +`, while an empty bound loses its colon and defaults are dropped. The arguments take the bare
  // name. The where clause bounds type parameters but not const ones, so a lone const parameter
  // leaves just `Self : Sized`.
  const Case cases[] = {
      {"struct Holder<T = u8>;",
       "unsafe impl < 'a , T@1:15 > velk :: Velkable < 'a > for Holder@1:8 < T@1:15 > "
       "where T@1:15 : 'static , Self : Sized"},
      {"struct Holder<T: Clone + Send + = u8>;",
       "unsafe impl < 'a , T@1:15 :@1:16 Clone@1:18 +@1:24 Send@1:26 +@1:31 > velk :: Velkable "
       "< 'a > for Holder@1:8 < T@1:15 > where T@1:15 : 'static , Self : Sized"},
      {"struct Holder<#[cfg(all())] T>;",
       "unsafe impl < 'a , #@1:15 [@1:16 cfg@1:17 (@1:20 all@1:21 (@1:24 ) ) ] T@1:29 > velk :: "
       "Velkable < 'a > for Holder@1:8 < T@1:29 > where T@1:29 : 'static , Self : Sized"},
      {"struct Holder<T:>;",
       "unsafe impl < 'a , T@1:15 > velk :: Velkable < 'a > for Holder@1:8 < T@1:15 > "
       "where T@1:15 : 'static , Self : Sized"},
      {"struct Holder<'x, T: 'x>(&'x T);",
       "unsafe impl < 'a , T@1:19 :@1:20 '@1:22x@1:22 > velk :: Velkable < 'a > for Holder@1:8 < "
       "'static , T@1:19 > where T@1:19 : 'static ,"},
      {"struct Holder<const N: usize, T>;",
       "unsafe impl < 'a , const@1:15 N@1:21 :@1:22 usize@1:24 , T@1:31 > velk :: Velkable < 'a "
       "> for Holder@1:8 < N@1:21 , T@1:31 > where T@1:31 : 'static , Self : Sized"},
      {"struct Holder<#[cfg(x)] const N: usize = { 3 }>;",
       "unsafe impl < 'a , #@1:15 [@1:16 cfg@1:17 (@1:20 x@1:21 ) ] const@1:25 N@1:31 :@1:32 "
       "usize@1:34 > velk :: Velkable < 'a > for Holder@1:8 < N@1:31 > where Self : Sized"},
      {"struct Holder<r#T>(r#T);",
       "unsafe impl < 'a , r#T@1:15 > velk :: Velkable < 'a > for Holder@1:8 < r#T@1:15 > "
       "where r#T@1:15 : 'static , Self : Sized"},
      // The declaration's own where clause is not reproduced, nor counted.
      {"struct Holder<T> where T: Copy { t: T }",
       "unsafe impl < 'a , T@1:15 > velk :: Velkable < 'a > for Holder@1:8 < T@1:15 > "
       "where T@1:15 : 'static , Self : Sized"},
      {"struct Holder<'a> where 'a: 'static { x: &'a u8 }",
       "unsafe impl < 'a , > velk :: Velkable < 'a > for Holder@1:8 < 'static , > where"},
      // A bound that names a lifetime keeps its own tokens.
      {"pub(crate) union Holder<T: Copy> { t: T }",
       "unsafe impl < 'a , T@1:25 :@1:26 Copy@1:28 > velk :: Velkable < 'a > for Holder@1:18 < "
       "T@1:25 > where T@1:25 : 'static , Self : Sized"},
  };
  // Without the body's opening `head_of` returns the entire text, so an expansion that became an
  // error is shown complete in the failure.
  for (const Case& c : cases) EXPECT_EQ(head_of(expand_text(c.source)), c.head) << c.source;
}

TEST(Generator, StructEnumAndUnionGetTheSameIdentityTokens) {
  // Same spans for the name and parameters: the keywords have equal length.
  auto s = expand("#[velk(prove_covariance_manually)]\nstruct Pair<A>(A);");
  auto e = expand("/// doc\nenum   Pair<A> { X(A) }");
  auto u = expand("\nunion  Pair<A> { a: A }");
  // The struct asks for a manual proof and the union does not, yet the texts are equal: without a
  // lifetime the attribute changes nothing.
  EXPECT_EQ(s->text, u->text);
  EXPECT_NE(s->text.find("Self : Sized"), std::string::npos);
  EXPECT_EQ(s->text, e->text);
}

TEST(Generator, MultipleLifetimesAreOneErrorAtTheOpeningAngle) {
  const char* sources[] = {
      "struct Holder<'a, 'b>(&'a u8, &'b u8);",
      "struct Holder<'a, 'b, T>(&'a T, &'b T);",
      "struct Holder<'a: 'b, 'b>(&'a u8, &'b u8);",
      "#[velk(prove_covariance_manually)]\nstruct Holder<'a, 'b>(&'a u8, &'b u8);",
  };
  for (const char* src : sources) {
    auto e = expand(src);
    std::string at = std::string_view(src).find('\n') == std::string_view::npos ? "@1:14" : "@2:14";
    EXPECT_EQ(e->text, compile_error(at, kMultipleLifetimesMessage)) << src;
  }
  // The loop compares with the constant itself and would accept a reworded message; the fixed
  // length notices a change of size.
  EXPECT_EQ(std::string_view(kMultipleLifetimesMessage).size(), 57u);
}

TEST(Generator, ParseErrorsBecomeCompileErrors) {
  // Leftover tokens: exactly one error, at the first of them.
  auto e = expand("struct A; struct B;");
  EXPECT_EQ(e->text, compile_error("@1:11", "unexpected token"));
  // Any other parse failure is the parser's message, still as tokens.
  auto f = expand("fn f() {}");
  ASSERT_FALSE(f->result.output.empty());
  // `rfind` from position 0 can match only at the start, so this is a prefix test that leaves the
  // parser's wording open.
  EXPECT_EQ(
      tokens::to_debug_string(f->result.output.cursor()).rfind(":: core :: compile_error ! {", 0),
      0u);
}

TEST(Generator, HelperAttributeTest) {
  struct Case {
    const char* attrs;
    bool manual;
  };
  // The answer is yes if some attribute, whatever its path and delimiters, has that one plain
  // identifier as its whole argument. A trailing comma, a second argument, inner parentheses, the
  // raw spelling or another case make it no, and so does the name inside a string or a doc
  // comment.
  const Case cases[] = {
      {"#[velk(prove_covariance_manually)]", true},
      {"#[velk[prove_covariance_manually]]", true},
      {"#[velk{prove_covariance_manually}]", true},
      {"#[other::path(prove_covariance_manually)]", true},
      {"#[derive(Velkable)] #[velk(other)] #[velk(prove_covariance_manually)]", true},
      {"#[velk(prove_covariance_manually)] #[velk(prove_covariance_manually)]", true},
      {"", false},
      {"#[velk(r#prove_covariance_manually)]", false},
      {"#[velk(prove_covariance_manually,)]", false},
      {"#[velk(prove_covariance_manually, other)]", false},
      {"#[velk((prove_covariance_manually))]", false},
      {"#[velk(other)]", false},
      {"#[velk]", false},
      {"#[velk = \"prove_covariance_manually\"]", false},
      {"/// prove_covariance_manually", false},
      {"#[velk(Prove_covariance_manually)]", false},
  };
  for (const Case& c : cases) {
    // The newline matters for the `///` row, whose comment would otherwise swallow the
    // declaration.
    std::string src = std::string(c.attrs) + "\nstruct S<'x>(&'x u8);";
    syntax::LexResult lexed = syntax::lex(src);
    ASSERT_FALSE(lexed.error.has_value()) << src;
    syntax::Tree tree;
    syntax::ParseResult parsed = syntax::parse_derive_input(lexed.stream.cursor(), tree);
    ASSERT_TRUE(parsed.ok()) << src;
    EXPECT_EQ(asks_for_manual_proof(tree, parsed.root), c.manual) << c.attrs;
  }
}

TEST(Generator, ClosureParameterAvoidsTheDeclarationsNames) {
  struct Case {
    const char* source;
    const char* f;
  };
  // `F` is tried first, then `F0`, `F1` and so on until no type or const parameter has the name:
  // `F`, `F1` and `F0` taken gives `F2`. A lifetime `'F` does not clash, since lifetimes have
  // names of their own.
  const Case cases[] = {
      {"struct H<G>(G);", "F"},
      {"struct H<'F>(&'F u8);", "F"},
      {"struct H<F>(F);", "F0"},
      {"struct H<F0, F>(F0, F);", "F1"},
      {"struct H<'x, F, F1, const F0: u8>(&'x F, F1);", "F2"},
      {"struct H<const F: usize>;", "F0"},
  };
  for (const Case& c : cases) {
    std::string got = expand_text(c.source);
    std::string f = c.f;
    std::string sig = "fn transform_mut < " + f + " > ( & 'a mut self , f : " + f + " ) where " +
                      f + " : 'static + for";
    EXPECT_NE(got.find(sig), std::string::npos) << c.source << "\n" << got;
  }
}

TEST(Generator, OutputPointsOnlyAtLiveTexts) {
  // The parse tree is gone after the call; every token text must still be
  // readable (the input, static texts or the result's arena).
  auto e = expand("struct H<'x, F, F0: Clone, const N: usize>(&'x F, F0);");
  std::string all;
  // Reads every text in full, so that a view into freed memory is touched here, where a memory
  // checker can report it.
  for (const tokens::Token& t : e->result.output.tokens) all += t.text;
  // `F` and `F0` are taken, so the closure's parameter is `F1`, a name the source does not
  // contain; `Clone` below is one that it does.
  EXPECT_NE(all.find("F1"), std::string::npos);
  EXPECT_NE(all.find("Clone"), std::string::npos);
}

}  // namespace
}  // namespace velk
