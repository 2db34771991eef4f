// Types. `allow_plus` is false where rustc reads a single bound only (behind
// `&`, `*`, in return types), so `&dyn A + B` is refused as rustc does.
#include "syntax/parser_internal.h"

namespace velk::syntax::detail {

using tokens::Delimiter;
using tokens::TokenKind;

namespace {

bool type_inner(Parser& p, bool allow_plus);

// `dyn`/`impl` bounds: the whole `A + B` list, or one bound.
bool parse_object_bounds(Parser& p, bool allow_plus) {
  if (!peek_bound_start(p)) return p.error("expected a trait bound");
  if (allow_plus) return parse_bounds(p);
  p.b.start(NodeKind::Bounds);
  if (!parse_bound(p)) return false;
  p.b.finish();
  return true;
}

bool parse_keyword_object(Parser& p, NodeKind kind, bool allow_plus) {
  p.b.start(kind);
  p.bump();  // dyn | impl
  if (!parse_object_bounds(p, allow_plus)) return false;
  p.b.finish();
  return true;
}

// A trait object without `dyn` whose first bound starts at the cursor
// (`?Sized`, `'a + Tr`, `(Tr) + Send`).
bool parse_bare_object(Parser& p, bool allow_plus) {
  p.b.start(NodeKind::TypeTraitObject);
  if (!parse_object_bounds(p, allow_plus)) return false;
  p.b.finish();
  return true;
}

// A `name:` in front of a fn pointer argument.
bool peek_arg_name(const Parser& p) {
  const Token* t = p.peek();
  if (!t || t->kind != TokenKind::Ident) return false;
  if (ident_is_keyword(*t) && !ident_is(*t, "_")) return false;
  const Token* colon = p.peek(1);
  if (!colon || !colon->is_punct(':')) return false;
  return colon->spacing != tokens::Spacing::Joint || !p.peek_punct(':', 2);
}

bool parse_fn_args(Parser& p) {
  p.b.start(NodeKind::FnArgs, true);
  if (!p.enter_group(Delimiter::Parenthesis)) return false;
  while (!p.at_end()) {
    auto cp = p.b.checkpoint();
    if (!parse_outer_attributes(p)) return false;
    if (peek_arg_name(p)) {
      p.bump();
      p.bump();
    }
    if (p.peek_op("...")) {
      p.b.start_at(cp, NodeKind::Variadic);
      p.bump_op("...");
      p.b.finish();
      break;  // must be the last argument
    }
    p.b.start_at(cp, NodeKind::FnArg);
    if (!type_inner(p, true)) return false;
    p.b.finish();
    if (!p.peek_punct(',')) break;
    p.bump();
  }
  if (!p.leave_group()) return false;
  p.b.finish();
  return true;
}

bool parse_abi_literal(Parser& p) {
  const Token* t = p.peek();
  if (is_invisible(t)) return p.parse_invisible([&] { return parse_abi_literal(p); });
  if (!t || t->kind != TokenKind::Literal) return p.error("expected the ABI's string literal");
  p.bump();
  return true;
}

// The rest of a fn pointer after its `for<...>` (if any) at `cp`.
bool parse_fn_rest(Parser& p, TreeBuilder::Checkpoint cp) {
  p.b.start_at(cp, NodeKind::TypeFn);
  if (p.peek_ident("unsafe")) p.bump();
  if (p.peek_ident("extern")) {
    p.b.start(NodeKind::Abi);
    p.bump();
    if (const Token* t = p.peek(); t && t->kind == TokenKind::Literal) {
      p.bump();
    } else if (is_invisible(t) && !parse_abi_literal(p)) {  // a `$l:literal` fragment
      return false;
    }
    p.b.finish();
  }
  if (!p.expect_ident("fn")) return false;
  if (!parse_fn_args(p)) return false;
  if (!parse_return_type(p)) return false;
  p.b.finish();
  return true;
}

bool peek_fn_start(const Parser& p) {
  return p.peek_ident("fn") || p.peek_ident("unsafe") || p.peek_ident("extern");
}

// `for<'a> fn(...)` or the bare trait object `for<'a> Tr<'a> + Send`.
bool parse_for_type(Parser& p, bool allow_plus) {
  auto cp = p.b.checkpoint();
  if (!parse_bound_lifetimes(p)) return false;
  if (peek_fn_start(p)) return parse_fn_rest(p, cp);
  p.b.start_at(cp, NodeKind::TraitBound);
  if (!parse_path(p, false)) return false;
  p.b.finish();
  p.b.start_at(cp, NodeKind::Bounds);
  if (allow_plus && !parse_bounds_tail(p)) return false;
  p.b.finish();
  p.b.wrap(cp, NodeKind::TypeTraitObject);
  return true;
}

bool parse_ref(Parser& p) {
  const auto cp = p.b.checkpoint();
  p.bump();  // `&`, also each half of `&&`
  if (peek_lifetime(p) && !parse_lifetime(p)) return false;
  if (p.peek_ident("mut")) p.bump();
  if (!type_inner(p, false)) return false;
  p.b.wrap(cp, NodeKind::TypeRef);
  return true;
}

bool parse_ptr(Parser& p) {
  p.b.start(NodeKind::TypePtr);
  p.bump();
  if (!p.peek_ident("const") && !p.peek_ident("mut")) {
    return p.error("expected `mut` or `const` in a raw pointer type");
  }
  p.bump();
  if (!type_inner(p, false)) return false;
  p.b.finish();
  return true;
}

bool parse_slice_or_array(Parser& p) {
  auto cp = p.b.checkpoint();
  if (!p.enter_group(Delimiter::Bracket)) return false;
  if (!type_inner(p, true)) return false;
  if (p.peek_punct(';')) {
    p.b.start_at(cp, NodeKind::TypeArray, true);
    p.bump();
    if (!parse_expr_or_literal(p)) return false;
  } else {
    p.b.start_at(cp, NodeKind::TypeSlice, true);
  }
  if (!p.leave_group()) return false;
  p.b.finish();
  return true;
}

bool parse_paren_or_tuple(Parser& p, bool allow_plus) {
  // `(Tr) + Send`: a parenthesised first bound of a bare trait object.
  if (allow_plus && p.peek_punct('+', 1)) return parse_bare_object(p, true);
  auto cp = p.b.checkpoint();
  if (!p.enter_group(Delimiter::Parenthesis)) return false;
  if (p.at_end()) {
    p.b.start_at(cp, NodeKind::TypeTuple, true);
  } else {
    if (!type_inner(p, true)) return false;
    if (p.peek_punct(',')) {
      p.b.start_at(cp, NodeKind::TypeTuple, true);
      p.bump();
      while (!p.at_end()) {
        if (!type_inner(p, true)) return false;
        if (!p.peek_punct(',')) break;
        p.bump();
      }
    } else {
      p.b.start_at(cp, NodeKind::TypeParen, true);
    }
  }
  if (!p.leave_group()) return false;
  p.b.finish();
  return true;
}

bool parse_qualified(Parser& p) {
  auto cp = p.b.checkpoint();
  if (!parse_qself(p)) return false;
  if (!p.peek_path_sep()) return p.error("expected `::`");
  if (!parse_path(p, false)) return false;
  p.b.wrap(cp, NodeKind::TypePath);
  return true;
}

// Whether the type node `id`, which the builder still holds, is a trait
// object or `impl` type with a `+` between its bounds, through groups.
bool has_plus_at_top(const TreeBuilder& b, NodeId id) {
  for (;;) {
    const NodeKind kind = b.held_node(id).kind;
    auto kids = b.held_children(id);
    if (kind == NodeKind::TypeGroup) {
      if (kids.empty() || kids.back().kind != ElementKind::Node) return false;
      id = NodeId{kids.back().index};
      continue;
    }
    if (kind != NodeKind::TypeTraitObject && kind != NodeKind::TypeImpl) return false;
    for (const Element& e : kids) {
      if (e.kind != ElementKind::Node || b.held_node(NodeId{e.index}).kind != NodeKind::Bounds) {
        continue;
      }
      for (const Element& bound : b.held_children(NodeId{e.index})) {
        if (bound.kind == ElementKind::Token && b.held_token(bound.index).is_punct('+'))
          return true;
      }
    }
    return false;
  }
}

// A `$t:ty` fragment (or a `$p:path` one), kept as a TypeGroup. Where only
// one bound may follow (`&`, `*const`, `->`), a trait object with a `+` in
// the group is written in parentheses: `&(dyn A + Send)`, as the compiler
// read it. Elsewhere the group is written as its contents alone, which the
// compiler reads the same.
[[gnu::noinline]] bool parse_type_group(Parser& p, bool allow_plus) {
  // `$p!(...)`: a macro whose path came as a fragment.
  if (p.peek_punct('!', 1) && p.peek(2) != nullptr && p.peek(2)->kind == TokenKind::Group) {
    p.b.start(NodeKind::TypeMacro);
    if (!parse_path(p, false)) return false;
    p.bump();
    p.bump_verbatim();
    p.b.finish();
    return true;
  }
  p.b.start(NodeKind::TypeGroup, true);
  if (!p.enter_group(Delimiter::None)) return false;
  const std::uint32_t head = p.b.last_token_index();
  if (!type_inner(p, true) || !p.leave_group()) return false;
  if (!allow_plus) {
    const Element* inner = p.b.last_child();
    if (inner != nullptr && inner->kind == ElementKind::Node &&
        has_plus_at_top(p.b, NodeId{inner->index})) {
      p.b.set_held_delimiter(head, Delimiter::Parenthesis);
    }
  }
  p.b.finish();
  return true;
}

bool leaf(Parser& p, NodeKind kind) {
  const auto cp = p.b.checkpoint();
  p.bump();
  p.b.wrap(cp, kind);
  return true;
}

// The identifier `t` at the cursor is a whole type by itself: what follows
// it (the end, `,`, `>`, `;`, `=`) gives it no arguments, further segments,
// macro body or bounds.
bool plain_type_name(const Parser& p, const Token* t) {
  const Token* next = t + 1;  // an identifier is one token wide
  if (next == p.range_end()) return true;
  if (next->kind != TokenKind::Punct) return false;
  const char c = next->punct();
  return c == ',' || c == '>' || c == ';' || c == '=';
}

bool type_inner(Parser& p, bool allow_plus) {
  DepthGuard guard(p);
  if (!guard.ok()) return false;
  const Token* t = p.peek();
  if (!t) return p.error("expected type");
  switch (t->kind) {
    case TokenKind::Group:
      switch (t->delimiter) {
        case Delimiter::Parenthesis:
          return parse_paren_or_tuple(p, allow_plus);
        case Delimiter::Bracket:
          return parse_slice_or_array(p);
        case Delimiter::None:
          return parse_type_group(p, allow_plus);
        case Delimiter::Brace:
          break;
      }
      return p.error("expected type");
    case TokenKind::Punct:
      if (t->is_punct('&')) return parse_ref(p);
      if (t->is_punct('*')) return parse_ptr(p);
      if (t->is_punct('!')) return leaf(p, NodeKind::TypeNever);
      if (t->is_punct('<')) return parse_qualified(p);
      if (t->is_punct('?')) return parse_bare_object(p, allow_plus);
      if (peek_lifetime(p) && allow_plus && p.peek_punct('+', 2)) {
        return parse_bare_object(p, true);
      }
      if (p.peek_path_sep()) break;
      return p.error("expected type");
    case TokenKind::Literal:
      return p.error("expected type");
    case TokenKind::Ident:
      // Most types are paths of plain names: one keyword check settles them.
      if (!ident_is_keyword(*t)) {
        if (plain_type_name(p, t)) {
          const auto cp = p.b.checkpoint();
          p.bump();
          p.b.wrap_nested(cp, NodeKind::PathSegment, NodeKind::Path, NodeKind::TypePath);
          return true;
        }
        break;
      }
      if (ident_is(*t, "_")) return leaf(p, NodeKind::TypeInfer);
      if (ident_is(*t, "impl")) return parse_keyword_object(p, NodeKind::TypeImpl, allow_plus);
      if (ident_is(*t, "dyn")) {
        return parse_keyword_object(p, NodeKind::TypeTraitObject, allow_plus);
      }
      if (ident_is(*t, "for")) return parse_for_type(p, allow_plus);
      if (peek_fn_start(p)) return parse_fn_rest(p, p.b.checkpoint());
      if (!peek_path_ident(p)) return p.error("expected type");
      break;
  }
  // Here the cursor is at `::` or at an identifier that starts a path.
  auto cp = p.b.checkpoint();
  if (t->kind == TokenKind::Ident) {
    return parse_segment_args(p, false) && parse_type_path_rest(p, cp, allow_plus);
  }
  return parse_path(p, false) && parse_type_after_path(p, cp, allow_plus);
}

}  // namespace

bool parse_type_path_rest(Parser& p, TreeBuilder::Checkpoint cp, bool allow_plus) {
  // Most types are one segment that nothing after it adds to (no `::`, no
  // macro `!`, no `+` of a trait object): the three nodes at once.
  const Token* t = p.peek();
  const char c = t && t->kind == TokenKind::Punct ? t->punct() : '\0';
  if (c != '!' && !(c == '+' && allow_plus) && !(c == ':' && p.peek_path_sep())) {
    p.b.wrap_nested(cp, NodeKind::PathSegment, NodeKind::Path, NodeKind::TypePath);
    return true;
  }
  p.b.wrap(cp, NodeKind::PathSegment);
  return parse_path_rest(p, cp, false) && parse_type_after_path(p, cp, allow_plus);
}

bool parse_type_after_path(Parser& p, TreeBuilder::Checkpoint cp, bool allow_plus) {
  if (const Token* g = p.peek_punct('!') ? p.peek(1) : nullptr; g && g->kind == TokenKind::Group) {
    p.b.start_at(cp, NodeKind::TypeMacro);
    p.bump();
    p.bump_verbatim();
    p.b.finish();
    return true;
  }
  if (allow_plus && p.peek_punct('+')) {
    p.b.wrap(cp, NodeKind::TraitBound);
    p.b.start_at(cp, NodeKind::Bounds);
    if (!parse_bounds_tail(p)) return false;
    p.b.finish();
    p.b.wrap(cp, NodeKind::TypeTraitObject);
    return true;
  }
  p.b.wrap(cp, NodeKind::TypePath);
  return true;
}

bool parse_type(Parser& p) { return type_inner(p, true); }

bool parse_type_no_bounds(Parser& p) { return type_inner(p, false); }

bool parse_return_type(Parser& p) {
  if (!p.peek_op("->")) return true;
  p.b.start(NodeKind::ReturnType);
  p.bump_op("->");
  if (!type_inner(p, false)) return false;
  p.b.finish();
  return true;
}

}  // namespace velk::syntax::detail
