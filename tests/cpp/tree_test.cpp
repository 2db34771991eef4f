// The tree's generic machinery, on trees built by hand so that it is tested
// apart from the parser: printing keeps spans and recorded spacing, delimited
// nodes become groups, the visitor reaches every node, the folder copies and
// replaces.
#include "syntax/tree.h"

#include <gtest/gtest.h>

#include <string>

#include "text/debug.h"

namespace velk::syntax {
namespace {

using tokens::Delimiter;
using tokens::Spacing;
using tokens::TokenKind;

Token ident(std::string_view text, SpanId span) {
  Token t;
  t.kind = TokenKind::Ident;
  t.text = text;
  t.span = span;
  t.origin = span;
  return t;
}

Token punct(std::string_view c, SpanId span, Spacing s = Spacing::Alone) {
  Token t;
  t.kind = TokenKind::Punct;
  t.text = c;
  t.span = span;
  t.spacing = s;
  t.origin = span;
  return t;
}

Token group(Delimiter d, SpanId span) {
  Token t;
  t.kind = TokenKind::Group;
  t.delimiter = d;
  t.span = span;
  return t;
}

// `&'x [Vec<T>]` as the parser would lay it out.
NodeId build_ref_slice(Tree& tree) {
  TreeBuilder b(tree);
  b.start(NodeKind::TypeRef);
  b.token(punct("&", 1));
  b.start(NodeKind::Lifetime);
  b.token(punct("'", 2, Spacing::Joint), Spacing::Joint);
  b.token(ident("x", 3));
  b.finish();
  b.start(NodeKind::TypeSlice, /*delimited=*/true);
  b.group_head(group(Delimiter::Bracket, 4));
  b.start(NodeKind::TypePath);
  b.start(NodeKind::Path);
  b.start(NodeKind::PathSegment);
  b.token(ident("Vec", 5));
  b.start(NodeKind::GenericArgs);
  b.token(punct("<", 6));
  b.start(NodeKind::TypePath);
  b.start(NodeKind::Path);
  b.start(NodeKind::PathSegment);
  b.token(ident("T", 7));
  b.finish();
  b.finish();
  b.finish();
  // Received joint (as in `>>`), printed alone: the builder resets the origin.
  b.token(punct(">", 8, Spacing::Joint), Spacing::Alone);
  b.finish();
  b.finish();
  b.finish();
  b.finish();
  b.finish();
  return b.finish();
}

TEST(Tree, PrintKeepsSpansAndRecordedSpacing) {
  Tree tree;
  NodeId root = build_ref_slice(tree);
  TokenStream out;
  print(tree, root, out);
  EXPECT_EQ(tokens::to_debug_string(out.cursor()), "& 'x [ Vec < T > ]");
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out.tokens[1].spacing, Spacing::Joint);
  EXPECT_EQ(out.tokens[3].kind, TokenKind::Group);
  EXPECT_EQ(out.tokens[3].span, 4u);
  EXPECT_EQ(out.tokens[3].len, 4u);
  EXPECT_EQ(out.tokens[3].origin, tokens::kNoOrigin);  // rebuilt group
  EXPECT_EQ(out.tokens[4].origin, 5u);                 // unchanged copy
  EXPECT_EQ(out.tokens[7].spacing, Spacing::Alone);
  EXPECT_EQ(out.tokens[7].origin, tokens::kNoOrigin);
  EXPECT_EQ(tree.span(root), 1u);
}

TEST(Tree, BuilderLeavesOnlyWhatItBuilt) {
  // Once no node is open the tree's arrays hold what was built and nothing
  // else, and a later builder appends.
  Tree tree;
  NodeId first = build_ref_slice(tree);
  EXPECT_EQ(tree.tokens.size(), 8u);
  EXPECT_EQ(tree.nodes.size(), 10u);
  EXPECT_EQ(tree.elements.size(), 17u);  // 8 tokens + 9 nodes below the root
  NodeId second = build_ref_slice(tree);
  EXPECT_EQ(second.index, 19u);
  EXPECT_EQ(tree.tokens.size(), 16u);
  EXPECT_EQ(tree.elements.size(), 34u);
  for (NodeId root : {first, second}) {
    TokenStream out;
    print(tree, root, out);
    EXPECT_EQ(tokens::to_debug_string(out.cursor()), "& 'x [ Vec < T > ]");
  }
  // Node by node at the top level: each is complete as soon as it is finished.
  TreeBuilder b(tree);
  for (int i = 0; i < 100; ++i) {
    b.start(NodeKind::TypeNever);
    b.token(punct("!", 9));
    NodeId id = b.finish();
    ASSERT_EQ(tree.nodes.size(), id.index + 1u);
    ASSERT_EQ(tree.children(id).size(), 1u);
    EXPECT_EQ(tree.token(tree.children(id)[0]).text, "!");
    EXPECT_EQ(tree.tokens.size(), 17u + i);
  }
  // Wrapping a finished root: the new node takes it as its one child.
  auto cp = b.checkpoint();
  b.start(NodeKind::TypeNever);
  b.token(punct("!", 10));
  NodeId inner = b.finish();
  NodeId outer = b.wrap(cp, NodeKind::TypeGroup);
  ASSERT_EQ(tree.children(outer).size(), 1u);
  EXPECT_EQ(tree.children(outer)[0].kind, ElementKind::Node);
  EXPECT_EQ(tree.children(outer)[0].index, inner.index);
  EXPECT_EQ(tree.nodes.size(), outer.index + 1u);
  EXPECT_EQ(tree.elements.size(), tree.node(outer).first_child + 1u);
}

TEST(Tree, BuilderOutgrowsItsOwnStorageMidNode) {
  // Token children and verbatim runs of every size around what the builder
  // holds before it allocates, with no reserve(): each token keeps its index.
  for (std::uint32_t inside : {0u, 1u, 100u, 255u, 256u, 257u, 1000u, 5000u}) {
    SCOPED_TRACE(inside);
    TokenStream body;
    Token g = group(Delimiter::Parenthesis, 3);
    g.len = inside;
    body.push(g);
    std::string expected = "m ! (";
    for (std::uint32_t i = 0; i < inside; ++i) {
      body.push(ident("x", 10 + i));
      expected += " x";
    }
    expected += " ) ;";
    Tree tree;
    NodeId root;
    {
      TreeBuilder b(tree);
      b.start(NodeKind::TypeMacro);
      b.token(ident("m", 1));
      b.token(punct("!", 2));
      b.verbatim(body.cursor());
      b.token(punct(";", 4));
      root = b.finish();
    }
    TokenStream out;
    print(tree, root, out);
    EXPECT_EQ(tokens::to_debug_string(out.cursor()), expected);
    ASSERT_EQ(tree.tokens.size(), inside + 4u);
    EXPECT_EQ(tree.tokens.back().span, 4u);
    auto kids = tree.children(root);
    ASSERT_EQ(kids.size(), 4u);
    EXPECT_EQ(kids[2].kind, ElementKind::Verbatim);
    EXPECT_EQ(kids[2].count, inside + 1);
    EXPECT_EQ(tree.token(kids[3]).span, 4u);
    if (inside > 0) {
      EXPECT_EQ(tree.tokens[kids[2].index + inside].span, 9u + inside);
    }
  }
  // Token children one at a time, each printed with a spacing of its own
  // (every third one changed from how it came, which drops its origin).
  for (std::uint32_t count : {255u, 256u, 257u, 1000u}) {
    SCOPED_TRACE(count);
    Tree tree;
    NodeId root;
    {
      TreeBuilder b(tree);
      b.start(NodeKind::Bounds);
      for (std::uint32_t i = 0; i < count; ++i) {
        const Spacing received = i % 2 == 0 ? Spacing::Joint : Spacing::Alone;
        const Spacing other = i % 2 == 0 ? Spacing::Alone : Spacing::Joint;
        b.token(punct("+", 10 + i, received), i % 3 == 0 ? other : received);
      }
      root = b.finish();
    }
    TokenStream out;
    print(tree, root, out);
    ASSERT_EQ(out.size(), count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const Spacing received = i % 2 == 0 ? Spacing::Joint : Spacing::Alone;
      const Spacing other = i % 2 == 0 ? Spacing::Alone : Spacing::Joint;
      const bool changed = i % 3 == 0;
      EXPECT_EQ(out.tokens[i].span, 10u + i);
      EXPECT_EQ(out.tokens[i].spacing, changed ? other : received) << i;
      EXPECT_EQ(out.tokens[i].origin, changed ? tokens::kNoOrigin : 10u + i) << i;
    }
  }
}

// wrap_nested makes in one go what successive wraps make, also where the
// builder's arrays run out of room on the way or no parent is open: every
// array of the tree ends up the same, element for element.
TEST(Tree, WrapNestedIsWrapAfterWrap) {
  struct Built {
    Tree tree;
    NodeId id;
  };
  auto build = [](bool nested, bool three, bool in_parent, std::uint32_t fillers,
                  std::uint32_t filler_tokens, std::uint32_t children) {
    auto out = std::make_unique<Built>();
    TreeBuilder b(out->tree);
    if (in_parent) b.start(NodeKind::Field);
    // Nodes held in the builder before the wrap (at the top level each
    // goes to the tree at once).
    for (std::uint32_t i = 0; i < fillers; ++i) {
      b.start(NodeKind::TypeNever);
      for (std::uint32_t j = 0; j < filler_tokens; ++j) b.token(punct("!", 100 + i));
      b.finish();
    }
    const auto cp = b.checkpoint();
    for (std::uint32_t i = 0; i < children; ++i) b.token(ident("x", 10 + i));
    if (nested) {
      out->id = three ? b.wrap_nested(cp, NodeKind::PathSegment, NodeKind::Path, NodeKind::TypePath)
                      : b.wrap_nested(cp, NodeKind::PathSegment, NodeKind::Path);
    } else {
      b.wrap(cp, NodeKind::PathSegment);
      out->id = b.wrap(cp, NodeKind::Path);
      if (three) out->id = b.wrap(cp, NodeKind::TypePath);
    }
    if (in_parent) {
      b.token(punct(",", 5));
      b.finish();
    }
    return out;
  };
  for (bool three : {false, true}) {
    for (bool in_parent : {false, true}) {
      for (std::uint32_t filler_tokens : {1u, 3u}) {
        for (std::uint32_t fillers : {0u, 1u, 169u, 170u, 171u, 253u, 254u, 255u, 256u, 300u}) {
          for (std::uint32_t children : {1u, 3u}) {
            SCOPED_TRACE(testing::Message() << three << in_parent << " " << filler_tokens << " "
                                            << fillers << " " << children);
            auto a = build(true, three, in_parent, fillers, filler_tokens, children);
            auto w = build(false, three, in_parent, fillers, filler_tokens, children);
            EXPECT_EQ(a->id, w->id);
            ASSERT_EQ(a->tree.nodes.size(), w->tree.nodes.size());
            for (std::size_t i = 0; i < a->tree.nodes.size(); ++i) {
              const Node& x = a->tree.nodes[i];
              const Node& y = w->tree.nodes[i];
              EXPECT_TRUE(x.kind == y.kind && x.delimited == y.delimited &&
                          x.first_child == y.first_child && x.child_count == y.child_count)
                  << "node " << i;
            }
            ASSERT_EQ(a->tree.elements.size(), w->tree.elements.size());
            for (std::size_t i = 0; i < a->tree.elements.size(); ++i) {
              const Element& x = a->tree.elements[i];
              const Element& y = w->tree.elements[i];
              EXPECT_TRUE(x.kind == y.kind && x.index == y.index && x.count == y.count)
                  << "element " << i;
            }
            ASSERT_EQ(a->tree.tokens.size(), w->tree.tokens.size());
            for (std::size_t i = 0; i < a->tree.tokens.size(); ++i) {
              EXPECT_EQ(a->tree.tokens[i].span, w->tree.tokens[i].span) << "token " << i;
            }
            const Node& outer = a->tree.node(a->id);
            EXPECT_EQ(outer.kind, three ? NodeKind::TypePath : NodeKind::Path);
            ASSERT_EQ(outer.child_count, 1u);
          }
        }
      }
    }
  }
}

struct Counter : Visitor {
  int lifetimes = 0;
  int type_paths = 0;
  bool visit_lifetime(const Tree&, NodeId) override {
    ++lifetimes;
    return true;
  }
  bool visit_type_path(const Tree&, NodeId) override {
    ++type_paths;
    return true;
  }
};

TEST(Tree, VisitorReachesNestedNodes) {
  Tree tree;
  NodeId root = build_ref_slice(tree);
  Counter c;
  visit(tree, root, c);
  EXPECT_EQ(c.lifetimes, 1);
  EXPECT_EQ(c.type_paths, 2);  // Vec<T> and T
}

struct SkipPaths : Counter {
  bool visit_type_path(const Tree& t, NodeId id) override {
    Counter::visit_type_path(t, id);
    return false;
  }
};

TEST(Tree, VisitorHookCanSkipChildren) {
  Tree tree;
  NodeId root = build_ref_slice(tree);
  SkipPaths c;
  visit(tree, root, c);
  EXPECT_EQ(c.type_paths, 1);
}

struct StaticLifetimes : Folder {
  bool fold_lifetime(const Tree&, NodeId, TreeBuilder& b) override {
    b.start(NodeKind::Lifetime);
    b.token(punct("'", tokens::kCallSite, Spacing::Joint), Spacing::Joint);
    b.token(ident("static", tokens::kCallSite));
    b.finish();
    return true;
  }
};

TEST(Tree, FolderReplacesAndCopiesTheRest) {
  Tree tree;
  NodeId root = build_ref_slice(tree);
  Tree out;
  StaticLifetimes f;
  NodeId copy = fold(tree, root, out, f);
  TokenStream printed;
  print(out, copy, printed);
  EXPECT_EQ(tokens::to_debug_string(printed.cursor()), "& 'static [ Vec < T > ]");
  EXPECT_EQ(printed.tokens[2].span, tokens::kCallSite);
  EXPECT_EQ(printed.tokens[4].span, 5u);
  // The source is untouched.
  TokenStream original;
  print(tree, root, original);
  EXPECT_EQ(tokens::to_debug_string(original.cursor()), "& 'x [ Vec < T > ]");
}

TEST(Tree, DeepTreesNeedNoRecursion) {
  Tree tree;
  TreeBuilder b(tree);
  constexpr int kDepth = 200000;
  for (int i = 0; i < kDepth; ++i) {
    b.start(NodeKind::TypeRef);
    b.token(punct("&", 1));
  }
  b.start(NodeKind::TypeNever);
  b.token(punct("!", 2));
  b.finish();
  NodeId root;
  for (int i = 0; i < kDepth; ++i) root = b.finish();
  TokenStream out;
  print(tree, root, out);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(kDepth + 1));
  Tree copy;
  Folder identity;
  NodeId c = fold(tree, root, copy, identity);
  EXPECT_EQ(copy.nodes.size(), tree.nodes.size());
  Counter v;
  visit(copy, c, v);
  EXPECT_EQ(copy.span(c), 1u);
}

}  // namespace
}  // namespace velk::syntax
