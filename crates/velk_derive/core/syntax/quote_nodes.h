// Syntax nodes as template values: the template builder (tokens/quote.h)
// sits below the syntax tree and knows only tokens, so a node comes to it as
// an emitter that prints the node, with the spans and spacing it was parsed
// with, when the quote reaches its placeholder.
//
//   quote<"where $PREDS {}">(out, arg<"PREDS">(terminated(tree, predicates)));
#pragma once

#include <cstddef>

#include "syntax/tree.h"
#include "tokens/quote.h"
#include "tokens/slice.h"

namespace velk::syntax {

// Node `id` of `tree`. Like every template value it refers to what it was
// made from and is used within the full expression of one quote() call.
class NodeValue {
 public:
  NodeValue(const Tree& tree, NodeId id) : tree_(&tree), id_(id) {}
  void operator()(tokens::TokenStream& out) const { print(*tree_, id_, out); }
  // The emitter refers to this object, a temporary that lives until the
  // quote() call it is an argument of returns.
  operator tokens::Interp() const { return tokens::emitted(*this); }  // NOLINT: implicit on purpose

 private:
  const Tree* tree_;
  NodeId id_;
};

// Nodes of `tree`, in separator or terminator form (see tokens::Interp).
class NodeListValue {
 public:
  NodeListValue(const Tree& tree, tokens::Slice<const NodeId> nodes, tokens::Interp::Form form)
      : tree_(&tree), nodes_(nodes), form_(form) {}
  void operator()(tokens::TokenStream& out) const {
    const bool terminated = form_ == tokens::Interp::Form::Terminated;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (!terminated && i > 0) out.punct(',', tokens::Spacing::Alone, tokens::kCallSite);
      print(*tree_, nodes_[i], out);
      if (terminated) out.punct(',', tokens::Spacing::Alone, tokens::kCallSite);
    }
  }
  operator tokens::Interp() const { return tokens::emitted(*this); }  // NOLINT: implicit on purpose

 private:
  const Tree* tree_;
  tokens::Slice<const NodeId> nodes_;
  tokens::Interp::Form form_;
};

[[nodiscard]] inline NodeValue syntax_node(const Tree& tree, NodeId id) { return {tree, id}; }
[[nodiscard]] inline NodeListValue separated(const Tree& tree, tokens::Slice<const NodeId> nodes) {
  return {tree, nodes, tokens::Interp::Form::Separated};
}
[[nodiscard]] inline NodeListValue terminated(const Tree& tree, tokens::Slice<const NodeId> nodes) {
  return {tree, nodes, tokens::Interp::Form::Terminated};
}

}  // namespace velk::syntax
