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
  return true;
}

syntax::NodeId replace_lifetime(const syntax::Tree& src, syntax::NodeId type, Lifetime lt,
                                syntax::Tree& out) {
  ReplaceLifetime folder(lt);
  return syntax::fold(src, type, out, folder);
}

}  // namespace velk
