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

// Whether a TypePath node is a bare name in `set`. A qualified self type is
// visited as a type of its own by the traversals; only the path part can be
// a bare parameter name, and after a QSelf it always begins with `::`, which
// rules it out. One pass finds both children.
bool names_a_param(const Tree& tree, NodeId id, const TypeParamSet& set) {
  NodeId path;
  for (const syntax::Element& e : tree.children(id)) {
    if (e.kind != ElementKind::Node) continue;
    const NodeKind kind = tree.kind(NodeId{e.index});
    if (kind == NodeKind::QSelf) return false;
    if (kind == NodeKind::Path && !path.valid()) path = NodeId{e.index};
  }
  if (!path.valid()) return false;
  const tokens::Token* ident = bare_single_ident(tree, path);
  return ident != nullptr && set.contains(ident->text);
}

// Whether a Lifetime node names one other than 'static.
bool names_a_lifetime(const Tree& tree, NodeId id) {
  for (const syntax::Element& e : tree.children(id)) {
    if (e.kind != ElementKind::Token) continue;
    const tokens::Token& t = tree.token(e);
    if (t.kind == tokens::TokenKind::Ident && t.text != "static") return true;
  }
  return false;
}

}  // namespace

bool TypeVisitor::visit_type_path(const Tree& tree, NodeId id) {
  if (names_a_param(tree, id, set_)) uses_type_parameter_ = true;
  return true;
}

bool TypeVisitor::visit_lifetime(const Tree& tree, NodeId id) {
  if (names_a_lifetime(tree, id)) uses_lifetime_ = true;
  return true;
}

TypeUses check_type_for_parameters(const Tree& tree, NodeId type, const TypeParamSet& set) {
  // TypeVisitor's answer by syntax::visit's walk (neither hook prunes), with
  // the stack inline for the usual shallow field type (this runs once per
  // field) and on the heap only beyond it. Frames are child ranges, read
  // straight from the tree's arrays; they have no default values, so the
  // inline stack is not filled first. A declaration without type parameters
  // has no path to look at, and the walk stops once both answers are yes.
  bool type_param = false;
  bool lifetime = false;
  const bool paths_matter = set.size() != 0;
  if (!type.valid()) return {false, false};
  struct Frame {
    const syntax::Element* next;
    const syntax::Element* end;
  };
  constexpr std::size_t kInline = 32;
  Frame inline_frames[kInline];
  tokens::Vec<Frame> deep;
  Frame* frames = inline_frames;
  std::size_t capacity = kInline;
  std::size_t depth = 0;
  const syntax::Element* elements = tree.elements.data();
  NodeId id = type;
  for (;;) {
    const syntax::Node& n = tree.node(id);
    if (n.kind == NodeKind::Lifetime) {
      if (!lifetime && names_a_lifetime(tree, id)) {
        lifetime = true;
        if (type_param || !paths_matter) break;
      }
    } else if (n.kind == NodeKind::TypePath) {
      if (paths_matter && !type_param && names_a_param(tree, id, set)) {
        type_param = true;
        if (lifetime) break;
      }
    }
    if (n.child_count > 0) {
      if (depth == capacity) {
        if (deep.empty()) deep.append(inline_frames, inline_frames + kInline);
        deep.resize(capacity * 2);
        frames = deep.data();
        capacity = deep.size();
      }
      frames[depth++] = {elements + n.first_child, elements + n.first_child + n.child_count};
    }
    // The next node child, in document order.
    for (;;) {
      if (depth == 0) return {type_param, lifetime};
      Frame& f = frames[depth - 1];
      if (f.next == f.end) {
        --depth;
        continue;
      }
      const syntax::Element& e = *f.next++;
      if (e.kind == ElementKind::Node) {
        id = NodeId{e.index};
        break;
      }
    }
  }
  return {type_param, lifetime};
}

}  // namespace velk
