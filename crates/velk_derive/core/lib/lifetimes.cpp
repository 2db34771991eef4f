#include "lib/lifetimes.h"

namespace velk {

using tokens::kCallSite;
using tokens::Spacing;
using tokens::Token;
using tokens::TokenKind;

namespace {

constexpr tokens::Str kApostrophe = "'";

Token apostrophe() {
  Token t;
  t.kind = TokenKind::Punct;
  t.text = kApostrophe;
  t.span = kCallSite;
  t.spacing = Spacing::Joint;
  return t;
}

Token lifetime_ident(const Lifetime& lt) {
  Token t;
  t.kind = TokenKind::Ident;
  t.text = lt.ident;
  t.span = kCallSite;
  t.ascii_word = lt.ascii_word;
  return t;
}

}  // namespace

Lifetime static_lt() { return Lifetime{"static", true}; }

Lifetime custom_lt(tokens::Str text) {
  if (text.starts_with("'")) text.remove_prefix(1);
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
  // The stack is read through locals: `out` grows through stores the
  // compiler cannot tell apart from the stack's own bookkeeping, which would
  // otherwise be reloaded at every step.
  Frame* frames = stack_.empty() ? first_frames_ : stack_.data();
  std::size_t capacity = stack_.empty() ? kFirstFrames : stack_.size();
  std::size_t depth = 0;
  const Token apo = apostrophe();
  const Token name = lifetime_ident(lt);
  const std::size_t start = out.size();
  replaced_.clear();
  // Each turn opens one node (a lifetime is written as its replacement at
  // once; a delimited node opens its group, made anew as printing a copy
  // does), then prints children until the next node to open. One loop with
  // no helper, so that nothing of it is left to a call.
  syntax::NodeId id = type;
  for (;;) {
    const syntax::Node& n = src.node(id);
    if (n.kind == syntax::NodeKind::Lifetime) {
      out.push(apo);
      replaced_.push_back(static_cast<std::uint32_t>(out.size() - start));
      out.push(name);
    } else {
      if (depth == capacity) {
        if (stack_.empty()) stack_.append(first_frames_, first_frames_ + kFirstFrames);
        stack_.resize(2 * capacity);
        frames = stack_.data();
        capacity = stack_.size();
      }
      const syntax::Element* kids = src.elements.data() + n.first_child;
      Frame& f = frames[depth++];
      f = {kids, kids + n.child_count, SIZE_MAX};
      if (n.delimited && n.child_count > 0) {
        const Token& g = src.tokens[kids->index];
        // As the tree's printer: an invisible group is not written.
        if (g.delimiter != tokens::Delimiter::None) f.group = out.open_group(g.delimiter, g.span);
        ++f.next;
      }
    }
    for (;;) {
      if (depth == 0) return;
      Frame& f = frames[depth - 1];
      if (f.next == f.end) {
        if (f.group != SIZE_MAX) out.close_group(f.group);
        --depth;
        continue;
      }
      const syntax::Element& e = *f.next++;
      if (e.kind == ElementKind::Token) {
        out.push(src.tokens[e.index]);
      } else if (e.kind == ElementKind::Verbatim) {
        out.append(src.verbatim(e));
      } else {
        id = syntax::NodeId{e.index};
        break;
      }
    }
  }
}

}  // namespace velk
