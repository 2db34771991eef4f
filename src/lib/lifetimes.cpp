/*
 * Rewrites the Lifetime nodes of a type to one given lifetime, by two routes. replace_lifetime
 * folds the type into another tree, where ReplaceLifetime builds each new node. LifetimePrinter
 * walks the source with its own stack and writes straight to a token stream, so no copy of the
 * tree is made. Both spell a lifetime as an apostrophe and an identifier.
 */
#include "lib/lifetimes.h"

namespace velk {

using tokens::kCallSite;
using tokens::Spacing;
using tokens::Token;
using tokens::TokenKind;

namespace {

constexpr std::string_view kApostrophe = "'";

Token apostrophe() {
  Token t;
  t.kind = TokenKind::Punct;
  t.text = kApostrophe;
  t.span = kCallSite;
  // Joint ties the apostrophe to the identifier that follows, so the two read as one lifetime.
  t.spacing = Spacing::Joint;
  return t;
}

Token lifetime_ident(const Lifetime& lt) {
  Token t;
  t.kind = TokenKind::Ident;
  t.text = lt.ident;
  t.span = kCallSite;
  return t;
}

}  // namespace

Lifetime static_lt() { return Lifetime{"static"}; }

// Takes the name with or without its apostrophe: `'a` and `a` both give `a`.
Lifetime custom_lt(std::string_view text) {
  if (text.starts_with('\'')) text.remove_prefix(1);
  return Lifetime{text};
}

void append_lifetime(const Lifetime& lt, tokens::TokenStream& out) {
  out.push(apostrophe());
  out.push(lifetime_ident(lt));
}

bool ReplaceLifetime::fold_lifetime(const syntax::Tree&, syntax::NodeId, syntax::TreeBuilder& out) {
  out.start(syntax::NodeKind::Lifetime);
  out.token(apostrophe(), Spacing::Joint);
  out.token(lifetime_ident(lifetime_));
  out.finish();
  // True tells fold that the replacement is built, so it skips the old node's children.
  return true;
}

syntax::NodeId replace_lifetime(const syntax::Tree& src, syntax::NodeId type, Lifetime lt,
                                syntax::Tree& out) {
  ReplaceLifetime folder(lt);
  return syntax::fold(src, type, out, folder);
}

void LifetimePrinter::print(const syntax::Tree& src, syntax::NodeId type, Lifetime lt,
                            tokens::TokenStream& out) {
  using syntax::ElementKind;
  // Opens a node: a lifetime is written as its replacement at once; a
  // delimited node opens its group (made anew, as printing a copy does).
  auto enter = [&](syntax::NodeId id) {
    const syntax::Node& n = src.node(id);
    if (n.kind == syntax::NodeKind::Lifetime) {
      append_lifetime(lt, out);
      return;
    }
    Frame f{id, 0, SIZE_MAX};
    if (n.delimited && n.child_count > 0) {
      const Token& g = src.tokens[src.elements[n.first_child].index];
      f.group = out.open_group(g.delimiter, g.span);
      // Child 0 is the group head, already written by open_group.
      f.next = 1;
    }
    stack_.push_back(f);
  };
  stack_.clear();
  enter(type);
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    auto kids = src.children(f.id);
    if (f.next == kids.size()) {
      if (f.group != SIZE_MAX) out.close_group(f.group);
      stack_.pop_back();
      continue;
    }
    // The index moves on before enter can push a frame, so the parent later resumes at its next
    // child.
    const syntax::Element& e = kids[f.next++];
    switch (e.kind) {
      case ElementKind::Token:
        out.push(src.tokens[e.index]);
        break;
      case ElementKind::Verbatim:
        // Unparsed tokens are copied as they stand, including any lifetime among them.
        out.append(src.verbatim(e));
        break;
      case ElementKind::Node:
        enter(syntax::NodeId{e.index});  // may invalidate f
        break;
    }
  }
}

}  // namespace velk
