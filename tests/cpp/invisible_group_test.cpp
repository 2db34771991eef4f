// Declarations as macro_rules! hands them over: fragments inside invisible
// groups (tests/fragment_probe records which kinds come so). In the sources
// below `$( ... )` and `@( ... )` mark such a group; the stream built from
// them has the group, spanned at its `(`, in place of the mark. Each one
// must give exactly the output, spans included, of the same declaration
// written by hand: the source with each `$(` and its `)` blanked out, and
// each `@(` and its `)` made plain parentheses, so the tokens stay in their
// columns (`@` marks a group whose meaning only parentheses keep). A row
// that must end in an error gives it instead.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../../fuzz/harness.h"
#include "lib/entry.h"
#include "lib/generator.h"
#include "syntax/parser.h"
#include "text/lexer.h"
#include "token_dump.h"

namespace velk {
namespace {

using tokens::Cursor;
using tokens::Delimiter;
using tokens::Spacing;
using tokens::Token;
using tokens::TokenKind;
using tokens::TokenStream;

bool is_mark(const Token* t) { return t != nullptr && (t->is_punct('$') || t->is_punct('@')); }

// The trees of `c` with every `$` or `@` followed by a `(...)` group made an
// invisible group of that group's contents.
void mark_groups(Cursor c, TokenStream& out) {
  for (; !c.eof(); c = c.next()) {
    const Token& t = *c;
    const Token* next = c.peek(1);
    if (is_mark(&t) && next != nullptr && next->is_group(Delimiter::Parenthesis)) {
      c = c.next();
      const std::size_t g = out.open_group(Delimiter::None, next->span);
      mark_groups(c.enter(), out);
      out.close_group(g);
      continue;
    }
    if (t.kind == TokenKind::Group) {
      const std::size_t g = out.open_group(t.delimiter, t.span);
      mark_groups(c.enter(), out);
      out.close_group(g);
      continue;
    }
    Token copy = t;
    // A punct before a group is alone: the compiler reports joint only
    // before another punct, and the mark is gone.
    if (is_mark(next)) copy.spacing = Spacing::Alone;
    out.push(copy);
  }
}

// The source written by hand: each `$(` and its `)` blanked out, each `@(`
// a plain `(`.
std::string by_hand(std::string_view src) {
  std::string out(src);
  std::vector<bool> marked;  // per open `(`: whether it is a `$(` mark's
  bool in_string = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char ch = out[i];
    if (in_string) {
      if (ch == '\\') ++i;
      if (ch == '"') in_string = false;
      continue;
    }
    if (ch == '"') {
      in_string = true;
    } else if (ch == '$' && i + 1 < out.size() && out[i + 1] == '(') {
      out[i] = out[i + 1] = ' ';
      marked.push_back(true);
      ++i;
    } else if (ch == '@' && i + 1 < out.size() && out[i + 1] == '(') {
      out[i] = ' ';
    } else if (ch == '(') {
      marked.push_back(false);
    } else if (ch == ')' && !marked.empty()) {
      if (marked.back()) out[i] = ' ';
      marked.pop_back();
    }
  }
  return out;
}

struct Derived {
  syntax::LexResult lexed;
  TokenStream input;
  DeriveResult result;
  std::string dump;
};

std::unique_ptr<Derived> derive(std::string_view src, bool marks) {
  auto r = std::make_unique<Derived>();
  r->lexed = syntax::lex(src);
  EXPECT_FALSE(r->lexed.error.has_value()) << src;
  if (marks) {
    mark_groups(r->lexed.stream.cursor(), r->input);
  } else {
    r->input.append(r->lexed.stream);
  }
  velkable_derive(r->input.cursor(), r->result);
  r->dump = r->result.aborted ? "abort: " + std::string(r->result.abort_message)
                              : testing::dump(r->result.output, &r->lexed.map);
  return r;
}

std::string compile_error(std::string_view at, std::string_view message) {
  std::string a(at);
  return ":" + a + ":" + a + " core" + a + " :" + a + ":" + a + " compile_error" + a + " !" + a +
         " {" + a + " \"" + std::string(message) + "\"" + a + " }";
}

struct Case {
  const char* src;
  // The parse error it must end in, at LINE:COL; none: as by hand.
  const char* error = nullptr;
  const char* at = nullptr;
};

TEST(InvisibleGroups, DeriveAsWrittenByHand) {
  const std::vector<Case> cases = {
      // Attributes: a whole `$m:meta`, a `$p:path` before its arguments,
      // the argument of the helper attribute, values, a parameter's.
      {"#[$(velk(prove_covariance_manually))] struct S<'x>(&'x u8);"},
      {"#[$(velk)(prove_covariance_manually)] struct S<'x>(&'x u8);"},
      {"#[velk($(prove_covariance_manually))] struct S<'x>(&'x u8);"},
      {"#[$($(velk)(prove_covariance_manually))] struct S<'x>(&'x u8);"},
      {"#[$(doc = \"prove_covariance_manually\")] #[$(velk(other))] struct S<'x>(&'x u8);"},
      {"#[doc = $(\"text\")] #[doc = $(concat!(\"a\", \"b\"))] struct S;"},
      {"struct S<#[$(allow(unused))] T, #[$(cfg)(all())] U>(T, U);"},
      // Visibility, an empty one too, and what is not one.
      {"$(pub(crate)) struct S { $(pub) a: u8, $() b: u8, $(pub(in $(crate))) c: u8 }"},
      {"$() enum E { $() A($() u8, $(u16)) }"},
      {"pub(in $(crate::m)) struct S($(Vec<u8>));"},
      // Names.
      {"struct $(S)<$(T), const $(N): usize> { $(a): T, $(b): [u8; N] }"},
      {"enum $(E) { $(A), $(B) = 2 }"},
      // Lifetime parameters are counted, whatever their group.
      {"struct S<$('x)>(&'x u8);"},
      {"struct S<$($('x))>(&'x u8);"},
      {"struct S<$('x): $('y), $('y)>(&'x u8, &'y u8);"},
      {"#[velk(prove_covariance_manually)] struct S<'x, $('y)>(&'x u8);"},
      // Bounds, defaults, const parameters, where clauses.
      {"struct S<'a, T: $('a) + $(Clone) + ?$(Sized), U = $(u8)>(&'a T, U);"},
      {"struct S<T: for<$('b)> Fn(&$('b) u8) + Iterator<Item = $(u8)>>(T);"},
      {"struct S<T: ($(Clone)) + $(std::fmt::Debug)>(T);"},
      {"struct S<const A: $(usize) = $(3), const B: u8 = $({ 4 }), const C: i8 = $(-3), "
       "const D: usize = $(X)>;"},
      {"struct S<T>(T) where $(T): $(Clone), $('x): $('y), for<$('b)> &$('b) T: Copy;"},
      // Field types in the field-by-field proof, which writes them out: the
      // type parameter test and the lifetime replacement reach inside.
      {"#[velk(prove_covariance_manually)] struct S<'x, T> { a: &$('x) str, b: Cow<$('x), [T]>, "
       "c: $(Cow<'x, [T]>), d: $(&$('x) $(T)), e: Vec<$(T)>, f: $(u32), g: <$(T) as $(Tr)>::A }"},
      {"#[velk(prove_covariance_manually)] struct S<'x, T>(Box<dyn $(Tr<T>) + $('x)>, "
       "for<$('b)> fn(&$('b) $(T)) -> $(u8), extern $(\"C\") fn(), &'x [T; $(2)], N<$(3)>, "
       "N<$({ 3 })>, N<$(-3)>, N<{ $(1 + 1) }>, Box<$(dyn Tr + Send)>);"},
      // The group decides how its surroundings parse: parentheses. Behind
      // `&` a trait object takes one bound; `*` takes `1 + 1` whole.
      {"#[velk(prove_covariance_manually)] struct S<'x>(&'x @(dyn Tr + Send), "
       "&'x @($(dyn Tr + 'x)), &'x fn() -> $(u8), &'x [u8; @(1 + 1) * 2], "
       "&'x [u8; 2 * @(1 + 1)], &'x [u8; -@(1 + 1)], &'x [u8; $(N).pow(2)], "
       "&'x [u8; @(-3).abs()], &'x [u8; @(1 + 1) as usize], &'x [u8; $({ 2 }) * 2]);"},
      // Statements, items, labels and patterns inside a block.
      {"#[velk(prove_covariance_manually)] struct S<'x>(&'x [u8; { $(let x: u8 = 1); "
       "$(const Y: usize = 2;) $(#[allow(unused)] let z = 3); $('l): loop { break $('l) Y; } }], "
       "&'x [u8; { let $(x) = 1; let f = |$(_): u8| 1; match 1 { $(0) => 2, $(1)..=$(5) => 3, "
       "$(E::V)(_) => 4, _ => 5 } }]);"},
      {"#[velk(prove_covariance_manually)] struct S<'x>(&'x [u8; match 1 { @(0 | 1) => 2, _ => 3 "
       "}], &'x [u8; { let &@(mut x) = &1; x }], &'x [u8; if @(S {}) == 1 { 1 } else { 2 }], "
       "&'x [u8; { @({ 2 }) * 2 }]);"},
      // Discriminants: parsed, and not written.
      {"enum E { A = $(1 + 1), B = $(-3), C = $({ 4 }) * 2, D = $(X) }"},
      // Contents that do not fit the position: an error at the group (or at
      // the token inside it that does not fit), empty and nested ones too.
      {"struct S<$()>;", "expected generic parameter", "1:11"},
      {"struct S<$(&u8)>;", "expected generic parameter", "1:12"},
      {"struct S<'x>(&$() u8);", "expected type", "1:16"},
      {"struct S<'x>(&$($($())) u8);", "expected type", "1:20"},
      {"struct S<'x>(&$('x 'y) u8);", "unexpected token", "1:20"},
      {"#[$()] struct S;", "expected identifier", "1:4"},
      {"struct S<T: $(1)>(T);", "expected a trait bound or a lifetime", "1:15"},
      {"struct S { a: $(u8 u8) }", "unexpected token", "1:20"},
      {"$(pub struct) S;", "unexpected token", "1:7"},
      {"struct S<'x: $(u8)>(&'x u8);", "expected `,` or `>`", "1:15"},
      {"struct S(extern $(1u8 2) fn());", "unexpected token", "1:23"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Derived> got = derive(c.src, true);
    if (c.error != nullptr) {
      EXPECT_EQ(got->dump, compile_error(std::string("@") + c.at, c.error)) << c.src;
    } else {
      const std::string written = by_hand(c.src);
      std::unique_ptr<Derived> want = derive(written, false);
      EXPECT_EQ(got->dump, want->dump) << c.src << "\n  by hand: " << written;
      // Not a parse error in disguise: the hand-written declaration derives
      // (or has two lifetime parameters).
      if (want->dump.find(kMultipleLifetimesMessage) == std::string::npos) {
        EXPECT_EQ(want->dump.find("compile_error"), std::string::npos) << written;
      }
    }
    // Whatever the answer, it parses again, and the C ABI gives the same.
    harness::Checked checked = harness::run_and_check(got->input.cursor(), true);
    EXPECT_FALSE(checked.failure) << c.src << ": " << *checked.failure;
  }
}

// A `$s:stmt` fragment leaves out the `;` of a `let` or an expression
// statement; printed, such a statement gets one (call site) unless a `;`
// follows the fragment or, for an expression, the block ends there.
TEST(InvisibleGroups, StatementFragmentsGetTheirSemicolon) {
  struct Row {
    const char* src;
    const char* printed;
  };
  const Row rows[] = {
      {"{ $(let x = 1) $(#[a] f()) $(let y: u8 = 2) x }",
       "{ let x = 1 ; # [ a ] f ( ) ; let y : u8 = 2 ; x }"},
      {"{ $(let x = 1); $(#[a] f()); x }", "{ let x = 1 ; # [ a ] f ( ) ; x }"},
      {"{ $(let x = 1) }", "{ let x = 1 ; }"},
      {"{ $(#[a] f()) }", "{ # [ a ] f ( ) }"},
      {"{ $(const X: u8 = 1;) $(fn f() {}) X }", "{ const X : u8 = 1 ; fn f ( ) { } X }"},
  };
  for (const Row& row : rows) {
    syntax::LexResult lexed = syntax::lex(row.src);
    TokenStream input;
    mark_groups(lexed.stream.cursor(), input);
    syntax::Tree tree;
    syntax::ParseResult r = syntax::parse_expr(input.cursor(), tree);
    ASSERT_TRUE(r.ok()) << row.src << ": " << r.error.messages[0].text;
    TokenStream out;
    syntax::print(tree, r.root, out);
    EXPECT_EQ(tokens::to_debug_string(out.cursor()), row.printed) << row.src;
    // Each made `;` carries the call site, every other token its own span.
    for (const Token& t : out.tokens) {
      if (t.kind == TokenKind::Group) continue;
      EXPECT_EQ(t.span == tokens::kCallSite,
                t.is_punct(';') && t.origin == tokens::kNoOrigin && t.span == tokens::kCallSite)
          << row.src;
    }
  }
}

// Groups nested far deeper than any macro makes them end in the nesting
// error, wherever they stand, never in a crash.
TEST(InvisibleGroups, DeepNestingIsAnError) {
  const char* const kPositions[] = {"struct S<'x>(&'x {});", "struct S<{}>;", "#[{}] struct S;",
                                    "{} struct S;", "struct S<'x>(&'x [u8; {}]);"};
  const char* const kInnermost[] = {"u8", "'x", "velk", "pub", "1"};
  for (std::size_t i = 0; i < std::size(kPositions); ++i) {
    const std::size_t depth = std::size_t{3} * syntax::kMaxNesting;
    std::string nested;
    for (std::size_t d = 0; d < depth; ++d) nested += "$(";
    nested += kInnermost[i];
    nested.append(depth, ')');
    std::string src = kPositions[i];
    src.replace(src.find("{}"), 2, nested);
    std::unique_ptr<Derived> got = derive(src, true);
    EXPECT_NE(got->dump.find(syntax::kTooDeepMessage), std::string::npos) << kPositions[i];
  }
}

}  // namespace
}  // namespace velk
