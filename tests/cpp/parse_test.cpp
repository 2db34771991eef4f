// The item, generics and type grammar on lexed source: printing gives back
// the input's tokens and spans (punctuation respaced per operator), the child
// layouts the generator reads, errors as values, and bounded nesting.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "syntax/parser.h"
#include "syntax/parser_internal.h"
#include "syntax/tree.h"
#include "text/debug.h"
#include "text/lexer.h"

namespace velk::syntax {
namespace {

using tokens::Delimiter;
using tokens::Spacing;
using tokens::TokenKind;
using tokens::TokenStream;

// Names the grammar rule a test starts from, so that one table can mix derive inputs, types and
// where predicates.
enum class Entry { Derive, Type, Predicate };

// Sends the cursor to the chosen parse function, which adds its nodes to `tree` and returns the
// root or an error. The empty result after the switch is there for control flow only, since each
// enumerator returns.
ParseResult run(Entry e, Cursor c, Tree& tree) {
  switch (e) {
    case Entry::Derive:
      return parse_derive_input(c, tree);
    case Entry::Type:
      return parse_type(c, tree);
    case Entry::Predicate:
      return parse_where_predicate(c, tree);
  }
  return {};
}

// One parse with what it depends on: the lexed tokens view `src`, and `result.root` is an index
// into `tree`. The root therefore means nothing without its tree, and the tokens nothing without
// the source.
struct Parsed {
  std::string src;
  LexResult lexed;
  Tree tree;
  ParseResult result;
};

// Heap-allocated so the token texts (views into the source) stay put.
std::unique_ptr<Parsed> parse(Entry e, const std::string& src) {
  auto p = std::make_unique<Parsed>();
  // The stored copy is lexed, not the argument: callers often pass a temporary, and views into it
  // would dangle once the call is over. A short string may also hold its characters inside the
  // object, so moving a Parsed could move the text.
  p->src = src;
  p->lexed = lex(p->src);
  EXPECT_FALSE(p->lexed.error.has_value()) << src;
  p->result = run(e, p->lexed.stream.cursor(), p->tree);
  return p;
}

// Gives a placeholder for an empty message list, so that a failure report can call this on a
// successful result too.
std::string first_message(const ParseResult& r) {
  return r.error.messages.empty() ? std::string("<none>") : std::string(r.error.messages[0].text);
}

// The expression parser's tree for `src` alone, dumped.
std::string dump(const Tree& tree, NodeId id);
// Returns text, so the source and tree can be dropped on return. A failed parse gives a string
// starting with `error: `, which cannot equal a dump because a dump starts with a node kind name.
std::string parse_expr_tree(const std::string& src) {
  auto p = std::make_unique<Parsed>();
  p->src = src;
  p->lexed = lex(p->src);
  p->result = parse_expr(p->lexed.stream.cursor(), p->tree);
  if (!p->result.ok()) return "error: " + first_message(p->result);
  return dump(p->tree, p->result.root);
}

// Child layout of a node: kind names of child nodes, texts of tokens, the
// delimiter of a group head, "Verbatim" for an unparsed run.
std::string layout(const Tree& tree, NodeId id) {
  // Shows one level only; dump() is the recursive counterpart. `[T; N]` gives `[] TypePath ;
  // ExprPath`: the group head is a token of the node, and the group's contents follow it as
  // further children of that same node.
  std::string out;
  for (const Element& e : tree.children(id)) {
    if (!out.empty()) out += ' ';
    switch (e.kind) {
      case ElementKind::Node:
        out += node_kind_name(tree.kind(NodeId{e.index}));
        break;
      case ElementKind::Verbatim:
        out += "Verbatim";
        break;
      case ElementKind::Token: {
        const Token& t = tree.token(e);
        if (t.kind == TokenKind::Group) {
          out += t.delimiter == Delimiter::Parenthesis ? "()"
                 : t.delimiter == Delimiter::Brace     ? "{}"
                 : t.delimiter == Delimiter::Bracket   ? "[]"
                                                       : "<none>";
        } else {
          // Each punctuation character is a token of its own, so `::` shows as `: :` and a
          // lifetime as `' a`.
          out += t.text;
        }
        break;
      }
    }
  }
  return out;
}

// The tree's arrays hold exactly what its nodes use: the children of the
// nodes tile `elements`, and the token children and verbatim runs cover each
// of `tokens` once (the builder grows the arrays ahead of its writes and must
// cut them back).
void expect_tight(const Tree& tree) {
  // Nodes must own consecutive runs of `elements` in index order, with no gap or overlap. Child
  // counts 2, 0 and 3 need first children 0, 2 and 2, and the total, 5, must be the size of the
  // array.
  std::size_t children = 0;
  for (const Node& n : tree.nodes) {
    EXPECT_EQ(n.first_child, children);
    children += n.child_count;
  }
  ASSERT_EQ(children, tree.elements.size());
  std::vector<int> uses(tree.tokens.size(), 0);
  for (const Element& e : tree.elements) {
    // A node child uses no token itself, so only its index is checked here.
    if (e.kind == ElementKind::Node) {
      EXPECT_LT(e.index, tree.nodes.size());
      continue;
    }
    // A token child covers one entry of `tokens`, a verbatim run covers `count` entries from its
    // index on. The range is asserted before counting because `uses` would otherwise be written
    // out of bounds.
    const std::size_t count = e.kind == ElementKind::Token ? 1 : e.count;
    ASSERT_LE(e.index + count, uses.size());
    for (std::size_t i = 0; i < count; ++i) ++uses[e.index + i];
  }
  // A count of 0 is a token that no node refers to, as left by an array not cut back; 2 or more
  // means that elements share it.
  for (std::size_t i = 0; i < uses.size(); ++i) EXPECT_EQ(uses[i], 1) << "token " << i;
}

// Printed tokens equal the input in everything but punct spacing, which is
// checked through the debug form (joint puncts glued to what follows).
void expect_round_trip(const Parsed& p, const std::string& src, const std::string& spaced) {
  // The later steps need a valid root, so a failed parse stops here with the parser's message. The
  // assertion leaves only this helper, and a caller that loops over cases goes on to the next one.
  ASSERT_TRUE(p.result.ok()) << src << ": " << first_message(p.result);
  expect_tight(p.tree);
  TokenStream out;
  print(p.tree, p.result.root, out);
  // Both buffers are flat, so comparing them index by index also covers the tokens inside groups.
  // Equal spans show that printing passes on the source positions and does not make new ones.
  const auto& in = p.lexed.stream.tokens;
  ASSERT_EQ(out.tokens.size(), in.size()) << src;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const Token& a = in[i];
    const Token& b = out.tokens[i];
    EXPECT_EQ(a.kind, b.kind) << src << " token " << i;
    EXPECT_EQ(a.text, b.text) << src << " token " << i;
    EXPECT_EQ(a.span, b.span) << src << " token " << i;
    EXPECT_EQ(a.raw, b.raw) << src << " token " << i;
    EXPECT_EQ(a.delimiter, b.delimiter) << src << " token " << i;
    EXPECT_EQ(a.len, b.len) << src << " token " << i;
  }
  // Spacing is left out of the loop above because the printer sets it per operator. The debug text
  // checks it instead, as a joint token is written without a space after it.
  EXPECT_EQ(tokens::to_debug_string(out.cursor()), spaced) << src;
}

struct RoundTrip {
  Entry entry;
  const char* src;
  const char* printed;  // debug form of the printed tokens
};

// Apart from plain coverage, several rows hold tokens that the lexer joins and the grammar must
// split. In `Item = u8>= u8` the `>` closes the argument list and the `=` starts the default,
// printed as `> = u8`. Macro contents are kept as they were, so `>>` in `m!(T, 'a >> x)` stays
// joined while the one ending `Vec<Vec<T>>` is printed as `> >`.
TEST(ParseTest, PrintGivesBackTheInputWithOperatorSpacing) {
  const RoundTrip cases[] = {
      // derive inputs
      {Entry::Derive, "struct S;", "struct S ;"},
      {Entry::Derive, "pub struct S<T>(pub T, pub(crate) u8) where T: Copy;",
       "pub struct S < T > ( pub T , pub ( crate ) u8 ) where T : Copy ;"},
      {Entry::Derive, "struct S(pub (u8, u16));", "struct S ( pub ( u8 , u16 ) ) ;"},
      {Entry::Derive, "pub(in crate::a) struct S<'a, T: 'a + ?Sized,> where T: Clone, { x: &'a T }",
       "pub ( in crate :: a ) struct S < 'a , T : 'a + ? Sized , > where T : Clone , { x : & 'a T "
       "}"},
      {Entry::Derive, "#[derive(Velkable)] #[velk(prove_covariance_manually)] struct S<'a> { }",
       "# [ derive ( Velkable ) ] # [ velk ( prove_covariance_manually ) ] struct S < 'a > { }"},
      {Entry::Derive, "#[doc = \"x\"] #[a::b = 1] #[unsafe(no_mangle)] union U { a: u8, b: f32 }",
       "# [ doc = \"x\" ] # [ a :: b = 1 ] # [ unsafe ( no_mangle ) ] union U { a : u8 , b : f32 "
       "}"},
      {Entry::Derive, "enum E<T = Vec<u8>> { A, #[x] B(T), C { f: u8 } = 3, D = -1 + 2, }",
       "enum E < T = Vec < u8 > > { A , # [ x ] B ( T ) , C { f : u8 } = 3 , D = - 1 + 2 , }"},
      {Entry::Derive,
       "struct S<'a: 'b + 'c +, 'b, const N: usize = 3, const M: i8 = -1, const K: u8 = {N}, "
       "const P: u8 = a::B, T: Iterator<Item = u8>= u8, U:, #[cfg(x)] V: Tr + = ()>(u8);",
       "struct S < 'a : 'b + 'c + , 'b , const N : usize = 3 , const M : i8 = - 1 , "
       "const K : u8 = { N } , const P : u8 = a :: B , T : Iterator < Item = u8 > = u8 , U : , "
       "# [ cfg ( x ) ] V : Tr + = ( ) > ( u8 ) ;"},
      {Entry::Derive,
       "struct S<T> where for<'x> T: Fn(&'x u8) -> u8, 'static: 'static, T::A: ~const B + "
       "(?Sized) + use<'a, T> + async Fn() + for<'y> C<'y> { }",
       "struct S < T > where for < 'x > T : Fn ( & 'x u8 ) -> u8 , 'static : 'static , T :: A : ~ "
       "const B + ( ? Sized ) + use < 'a , T > + async Fn ( ) + for < 'y > C < 'y > { }"},
      {Entry::Derive, "struct r#S<r#T> { r#type: r#T }", "struct r#S < r#T > { r#type : r#T }"},
      {Entry::Derive, "struct S<T: A<B<u8>>= C>;", "struct S < T : A < B < u8 > > = C > ;"},
      // types
      {Entry::Type, "Vec<Vec<T>>", "Vec < Vec < T > >"},
      {Entry::Type, "::std::vec::Vec::<u8>", ":: std :: vec :: Vec :: < u8 >"},
      {Entry::Type, "<T as Trait<u8>>::Assoc<'a>", "< T as Trait < u8 > > :: Assoc < 'a >"},
      {Entry::Type, "<X>::T", "< X > :: T"},
      {Entry::Type, "<<A as B>::C as D>::E", "< < A as B > :: C as D > :: E"},
      {Entry::Type, "&&'a mut &T", "& & 'a mut & T"},
      {Entry::Type, "*const *mut [u8]", "* const * mut [ u8 ]"},
      {Entry::Type, "[[u8; 4]; N * 2]", "[ [ u8 ; 4 ] ; N * 2 ]"},
      {Entry::Type, "((), (u8,), (u8), (A, B,))", "( ( ) , ( u8 , ) , ( u8 ) , ( A , B , ) )"},
      {Entry::Type, "for<'a> unsafe extern \"C\" fn(x: u8, _: &'a i8, ...) -> !",
       "for < 'a > unsafe extern \"C\" fn ( x : u8 , _ : & 'a i8 , ... ) -> !"},
      {Entry::Type, "extern fn(#[a] u8, r: ...)", "extern fn ( # [ a ] u8 , r : ... )"},
      {Entry::Type, "fn(u8::X) -> fn() -> _", "fn ( u8 :: X ) -> fn ( ) -> _"},
      {Entry::Type, "Box<dyn for<'a> Fn(&'a u8) -> u8 + Send + 'static>",
       "Box < dyn for < 'a > Fn ( & 'a u8 ) -> u8 + Send + 'static >"},
      {Entry::Type, "Box<Trait + Send>", "Box < Trait + Send >"},
      {Entry::Type, "Box<(Trait) + 'a + ?Sized>", "Box < ( Trait ) + 'a + ? Sized >"},
      {Entry::Type, "&(dyn A + B)", "& ( dyn A + B )"},
      {Entry::Type, "impl Iterator<Item = impl Clone> + use<'a>",
       "impl Iterator < Item = impl Clone > + use < 'a >"},
      {Entry::Type, "m!(T, 'a >> x)", "m ! ( T , 'a >> x )"},
      {Entry::Type, "a::m![x y]", "a :: m ! [ x y ]"},
      {Entry::Type,
       "Foo<'_, 3, -1, {N + 1}, N, true, Item = T, C = 3, I: Clone + 'a, G<'a> = &'a u8>",
       "Foo < '_ , 3 , - 1 , { N + 1 } , N , true , Item = T , C = 3 , I : Clone + 'a , G < 'a > "
       "= & 'a u8 >"},
      {Entry::Type, "Tr<A: B<C: D>>", "Tr < A : B < C : D > >"},
      {Entry::Type, "(Self, self::A, super::B<Self>, crate::C)",
       "( Self , self :: A , super :: B < Self > , crate :: C )"},
      {Entry::Type, "for<'a> Tr<'a> + Send", "for < 'a > Tr < 'a > + Send"},
      // predicates
      {Entry::Predicate, "T: 'static", "T : 'static"},
      {Entry::Predicate, "'a: 'b + 'c", "'a : 'b + 'c"},
      {Entry::Predicate, "for<'b> F: Fn(&'b u8)", "for < 'b > F : Fn ( & 'b u8 )"},
      {Entry::Predicate, "T:", "T :"},
  };
  for (const RoundTrip& c : cases) {
    auto p = parse(c.entry, c.src);
    expect_round_trip(*p, c.src, c.printed);
  }
}

TEST(ParseTest, InvisibleGroupsAreTypes) {
  // `$t:ty` from a macro_rules expansion arrives wrapped in a None group.
  // It stays in the tree and is printed as its contents alone (the compiler
  // reads an invisible group a derive returns so anyway).
  TokenStream s;
  s.ident("Vec", 1);
  s.punct('<', Spacing::Alone, 2);
  // open_group returns a handle, and what is pushed until close_group gets it back lies inside the
  // group. The stream is built by hand because source text has no spelling for a None group.
  auto g = s.open_group(Delimiter::None, 3);
  s.punct('&', Spacing::Alone, 4);
  s.ident("u8", 5);
  s.close_group(g);
  s.punct('>', Spacing::Alone, 6);
  Tree tree;
  ParseResult r = parse_type(s.cursor(), tree);
  ASSERT_TRUE(r.ok()) << first_message(r);
  TokenStream out;
  print(tree, r.root, out);
  // The printed form has no trace of the group, although the layout checks below show that the
  // tree still holds it.
  EXPECT_EQ(tokens::to_debug_string(out.cursor()), "Vec < & u8 >");
  // The arguments sit below the root's Path and its PathSegment. The id is checked for validity
  // before its layout is read.
  NodeId args = tree.child(tree.child(tree.child(r.root, NodeKind::Path), NodeKind::PathSegment),
                           NodeKind::GenericArgs);
  ASSERT_TRUE(args.valid());
  EXPECT_EQ(layout(tree, args), "< TypeGroup >");
  EXPECT_EQ(layout(tree, tree.child(args, NodeKind::TypeGroup)), "<none> TypeRef");
}

TEST(ParseTest, AnApostropheAtTheEndOfAGroupIsNoLifetime) {
  // In the flat buffer the identifier after the group directly follows the
  // `'` that ends it; it is not the lifetime's name.
  for (Delimiter d : {Delimiter::Parenthesis, Delimiter::Bracket, Delimiter::None}) {
    // The flat order is `&`, group head, `&`, `'`, `a`, with `a` outside the group. The spans 1 to
    // 5 are distinct so that the error can be traced to one token.
    TokenStream s;
    s.punct('&', Spacing::Alone, 1);
    auto g = s.open_group(d, 2);
    s.punct('&', Spacing::Alone, 3);
    // Joint is the spacing the apostrophe of a real lifetime has, so only the end of the group
    // tells the two cases apart.
    s.punct('\'', Spacing::Joint, 4);
    s.close_group(g);
    s.ident("a", 5);
    Tree tree;
    ParseResult r = parse_type(s.cursor(), tree);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(first_message(r), "expected type");
    // The error must point at the apostrophe, where a type was expected, and not at the identifier
    // behind the group.
    EXPECT_EQ(r.error.messages[0].start, 4u);
  }
}

// Takes one declaration that uses most optional parts and walks down from its root. Parts with a
// structure of their own are nodes; keywords, names and separators stay as tokens between them, so
// code that reads the tree must allow for both.
TEST(ParseTest, DeriveInputLayout) {
  auto p = parse(Entry::Derive,
                 "#[a] pub struct S<'a, T: Clone + 'a = u8, const N: usize> where T: Copy "
                 "{ #[b] pub x: &'a T, y: [T; N] }");
  ASSERT_TRUE(p->result.ok()) << first_message(p->result);
  const Tree& t = p->tree;
  NodeId root = p->result.root;
  EXPECT_EQ(t.kind(root), NodeKind::DeriveInput);
  EXPECT_EQ(layout(t, root), "Attribute Visibility struct S Generics WhereClause FieldsNamed");
  EXPECT_EQ(layout(t, t.child(root, NodeKind::Attribute)), "# AttrBody");
  // The bracket belongs to AttrBody and not to Attribute, which holds just the `#` and the body.
  EXPECT_EQ(layout(t, t.child(t.child(root, NodeKind::Attribute), NodeKind::AttrBody)), "[] Path");

  NodeId generics = t.child(root, NodeKind::Generics);
  EXPECT_EQ(layout(t, generics), "< LifetimeParam , TypeParam , ConstParam >");
  NodeId tp = t.child(generics, NodeKind::TypeParam);
  // Bounds and default are both children of the parameter, each behind its own `:` or `=` token.
  // That token is what tells a default type from a bound.
  EXPECT_EQ(layout(t, tp), "T : Bounds = TypePath");
  EXPECT_EQ(layout(t, t.child(tp, NodeKind::Bounds)), "TraitBound + Lifetime");
  EXPECT_EQ(layout(t, t.child(generics, NodeKind::ConstParam)), "const N : TypePath");
  EXPECT_EQ(layout(t, t.child(t.child(generics, NodeKind::LifetimeParam), NodeKind::Lifetime)),
            "' a");

  NodeId where = t.child(root, NodeKind::WhereClause);
  EXPECT_EQ(layout(t, where), "where PredicateType");
  EXPECT_EQ(layout(t, t.child(where, NodeKind::PredicateType)), "TypePath : Bounds");

  NodeId fields = t.child(root, NodeKind::FieldsNamed);
  EXPECT_EQ(layout(t, fields), "{} Field , Field");
  // children_of gives the matching children in source order and skips the commas. The second field
  // starts directly with its name, since an absent attribute or visibility adds no node.
  auto list = t.children_of(fields, NodeKind::Field);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(layout(t, list[0]), "Attribute Visibility x : TypeRef");
  EXPECT_EQ(layout(t, t.child(list[0], NodeKind::TypeRef)), "& Lifetime TypePath");
  EXPECT_EQ(layout(t, list[1]), "y : TypeArray");
  // An array length is an expression even if it is a bare name, so `N` is an ExprPath while the
  // element type is a TypePath.
  EXPECT_EQ(layout(t, t.child(list[1], NodeKind::TypeArray)), "[] TypePath ; ExprPath");
}

// The place of the where clause depends on the body: before the `;` of a unit struct, after the
// fields of a tuple struct, and before the braces otherwise. Code that reads a declaration can
// therefore not assume that the body is the last child.
TEST(ParseTest, BodyLayouts) {
  struct Case {
    const char* src;
    const char* root;
  };
  const Case cases[] = {
      {"struct S;", "struct S ;"},
      {"struct S<T> where T: A;", "struct S Generics WhereClause ;"},
      {"struct S<T>(T) where T: A;", "struct S Generics FieldsUnnamed WhereClause ;"},
      {"struct S<T> where T: A { }", "struct S Generics WhereClause FieldsNamed"},
      {"enum E where { }", "enum E WhereClause Variants"},
      {"pub(crate) union U { a: u8 }", "Visibility union U FieldsNamed"},
  };
  for (const Case& c : cases) {
    auto p = parse(Entry::Derive, c.src);
    ASSERT_TRUE(p->result.ok()) << c.src << ": " << first_message(p->result);
    EXPECT_EQ(layout(p->tree, p->result.root), c.root) << c.src;
  }

  auto p = parse(Entry::Derive, "enum E { #[a] A, B(u8, pub T), C { x: u8 } = 1 }");
  ASSERT_TRUE(p->result.ok()) << first_message(p->result);
  const Tree& t = p->tree;
  NodeId variants = t.child(p->result.root, NodeKind::Variants);
  // In a Variant the attributes come first, then the name, then the fields if it has them, and
  // last `=` with the discriminant. A unit variant has no fields node at all.
  auto vs = t.children_of(variants, NodeKind::Variant);
  ASSERT_EQ(vs.size(), 3u);
  EXPECT_EQ(layout(t, vs[0]), "Attribute A");
  EXPECT_EQ(layout(t, vs[1]), "B FieldsUnnamed");
  EXPECT_EQ(layout(t, t.child(vs[1], NodeKind::FieldsUnnamed)), "() Field , Field");
  // An unnamed field has no name and no `:` token, only an optional visibility before its type.
  EXPECT_EQ(layout(t, t.children_of(t.child(vs[1], NodeKind::FieldsUnnamed), NodeKind::Field)[1]),
            "Visibility TypePath");
  EXPECT_EQ(layout(t, vs[2]), "C FieldsNamed = ExprLit");

  auto q = parse(Entry::Derive, "pub(in a::b) struct S;");
  ASSERT_TRUE(q->result.ok()) << first_message(q->result);
  NodeId vis = q->tree.child(q->result.root, NodeKind::Visibility);
  // Plain `pub` is a token of Visibility; the restriction in parentheses is a separate node that
  // holds the group, the `in` and the path.
  EXPECT_EQ(layout(q->tree, vis), "pub VisRestricted");
  EXPECT_EQ(layout(q->tree, q->tree.child(vis, NodeKind::VisRestricted)), "() in Path");
}

// The layouts list the children of the root and not its own kind. `(T,)` and `(T)` differ only in
// the comma token, which is what separates a one-element tuple from a parenthesized type. `A + B`
// without `dyn` gives Bounds alone.
TEST(ParseTest, TypeLayouts) {
  struct Case {
    const char* src;
    const char* root;
  };
  const Case cases[] = {
      {"<T as a::Trait>::Assoc", "QSelf Path"},
      {"<X>::T", "QSelf Path"},
      {"Vec<u8>", "Path"},
      {"Box<dyn A + 'a>", "Path"},
      {"dyn A + 'a", "dyn Bounds"},
      {"A + B", "Bounds"},
      {"&'a mut T", "& Lifetime mut TypePath"},
      {"*const T", "* const TypePath"},
      {"[T]", "[] TypePath"},
      {"()", "()"},
      {"(T,)", "() TypePath ,"},
      {"(T)", "() TypePath"},
      {"for<'a> unsafe extern \"C\" fn(u8, ...) -> u8",
       "BoundLifetimes unsafe Abi fn FnArgs ReturnType"},
      {"impl Tr", "impl Bounds"},
      {"m!{}", "Path ! Verbatim"},
      {"!", "!"},
      {"_", "_"},
  };
  for (const Case& c : cases) {
    auto p = parse(Entry::Type, c.src);
    ASSERT_TRUE(p->result.ok()) << c.src << ": " << first_message(p->result);
    EXPECT_EQ(layout(p->tree, p->result.root), c.root) << c.src;
  }

  auto p = parse(Entry::Type, "<T as a::Trait<u8>>::Assoc");
  const Tree& t = p->tree;
  NodeId root = p->result.root;
  EXPECT_EQ(t.kind(root), NodeKind::TypePath);
  // The trait path belongs to the QSelf node. The outer Path holds only what follows the `>`,
  // which is why it starts with the two colon tokens.
  EXPECT_EQ(layout(t, t.child(root, NodeKind::QSelf)), "< TypePath as Path >");
  EXPECT_EQ(layout(t, t.child(root, NodeKind::Path)), ": : PathSegment");

  auto q = parse(Entry::Type, "X<'a, 3, N, Item = T, C = 3, I: Clone, G<'a> = u8, {1}>");
  ASSERT_TRUE(q->result.ok()) << first_message(q->result);
  NodeId seg = q->tree.child(q->tree.child(q->result.root, NodeKind::Path), NodeKind::PathSegment);
  NodeId args = q->tree.child(seg, NodeKind::GenericArgs);
  // Literals and blocks are ConstArg, but a bare `N` is a TypePath, since syntax alone cannot tell
  // a type from a constant. In the same way `Item = T` and `C = 3` become different kinds
  // according to what stands after the `=`.
  EXPECT_EQ(layout(q->tree, args),
            "< Lifetime , ConstArg , TypePath , AssocType , AssocConst , Constraint , AssocType , "
            "ConstArg >");
  // Index 1 is `G<'a> = u8`, as `Item = T` is the first AssocType. Its own arguments are a child
  // placed between the name and the `=`.
  auto gat = q->tree.children_of(args, NodeKind::AssocType)[1];
  EXPECT_EQ(layout(q->tree, gat), "G GenericArgs = TypePath");
  auto consts = q->tree.children_of(args, NodeKind::ConstArg);
  EXPECT_EQ(layout(q->tree, consts[0]), "ExprLit");
  EXPECT_EQ(layout(q->tree, consts[1]), "ExprBlock");

  auto f = parse(Entry::Type, "Fn(A, B) -> C");
  ASSERT_TRUE(f->result.ok()) << first_message(f->result);
  NodeId fseg = f->tree.child(f->tree.child(f->result.root, NodeKind::Path), NodeKind::PathSegment);
  NodeId pargs = f->tree.child(fseg, NodeKind::ParenArgs);
  // Inputs and return type are siblings under ParenArgs, so the group head with the argument types
  // sits one level further down, in ParenInputs.
  EXPECT_EQ(layout(f->tree, pargs), "ParenInputs ReturnType");
  EXPECT_EQ(layout(f->tree, f->tree.child(pargs, NodeKind::ParenInputs)), "() TypePath , TypePath");
  EXPECT_EQ(layout(f->tree, f->tree.child(pargs, NodeKind::ReturnType)), "- > TypePath");

  // The return type of `Fn() -> u8` takes no `+`: the `+ Send` is the object's.
  auto o = parse(Entry::Type, "dyn Fn() -> u8 + Send");
  ASSERT_TRUE(o->result.ok()) << first_message(o->result);
  EXPECT_EQ(layout(o->tree, o->tree.child(o->result.root, NodeKind::Bounds)),
            "TraitBound + TraitBound");
}

// A subtree as text: each node's kind with its children in parentheses,
// tokens by their text.
std::string dump(const Tree& tree, NodeId id) {
  // Follows node children recursively, so equal text means the same nesting and kinds. Groups and
  // verbatim runs are written as fixed words, and spans are left out, so the same code at
  // different source positions gives the same text.
  std::string out = node_kind_name(tree.kind(id));
  out += '(';
  bool first = true;
  for (const Element& e : tree.children(id)) {
    if (!first) out += ' ';
    first = false;
    if (e.kind == ElementKind::Node) {
      out += dump(tree, NodeId{e.index});
    } else if (e.kind == ElementKind::Verbatim) {
      out += "Verbatim";
    } else {
      out += tree.token(e).kind == TokenKind::Group ? "<group>" : std::string(tree.token(e).text);
    }
  }
  return out + ')';
}

// The value tested below is the last node of its parent in each context, after a path, a name or
// an element type. If there is no node child, the default id is returned, and the caller checks it
// with valid().
NodeId last_child_node(const Tree& tree, NodeId id) {
  NodeId found;
  for (const Element& e : tree.children(id)) {
    if (e.kind == ElementKind::Node) found = NodeId{e.index};
  }
  return found;
}

// Values that are most often a lone literal are built without the expression
// parser in that case: whatever follows the literal, the tree must be the one
// the expression parser builds for the value on its own.
TEST(ParseTest, LiteralValuesBuildWhatTheExpressionParserBuilds) {
  // The source text around a value and the way to find that value again. The lambdas capture
  // nothing, so they convert to a plain function pointer.
  struct Context {
    const char* before;
    const char* after;
    // The value's node, from the root.
    NodeId (*find)(const Tree&, NodeId);
  };
  // The contexts differ in what ends the value: the end of a group, or a comma with another
  // variant behind it. Both enum rows look up the first variant, so the following `B` is not taken
  // for the owner of the value.
  const Context contexts[] = {
      {"#[a = ", "] struct S;",
       [](const Tree& t, NodeId r) {
         return last_child_node(t, t.child(t.child(r, NodeKind::Attribute), NodeKind::AttrBody));
       }},
      {"enum E { A = ", ", B }",
       [](const Tree& t, NodeId r) {
         return last_child_node(t, t.child(t.child(r, NodeKind::Variants), NodeKind::Variant));
       }},
      {"enum E { A = ", " }",
       [](const Tree& t, NodeId r) {
         return last_child_node(t, t.child(t.child(r, NodeKind::Variants), NodeKind::Variant));
       }},
      {"struct S([u8; ", "]);",
       [](const Tree& t, NodeId r) {
         NodeId field = t.child(t.child(r, NodeKind::FieldsUnnamed), NodeKind::Field);
         return last_child_node(t, t.child(field, NodeKind::TypeArray));
       }},
  };
  // Most values start with a literal and then go on, as in `1 + 2`, `1.max(2)` or `1?`. Taking the
  // literal alone would leave the rest behind as unexpected tokens. `-1` starts with a punct
  // instead.
  const char* values[] = {"1",       "\"s\"",    "1.5",         "b'a'",  "1 + 2", "1 == 2",
                          "1 as u8", "1.max(2)", "1?",          "1(2)",  "1[0]",  "1 .. 2",
                          "1.0.0",   "-1",       "\"a\".len()", "2 * 3", "1 & 2", "true"};
  // Four contexts with eighteen values each give 72 inputs.
  for (const Context& c : contexts) {
    for (const char* v : values) {
      const std::string src = std::string(c.before) + v + c.after;
      auto whole = parse(Entry::Derive, src);
      ASSERT_TRUE(whole->result.ok()) << src << ": " << first_message(whole->result);
      expect_tight(whole->tree);
      NodeId value = c.find(whole->tree, whole->result.root);
      ASSERT_TRUE(value.valid()) << src;
      // The value is lexed and parsed again on its own, so the expected tree comes from the
      // expression parser and is not written out by hand.
      auto alone = parse_expr_tree(v);
      EXPECT_EQ(dump(whole->tree, value), alone) << src;
    }
  }
  // A const argument takes one tree (or `-` and a literal).
  for (const char* v : {"3", "-3", "\"s\"", "{ 1 }"}) {
    const std::string src = std::string("struct S(X<") + v + ">);";
    auto whole = parse(Entry::Derive, src);
    ASSERT_TRUE(whole->result.ok()) << src << ": " << first_message(whole->result);
    const Tree& t = whole->tree;
    // The argument lies deep: field, type path, path, segment, argument list, and then ConstArg.
    NodeId field = t.child(t.child(whole->result.root, NodeKind::FieldsUnnamed), NodeKind::Field);
    NodeId seg =
        t.child(t.child(t.child(field, NodeKind::TypePath), NodeKind::Path), NodeKind::PathSegment);
    NodeId arg = t.child(t.child(seg, NodeKind::GenericArgs), NodeKind::ConstArg);
    ASSERT_TRUE(arg.valid()) << src;
    // A generic argument wraps its expression in a ConstArg node, so the same wrapper is put
    // around the expected text.
    EXPECT_EQ(dump(t, arg), "ConstArg(" + parse_expr_tree(v) + ")") << src;
  }
}

// The usual attribute forms are built without entering their group; each
// must give the nodes the general path gives and leave the cursor after the
// group (a second attribute follows).
TEST(ParseTest, AttributeForms) {
  // The expected text shows which parts are parsed: a value after `=` becomes an expression tree,
  // while arguments in a delimited group stay one Verbatim run. `r#a` dumps as `a` because the raw
  // mark is not part of the token's text.
  struct Case {
    const char* attr;
    const char* body;  // dump of the first AttrBody
  };
  const Case cases[] = {
      {"#[a]", "AttrBody(<group> Path(PathSegment(a)))"},
      {"#[r#a]", "AttrBody(<group> Path(PathSegment(a)))"},
      {"#[a(b, c)]", "AttrBody(<group> Path(PathSegment(a)) Verbatim)"},
      {"#[a {}]", "AttrBody(<group> Path(PathSegment(a)) Verbatim)"},
      {"#[a = \"s\"]", "AttrBody(<group> Path(PathSegment(a)) = ExprLit(\"s\"))"},
      {"#[a = 1 + 2]",
       "AttrBody(<group> Path(PathSegment(a)) = ExprBinary(ExprLit(1) + ExprLit(2)))"},
      {"#[a = b]", "AttrBody(<group> Path(PathSegment(a)) = ExprPath(Path(PathSegment(b))))"},
      {"#[a::b = 1]", "AttrBody(<group> Path(PathSegment(a) : : PathSegment(b)) = ExprLit(1))"},
      {"#[a::b(c)]", "AttrBody(<group> Path(PathSegment(a) : : PathSegment(b)) Verbatim)"},
  };
  for (const Case& c : cases) {
    // A second attribute always follows. If the cursor stopped short of the first group's end or
    // ran past it, `#[z]` or the struct would not parse as expected.
    const std::string src = std::string(c.attr) + " #[z] struct S;";
    auto p = parse(Entry::Derive, src);
    ASSERT_TRUE(p->result.ok()) << src << ": " << first_message(p->result);
    expect_tight(p->tree);
    const Tree& t = p->tree;
    auto attrs = t.children_of(p->result.root, NodeKind::Attribute);
    ASSERT_EQ(attrs.size(), 2u) << src;
    EXPECT_EQ(layout(t, attrs[0]), "# AttrBody") << src;
    EXPECT_EQ(dump(t, t.child(attrs[0], NodeKind::AttrBody)), c.body) << src;
    EXPECT_EQ(dump(t, t.child(attrs[1], NodeKind::AttrBody)),
              "AttrBody(<group> Path(PathSegment(z)))")
        << src;
  }
}

TEST(ParseTest, SpacingOfPrintedOperators) {
  auto p = parse(Entry::Type, "::a::<'b>");
  ASSERT_TRUE(p->result.ok());
  TokenStream out;
  print(p->tree, p->result.root, out);
  // The nine tokens are `:`, `:`, `a`, `:`, `:`, `<`, `'`, `b` and `>`. The first colon of each
  // pair and the apostrophe are joint; the others stand alone. The entries at 2 and 7 belong to
  // identifiers and are not compared.
  ASSERT_EQ(out.tokens.size(), 9u);
  const Spacing expect[] = {Spacing::Joint, Spacing::Alone, Spacing::Alone,
                            Spacing::Joint, Spacing::Alone, Spacing::Alone,
                            Spacing::Joint, Spacing::Alone, Spacing::Alone};
  for (std::size_t i = 0; i < 9; ++i) {
    if (out.tokens[i].kind == TokenKind::Punct) {
      EXPECT_EQ(out.tokens[i].spacing, expect[i]) << i;
    }
  }
  // `>>` lexes as a joint `>`; closing two lists, each prints alone and so
  // no longer counts as an unchanged copy of its input token.
  auto v = parse(Entry::Type, "A<B<C>>");
  ASSERT_TRUE(v->result.ok());
  TokenStream vo;
  print(v->tree, v->result.root, vo);
  ASSERT_EQ(vo.tokens.size(), 7u);
  EXPECT_EQ(v->lexed.stream.tokens[5].spacing, Spacing::Joint);
  EXPECT_EQ(vo.tokens[5].spacing, Spacing::Alone);
  // Changing the spacing makes the token differ from its input, so its origin is cleared. The last
  // `>` was printed unchanged and keeps its origin.
  EXPECT_EQ(vo.tokens[5].origin, tokens::kNoOrigin);
  EXPECT_EQ(vo.tokens[6].origin, v->lexed.stream.tokens[6].origin);
}

// Each input begins with a complete item, type or predicate and then goes on. In `&dyn A + B` the
// reference takes only one bound, so the `+` at index 3 is left over.
TEST(ParseTest, LeftoverTokensGiveOneUnexpectedTokenError) {
  struct Case {
    Entry entry;
    const char* src;
    // Counts in the flat stream, where a group head is one token and its contents follow it.
    // `struct S(u8); ()` is `struct`, `S`, the group, `u8`, `;`, and then the leftover group at
    // index 5.
    std::size_t leftover;  // index of the first leftover token in the lexed stream
  };
  const Case cases[] = {
      {Entry::Derive, "struct S; x", 3},
      {Entry::Derive, "struct S {} ;", 3},
      {Entry::Derive, "enum E {} enum F {}", 3},
      {Entry::Derive, "struct S(u8); ()", 5},
      {Entry::Type, "u8 u16", 1},
      {Entry::Type, "&dyn A + B", 3},
      {Entry::Predicate, "T: A B", 3},
  };
  for (const Case& c : cases) {
    auto p = parse(c.entry, c.src);
    ASSERT_FALSE(p->result.ok()) << c.src;
    // One message is expected however many tokens are left, with the same token as its start and
    // end.
    ASSERT_EQ(p->result.error.messages.size(), 1u) << c.src;
    const auto& m = p->result.error.messages[0];
    EXPECT_EQ(m.text, "unexpected token") << c.src;
    ASSERT_LT(c.leftover, p->lexed.stream.tokens.size());
    EXPECT_EQ(m.start, p->lexed.stream.tokens[c.leftover].span) << c.src;
    EXPECT_EQ(m.end, m.start) << c.src;
    EXPECT_FALSE(p->result.root.valid());
  }
}

// Each input lexes without an error, so the failure has to come from the grammar. It must be
// returned with at least one message.
TEST(ParseTest, MalformedInputIsAnErrorValue) {
  const char* derives[] = {
      "",
      "fn f() {}",
      "struct",
      "struct 3",
      "struct fn;",
      "struct S",
      "struct S<",
      "struct S<T",
      "struct S<T,,>;",
      "struct S<'a: T>;",
      "struct S<const N>;",
      "struct S<const N: usize = x + 1>;",
      "struct S<T: >>;",
      "struct S(u8)",
      "struct S where T: A, (u8);",
      "struct S { x }",
      "struct S { x: }",
      "struct S { x: u8 y: u8 }",
      "struct S { pub(crate) }",
      "enum E;",
      "enum E { A(,) }",
      "enum E { A = }",
      "union U(u8);",
      "#![inner] struct S;",
      "#[] struct S;",
      "#[a b] struct S;",
      "#[a = ] struct S;",
      "#[a(b) c] struct S;",
      "#[a(b)(c)] struct S;",
      "#[a = 1 2] struct S;",
      "#[a = 1,] struct S;",
      "#[a b c] struct S;",
      "# struct S;",
      "pub(crate) crate struct S;",
  };
  for (const char* src : derives) {
    auto p = parse(Entry::Derive, src);
    EXPECT_FALSE(p->result.ok()) << src;
    EXPECT_FALSE(p->result.error.messages.empty()) << src;
    // A failed parse leaves the tree as it was.
    EXPECT_TRUE(p->tree.nodes.empty() && p->tree.tokens.empty() && p->tree.elements.empty()) << src;
  }
  // Some entries are valid elsewhere but not as a type: `3` and `{}` could be generic arguments,
  // and `'a` could be a bound. Others use a keyword where a path segment has to be a name.
  const char* types[] = {
      "",           "*u8",         "&",
      "[u8;]",      "[u8; 3; 4]",  "(u8 u8)",
      "Vec<",       "Vec<u8",      "Vec<u8,,>",
      "<T as>::A",  "<T>",         "<T>::",
      "fn(u8 u8)",  "fn(...,)",    "fn(..., u8)",
      "fn() ->",    "dyn",         "impl",
      "for<'a>",    "Fn(u8) ->",   "3",
      "m!",         "a::",         "{}",
      "'a",         "X<Item = >",  "X<I: Clone +>x",
      "&dyn A + B", "fn(x: u8::)", "struct",
      "mod::A",     "a::fn",       "Vec<where>",
  };
  for (const char* src : types) {
    auto p = parse(Entry::Type, src);
    EXPECT_FALSE(p->result.ok()) << src;
    EXPECT_FALSE(p->result.error.messages.empty()) << src;
  }
}

// The reference list for the two keyword tests below. It is written out by hand, independently of
// the parser's table, and includes `_` as well as words that are only reserved, such as `become`.
// A change to the parser's set of keywords has to be made here too.
const char* const kAllKeywords[] = {
    "_",      "as",     "do",      "fn",      "if",       "in",       "box",     "dyn",    "for",
    "let",    "mod",    "mut",     "pub",     "ref",      "try",      "use",     "Self",   "else",
    "enum",   "impl",   "loop",    "move",    "priv",     "self",     "true",    "type",   "async",
    "await",  "break",  "const",   "crate",   "false",    "final",    "macro",   "match",  "super",
    "trait",  "where",  "while",   "yield",   "become",   "extern",   "return",  "static", "struct",
    "typeof", "unsafe", "unsized", "virtual", "abstract", "continue", "override"};

// The keyword check reads an identifier's bytes as one integer and probes a
// hash table, so a slip in how the bytes are read would make some other word
// a keyword or miss one: every word of up to three bytes, and every keyword
// with one byte changed, dropped or added, is checked against the list.
TEST(ParseTest, KeywordLookupMatchesExactlyTheKeywords) {
  const std::set<std::string> keywords(std::begin(kAllKeywords), std::end(kAllKeywords));
  // The token's text is a view of the string passed in, so the token may be used only while that
  // string lives. A temporary passed to check() lasts until the call returns.
  auto ident = [](const std::string& text, bool raw = false) {
    tokens::Token t;
    t.kind = TokenKind::Ident;
    t.text = text;
    t.raw = raw;
    return t;
  };
  // Tests both directions at once: a keyword must be found and any other word must not.
  auto check = [&](const std::string& word) {
    EXPECT_EQ(detail::ident_is_keyword(ident(word)), keywords.contains(word)) << word;
  };
  // The characters an ASCII identifier may hold, 63 of them. The loops below build 63 + 3969 +
  // 250047 words, including some that start with a digit; these can be looked up even though they
  // are not identifiers.
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
  for (char a : alphabet) {
    check(std::string(1, a));
    for (char b : alphabet) {
      check(std::string{a, b});
      for (char c : alphabet) check(std::string{a, b, c});
    }
  }
  for (const std::string kw : kAllKeywords) {
    // A raw identifier with the same text is never a keyword, so the lookup has to take the raw
    // flag into account.
    EXPECT_FALSE(detail::ident_is_keyword(ident(kw, /*raw=*/true))) << kw;
    // The index runs up to the length itself so that a character is also added at the end;
    // dropping and changing need an existing character. For `fn` at index 0 this gives `n`, `afn`
    // and `an`, at index 2 only words like `fna`. One of the changed forms is always the keyword
    // itself.
    for (std::size_t i = 0; i <= kw.size(); ++i) {
      if (i < kw.size()) check(kw.substr(0, i) + kw.substr(i + 1));
      for (char c : alphabet) {
        check(kw.substr(0, i) + c + kw.substr(i));
        if (i < kw.size()) check(kw.substr(0, i) + c + kw.substr(i + 1));
      }
    }
  }
  // The first three are nine letters long and begin with an eight-letter keyword, so a lookup that
  // read only eight bytes would accept them.
  for (const char* word : {"abstracts", "continues", "overrides", "unsizedly", "Selfish"}) {
    check(word);
  }
  // `_` is on the list, but only as an identifier: the same text in a punct token must be refused
  // because of its kind.
  tokens::Token colon;
  colon.kind = TokenKind::Punct;
  colon.text = "_";
  EXPECT_FALSE(detail::ident_is_keyword(colon));
}

// Every keyword is refused where a name must go (a declaration or a type
// parameter), its raw form and near misses (other case, longer, shorter) are
// names.
TEST(ParseTest, KeywordsAreNotNames) {
  // Rust does not allow these words as raw identifiers, so the raw form is not expected to parse
  // for them.
  const std::set<std::string> no_raw = {"_", "self", "Self", "super", "crate"};
  for (std::string kw : kAllKeywords) {
    EXPECT_FALSE(parse(Entry::Derive, "struct " + kw + ";")->result.ok()) << kw;
    EXPECT_FALSE(parse(Entry::Derive, "struct S<" + kw + ">;")->result.ok()) << kw;
    if (!no_raw.contains(kw)) {
      EXPECT_TRUE(parse(Entry::Derive, "struct r#" + kw + ";")->result.ok()) << kw;
    }
    // The near misses make no sense for `_`: dropping its first character leaves nothing, and
    // changing its case bit does not give an identifier.
    if (kw == "_") continue;
    std::string upper = kw;
    // Flipping this bit changes the case of an ASCII letter in either direction, so `fn` becomes
    // `Fn` and `Self` becomes `self`.
    upper[0] = static_cast<char>(upper[0] ^ 0x20);
    // For `fn` the near misses are `fns`, `n`, `Fn` and `xfn`. Changing the case of `self` or
    // `Self` gives the other one, a keyword again, so these two cannot count as misses.
    for (const std::string& miss : {kw + "s", kw.substr(1), upper, "x" + kw}) {
      if (miss == "Self" || miss == "self" || miss == "s" || miss.empty()) continue;
      std::string src = "struct ";
      // The word is used as the type's name and as its parameter, so one parse covers both places.
      src.append(miss).append("<").append(miss).append(">;");
      EXPECT_TRUE(parse(Entry::Derive, src)->result.ok()) << miss;
    }
  }
}

TEST(ParseTest, ErrorsPointAtTheOffendingToken) {
  auto p = parse(Entry::Derive, "struct S { x: u8, 3 }");
  ASSERT_FALSE(p->result.ok());
  ASSERT_GT(p->lexed.stream.tokens.size(), 7u);
  // The flat index counts the brace group as one token before its contents: `struct`, `S`, the
  // group, `x`, `:`, `u8`, `,` and then the `3`.
  EXPECT_EQ(p->result.error.messages[0].start, p->lexed.stream.tokens[7].span);  // the `3`
  auto q = parse(Entry::Derive, "trait T {}");
  ASSERT_FALSE(q->result.ok());
  EXPECT_EQ(first_message(q->result), "expected `struct`, `enum` or `union`");
  EXPECT_EQ(q->result.error.messages[0].start, q->lexed.stream.tokens[0].span);
}

// Builds a type `open * depth + "u8" + close * depth` as tokens.
TokenStream nested_type(std::size_t depth, bool generic) {
  // The tokens are made directly, without any source text. Spans repeat from level to level
  // because the tests using this look only at the message and the token count. Depth 2 gives `Vec
  // < Vec < u8 > >` or `& & u8`.
  TokenStream s;
  for (std::size_t i = 0; i < depth; ++i) {
    if (generic) {
      s.ident("Vec", 1);
      s.punct('<', Spacing::Alone, 2);
    } else {
      s.punct('&', Spacing::Joint, 3);
    }
  }
  s.ident("u8", 4);
  // The reference form has nothing to close, so the condition skips the loop for it.
  for (std::size_t i = 0; i < depth && generic; ++i) s.punct('>', Spacing::Joint, 5);
  return s;
}

TokenStream nested_slices(std::size_t depth) {
  TokenStream s;
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < depth; ++i) open.push_back(s.open_group(Delimiter::Bracket, 6));
  s.ident("u8", 4);
  // Handles are closed from the last one opened to the first, because an inner group has to end
  // before the one around it.
  while (!open.empty()) {
    s.close_group(open.back());
    open.pop_back();
  }
  return s;
}

// The parser keeps the first enclosing groups in place and deeper ones apart:
// at either depth, an error at the end of a group points at that group, and
// one inside it at the token.
TEST(ParseTest, ErrorsInDeepGroupsPointIntoTheirGroup) {
  // Depths 15, 16 and 17 lie just around 16, and 1 and 40 lie well to either side, so both ways of
  // keeping the enclosing groups are used, as well as the step between them.
  for (int depth : {1, 15, 16, 17, 40}) {
    const std::string open(depth, '['), close(depth, ']');
    // The type `body` in the groups.
    auto in_groups = [&](const char* body) {
      std::string s = open;
      s.append(body).append(close);
      return s;
    };
    auto empty = parse(Entry::Type, in_groups(""));
    ASSERT_FALSE(empty->result.ok()) << depth;
    EXPECT_EQ(first_message(empty->result), "expected type") << depth;
    // Groups come first in the flat buffer, outermost first.
    EXPECT_EQ(empty->result.error.messages[0].start, empty->lexed.stream.tokens[depth - 1].span)
        << depth;
    auto extra = parse(Entry::Type, in_groups("u8 u8"));
    ASSERT_FALSE(extra->result.ok()) << depth;
    EXPECT_EQ(first_message(extra->result), "unexpected token") << depth;
    // The first `u8` is at index depth, right behind the groups, so the unexpected second one is
    // at depth + 1.
    EXPECT_EQ(extra->result.error.messages[0].start, extra->lexed.stream.tokens[depth + 1].span)
        << depth;
    auto fine = parse(Entry::Type, in_groups("u8"));
    // The expected text is built by a lambda called on the spot; depth 2 gives `[ [ u8 ] ]`. This
    // case shows that the same nesting parses and prints when its contents are valid.
    expect_round_trip(*fine, in_groups("u8"), [&] {
      std::string spaced;
      for (int i = 0; i < depth; ++i) spaced += "[ ";
      spaced += "u8";
      for (int i = 0; i < depth; ++i) spaced += " ]";
      return spaced;
    }());
  }
}

// The parser must refuse extreme nesting with its own message instead of recursing until the stack
// runs out. 100000 levels have to fail and 200 have to pass, so the limit cannot be lowered below
// what the passing cases need.
TEST(ParseTest, NestingIsBounded) {
  for (bool generic : {false, true}) {
    TokenStream deep = nested_type(100000, generic);
    Tree tree;
    ParseResult r = parse_type(deep.cursor(), tree);
    ASSERT_FALSE(r.ok()) << generic;
    EXPECT_EQ(first_message(r), kTooDeepMessage);

    TokenStream fine = nested_type(200, generic);
    Tree tree2;
    ParseResult r2 = parse_type(fine.cursor(), tree2);
    ASSERT_TRUE(r2.ok()) << generic << ": " << first_message(r2);
    TokenStream out;
    print(tree2, r2.root, out);
    // Only the number of tokens is compared, which is enough to show that no level was lost in the
    // tree or in printing.
    EXPECT_EQ(out.tokens.size(), fine.tokens.size());
  }
  // Slices nest through groups, not through punctuation, and have to meet the same limit.
  TokenStream deep = nested_slices(100000);
  Tree tree;
  ParseResult r = parse_type(deep.cursor(), tree);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(first_message(r), kTooDeepMessage);

  TokenStream fine = nested_slices(200);
  Tree tree2;
  ASSERT_TRUE(parse_type(fine.cursor(), tree2).ok());

  // Bounds that nest through associated constraints, without any type node.
  std::string src = "struct S<T: ";
  // Two levels would give `struct S<T: A<B: A<B: C>>>;`. The limit has to be counted in the bounds
  // as well, since a count kept only while parsing types would not grow here.
  for (int i = 0; i < 100000; ++i) src += "A<B: ";
  src += "C";
  for (int i = 0; i < 100000; ++i) src += ">";
  src += ">;";
  auto p = parse(Entry::Derive, src);
  ASSERT_FALSE(p->result.ok());
  EXPECT_EQ(first_message(p->result), kTooDeepMessage);
}

TEST(ParseTest, StaticBoundPredicateFromTokens) {
  // The generator forms `T: 'static` from a parameter name and call-site tokens.
  TokenStream s;
  // The name has a span of its own and the other tokens have the call-site span, so the loop at
  // the end can tell whether printing mixed them up.
  s.ident("T", 7);
  s.punct(':', Spacing::Alone, tokens::kCallSite);
  s.punct('\'', Spacing::Joint, tokens::kCallSite);
  s.ident("static", tokens::kCallSite);
  Tree tree;
  ParseResult r = parse_where_predicate(s.cursor(), tree);
  ASSERT_TRUE(r.ok()) << first_message(r);
  EXPECT_EQ(tree.kind(r.root), NodeKind::PredicateType);
  EXPECT_EQ(layout(tree, r.root), "TypePath : Bounds");
  // `'static` is a single Lifetime child of the bounds, made from the apostrophe and the name
  // together.
  EXPECT_EQ(layout(tree, tree.child(r.root, NodeKind::Bounds)), "Lifetime");
  TokenStream out;
  print(tree, r.root, out);
  ASSERT_EQ(out.tokens.size(), 4u);
  // The printed tokens must match what was put in, including a joint apostrophe and a colon that
  // stands alone, so the predicate can go into generated code unchanged.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out.tokens[i].text, s.tokens[i].text);
    EXPECT_EQ(out.tokens[i].span, s.tokens[i].span);
    EXPECT_EQ(out.tokens[i].spacing, s.tokens[i].spacing);
  }
}

// Several parses may share one tree. Each adds its nodes behind the existing ones, so roots from
// earlier parses stay usable, and the arrays must be tight again after every parse.
TEST(ParseTest, ParsesAppendToAnExistingTree) {
  auto lexed = lex("u8 &'a T");
  Tree tree;
  Cursor c = lexed.stream.cursor();
  // The stream is `u8`, `&`, `'`, `a` and `T`. This cursor covers the first token only, and the
  // next one the remaining four.
  ParseResult first = parse_type(Cursor(c.ptr(), c.ptr() + 1), tree);
  ASSERT_TRUE(first.ok());
  expect_tight(tree);
  ParseResult second = parse_type(Cursor(c.ptr() + 1, c.end()), tree);
  ASSERT_TRUE(second.ok());
  expect_tight(tree);
  const std::size_t nodes = tree.nodes.size();
  // Cut down to the `&` alone, the type is incomplete. The failed parse has to remove what it
  // added and nothing else, so the node count must return to the value saved before it.
  ParseResult bad = parse_type(Cursor(c.ptr() + 1, c.ptr() + 2), tree);
  ASSERT_FALSE(bad.ok());
  expect_tight(tree);
  EXPECT_EQ(tree.nodes.size(), nodes);
  TokenStream a, b;
  // Both roots are printed only now, after the later parse and the failed one, to show that
  // neither disturbed the earlier nodes.
  print(tree, first.root, a);
  print(tree, second.root, b);
  EXPECT_EQ(tokens::to_debug_string(a.cursor()), "u8");
  EXPECT_EQ(tokens::to_debug_string(b.cursor()), "& 'a T");
}

}  // namespace
}  // namespace velk::syntax
