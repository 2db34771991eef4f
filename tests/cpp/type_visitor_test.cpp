// Which field types count as using a type parameter or a non-'static
// lifetime, and the copies made with every lifetime replaced: the copies
// print as the expected source and keep every input span except those of
// the replaced lifetimes.
#include "visitor/type_visitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/lifetimes.h"
#include "syntax/parser.h"
#include "text/debug.h"
#include "text/lexer.h"

namespace velk {
namespace {

using syntax::NodeId;
using syntax::Tree;
using tokens::Spacing;
using tokens::Token;
using tokens::TokenKind;
using tokens::TokenStream;

struct ParsedType {
  std::string src;
  syntax::LexResult lexed;
  Tree tree;
  NodeId root;
};

// Parsed as a field of a struct, the way field types reach the visitor.
std::unique_ptr<ParsedType> parse(std::string_view type) {
  auto p = std::make_unique<ParsedType>();
  p->src = "struct W { f: " + std::string(type) + " }";
  p->lexed = syntax::lex(p->src);
  EXPECT_FALSE(p->lexed.error.has_value()) << type;
  syntax::ParseResult r = syntax::parse_derive_input(p->lexed.stream.cursor(), p->tree);
  EXPECT_TRUE(r.ok()) << type << ": " << (r.ok() ? std::string() : r.error.messages.front().text);
  if (!r.ok()) return p;
  NodeId field =
      p->tree.child(p->tree.child(r.root, syntax::NodeKind::FieldsNamed), syntax::NodeKind::Field);
  auto kids = p->tree.children(field);
  p->root = NodeId{kids.back().index};
  return p;
}

// Token texts and groups, spacing left aside (the parser records its own
// spacing, which expect_spans compares with the input's): lexed from
// `src`, or printed from a stream.
std::string plain(TokenStream s) {
  for (Token& t : s.tokens) {
    if (t.kind == TokenKind::Punct && !t.is_punct('\'')) t.spacing = Spacing::Alone;
  }
  return tokens::to_debug_string(s.cursor());
}
std::string rust(std::string_view src) { return plain(syntax::lex(src).stream); }

TokenStream printed(const Tree& tree, NodeId id) {
  TokenStream out;
  syntax::print(tree, id, out);
  return out;
}

// Fields in the order the table reads, not the tightest one.
struct Case {  // NOLINT(clang-analyzer-optin.performance.Padding)
  const char* type;
  bool tp;
  bool lt;
  const char* as_static;   // with every lifetime 'static
  const char* as_a;        // with every lifetime 'a
  bool has_macro = false;  // lifetimes in macro bodies stay as written
};

const Case kCases[] = {
    {"&'a T", true, true, "&'static T", "&'a T"},
    {"&T", true, false, "&T", "&T"},
    {"&'static str", false, false, "&'static str", "&'a str"},
    {"&'a mut U", true, true, "&'static mut U", "&'a mut U"},
    {"Cow<'a, str>", false, true, "Cow<'static, str>", "Cow<'a, str>"},
    {"Cow<'_, str>", false, true, "Cow<'static, str>", "Cow<'a, str>"},
    {"&'static Cow<'_, str>", false, true, "&'static Cow<'static, str>", "&'a Cow<'a, str>"},
    {"T", true, false, "T", "T"},
    {"X", false, false, "X", "X"},
    {"Vec<T>", true, false, "Vec<T>", "Vec<T>"},
    {"Option<Box<[T]>>", true, false, "Option<Box<[T]>>", "Option<Box<[T]>>"},
    {"(u8, *const T)", true, false, "(u8, *const T)", "(u8, *const T)"},
    {"(T)", true, false, "(T)", "(T)"},
    {"()", false, false, "()", "()"},
    // Paths: only a bare single-segment name without arguments is a use.
    {"T::Assoc", false, false, "T::Assoc", "T::Assoc"},
    {"Vec<T::Assoc>", false, false, "Vec<T::Assoc>", "Vec<T::Assoc>"},
    {"<T as Trait>::Assoc", true, false, "<T as Trait>::Assoc", "<T as Trait>::Assoc"},
    {"<X as Trait<'b>>::Assoc", false, true, "<X as Trait<'static>>::Assoc",
     "<X as Trait<'a>>::Assoc"},
    {"<X>::T", false, false, "<X>::T", "<X>::T"},
    {"<T>::Assoc", true, false, "<T>::Assoc", "<T>::Assoc"},
    {"::T", false, false, "::T", "::T"},
    {"T<>", false, false, "T<>", "T<>"},
    {"T<U>", true, false, "T<U>", "T<U>"},
    {"self::T", false, false, "self::T", "self::T"},
    // Generic argument forms.
    {"Iter<Item = T>", true, false, "Iter<Item = T>", "Iter<Item = T>"},
    {"Iter<Item = &'b X>", false, true, "Iter<Item = &'static X>", "Iter<Item = &'a X>"},
    {"Foo<Item: Bound<'b>>", false, true, "Foo<Item: Bound<'static>>", "Foo<Item: Bound<'a>>"},
    {"Foo<Item: T>", false, false, "Foo<Item: T>", "Foo<Item: T>"},
    {"Foo<3, { 4 }>", false, false, "Foo<3, { 4 }>", "Foo<3, { 4 }>"},
    {"Foo<Gat<'b> = T>", true, true, "Foo<Gat<'static> = T>", "Foo<Gat<'a> = T>"},
    // Parenthesised arguments.
    {"Box<dyn Fn(T) -> X>", true, false, "Box<dyn Fn(T) -> X>", "Box<dyn Fn(T) -> X>"},
    {"Box<dyn Fn(X) -> &'b U>", true, true, "Box<dyn Fn(X) -> &'static U>",
     "Box<dyn Fn(X) -> &'a U>"},
    // Function pointers: binder lifetimes count and are replaced too.
    {"for<'b> fn(&'b u8)", false, true, "for<'static> fn(&'static u8)", "for<'a> fn(&'a u8)"},
    {"for<'b, 'c: 'b> fn(&'c u8) -> &'b u8", false, true,
     "for<'static, 'static: 'static> fn(&'static u8) -> &'static u8",
     "for<'a, 'a: 'a> fn(&'a u8) -> &'a u8"},
    {"fn(x: T) -> &'static str", true, false, "fn(x: T) -> &'static str", "fn(x: T) -> &'a str"},
    {"unsafe extern \"C\" fn(u8, ...)", false, false, "unsafe extern \"C\" fn(u8, ...)",
     "unsafe extern \"C\" fn(u8, ...)"},
    // Trait objects and impl types: the trait's own name never counts.
    {"Box<dyn T>", false, false, "Box<dyn T>", "Box<dyn T>"},
    {"Box<dyn Trait + 'static>", false, false, "Box<dyn Trait + 'static>", "Box<dyn Trait + 'a>"},
    {"Box<dyn Trait<T> + 'a>", true, true, "Box<dyn Trait<T> + 'static>", "Box<dyn Trait<T> + 'a>"},
    {"Box<dyn for<'b> Fn(&'b T) + Send>", true, true, "Box<dyn for<'static> Fn(&'static T) + Send>",
     "Box<dyn for<'a> Fn(&'a T) + Send>"},
    {"impl Trait + use<'b, T>", false, true, "impl Trait + use<'static, T>",
     "impl Trait + use<'a, T>"},
    {"impl Iterator<Item = T> + ?Sized", true, false, "impl Iterator<Item = T> + ?Sized",
     "impl Iterator<Item = T> + ?Sized"},
    // Macros are opaque: nothing inside is inspected or changed.
    {"m!(T, 'a)", false, false, "m!(T, 'a)", "m!(T, 'a)", true},
    {"Vec<m![&'b T]>", false, false, "Vec<m![&'b T]>", "Vec<m![&'b T]>", true},
    // Arrays: the length is an expression, so `N` is not a path type, but
    // types and labels inside it are reached.
    {"[u8; N]", false, false, "[u8; N]", "[u8; N]"},
    {"[T; 4]", true, false, "[T; 4]", "[T; 4]"},
    {"[u8; size_of::<T>()]", true, false, "[u8; size_of::<T>()]", "[u8; size_of::<T>()]"},
    {"[u8; { 'outer: loop { break 'outer 3; } }]", false, true,
     "[u8; { 'static: loop { break 'static 3; } }]", "[u8; { 'a: loop { break 'a 3; } }]"},
    {"[&'static u8; 2]", false, false, "[&'static u8; 2]", "[&'a u8; 2]"},
    {"_", false, false, "_", "_"},
    {"!", false, false, "!", "!"},
};

// Every token of the copy is the input's token with its span, except the
// replaced lifetimes, whose two tokens carry the call-site span (with an
// empty `ident`: nothing was replaced).
void expect_spans(const TokenStream& orig, const TokenStream& copy, std::string_view ident,
                  std::string_view src) {
  ASSERT_EQ(orig.size(), copy.size()) << src;
  for (std::size_t i = 0; i < orig.size(); ++i) {
    const Token& o = orig.tokens[i];
    const Token& c = copy.tokens[i];
    bool lifetime_part =
        !ident.empty() && (o.is_punct('\'') || (i > 0 && orig.tokens[i - 1].is_punct('\'')));
    if (lifetime_part) {
      EXPECT_EQ(c.span, tokens::kCallSite) << src << " token " << i;
      if (o.is_punct('\'')) {
        EXPECT_EQ(c.spacing, Spacing::Joint) << src;
      } else {
        EXPECT_EQ(c.text, ident) << src;
      }
    } else {
      EXPECT_NE(o.span, tokens::kCallSite) << src << " token " << i;
      EXPECT_EQ(c.span, o.span) << src << " token " << i;
      EXPECT_EQ(c.kind, o.kind) << src << " token " << i;
      EXPECT_EQ(c.text, o.text) << src << " token " << i;
      EXPECT_EQ(c.spacing, o.spacing) << src << " token " << i;
    }
  }
}

TEST(TypeVisitor, ParameterAndLifetimeUseAndReplacedCopies) {
  TypeParamSet set{"T", "U"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    auto p = parse(c.type);
    ASSERT_TRUE(p->root.valid()) << c.type;
    auto [tp, lt] = check_type_for_parameters(p->tree, p->root, set);
    EXPECT_EQ(tp, c.tp);
    EXPECT_EQ(lt, c.lt);
    // Without type parameters no path is looked at; lifetimes still count.
    EXPECT_EQ(check_type_for_parameters(p->tree, p->root, TypeParamSet{}), (TypeUses{false, c.lt}));

    TokenStream before = printed(p->tree, p->root);
    Tree out_static, out_a;
    NodeId s = replace_lifetime(p->tree, p->root, static_lt(), out_static);
    NodeId a = replace_lifetime(p->tree, p->root, custom_lt("'a"), out_a);
    TokenStream ps = printed(out_static, s);
    TokenStream pa = printed(out_a, a);
    EXPECT_EQ(plain(ps), rust(c.as_static));
    EXPECT_EQ(plain(pa), rust(c.as_a));
    if (c.has_macro) {
      // Untouched down to the spans.
      expect_spans(before, ps, "", c.type);
    } else {
      expect_spans(before, ps, "static", c.type);
      expect_spans(before, pa, "a", c.type);
    }
    // The source tree is left as it was.
    EXPECT_EQ(plain(printed(p->tree, p->root)), rust(c.type));
  }
}

// Every field of a token: the proof prints with LifetimePrinter what it used
// to print from replace_lifetime's copy, and the goldens expect it unchanged.
void expect_same_tokens(const TokenStream& want, const TokenStream& got, std::string_view src) {
  ASSERT_EQ(want.size(), got.size()) << src;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Token& w = want.tokens[i];
    const Token& g = got.tokens[i];
    EXPECT_TRUE(w.text == g.text && w.span == g.span && w.len == g.len && w.origin == g.origin &&
                w.kind == g.kind && w.spacing == g.spacing && w.delimiter == g.delimiter &&
                w.raw == g.raw)
        << src << " token " << i << ": " << w.text << " / " << g.text;
  }
}

TEST(Lifetimes, PrinterWritesWhatTheReplacedCopyPrints) {
  // One printer for every type and both lifetimes: its stack is reused.
  LifetimePrinter printer;
  for (const Case& c : kCases) {
    auto p = parse(c.type);
    ASSERT_TRUE(p->root.valid()) << c.type;
    for (Lifetime lt : {static_lt(), custom_lt("'a")}) {
      Tree copy_tree;
      NodeId copy = replace_lifetime(p->tree, p->root, lt, copy_tree);
      // Appended after other tokens, as inside a template: group lengths and
      // handles must not depend on the stream starting empty.
      TokenStream want, got;
      want.ident("x", tokens::kCallSite);
      got.ident("x", tokens::kCallSite);
      syntax::print(copy_tree, copy, want);
      printer.print(p->tree, p->root, lt, got);
      expect_same_tokens(want, got, c.type);
    }
  }
}

TEST(Lifetimes, PrinterHandlesDeepNestingWithoutRecursion) {
  std::string src;
  // Groups inside groups: each level opens a slice and a reference.
  const int depth = syntax::kMaxNesting / 4;
  for (int i = 0; i < depth; ++i) src += "[&'b ";
  src += "T";
  for (int i = 0; i < depth; ++i) src += "]";
  auto p = parse(src);
  ASSERT_TRUE(p->root.valid());
  Tree copy_tree;
  NodeId copy = replace_lifetime(p->tree, p->root, static_lt(), copy_tree);
  TokenStream want, got;
  syntax::print(copy_tree, copy, want);
  LifetimePrinter().print(p->tree, p->root, static_lt(), got);
  expect_same_tokens(want, got, "deep");
}

// A type whose `«` and `»` mark an invisible group, as a `$t:ty` fragment
// reaches the derive; the rest is lexed.
struct GroupedType {
  std::vector<syntax::LexResult> pieces;
  TokenStream stream;
  Tree tree;
  NodeId root;
};

std::unique_ptr<GroupedType> parse_grouped(std::string_view src) {
  auto p = std::make_unique<GroupedType>();
  std::vector<std::size_t> open;
  while (!src.empty()) {
    std::size_t at = std::min(src.find("«"), src.find("»"));
    p->pieces.push_back(syntax::lex(src.substr(0, at)));
    p->stream.append(p->pieces.back().stream);
    if (at == std::string_view::npos) break;
    if (src.substr(at).starts_with("«")) {
      open.push_back(p->stream.open_group(tokens::Delimiter::None, tokens::kCallSite));
    } else {
      p->stream.close_group(open.back());
      open.pop_back();
    }
    src.remove_prefix(at + std::string_view("«").size());
  }
  syntax::ParseResult r = syntax::parse_type(p->stream.cursor(), p->tree);
  EXPECT_TRUE(r.ok());
  p->root = r.root;
  return p;
}

TEST(Lifetimes, InvisibleGroupsArePrintedAsTheTreePrinterDoes) {
  // The proof's types follow the tree's rule: an invisible group is not
  // written, except that a trait object with a `+` behind `&` or `*` is put
  // in parentheses (the compiler would read `&dyn A + 'x` otherwise).
  struct GroupCase {
    const char* type;
    const char* as_static;
  };
  const GroupCase cases[] = {
      {"&'x «dyn Send + 'x»", "& 'static ( dyn Send + 'static )"},
      {"*const «dyn Fn(&'x u8) + Sync»", "* const ( dyn Fn ( & 'static u8 ) + Sync )"},
      {"&'x «&'x «dyn Send + 'x»»", "& 'static & 'static ( dyn Send + 'static )"},
      // Nothing else gets parentheses: no pointer before it, one bound, a
      // plus inside an argument list.
      {"Vec<««dyn Send + Sync»»>", "Vec < dyn Send + Sync >"},
      {"&'x «dyn Send»", "& 'static dyn Send"},
      {"&'x «Box<dyn Send + 'x>»", "& 'static Box < dyn Send + 'static >"},
      {"&'x «&'x u8»", "& 'static & 'static u8"},
      {"Box<dyn Send + 'x>", "Box < dyn Send + 'static >"},
  };
  for (const GroupCase& c : cases) {
    auto p = parse_grouped(c.type);
    ASSERT_TRUE(p->root.valid()) << c.type;
    TokenStream got;
    LifetimePrinter().print(p->tree, p->root, static_lt(), got);
    EXPECT_EQ(plain(got), c.as_static) << c.type;
  }
}

TEST(TypeVisitor, SetMembershipIsByTextOnly) {
  auto p = parse("Vec<(K, V)>");
  for (auto [names, tp] : {std::pair{TypeParamSet{}, false},
                           {TypeParamSet{"K"}, true},
                           {TypeParamSet{"V"}, true},
                           {TypeParamSet{"k", "Vec"}, false}}) {
    EXPECT_EQ(check_type_for_parameters(p->tree, p->root, names).type_parameter, tp);
  }
}

TEST(TypeVisitor, DeepNestingIsHandledWithoutRecursion) {
  // Close to the parser's nesting limit, the innermost type still counts.
  std::string src;
  const int depth = syntax::kMaxNesting / 2;
  for (int i = 0; i < depth; ++i) src += "&'b ";
  src += "T";
  auto p = parse(src);
  ASSERT_TRUE(p->root.valid());
  EXPECT_EQ(check_type_for_parameters(p->tree, p->root, {"T"}), (TypeUses{true, true}));
  Tree out;
  NodeId copy = replace_lifetime(p->tree, p->root, static_lt(), out);
  std::string expected;
  for (int i = 0; i < depth; ++i) expected += "&'static ";
  expected += "T";
  EXPECT_EQ(plain(printed(out, copy)), rust(expected));
}

TEST(Lifetimes, MadeLifetimesCarryTheCallSite) {
  for (auto [lt, ident] : {std::pair{static_lt(), "static"}, {custom_lt("'a"), "a"}}) {
    TokenStream s;
    append_lifetime(lt, s);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(s.tokens[0].is_punct('\''));
    EXPECT_EQ(s.tokens[0].spacing, Spacing::Joint);
    EXPECT_TRUE(s.tokens[1].is_ident(ident));
    EXPECT_EQ(s.tokens[0].span, tokens::kCallSite);
    EXPECT_EQ(s.tokens[1].span, tokens::kCallSite);
  }
}

// The set grows past its first table: every name stays found, a name inserted
// twice counts once, and near misses (prefixes, other case) are not found.
TEST(TypeParamSet, FindsEveryNameAcrossGrowth) {
  std::vector<std::string> names;
  names.reserve(200);
  for (int i = 0; i < 200; ++i) names.push_back("T" + std::to_string(i));
  TypeParamSet set;
  EXPECT_FALSE(set.contains("T0"));
  for (const std::string& n : names) set.insert(n);
  set.insert(names[7]);
  EXPECT_EQ(set.size(), names.size());
  for (const std::string& n : names) EXPECT_TRUE(set.contains(n)) << n;
  for (std::string_view miss : {"T", "t1", "T200", "T1 ", ""})
    EXPECT_FALSE(set.contains(miss)) << miss;
}

}  // namespace
}  // namespace velk
