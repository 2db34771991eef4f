#include "syntax/tree.h"

namespace velk::syntax {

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

tokens::Vec<NodeId> Tree::children_of(NodeId id, NodeKind k) const {
  tokens::Vec<NodeId> out;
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
  tokens::Vec<Frame> stack{{id, 0}};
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

namespace {

// Grows one of a builder's arrays (of a trivial type, so left uninitialised)
// to hold at least `need` entries, keeping the first `count`; frees the old
// one unless it is part of the builder's block.
template <typename T>
void grow_builder_array(T*& data, std::uint32_t& cap, std::size_t count, std::size_t need,
                        bool owned) {
  std::size_t n = cap < 32 ? 64 : 2 * std::size_t{cap};
  if (n < need) n = need;
  T* bigger = new T[n];
  for (std::size_t i = 0; i < count; ++i) bigger[i] = data[i];
  if (owned) delete[] data;
  data = bigger;
  cap = static_cast<std::uint32_t>(n);
}

}  // namespace

TreeBuilder::~TreeBuilder() {
  flush();
  if (!in_block(kPendingInBlock)) delete[] pending_;
  if (!in_block(kOpenInBlock)) delete[] open_;
  if (!in_block(kDoneInBlock)) delete[] done_;
  if (!in_block(kNodesInBlock)) delete[] nodes_;
  delete[] block_;
}

void TreeBuilder::sync() {
  // Someone else may have appended to (or cut back) the tree while no node
  // was open: go on from where it stands.
  if (done_count_ != 0 || node_count_ != 0) return;
  elements_base_ = static_cast<std::uint32_t>(tree_.elements.size());
  nodes_base_ = static_cast<std::uint32_t>(tree_.nodes.size());
  if (tree_.tokens.size() != tokens_end_) {
    tokens_ = tokens_end_ = static_cast<std::uint32_t>(tree_.tokens.size());
  }
}

void TreeBuilder::grow_open() {
  grow_builder_array(open_, open_cap_, open_top_, open_top_ + 1, !in_block(kOpenInBlock));
  in_block_ &= ~kOpenInBlock;
}

void TreeBuilder::grow_pending(std::size_t more) {
  grow_builder_array(pending_, pending_cap_, top_, top_ + more, !in_block(kPendingInBlock));
  in_block_ &= ~kPendingInBlock;
}

void TreeBuilder::grow_done(std::size_t elements, std::size_t nodes) {
  if (done_count_ + elements > done_cap_) {
    grow_builder_array(done_, done_cap_, done_count_, done_count_ + elements,
                       !in_block(kDoneInBlock));
    in_block_ &= ~kDoneInBlock;
  }
  if (node_count_ + nodes > node_cap_) {
    grow_builder_array(nodes_, node_cap_, node_count_, node_count_ + nodes,
                       !in_block(kNodesInBlock));
    in_block_ &= ~kNodesInBlock;
  }
}

void TreeBuilder::grow_tokens(std::size_t more) {
  // Room for twice what is asked for (and a few dozen more), so that a tree
  // built token by token grows in amortised constant time, while the filled
  // tail stays in proportion to what is being built rather than to the tree
  // (many small parses may append to one).
  if (tokens_ + more <= tokens_end_) return;
  tree_.tokens.resize(tokens_ + 2 * more + 32);
  tokens_end_ = static_cast<std::uint32_t>(tree_.tokens.size());
}

void TreeBuilder::reserve(std::size_t tokens) {
  sync();
  // At most a token child per input token; derive inputs have about one
  // node and two elements per token (a one-word type alone is a TypePath, a
  // Path and a PathSegment). Past that the arrays grow on demand.
  if (tree_.tokens.size() < tokens_ + tokens) tree_.tokens.resize(tokens_ + tokens);
  tokens_end_ = static_cast<std::uint32_t>(tree_.tokens.size());
  const std::size_t pending = tokens + 16;
  const std::size_t opens = 64;
  const std::size_t done = 5 * tokens / 2 + 16;
  const std::size_t nodes = 5 * tokens / 4 + 16;
  if (block_ == nullptr && pending_ == nullptr && open_ == nullptr && done_ == nullptr &&
      nodes_ == nullptr) {
    // The usual case, a fresh builder: one allocation for all four arrays
    // (all of 4-byte aligned trivial types, so they can share it).
    static_assert(alignof(Element) <= 4 && alignof(Open) <= 4 && alignof(Node) <= 4);
    const std::size_t bytes =
        (pending + done) * sizeof(Element) + opens * sizeof(Open) + nodes * sizeof(Node);
    block_ = new unsigned char[bytes];
    unsigned char* at = block_;
    auto carve = [&at]<typename T>(T*& array, std::uint32_t& cap, std::size_t n) {
      array = reinterpret_cast<T*>(at);
      cap = static_cast<std::uint32_t>(n);
      at += n * sizeof(T);
    };
    carve(pending_, pending_cap_, pending);
    carve(open_, open_cap_, opens);
    carve(done_, done_cap_, done);
    carve(nodes_, node_cap_, nodes);
    in_block_ = kPendingInBlock | kOpenInBlock | kDoneInBlock | kNodesInBlock;
    return;
  }
  if (pending_cap_ < top_ + pending) grow_pending(pending);
  grow_done(done, nodes);
}

void TreeBuilder::flush() {
  if (done_count_ != 0) {
    tree_.elements.append(done_, done_ + done_count_);
    elements_base_ += done_count_;
    done_count_ = 0;
  }
  if (node_count_ != 0) {
    tree_.nodes.append(nodes_, nodes_ + node_count_);
    nodes_base_ += node_count_;
    node_count_ = 0;
  }
  // Never grows the token array: whoever cut the tree back (a failed parse)
  // keeps it so.
  if (tree_.tokens.size() > tokens_) tree_.tokens.resize(tokens_);
  tokens_end_ = static_cast<std::uint32_t>(tree_.tokens.size());
}

// Out of line, like bump(): inlined at the parser's many call sites they
// cost more compile time than they save at run time.
void TreeBuilder::start(NodeKind kind, bool delimited) {
  if (open_top_ == 0) sync();  // the tree may have grown since
  if (open_top_ == open_cap_) grow_open();
  open_[open_top_++] = {kind, delimited, top_};
}

void TreeBuilder::start_at(Checkpoint cp, NodeKind kind, bool delimited) {
  if (open_top_ == 0) sync();
  if (open_top_ == open_cap_) grow_open();
  open_[open_top_++] = {kind, delimited, static_cast<std::uint32_t>(cp.pending)};
}

NodeId TreeBuilder::finish() {
  // The common case first, with no call in its way (so it needs no stack
  // frame): children to copy, room, a parent still open.
  const std::uint32_t start = open_[open_top_ - 1].pending_start;
  const std::uint32_t count = top_ - start;
  if (count == 0 || open_top_ == 1 || done_count_ + count > done_cap_ || node_count_ == node_cap_) {
    return finish_slow();
  }
  const Open o = open_[--open_top_];
  // A plain loop: most nodes have one to three children (many just one),
  // too few for a library copy to pay off.
  Element* to = done_ + done_count_;
  const Element* from = pending_ + start;
  to[0] = from[0];
  for (std::uint32_t i = 1; i < count; ++i) to[i] = from[i];
  nodes_[node_count_] = Node{o.kind, o.delimited, elements_base_ + done_count_, count};
  done_count_ += count;
  const std::uint32_t id = nodes_base_ + node_count_++;
  pending_[start] = {ElementKind::Node, id, 0};  // in place of its first child
  top_ = start + 1;
  return NodeId{id};
}

NodeId TreeBuilder::finish_slow() {
  const Open o = open_[--open_top_];
  const std::uint32_t count = top_ - o.pending_start;
  grow_done(count, 1);
  Element* to = done_ + done_count_;
  const Element* from = pending_ + o.pending_start;
  for (std::uint32_t i = 0; i < count; ++i) to[i] = from[i];
  nodes_[node_count_] = Node{o.kind, o.delimited, elements_base_ + done_count_, count};
  done_count_ += count;
  const NodeId id{nodes_base_ + node_count_++};
  // Kept at the top level too, so that start_at can wrap a finished root.
  top_ = o.pending_start;
  push({ElementKind::Node, id.index, 0});
  if (open_top_ == 0) flush();
  return id;
}

void TreeBuilder::group_head(const Token& group) {
  token(group);
  Token& copy = tree_.tokens[tokens_ - 1];
  copy.len = 0;
  copy.origin = tokens::kNoOrigin;  // the group is rebuilt when printed
}

void TreeBuilder::verbatim(Cursor trees) {
  const auto count = static_cast<std::uint32_t>(trees.end() - trees.ptr());
  if (tokens_ + count > tokens_end_) grow_tokens(count);
  Token* to = tree_.tokens.data() + tokens_;
  for (std::uint32_t i = 0; i < count; ++i) to[i] = trees.ptr()[i];
  push({ElementKind::Verbatim, tokens_, count});
  tokens_ += count;
}

void TreeBuilder::abandon() { top_ = open_[--open_top_].pending_start; }

namespace {

struct PrintFrame {
  NodeId id;
  std::uint32_t next;
  std::size_t group;  // handle of the open group, or SIZE_MAX
};

void push_print_frame(const Tree& tree, NodeId id, TokenStream& out,
                      tokens::Vec<PrintFrame>& stack) {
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
  tokens::Vec<PrintFrame> stack;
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
  tokens::Vec<Frame> stack;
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
  tokens::Vec<Frame> stack;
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
