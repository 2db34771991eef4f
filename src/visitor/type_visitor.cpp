#include "visitor/type_visitor.h"

#include <cstdint>

namespace velk {

using syntax::ElementKind;
using syntax::NodeId;
using syntax::NodeKind;
using syntax::Tree;

namespace {

// The identifier of a path that could name a type parameter: no leading
// `::`, one segment, and no argument list at all (`T<>` is not `T`).
const tokens::Token* bare_single_ident(const Tree& tree, NodeId path) {
  const tokens::Token* ident = nullptr;
  for (const syntax::Element& e : tree.children(path)) {
    if (e.kind != ElementKind::Node || tree.kind(NodeId{e.index}) != NodeKind::PathSegment) {
      return nullptr;  // a leading or separating `::`
    }
    if (ident != nullptr) return nullptr;  // a second segment
    auto seg = tree.children(NodeId{e.index});
    if (seg.size() != 1 || seg[0].kind != ElementKind::Token) return nullptr;
    const tokens::Token& t = tree.token(seg[0]);
    if (t.kind != tokens::TokenKind::Ident) return nullptr;
    ident = &t;
  }
  return ident;
}

}  // namespace

bool TypeVisitor::visit_type_path(const Tree& tree, NodeId id) {
  // A qualified self type is visited as a type of its own by the default
  // traversal; only the path part can be a bare parameter name, and after a
  // QSelf it always begins with `::`, which rules it out. One pass finds
  // both children.
  NodeId path;
  for (const syntax::Element& e : tree.children(id)) {
    if (e.kind != ElementKind::Node) continue;
    const NodeKind kind = tree.kind(NodeId{e.index});
    if (kind == NodeKind::QSelf) return true;
    if (kind == NodeKind::Path && !path.valid()) path = NodeId{e.index};
  }
  if (path.valid()) {
    const tokens::Token* ident = bare_single_ident(tree, path);
    if (ident != nullptr && set_.contains(ident->text)) uses_type_parameter_ = true;
  }
  return true;
}

bool TypeVisitor::visit_lifetime(const Tree& tree, NodeId id) {
  for (const syntax::Element& e : tree.children(id)) {
    if (e.kind != ElementKind::Token) continue;
    const tokens::Token& t = tree.token(e);
    if (t.kind == tokens::TokenKind::Ident && t.text != "static") uses_lifetime_ = true;
  }
  return true;
}

std::pair<bool, bool> check_type_for_parameters(const Tree& tree, NodeId type,
                                                const TypeParamSet& set) {
  TypeVisitor v(set);
  // syntax::visit's walk, with the stack inline for the usual shallow field
  // type (this runs once per field) and on the heap only beyond it. The
  // hooks are called directly: the visitor's dynamic type is known here.
  // Frames have no default values, so the inline stack is not filled first.
  struct Frame {
    std::uint32_t id;
    std::uint32_t next;
  };
  constexpr std::size_t kInline = 32;
  Frame inline_frames[kInline];
  tokens::Vec<Frame> deep;
  Frame* frames = inline_frames;
  std::size_t capacity = kInline;
  std::size_t depth = 0;
  auto visit = [&](NodeId id) {
    switch (tree.kind(id)) {
      case NodeKind::Lifetime:
        return v.TypeVisitor::visit_lifetime(tree, id);
      case NodeKind::TypePath:
        return v.TypeVisitor::visit_type_path(tree, id);
      default:
        return true;
    }
  };
  auto push = [&](NodeId id) {
    if (depth == capacity) {
      if (deep.empty()) deep.append(inline_frames, inline_frames + kInline);
      deep.resize(capacity * 2);
      frames = deep.data();
      capacity = deep.size();
    }
    frames[depth++] = {id.index, 0};
  };
  if (visit(type)) push(type);
  while (depth > 0) {
    Frame& f = frames[depth - 1];
    auto kids = tree.children(NodeId{f.id});
    if (f.next == kids.size()) {
      --depth;
      continue;
    }
    const syntax::Element& e = kids[f.next++];
    if (e.kind != ElementKind::Node) continue;
    NodeId child{e.index};
    if (visit(child)) push(child);  // may invalidate f
  }
  return {v.uses_type_parameter(), v.uses_lifetime()};
}

}  // namespace velk
