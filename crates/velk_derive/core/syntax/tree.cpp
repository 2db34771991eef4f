#include "syntax/tree.h"

#include <cstring>
#include <new>

#include "tokens/buffer.h"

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

const Token* Tree::child_token(NodeId id, tokens::Str text) const {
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

// Grows one of a builder's arrays (of a trivially copyable type, left
// uninitialised) to hold at least `need` entries, keeping the first `count`;
// frees the old one unless it is the builder's own storage.
template <typename T>
void grow_builder_array(T*& data, std::uint32_t& cap, std::size_t count, std::size_t need,
                        const void* local) {
  std::size_t n = 2 * std::size_t{cap};
  if (n < need) n = need;
  if (n > UINT32_MAX) throw std::bad_alloc();
  T* bigger = static_cast<T*>(::operator new(n * sizeof(T)));
  if (count != 0) std::memcpy(static_cast<void*>(bigger), data, count * sizeof(T));
  if (data != local) ::operator delete(data);
  data = bigger;
  cap = static_cast<std::uint32_t>(n);
}

template <typename T>
void free_builder_array(T* data, const void* local) {
  if (data != local) ::operator delete(data);
}

// Appends `n` entries to one of the tree's arrays, sized to what is needed
// when it has to grow (geometrically, since many small builds may append to
// one tree).
template <typename T>
void append_to_tree(tokens::Vec<T>& v, const T* from, std::size_t n) {
  if (n == 0) return;
  const std::size_t need = v.size() + n;
  if (v.capacity() < need) {
    v.reserve(need > 2 * v.capacity() ? need : 2 * v.capacity());
    tokens::advise_huge_pages(v.data(), v.capacity() * sizeof(T));
  }
  v.append(from, from + n);
}

}  // namespace

TreeBuilder::TreeBuilder(Tree& tree)
    : tree_(tree),
      pending_(local_pending_),
      open_(local_open_),
      pending_cap_(kLocalPending),
      open_cap_(kLocalOpen),
      done_(local_done_),
      nodes_(local_nodes_),
      tokens_(reinterpret_cast<Token*>(local_tokens_)),
      done_cap_(kLocalDone),
      node_cap_(kLocalNodes),
      token_cap_(kLocalTokens) {
  sync();
}

TreeBuilder::~TreeBuilder() {
  free_builder_array(pending_, local_pending_);
  free_builder_array(open_, local_open_);
  free_builder_array(done_, local_done_);
  free_builder_array(nodes_, local_nodes_);
  free_builder_array(tokens_, local_tokens_);
}

void TreeBuilder::sync() {
  // Someone else may have appended to (or cut back) the tree while nothing
  // was held here: go on from where it stands.
  if (done_count_ != 0 || node_count_ != 0 || token_count_ != 0) return;
  elements_base_ = static_cast<std::uint32_t>(tree_.elements.size());
  nodes_base_ = static_cast<std::uint32_t>(tree_.nodes.size());
  tokens_base_ = static_cast<std::uint32_t>(tree_.tokens.size());
}

void TreeBuilder::grow_open() {
  grow_builder_array(open_, open_cap_, open_top_, open_top_ + 1, local_open_);
}

void TreeBuilder::grow_pending(std::size_t more) {
  grow_builder_array(pending_, pending_cap_, top_, top_ + more, local_pending_);
}

void TreeBuilder::grow_done(std::size_t elements, std::size_t nodes) {
  if (done_count_ + elements > done_cap_) {
    grow_builder_array(done_, done_cap_, done_count_, done_count_ + elements, local_done_);
  }
  if (node_count_ + nodes > node_cap_) {
    grow_builder_array(nodes_, node_cap_, node_count_, node_count_ + nodes, local_nodes_);
  }
}

void TreeBuilder::grow_tokens(std::size_t more) {
  if (token_count_ + more <= token_cap_) return;
  grow_builder_array(tokens_, token_cap_, token_count_, token_count_ + more, local_tokens_);
}

void TreeBuilder::reserve(std::size_t tokens) {
  // At most a token child per input token; derive inputs have about one
  // node and two elements per token (a one-word type alone is a TypePath, a
  // Path and a PathSegment). Past that the arrays grow on demand.
  grow_tokens(tokens);
  if (pending_cap_ < top_ + tokens + 16) grow_pending(tokens + 16);
  grow_done(5 * tokens / 2 + 16, 5 * tokens / 4 + 16);
}

void TreeBuilder::flush() {
  append_to_tree(tree_.elements, done_, done_count_);
  elements_base_ += done_count_;
  done_count_ = 0;
  append_to_tree(tree_.nodes, nodes_, node_count_);
  nodes_base_ += node_count_;
  node_count_ = 0;
  append_to_tree(tree_.tokens, tokens_, token_count_);
  tokens_base_ += token_count_;
  token_count_ = 0;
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
  // The open node is wrap()'s node from where its children start: its fast
  // path when a parent is still open, else start_at() and finish_slow()
  // (which put it back on the open stack first).
  const Open o = open_[--open_top_];
  return wrap(Checkpoint{o.pending_start}, o.kind, o.delimited);
}

NodeId TreeBuilder::wrap(Checkpoint cp, NodeKind kind, bool delimited) {
  // As finish() does, without going through the open stack: most wrapped
  // nodes (a one-segment Path, the TypePath around it) have one child.
  const auto start = static_cast<std::uint32_t>(cp.pending);
  const std::uint32_t count = top_ - start;
  const std::uint32_t done = done_count_;
  const std::uint32_t made = node_count_;
  if (count == 0 || open_top_ == 0 || done + count > done_cap_ || made == node_cap_) {
    return wrap_slow(cp, kind, delimited);  // one call: this path then saves no registers
  }
  // Counters first: the stores into the arrays below may alias them.
  done_count_ = done + count;
  node_count_ = made + 1;
  top_ = start + 1;
  const std::uint32_t id = nodes_base_ + made;
  nodes_[made] = Node{kind, delimited, elements_base_ + done, count};
  Element* to = done_ + done;
  Element* from = pending_ + start;
  to[0] = from[0];
  for (std::uint32_t i = 1; i < count; ++i) to[i] = from[i];
  from[0] = {ElementKind::Node, id, 0};
  return NodeId{id};
}

template <std::uint32_t N>
NodeId TreeBuilder::wrap_nested(Checkpoint cp, const NodeKind (&kinds)[N]) {
  static_assert(N == 2 || N == 3);
  // As wrap() for the first kind; each further node has the one before as
  // its only child, so it takes one element and no copying.
  const auto start = static_cast<std::uint32_t>(cp.pending);
  const std::uint32_t count = top_ - start;
  const std::uint32_t done = done_count_;
  const std::uint32_t made = node_count_;
  if (count == 0 || open_top_ == 0 || done + count + (N - 1) > done_cap_ || made + N > node_cap_) {
    return wrap_each(cp, kinds, N);
  }
  // Counters first: the stores into the arrays below may alias them.
  done_count_ = done + count + (N - 1);
  node_count_ = made + N;
  top_ = start + 1;
  Element* to = done_ + done;
  Element* from = pending_ + start;
  to[0] = from[0];
  for (std::uint32_t i = 1; i < count; ++i) to[i] = from[i];
  const std::uint32_t id = nodes_base_ + made;
  const std::uint32_t first = elements_base_ + done;
  Node* n = nodes_ + made;
  // Written out: the loop over two or three kinds is not unrolled at the
  // plug-in's optimisation level.
  n[0] = Node{kinds[0], false, first, count};
  to[count] = {ElementKind::Node, id, 0};
  n[1] = Node{kinds[1], false, first + count, 1};
  if constexpr (N == 3) {
    to[count + 1] = {ElementKind::Node, id + 1, 0};
    n[2] = Node{kinds[2], false, first + count + 1, 1};
  }
  from[0] = {ElementKind::Node, id + N - 1, 0};
  return NodeId{id + N - 1};
}

NodeId TreeBuilder::wrap_each(Checkpoint cp, const NodeKind* kinds, std::uint32_t n) {
  NodeId id;
  for (std::uint32_t i = 0; i < n; ++i) id = wrap(cp, kinds[i]);
  return id;
}

NodeId TreeBuilder::wrap_nested(Checkpoint cp, NodeKind inner, NodeKind outer) {
  const NodeKind kinds[] = {inner, outer};
  return wrap_nested(cp, kinds);
}

NodeId TreeBuilder::wrap_nested(Checkpoint cp, NodeKind inner, NodeKind middle, NodeKind outer) {
  const NodeKind kinds[] = {inner, middle, outer};
  return wrap_nested(cp, kinds);
}

NodeId TreeBuilder::wrap_slow(Checkpoint cp, NodeKind kind, bool delimited) {
  start_at(cp, kind, delimited);
  return finish_slow();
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

void TreeBuilder::token_after_growing(const Token& t, tokens::Spacing spacing) {
  grow_tokens(1);
  if (top_ == pending_cap_) grow_pending(1);
  token(t, spacing);
}

void TreeBuilder::group_head(const Token& group) {
  token(group);
  Token& copy = tokens_[token_count_ - 1];
  copy.len = 0;
  copy.origin = tokens::kNoOrigin;  // the group is rebuilt when printed
}

void TreeBuilder::verbatim(Cursor trees) {
  const auto count = static_cast<std::uint32_t>(trees.end() - trees.ptr());
  grow_tokens(count);
  if (count != 0) {
    std::memcpy(static_cast<void*>(tokens_ + token_count_), trees.ptr(), count * sizeof(Token));
  }
  push({ElementKind::Verbatim, tokens_base_ + token_count_, count});
  token_count_ += count;
}

void TreeBuilder::abandon() { top_ = open_[--open_top_].pending_start; }

const Node& TreeBuilder::held_node(NodeId id) const {
  return id.index >= nodes_base_ ? nodes_[id.index - nodes_base_] : tree_.nodes[id.index];
}

tokens::Slice<const Element> TreeBuilder::held_children(NodeId id) const {
  const Node& n = held_node(id);
  const Element* first = n.first_child >= elements_base_ ? done_ + (n.first_child - elements_base_)
                                                         : tree_.elements.data() + n.first_child;
  return {first, n.child_count};
}

const Token& TreeBuilder::held_token(std::uint32_t index) const {
  return index >= tokens_base_ ? tokens_[index - tokens_base_] : tree_.tokens[index];
}

void TreeBuilder::set_held_delimiter(std::uint32_t index, tokens::Delimiter d) {
  Token& t = index >= tokens_base_ ? tokens_[index - tokens_base_] : tree_.tokens[index];
  t.delimiter = d;
}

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
    // An invisible group is not written: the compiler would read its
    // contents as if they stood bare anyway (see TypeGroup).
    if (g.delimiter != tokens::Delimiter::None) f.group = out.open_group(g.delimiter, g.span);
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
