// The expression, statement and pattern grammar, through the public
// parse_expr on lexed source: printing gives the input back, operators nest
// by precedence, types and labels inside expressions are the nodes the type
// visitor looks for, and bad or absurdly deep input ends in an error.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "syntax/parser.h"
#include "syntax/tree.h"
#include "text/debug.h"
#include "text/lexer.h"

namespace velk::syntax {
namespace {

// Keeps everything one parse needs alive together. The tokens refer to the text they were lexed
// from, so the source string is owned here next to the results made from it.
struct Parsed {
  std::string source;
  LexResult lex;
  Tree tree;
  ParseResult result;
};

// Runs the lexer and then parse_expr. A lexer error is recorded as a test failure, but a parse
// error is only left in `result`, so the tests for bad input can use this helper too. The object
// lives on the heap because the text of a short string may sit inside the string object itself,
// and moving that object would leave the tokens pointing at the old place.
std::unique_ptr<Parsed> parse(std::string source) {
  auto p = std::make_unique<Parsed>();
  // The string has to reach its final home before lexing; lexing the parameter would tie the
  // tokens to a string that ends with this call.
  p->source = std::move(source);
  p->lex = lex(p->source);
  EXPECT_FALSE(p->lex.error.has_value()) << p->source;
  p->result = parse_expr(p->lex.stream.cursor(), p->tree);
  return p;
}

// Gives only the first message of a failed parse. A parse that succeeds gives `<ok>`, so a case
// that expects an error fails with a readable mismatch instead of reading an empty message list.
std::string error_of(const Parsed& p) {
  return p.result.ok() ? std::string("<ok>") : std::string(p.result.error.messages.front().text);
}

// Needs a successful parse, since it prints from the root. In the resulting text a space separates
// two tokens unless the first is a joint punct, so `&&` and `& &` can be told apart.
std::string printed(const Parsed& p) {
  TokenStream out;
  print(p.tree, p.result.root, out);
  return tokens::to_debug_string(out.cursor());
}

// Compact shape of a tree: `(Kind child...)`, tokens by their text, a path
// expression of one plain identifier by that identifier, a literal by its
// text. Recursive, so only for the small trees of the shape tests.
std::string shape(const Tree& tree, NodeId id) {
  auto kids = tree.children(id);
  NodeKind kind = tree.kind(id);
  // Only an expression literal is shortened. A literal in a pattern keeps its node name, which
  // lets `-1` there show as `(PatLit - 1)` with both of its tokens.
  if (kind == NodeKind::ExprLit && kids.size() == 1) return std::string(tree.token(kids[0]).text);
  // A path is shortened only if each level has a single child: ExprPath, Path, PathSegment, token.
  // So `a` becomes `a`, while `A::B` has more than one child under Path and is written out in
  // full. Types are never shortened: `u8` in a cast stays `(TypePath (Path (PathSegment u8)))`.
  if (kind == NodeKind::ExprPath && kids.size() == 1 && kids[0].kind == ElementKind::Node) {
    NodeId path{kids[0].index};
    auto segs = tree.children(path);
    if (segs.size() == 1 && segs[0].kind == ElementKind::Node) {
      auto seg = tree.children(NodeId{segs[0].index});
      if (seg.size() == 1 && seg[0].kind == ElementKind::Token) {
        return std::string(tree.token(seg[0]).text);
      }
    }
  }
  std::string out = "(";
  out += node_kind_name(kind);
  // Leaves out the space before the next child, so the two puncts of `&&`, the first joint and the
  // second alone, come out as one word.
  bool glue = false;  // after a joint punct
  for (const Element& e : kids) {
    if (!glue) out += ' ';
    glue = false;
    switch (e.kind) {
      case ElementKind::Token: {
        const Token& t = tree.token(e);
        // A group token stands only for its delimiters; what is inside follows as further children
        // of the same node. That is why `(a,)` reads `(ExprTuple () a ,)`, with the empty pair
        // first.
        if (t.kind == tokens::TokenKind::Group) {
          out += t.delimiter == tokens::Delimiter::Parenthesis ? "()"
                 : t.delimiter == tokens::Delimiter::Bracket   ? "[]"
                 : t.delimiter == tokens::Delimiter::Brace     ? "{}"
                                                               : "«»";
        } else {
          out += t.text;
          glue = t.kind == tokens::TokenKind::Punct && t.spacing == tokens::Spacing::Joint;
        }
        break;
      }
      case ElementKind::Node:
        out += shape(tree, NodeId{e.index});
        break;
      case ElementKind::Verbatim:
        out += "<verbatim>";
        break;
    }
  }
  return out + ")";
}

// Every node of `kind` below and including `root`, in source order.
std::vector<NodeId> find_all(const Tree& tree, NodeId root, NodeKind kind) {
  std::vector<NodeId> found;
  std::vector<NodeId> stack{root};
  while (!stack.empty()) {
    NodeId id = stack.back();
    stack.pop_back();
    if (tree.kind(id) == kind) found.push_back(id);
    auto kids = tree.children(id);
    // Children are pushed last to first so that the leftmost is popped next, which gives source
    // order. The test runs before the decrement, so a node without children is skipped and the
    // unsigned index is never used after wrapping.
    for (std::size_t i = kids.size(); i-- > 0;) {
      if (kids[i].kind == ElementKind::Node) stack.push_back(NodeId{kids[i].index});
    }
  }
  return found;
}

// Same text form as printed(), but for any node of the tree, so a test can name the exact part of
// the source that a node covers.
std::string print_node(const Tree& tree, NodeId id) {
  TokenStream out;
  print(tree, id, out);
  return tokens::to_debug_string(out.cursor());
}

// Tokens with every punct alone: the input's own spacing between different
// operators (`::<`, `|&`) is not kept, which the spacing test checks apart.
std::string unspaced(TokenStream s) {
  // The stream is taken by value, so this changes a copy and the lexed stream of the caller keeps
  // its spacing.
  for (Token& t : s.tokens) t.spacing = tokens::Spacing::Alone;
  return tokens::to_debug_string(s.cursor());
}

// Parses and prints back to the same tokens.
TEST(ExprTest, RoundTripsThroughThePrinter) {
  // Each source has to be one complete expression, because tokens left after it are an error.
  // Trailing commas, empty statements and inner attributes are included because the tree must keep
  // them too for the output to match.
  const char* cases[] = {
      "1",
      "-1",
      "a + b * c - d / e % f",
      "a << 2 >> b",
      "a & b | c ^ d",
      "a == b && c != d || e <= f && g >= h",
      "a < b",
      "x = y += 1",
      "a <<= b",
      "a >>= b",
      "a..b",
      "a..=b",
      "..",
      "..b",
      "a..",
      "f()?",
      "x.await",
      "x.y.z",
      "x.0",
      "v.iter().map(|x| x * 2).collect::<Vec<_>>()",
      "size_of::<T>()",
      "<T as Trait>::CONST",
      "<[u8]>::len(&x)",
      "::core::mem::size_of::<u32>() * 8",
      "a as u8 + b as u16",
      "&mut *x",
      "&raw const x",
      "&raw mut x",
      "!x",
      "a[i][j]",
      "(a, b, c)",
      "(a,)",
      "()",
      "(a + b) * c",
      "[1, 2, 3]",
      "[0u8; N * 2]",
      "[]",
      "{ let x: u8 = 1; let y; x + 1 }",
      "{ let Some(x) = o else { return; }; x }",
      "{ ; ; }",
      "unsafe { f() }",
      "const { 1 + 1 }",
      "async move { x.await }",
      "'outer: { break 'outer 5; }",
      "if a { 1 } else if let Some(x) = b && x > 0 { 2 } else { 3 }",
      "while let Some(x) = it.next() { continue; }",
      "'l: while a < b { break 'l; }",
      "'l: loop { continue 'l; }",
      "for (i, x) in v.iter().enumerate() { s += x; }",
      "match x { 0 => a, 1 | 2 if y => { b } 3..=9 => c, _ => d, }",
      "match x { Some(ref mut v @ 1..=5) => v, None => return, }",
      "match p { P { x, y: 0, .. } => 1, [first, .., last] => 2, &(a, b) => 3 }",
      "match c { 'a'..='z' | 'A'..='Z' => 1, -5..=-1 => 2, ..=0 => 3, 10.. => 4 }",
      "match q { <T as Tr>::C => 1, m!(x) => 2, E::V(..) => 3, (x) => 4 }",
      "|| 1",
      "move |a: u8, b| -> u8 { a + b }",
      "|&x, (a, b): (u8, u8)| x + a",
      "async move |x| x",
      "S { a: 1, b, ..base }",
      "S { 0: x, }",
      "Point::<u8> { ..Default::default() }",
      "m!(1, 2)",
      "vec![1, 2]",
      "m! { a b c }",
      "{ fn helper() -> u8 { 1 } helper() }",
      "{ const N: usize = 3; struct S; impl<T: Tr<{ N }>> X for S {} N }",
      "{ #[inline] fn f() {} #[allow(unused)] let x = 1; x }",
      "{ use core::mem; pub(crate) static X: u8 = 0; mem::size_of::<u8>() }",
      "{ if a {} else {} match x { _ => () } loop {} -1 }",
      "{ match x {}.len() + 1 }",
      "return",
      "break 'a",
      "f(a, b,)",
      "x.f::<u8>(1).0",
      "{ #![allow(x)] 1 }",
  };
  for (const char* src : cases) {
    auto p = parse(src);
    // A fatal check, since without a parsed root there is nothing to print. The comparison below
    // is not fatal, so one run can report several sources that print differently.
    ASSERT_TRUE(p->result.ok()) << src << ": " << error_of(*p);
    TokenStream out;
    print(p->tree, p->result.root, out);
    EXPECT_EQ(unspaced(out), unspaced(p->lex.stream)) << src;
    // Multi-character operators keep their joint spacing.
    EXPECT_EQ(printed(*p).find(" . ."), std::string::npos) << src;
  }
}

// Every character of an operator but the last is printed joint, single
// characters alone: a `&&` that stands for two references comes apart.
TEST(ExprTest, ReprintsOperatorsWithTheirOwnSpacing) {
  // `printed` is compared exactly, spaces included. For `a>>=b>>c` the expected `a >>= b >> c`
  // says that the first two puncts of `>>=` are joint and the third is alone.
  struct Case {
    const char* src;
    const char* printed;
  };
  // Several sources put two different operators side by side, as in `|x|-x` or `a..-1`. The
  // printed form must separate them even though the source has no space there.
  const Case cases[] = {
      {"&&x", "& & x"},
      {"a && &&b", "a && & & b"},
      {"match x { &&y => y }", "match x { & & y => y }"},
      {"a<<=b", "a <<= b"},
      {"x..=y", "x ..= y"},
      {"|x|-x", "| x | - x"},
      {"f::<T>()", "f :: < T > ( )"},
      {"<T>::C", "< T > :: C"},
      {"|&x| x", "| & x | x"},
      {"a>>=b>>c", "a >>= b >> c"},
      {"a..-1", "a .. - 1"},
      {"match x { [a, ..] => 0 }", "match x { [ a , .. ] => 0 }"},
      {"match x { 0..=-1 => 0 }", "match x { 0 ..= - 1 => 0 }"},
  };
  for (const Case& c : cases) {
    auto p = parse(c.src);
    ASSERT_TRUE(p->result.ok()) << c.src << ": " << error_of(*p);
    EXPECT_EQ(printed(*p), c.printed) << c.src;
  }
}

// Compares whole shapes, so both the grouping and the node kinds are fixed. For `a + b * c` the
// root must be the sum with the product as its right child; for `a - b - c` the first subtraction
// must be the left child of the second.
TEST(ExprTest, NestsByPrecedenceAndAssociativity) {
  struct Case {
    const char* src;
    const char* shape;
  };
  // Some rows are easy to get wrong. `a & b == c` groups as `(a & b) == c`, unlike in C. Postfix
  // operators bind tighter than prefix ones, so `-a.b()` negates the result of the call, but a
  // cast binds looser, so `-a as i8` casts the negated value. Assignment groups from the right and
  // takes a whole range as its value.
  const Case cases[] = {
      {"a + b * c", "(ExprBinary a + (ExprBinary b * c))"},
      {"a * b + c", "(ExprBinary (ExprBinary a * b) + c)"},
      {"a - b - c", "(ExprBinary (ExprBinary a - b) - c)"},
      {"a = b = c", "(ExprAssign a = (ExprAssign b = c))"},
      {"a += b - c", "(ExprAssign a += (ExprBinary b - c))"},
      {"a || b && c", "(ExprBinary a || (ExprBinary b && c))"},
      {"a == b && c < d", "(ExprBinary (ExprBinary a == b) && (ExprBinary c < d))"},
      {"a | b ^ c & d", "(ExprBinary a | (ExprBinary b ^ (ExprBinary c & d)))"},
      {"a << b + c", "(ExprBinary a << (ExprBinary b + c))"},
      {"a & b == c", "(ExprBinary (ExprBinary a & b) == c)"},
      {"a as u8 + b", "(ExprBinary (ExprCast a as (TypePath (Path (PathSegment u8)))) + b)"},
      {"-a as i8", "(ExprCast (ExprUnary - a) as (TypePath (Path (PathSegment i8))))"},
      {"-a * b", "(ExprBinary (ExprUnary - a) * b)"},
      {"-a.b()", "(ExprUnary - (ExprMethodCall a . b (CallArgs ())))"},
      {"*a[0]", "(ExprUnary * (ExprIndex a (CallArgs [] 0)))"},
      {"!f()?", "(ExprUnary ! (ExprTry (ExprCall f (CallArgs ())) ?))"},
      {"&mut a.b", "(ExprReference & mut (ExprField a . b))"},
      {"- - a", "(ExprUnary - (ExprUnary - a))"},
      {"a..b", "(ExprRange a .. b)"},
      {"a + 1..b * 2", "(ExprRange (ExprBinary a + 1) .. (ExprBinary b * 2))"},
      {"..=a || b", "(ExprRange ..= (ExprBinary a || b))"},
      {"x = a..", "(ExprAssign x = (ExprRange a ..))"},
      {"x = ..", "(ExprAssign x = (ExprRange ..))"},
      {"a.0.b", "(ExprField (ExprField a . 0) . b)"},
      {"f(x)(y)", "(ExprCall (ExprCall f (CallArgs () x)) (CallArgs () y))"},
      {"|x| x + 1",
       "(ExprClosure (ClosureParams | (ClosureParam (PatIdent x)) |) (ExprBinary x + 1))"},
      {"return a + b", "(ExprReturn return (ExprBinary a + b))"},
      {"a + return b", "(ExprBinary a + (ExprReturn return b))"},
      {"(a)", "(ExprParen () a)"},
      {"(a,)", "(ExprTuple () a ,)"},
      {"[a; 3]", "(ExprRepeat [] a ; 3)"},
      {"if let Some(x) = y && z {}",
       "(ExprIf if (ExprBinary (ExprLet let (PatTupleStruct (Path (PathSegment Some)) "
       "(PatTuple () (PatIdent x))) = y) && z) (Block {}))"},
      {"if a {} else if b {} else {}",
       "(ExprIf if a (Block {}) else (ExprIf if b (Block {}) else (ExprBlock (Block {}))))"},
      {"match x { A | B => 1 }",
       "(ExprMatch match x (MatchArms {} (MatchArm (PatOr (PatIdent A) | (PatIdent B)) => "
       "1)))"},
      {"S { a }", "(ExprStruct (Path (PathSegment S)) (StructFields {} (FieldValue a)))"},
  };
  for (const Case& c : cases) {
    auto p = parse(c.src);
    ASSERT_TRUE(p->result.ok()) << c.src << ": " << error_of(*p);
    EXPECT_EQ(shape(p->tree, p->result.root), c.shape) << c.src;
  }
}

// In a condition `S {` is not a struct literal: the brace is the body.
TEST(ExprTest, ConditionsTakeNoStructLiterals) {
  // If `S { 1 }` were read as a struct literal, the `if` would have no body left.
  auto p = parse("if x == S { 1 } else { 2 }");
  ASSERT_TRUE(p->result.ok()) << error_of(*p);
  EXPECT_TRUE(find_all(p->tree, p->result.root, NodeKind::ExprStruct).empty());
  // Two rules in one source: the open range `0..` must stop at the body's brace instead of taking
  // it as its end, and inside that body, within the call's arguments, struct literals are allowed
  // again.
  auto q = parse("for i in 0.. { f(S { a: i }) }");
  ASSERT_TRUE(q->result.ok()) << error_of(*q);
  auto ranges = find_all(q->tree, q->result.root, NodeKind::ExprRange);
  ASSERT_EQ(ranges.size(), 1U);
  EXPECT_EQ(print_node(q->tree, ranges[0]), "0 ..");
  EXPECT_EQ(find_all(q->tree, q->result.root, NodeKind::ExprStruct).size(), 1U);
  // Parentheses lift the restriction.
  auto r = parse("if x == (S { a: 1 }) {}");
  ASSERT_TRUE(r->result.ok()) << error_of(*r);
  EXPECT_EQ(find_all(r->tree, r->result.root, NodeKind::ExprStruct).size(), 1U);
}

// Types inside expressions are type nodes, so the type visitor finds them;
// a path expression is not a TypePath.
TEST(ExprTest, TypesAndLabelsAreTheirOwnNodes) {
  // `type_paths` lists the printed TypePath nodes in source order, an outer type before those
  // inside it. `lifetimes` counts Lifetime nodes, whether in a type, in a label or as the target
  // of a `break` or `continue`.
  struct Case {
    const char* src;
    std::vector<std::string> type_paths;
    std::size_t lifetimes;
  };
  // What is absent matters as much as what is listed. In `Vec::<&'a u8>::new()` only `u8` counts:
  // `Vec` belongs to the expression's path and the reference is another kind of type. In `[u8; M]`
  // the length `M` is an expression, so it is not reported as a type.
  const Case cases[] = {
      {"size_of::<T>()", {"T"}, 0},
      {"x as T", {"T"}, 0},
      // The trait of a qualified path is a Path under QSelf, not a type.
      {"<T as Tr>::C", {"T"}, 0},
      {"N", {}, 0},
      {"Vec::<&'a u8>::new()", {"u8"}, 1},
      {"|x: Option<U>| -> W { x }", {"Option < U >", "U", "W"}, 0},
      {"{ let v: [u8; M] = f::<V>(); v }", {"u8", "V"}, 0},
      {"'outer: loop { break 'outer; }", {}, 2},
      {"'b: for x in y { continue 'b; }", {}, 2},
      {"'c: { 1 }", {}, 1},
  };
  for (const Case& c : cases) {
    auto p = parse(c.src);
    ASSERT_TRUE(p->result.ok()) << c.src << ": " << error_of(*p);
    std::vector<std::string> got;
    // Compares the full list and not just its size, so a missing type, an extra one or a changed
    // order all fail.
    for (NodeId id : find_all(p->tree, p->result.root, NodeKind::TypePath)) {
      got.push_back(print_node(p->tree, id));
    }
    EXPECT_EQ(got, c.type_paths) << c.src;
    // A labelled loop with a `break` to its label gives two: the Lifetime under the Label and the
    // one that the `break` names.
    EXPECT_EQ(find_all(p->tree, p->result.root, NodeKind::Lifetime).size(), c.lifetimes) << c.src;
  }
  auto p = parse("'outer: loop {}");
  ASSERT_TRUE(p->result.ok());
  auto labels = find_all(p->tree, p->result.root, NodeKind::Label);
  ASSERT_EQ(labels.size(), 1U);
  EXPECT_EQ(shape(p->tree, labels[0]), "(Label (Lifetime 'outer) :)");
}

TEST(ExprTest, StatementsAndItemsInBlocks) {
  // The `{ 1 }` in the where clause comes before the function's body, so the end of the item
  // cannot simply be the first brace group. The rest gives one `let` and three expression
  // statements.
  auto p = parse("{ #[cfg(x)] fn f<T>() where T: Tr<{ 1 }> { g() } let x = 1; x += 1; if x {} x }");
  ASSERT_TRUE(p->result.ok()) << error_of(*p);
  const Tree& t = p->tree;
  auto items = find_all(t, p->result.root, NodeKind::StmtItem);
  ASSERT_EQ(items.size(), 1U);
  // The item is kept whole, through its body, and not parsed.
  EXPECT_EQ(print_node(t, items[0]),
            "# [ cfg ( x ) ] fn f < T > ( ) where T : Tr < { 1 } > { g ( ) }");
  // The body of `f` contains `g()`, which would show up as a call if the item's contents had been
  // parsed. The search starts at the item, so the other statements have no part in it.
  EXPECT_TRUE(find_all(t, items[0], NodeKind::ExprCall).empty());
  EXPECT_EQ(find_all(t, p->result.root, NodeKind::StmtLet).size(), 1U);
  // A statement includes its semicolon where it has one. The `if` ends without one, and the last
  // `x` is the value of the block.
  auto exprs = find_all(t, p->result.root, NodeKind::StmtExpr);
  ASSERT_EQ(exprs.size(), 3U);
  EXPECT_EQ(print_node(t, exprs[0]), "x += 1 ;");
  EXPECT_EQ(print_node(t, exprs[1]), "if x { }");
  EXPECT_EQ(print_node(t, exprs[2]), "x");

  // A leading block-like expression ends its statement: `-1` is the next one.
  auto q = parse("{ {} -1 }");
  // Read as a subtraction, the block would hold a single statement with an ExprBinary in it. Both
  // checks together show that it was split in two.
  ASSERT_TRUE(q->result.ok()) << error_of(*q);
  EXPECT_EQ(find_all(q->tree, q->result.root, NodeKind::StmtExpr).size(), 2U);
  EXPECT_TRUE(find_all(q->tree, q->result.root, NodeKind::ExprBinary).empty());

  // `const {` and `unsafe {` are expressions; `const X` and `unsafe fn` items.
  auto r = parse("{ const { 1 }; unsafe { 2 }; const X: u8 = 3; unsafe fn g() {} }");
  ASSERT_TRUE(r->result.ok()) << error_of(*r);
  // The keyword alone does not decide, only the token after it, so each of `const` and `unsafe`
  // must give one item and one expression here.
  EXPECT_EQ(find_all(r->tree, r->result.root, NodeKind::StmtItem).size(), 2U);
  EXPECT_EQ(find_all(r->tree, r->result.root, NodeKind::ExprConst).size(), 1U);
  EXPECT_EQ(find_all(r->tree, r->result.root, NodeKind::ExprUnsafe).size(), 1U);
}

// Each source is a match with a single arm whose body is `0` or `1`, and only the shape of that
// arm's pattern is compared.
TEST(ExprTest, PatternShapes) {
  struct Case {
    const char* src;
    const char* pat;
  };
  // A single plain name is a PatIdent, even `A`, because syntax alone cannot tell a constant from
  // a new binding; `A::B` and the end of a range are paths. In a struct pattern `a: ...` keeps the
  // field name as a token before its pattern, while the short form `ref d` holds just a PatIdent.
  const Case cases[] = {
      {"match x { ref mut a @ Some(_) => 0 }",
       "(PatIdent ref mut a @ (PatTupleStruct (Path (PathSegment Some)) (PatTuple () "
       "(PatWild _))))"},
      {"match x { -1..=5 => 0 }", "(PatRange (PatLit - 1) ..= (PatLit 5))"},
      {"match x { A::B..=C => 0 }",
       "(PatRange (PatPath (Path (PathSegment A) :: (PathSegment B))) ..= (PatPath (Path "
       "(PathSegment C))))"},
      {"match x { | A | B => 0 }", "(PatOr | (PatIdent A) | (PatIdent B))"},
      {"match x { &mut [a, ..] => 0 }", "(PatRef & mut (PatSlice [] (PatIdent a) , (PatRest ..)))"},
      {"match x { S { a: (b | c), ref d, .. } => 0 }",
       "(PatStruct (Path (PathSegment S)) (PatFieldList {} (PatField a : (PatParen () (PatOr "
       "(PatIdent b) | (PatIdent c)))) , (PatField (PatIdent ref d)) , (PatRest ..)))"},
      {"match x { (a,) => 0 }", "(PatTuple () (PatIdent a) ,)"},
      {"match x { true => 0 }", "(PatLit true)"},
  };
  for (const Case& c : cases) {
    auto p = parse(c.src);
    ASSERT_TRUE(p->result.ok()) << c.src << ": " << error_of(*p);
    auto arms = find_all(p->tree, p->result.root, NodeKind::MatchArm);
    // The pattern is then the first child of this one arm, and its index may be used as a NodeId
    // only after the check that the child is a node.
    ASSERT_EQ(arms.size(), 1U) << c.src;
    auto kids = p->tree.children(arms[0]);
    ASSERT_EQ(kids[0].kind, ElementKind::Node);
    EXPECT_EQ(shape(p->tree, NodeId{kids[0].index}), c.pat) << c.src;
  }
}

TEST(ExprTest, RejectsMalformedExpressions) {
  struct Case {
    const char* src;
    const char* error;
  };
  // The messages are compared in full, so rewording one in the parser means changing it here. The
  // empty source is included: it must give the ordinary missing-expression error.
  const Case cases[] = {
      {"a == b == c", "comparison operators cannot be chained"},
      {"a < b > c", "comparison operators cannot be chained"},
      {"a..b..c", "range operators cannot be chained"},
      {"1 +", "expected an expression"},
      {"", "expected an expression"},
      {"a b", "unexpected token"},
      {"{ let x = 1 }", "expected `;`"},
      {"{ a b }", "expected `;`"},
      {"match x { A => 1 B => 2 }", "expected `,` after a match arm"},
      {"match x { A 1 }", "expected `=>`"},
      {"if x {} else y", "expected `{` or `if` after `else`"},
      {"|a b| a", "expected `,`"},
      {"x.", "expected a field or method name after `.`"},
      {"'a: 1", "expected `loop`, `while`, `for` or a block after a label"},
      {"(a b)", "expected `,`"},
      {"[a; b; c]", "unexpected token"},
      {"S { a: }", "expected an expression"},
      {"{ fn f() }", "expected `;` or a body to end this item"},
      {"match x { S { .., a } => 0 }", "`..` must come last in a struct pattern"},
      {"match x { - => 0 }", "expected a literal after `-`"},
  };
  for (const Case& c : cases) {
    auto p = parse(c.src);
    EXPECT_EQ(error_of(*p), c.error) << c.src;
  }
}

// Reserves the final length first, because the strings built here repeat their piece up to 100,000
// times.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Operator chains and prefix runs of any length take no stack; real nesting
// past the limit ends in the too-deep error.
TEST(ExprTest, LongChainsParseAndDeepNestingIsRefused) {
  // Large enough to pass the nesting limit in each source of `deep` below, and to show that chains
  // are not counted against that limit.
  constexpr std::size_t kLong = 100000;
  {
    auto p = parse(repeat("1 + ", kLong) + "1");
    ASSERT_TRUE(p->result.ok()) << error_of(*p);
    // Left associative: the root's right operand is the last `1`.
    auto kids = p->tree.children(p->result.root);
    // Looks only at the root and its children: the left operands nest 100,000 levels down, too
    // deep for the recursive shape(). The three children are the left operand, the operator and
    // the right operand.
    ASSERT_EQ(kids.size(), 3U);
    EXPECT_EQ(p->tree.kind(NodeId{kids[0].index}), NodeKind::ExprBinary);
    EXPECT_EQ(p->tree.kind(NodeId{kids[2].index}), NodeKind::ExprLit);
  }
  {
    auto p = parse(repeat("a = ", kLong) + "1");
    ASSERT_TRUE(p->result.ok()) << error_of(*p);
    auto kids = p->tree.children(p->result.root);
    ASSERT_EQ(kids.size(), 3U);
    // The mirror image of the sum: assignment groups from the right, so the long rest of the chain
    // is the right operand.
    EXPECT_EQ(p->tree.kind(NodeId{kids[2].index}), NodeKind::ExprAssign);
  }
  {
    // Three operators in each piece make 300,000 prefix operators before the operand.
    auto p = parse(repeat("!-*", kLong) + "x");
    ASSERT_TRUE(p->result.ok()) << error_of(*p);
  }
  // Each source nests through a different construct, among them groups, call arguments, closure
  // bodies, `return` operands, else blocks and several patterns. A construct that recursed without
  // counting its level would run out of stack here instead of giving the error.
  const std::string deep[] = {
      repeat("(", kLong) + "1" + repeat(")", kLong),
      repeat("[", kLong) + "1" + repeat("]", kLong),
      repeat("{", kLong) + "1" + repeat("}", kLong),
      repeat("f(", kLong) + "1" + repeat(")", kLong),
      repeat("|x| (", kLong) + "1" + repeat(")", kLong),
      repeat("return ", kLong) + "1",
      repeat("if a {} else { ", kLong) + "1" + repeat("}", kLong),
      "match x { " + repeat("&", kLong) + "y => 0 }",
      "match x { " + repeat("(", kLong) + "y" + repeat(")", kLong) + " => 0 }",
      "match x { " + repeat("Some(", kLong) + "y" + repeat(")", kLong) + " => 0 }",
  };
  for (const std::string& src : deep) {
    // The too-deep message must be the first one reported, as error_of() looks at no other. The
    // failure text shows just the first 20 characters of these very long sources.
    auto p = parse(src);
    EXPECT_EQ(error_of(*p), kTooDeepMessage) << src.substr(0, 20);
  }
  // Modest nesting is fine, and `else if` chains do not nest at all.
  auto p = parse(repeat("(", 100) + "1" + repeat(")", 100));
  EXPECT_TRUE(p->result.ok()) << error_of(*p);
  // In the tree each following `if` does sit inside the one before it, as the precedence test
  // shows for a short chain. What must not grow with the length is the parser's own recursion, so
  // 100,000 links have to pass where as many nested else blocks are refused.
  auto q = parse(repeat("if a {} else ", kLong) + "{}");
  EXPECT_TRUE(q->result.ok()) << error_of(*q);
}

}  // namespace
}  // namespace velk::syntax
