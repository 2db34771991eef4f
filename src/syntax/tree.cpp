#include "syntax/tree.h"

namespace velk::syntax {

using tokens::Spacing;
using tokens::TokenKind;

const char* node_kind_name(NodeKind kind) {
  switch (kind) {
#define VELK_X(name)   \
  case NodeKind::name: \
    return #name;
    VELK_NODE_KINDS(VELK_X)
#undef VELK_X
  }
  return "?";
}

NodeId Tree::child(NodeId id, NodeKind k) const {
  for (const Element& e : children(id)) {
    if (e.kind == ElementKind::Node && nodes[e.index].kind == k) return NodeId{e.index};
  }
  return NodeId{};
}

std::vector<NodeId> Tree::children_of(NodeId id, NodeKind k) const {
  std::vector<NodeId> out;
  for (const Element& e : children(id)) {
    if (e.kind == ElementKind::Node && nodes[e.index].kind == k) out.push_back(NodeId{e.index});
  }
  return out;
}

const Token* Tree::child_token(NodeId id, std::string_view text) const {
  for (const Element& e : children(id)) {
    if (e.kind == ElementKind::Token && tokens[e.index].kind != TokenKind::Group &&
        tokens[e.index].text == text) {
      return &tokens[e.index];
    }
  }
  return nullptr;
}

SpanId Tree::span(NodeId id) const {
  // Depth first until the first token; a node without tokens has none.
  struct Frame {
    NodeId id;
    std::uint32_t next;
  };
  std::vector<Frame> stack{{id, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    auto kids = children(f.id);
    if (f.next == kids.size()) {
      stack.pop_back();
      continue;
    }
    const Element& e = kids[f.next++];
    switch (e.kind) {
      case ElementKind::Token:
        return tokens[e.index].span;
      case ElementKind::Verbatim:
        if (e.count > 0) return tokens[e.index].span;
        break;
      case ElementKind::Node:
        stack.push_back({NodeId{e.index}, 0});
        break;
    }
  }
  return tokens::kCallSite;
}

void TreeBuilder::start(NodeKind kind, bool delimited) {
  open_.push_back({kind, delimited, pending_.size()});
}

void TreeBuilder::start_at(Checkpoint cp, NodeKind kind, bool delimited) {
  open_.push_back({kind, delimited, cp.pending});
}

NodeId TreeBuilder::finish() {
  Open o = open_.back();
  open_.pop_back();
  Node n;
  n.kind = o.kind;
  n.delimited = o.delimited;
  n.first_child = static_cast<std::uint32_t>(tree_.elements.size());
  n.child_count = static_cast<std::uint32_t>(pending_.size() - o.pending_start);
  tree_.elements.insert(tree_.elements.end(),
                        pending_.begin() + static_cast<std::ptrdiff_t>(o.pending_start),
                        pending_.end());
  pending_.resize(o.pending_start);
  NodeId id{static_cast<std::uint32_t>(tree_.nodes.size())};
  tree_.nodes.push_back(n);
  // Kept at the top level too, so that start_at can wrap a finished root.
  pending_.push_back({ElementKind::Node, id.index, 0});
  return id;
}

void TreeBuilder::token(const Token& t, Spacing spacing) {
  Token copy = t;
  if (copy.kind == TokenKind::Punct && copy.spacing != spacing) {
    copy.spacing = spacing;
    copy.origin = tokens::kNoOrigin;
  }
  pending_.push_back({ElementKind::Token, static_cast<std::uint32_t>(tree_.tokens.size()), 0});
  tree_.tokens.push_back(copy);
}

void TreeBuilder::group_head(const Token& group) {
  Token copy = group;
  copy.len = 0;
  copy.origin = tokens::kNoOrigin;  // the group is rebuilt when printed
  pending_.push_back({ElementKind::Token, static_cast<std::uint32_t>(tree_.tokens.size()), 0});
  tree_.tokens.push_back(copy);
}

void TreeBuilder::verbatim(Cursor trees) {
  auto first = static_cast<std::uint32_t>(tree_.tokens.size());
  tree_.tokens.insert(tree_.tokens.end(), trees.ptr(), trees.end());
  pending_.push_back(
      {ElementKind::Verbatim, first, static_cast<std::uint32_t>(tree_.tokens.size() - first)});
}

void TreeBuilder::node(NodeId id) { pending_.push_back({ElementKind::Node, id.index, 0}); }

void TreeBuilder::abandon() {
  Open o = open_.back();
  open_.pop_back();
  pending_.resize(o.pending_start);
}

namespace {

struct PrintFrame {
  NodeId id;
  std::uint32_t next;
  std::size_t group;  // handle of the open group, or SIZE_MAX
};

void push_print_frame(const Tree& tree, NodeId id, TokenStream& out,
                      std::vector<PrintFrame>& stack) {
  const Node& n = tree.node(id);
  PrintFrame f{id, 0, SIZE_MAX};
  if (n.delimited && n.child_count > 0) {
    const Token& g = tree.tokens[tree.elements[n.first_child].index];
    f.group = out.open_group(g.delimiter, g.span);
    f.next = 1;
  }
  stack.push_back(f);
}

}  // namespace

void print(const Tree& tree, NodeId id, TokenStream& out) {
  std::vector<PrintFrame> stack;
  push_print_frame(tree, id, out, stack);
  while (!stack.empty()) {
    PrintFrame& f = stack.back();
    auto kids = tree.children(f.id);
    if (f.next == kids.size()) {
      if (f.group != SIZE_MAX) out.close_group(f.group);
      stack.pop_back();
      continue;
    }
    const Element& e = kids[f.next++];
    switch (e.kind) {
      case ElementKind::Token:
        out.push(tree.tokens[e.index]);
        break;
      case ElementKind::Verbatim:
        out.append(tree.verbatim(e));
        break;
      case ElementKind::Node:
        push_print_frame(tree, NodeId{e.index}, out, stack);  // invalidates f
        break;
    }
  }
}

void print(const Tree& tree, const Element& e, TokenStream& out) {
  switch (e.kind) {
    case ElementKind::Token:
      out.push(tree.tokens[e.index]);
      break;
    case ElementKind::Verbatim:
      out.append(tree.verbatim(e));
      break;
    case ElementKind::Node:
      print(tree, NodeId{e.index}, out);
      break;
  }
}

bool Visitor::visit_node(const Tree& tree, NodeId id) {
  switch (tree.kind(id)) {
    case NodeKind::Lifetime:
      return visit_lifetime(tree, id);
    case NodeKind::TypePath:
      return visit_type_path(tree, id);
    default:
      return true;
  }
}

void visit(const Tree& tree, NodeId root, Visitor& v) {
  struct Frame {
    NodeId id;
    std::uint32_t next;
  };
  std::vector<Frame> stack;
  if (v.visit_node(tree, root)) stack.push_back({root, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    auto kids = tree.children(f.id);
    if (f.next == kids.size()) {
      stack.pop_back();
      continue;
    }
    const Element& e = kids[f.next++];
    if (e.kind != ElementKind::Node) continue;
    NodeId child{e.index};
    if (v.visit_node(tree, child)) stack.push_back({child, 0});
  }
}

bool Folder::fold_node(const Tree& src, NodeId id, TreeBuilder& out) {
  if (src.kind(id) == NodeKind::Lifetime) return fold_lifetime(src, id, out);
  return false;
}

NodeId fold(const Tree& src, NodeId root, Tree& out, Folder& f) {
  // `out` must not be `src`: the copy grows out's buffers while src is read.
  TreeBuilder b(out);
  struct Frame {
    NodeId id;
    std::uint32_t next;
  };
  std::vector<Frame> stack;
  auto enter = [&](NodeId id) {
    if (f.fold_node(src, id, b)) return;  // the hook built the replacement
    const Node& n = src.node(id);
    b.start(n.kind, n.delimited);
    stack.push_back({id, 0});
  };
  enter(root);
  while (!stack.empty()) {
    Frame& fr = stack.back();
    auto kids = src.children(fr.id);
    if (fr.next == kids.size()) {
      stack.pop_back();
      b.finish();
      continue;
    }
    const Element& e = kids[fr.next++];
    switch (e.kind) {
      case ElementKind::Token: {
        const Token& t = src.tokens[e.index];
        if (t.kind == TokenKind::Group) {
          b.group_head(t);
        } else {
          b.token(t, t.spacing);
        }
        break;
      }
      case ElementKind::Verbatim:
        b.verbatim(src.verbatim(e));
        break;
      case ElementKind::Node:
        enter(NodeId{e.index});  // may invalidate fr
        break;
    }
  }
  // Nodes are stored after their children, so the root is the last one made.
  return NodeId{static_cast<std::uint32_t>(out.nodes.size() - 1)};
}

}  // namespace velk::syntax
