// Generic parameters, `for<...>` binders, bounds and where clauses.
#include "syntax/parser_internal.h"

namespace velk::syntax::detail {

using tokens::Delimiter;
using tokens::Spacing;
using tokens::TokenKind;

namespace {

// A single `:`, not the start of `::`.
bool peek_colon(const Parser& p) { return p.peek_punct(':') && !p.peek_path_sep(); }

// Needs at least one lifetime at the cursor, so callers peek first and leave the node out for an
// empty list such as `'a:`. For `'a + 'b +` one LifetimeBounds node holds both lifetimes and both
// plus signs.
bool parse_lifetime_bounds(Parser& p) {
  const auto cp = p.b.checkpoint();
  if (!parse_lifetime(p)) return false;
  while (p.peek_punct('+')) {
    p.bump();
    if (!peek_lifetime(p)) break;  // a trailing `+` is kept
    if (!parse_lifetime(p)) return false;
  }
  p.b.wrap(cp, NodeKind::LifetimeBounds);
  return true;
}

// LifetimeParam whose attributes were added since `cp`.
bool parse_lifetime_param(Parser& p, TreeBuilder::Checkpoint cp) {
  if (!parse_lifetime(p)) return false;
  if (peek_colon(p)) {
    p.bump();
    if (peek_lifetime(p) && !parse_lifetime_bounds(p)) return false;
  }
  p.b.wrap(cp, NodeKind::LifetimeParam);
  return true;
}

// A parameter's name, also one inside invisible groups.
[[gnu::noinline]] bool parse_param_name(Parser& p, const char* message) {
  const Token* t = p.peek();
  if (is_invisible(t)) return p.parse_invisible([&] { return parse_param_name(p, message); });
  if (!t || t->kind != TokenKind::Ident || ident_is_keyword(*t)) return p.error(message);
  p.bump();
  return true;
}

// Takes `cp` from before the attributes, so the final wrap puts them inside the TypeParam node. A
// plain name is bumped directly; parse_param_name handles a name in an invisible group and reports
// the error for anything else.
bool parse_type_param(Parser& p, TreeBuilder::Checkpoint cp) {
  if (const Token* t = p.peek(); !t || t->kind != TokenKind::Ident || ident_is_keyword(*t)) {
    if (!parse_param_name(p, "expected generic parameter")) return false;
  } else {
    p.bump();
  }
  if (peek_colon(p)) {
    p.bump();
    // `T:` with nothing after the colon is accepted and simply gets no Bounds node.
    if (peek_bound_start(p) && !parse_bounds(p)) return false;
  }
  if (p.peek_punct('=')) {
    p.bump();
    if (!parse_type(p)) return false;
  }
  p.b.wrap(cp, NodeKind::TypeParam);
  return true;
}

// The default of a const parameter: a literal, `-literal`, block, or a path
// such as `N` or `a::B`; or an `$e:expr` fragment, whatever it holds.
bool parse_const_default(Parser& p) {
  if (peek_const_expr(p)) return parse_const_expr(p);
  if (is_invisible(p.peek())) return p.parse_limited(1, parse_expr);
  // Counts the token trees of the path, so that parse_expr sees only those and can't read the
  // closing `>` as a comparison. For `a::B` the name gives n = 1, then the two colons and `B` make
  // it 4; a leading `::` starts the count at 2.
  std::size_t n = 0;
  if (p.peek_path_sep()) n = 2;
  if (!peek_path_ident(p, n)) {
    return p.error("expected a literal, a block or a path as the default of a const parameter");
  }
  ++n;
  while (p.peek_punct(':', n) && p.peek(n)->spacing == Spacing::Joint && p.peek_punct(':', n + 1) &&
         peek_path_ident(p, n + 2)) {
    n += 3;
  }
  return p.parse_limited(n, parse_expr);
}

bool parse_const_param(Parser& p, TreeBuilder::Checkpoint cp) {
  // Opens the node back at `cp`, which takes in the attributes already built; the finish at the
  // end closes it. An early return leaves it open, which is harmless because a failed parse
  // discards its nodes.
  p.b.start_at(cp, NodeKind::ConstParam);
  p.bump();  // const
  if (!parse_param_name(p, "expected const parameter name")) return false;
  if (!p.expect_punct(':')) return false;
  if (!parse_type(p)) return false;
  if (p.peek_punct('=')) {
    p.bump();
    if (!parse_const_default(p)) return false;
  }
  p.b.finish();
  return true;
}

// `(?Sized)` or `?Sized`, `~const Tr`, `for<'a> Fn(&'a u8)`, ...
bool parse_trait_bound_inner(Parser& p) {
  if (p.peek_punct('~') && p.peek_ident("const", 1)) {
    p.bump();
    p.bump();
  } else if (p.peek_punct('?') || p.peek_ident("const") || p.peek_ident("async")) {
    p.bump();
  }
  if (!parse_bound_lifetimes(p)) return false;
  return parse_path(p, false);
}

bool parse_precise_capture(Parser& p) {
  p.b.start(NodeKind::PreciseCapture);
  p.bump();  // use
  if (!p.expect_punct('<')) return false;
  // `use<>` and a trailing comma both pass. If the tokens run out before `>`, neither branch
  // matches and the error ends the loop.
  while (!p.peek_punct('>')) {
    if (peek_lifetime(p)) {
      if (!parse_lifetime(p)) return false;
    } else if (const Token* t = p.peek(); t && t->kind == TokenKind::Ident) {
      // Keywords aren't filtered here, so `Self` is accepted as a name.
      p.bump();
    } else {
      return p.error("expected a lifetime or a type parameter name");
    }
    if (p.peek_punct(',')) {
      p.bump();
    } else if (!p.peek_punct('>')) {
      return p.error("expected `,` or `>`");
    }
  }
  p.bump();
  p.b.finish();
  return true;
}

}  // namespace

namespace {
[[gnu::noinline]] bool parse_lifetime_in_group(Parser& p) {
  // peek_lifetime has already found an apostrophe and an identifier inside the group, so the same
  // rule can run again on its content.
  return p.parse_invisible([&] { return parse_lifetime(p); });
}
}  // namespace

bool parse_lifetime(Parser& p) {
  if (!peek_lifetime(p)) return p.error("expected lifetime");
  // Either a `'` or a `$lt:lifetime` fragment.
  if (p.cur()->kind == TokenKind::Group) return parse_lifetime_in_group(p);
  const auto cp = p.b.checkpoint();
  // The apostrophe must be Joint to the identifier after it, since that pair of tokens is how Rust
  // represents a lifetime.
  p.bump(Spacing::Joint);
  p.bump();
  p.b.wrap(cp, NodeKind::Lifetime);
  return true;
}

// A missing `<` is success without a node, while `<>` builds an empty Generics node. The order of
// parameter kinds isn't checked: `<T, 'a>` parses.
bool parse_generics(Parser& p) {
  if (!p.peek_punct('<')) return true;
  const auto generics = p.b.checkpoint();
  p.bump();
  while (!p.peek_punct('>')) {
    // Taken before the attributes so that whichever parameter rule follows can enclose them in its
    // own node.
    auto cp = p.b.checkpoint();
    if (!parse_outer_attributes(p)) return false;
    bool ok;
    if (peek_lifetime(p)) {
      // Lifetimes and `const` are tested first because parse_type_param rejects both.
      ok = parse_lifetime_param(p, cp);
    } else if (p.peek_ident("const")) {
      ok = parse_const_param(p, cp);
    } else {
      ok = parse_type_param(p, cp);
    }
    if (!ok) return false;
    if (p.peek_punct(',')) {
      p.bump();
    } else if (!p.peek_punct('>')) {
      return p.error("expected `,` or `>`");
    }
  }
  p.bump();
  p.b.wrap(generics, NodeKind::Generics);
  return true;
}

// Does nothing without `for`, so callers may call it unconditionally. Once `for` is seen the `<`
// is required, and only lifetime parameters are accepted: `for<T>` fails with "expected lifetime".
bool parse_bound_lifetimes(Parser& p) {
  if (!p.peek_ident("for")) return true;
  p.b.start(NodeKind::BoundLifetimes);
  p.bump();
  if (!p.expect_punct('<')) return false;
  while (!p.peek_punct('>')) {
    auto cp = p.b.checkpoint();
    if (!parse_outer_attributes(p)) return false;
    if (!parse_lifetime_param(p, cp)) return false;
    if (p.peek_punct(',')) {
      p.bump();
    } else if (!p.peek_punct('>')) {
      return p.error("expected `,` or `>`");
    }
  }
  p.bump();
  p.b.finish();
  return true;
}

// Decides whether a bound follows without consuming anything. This is what lets callers accept an
// empty list after `:` or a trailing `+`.
bool peek_bound_start(const Parser& p) {
  const Token* t = p.peek();
  if (!t) return false;
  // A `$p:path` or `$lt:lifetime` fragment (parse_bound checks the rest).
  if (is_invisible(t)) return look_inside(t).first != nullptr;
  if (peek_lifetime(p) || t->is_punct('?') || t->is_punct('~') || p.peek_path_sep()) return true;
  if (t->is_group(Delimiter::Parenthesis)) return true;
  if (ident_is(*t, "use")) return p.peek_punct('<', 1);
  // These are keywords that peek_path_ident refuses, so they need their own test; `where` is
  // refused too, which ends a bound list in front of a where clause.
  if (ident_is(*t, "const") || ident_is(*t, "async") || ident_is(*t, "for")) return true;
  return peek_path_ident(p);
}

[[gnu::noinline]] bool parse_bound_in_group(Parser& p) {
  return p.parse_invisible([&] { return parse_bound(p); });
}

bool parse_bound(Parser& p) {
  // Must come before the invisible group test, because a lifetime fragment is also an invisible
  // group and would otherwise take the longer way round.
  if (peek_lifetime(p)) return parse_lifetime(p);
  if (is_invisible(p.peek())) return parse_bound_in_group(p);
  if (p.peek_ident("use") && p.peek_punct('<', 1)) return parse_precise_capture(p);
  if (const Token* t = p.peek(); t && t->is_group(Delimiter::Parenthesis)) {
    // Opened before the group is entered, so the parentheses belong to the TraitBound. leave_group
    // then rejects leftovers, so `(A + B)` is not a single bound.
    p.b.start(NodeKind::TraitBound, true);
    if (!p.enter_group(Delimiter::Parenthesis)) return false;
    if (!parse_trait_bound_inner(p)) return false;
    if (!p.leave_group()) return false;
    p.b.finish();
    return true;
  }
  if (!peek_bound_start(p)) return p.error("expected a trait bound or a lifetime");
  const auto cp = p.b.checkpoint();
  if (!parse_trait_bound_inner(p)) return false;
  p.b.wrap(cp, NodeKind::TraitBound);
  return true;
}

// Continues after a first bound that the caller has already parsed, and adds no node of its own.
bool parse_bounds_tail(Parser& p) {
  while (p.peek_punct('+')) {
    p.bump();
    if (!peek_bound_start(p)) break;  // a trailing `+` is kept
    if (!parse_bound(p)) return false;
  }
  return true;
}

bool parse_bounds(Parser& p) {
  // Bounds can nest through the generic arguments of their paths, so each level is counted to keep
  // the recursion limited.
  DepthGuard guard(p);
  if (!guard.ok()) return false;
  const auto cp = p.b.checkpoint();
  if (!parse_bound(p) || !parse_bounds_tail(p)) return false;
  p.b.wrap(cp, NodeKind::Bounds);
  return true;
}

// The colon is required but the bounds after it may be empty, as in `T:`. A leading lifetime
// selects the lifetime form; everything else is parsed as a type with an optional `for<...>`
// binder.
bool parse_where_predicate(Parser& p) {
  if (peek_lifetime(p)) {
    p.b.start(NodeKind::PredicateLifetime);
    if (!parse_lifetime(p)) return false;
    if (!peek_colon(p)) return p.error("expected `:`");
    p.bump();
    if (peek_lifetime(p) && !parse_lifetime_bounds(p)) return false;
    p.b.finish();
    return true;
  }
  const auto cp = p.b.checkpoint();
  if (!parse_bound_lifetimes(p)) return false;
  if (!parse_type(p)) return false;
  if (!peek_colon(p)) return p.error("expected `:`");
  p.bump();
  if (peek_bound_start(p) && !parse_bounds(p)) return false;
  p.b.wrap(cp, NodeKind::PredicateType);
  return true;
}

// No `where` is success without a node; `where` with no predicates still gives a WhereClause.
bool parse_where_clause(Parser& p) {
  if (!p.peek_ident("where")) return true;
  const auto cp = p.b.checkpoint();
  p.bump();
  // The at_end test comes first so that peek() is not null when it is dereferenced. Testing for
  // `;` and `{` on each round allows a trailing comma, as in `where T: A, {`.
  while (!p.at_end() && !p.peek_punct(';') && !p.peek()->is_group(Delimiter::Brace)) {
    if (!parse_where_predicate(p)) return false;
    // Without a comma the clause is over, and the next token is left for the caller to judge.
    if (!p.peek_punct(',')) break;
    p.bump();
  }
  p.b.wrap(cp, NodeKind::WhereClause);
  return true;
}

}  // namespace velk::syntax::detail
