// The parse state machinery and the public entry points.
#include <initializer_list>

#include "syntax/parser_internal.h"
#include "tokens/buffer.h"

namespace velk::syntax {

namespace detail {

using tokens::Delimiter;
using tokens::Spacing;
using tokens::TokenKind;

bool Parser::peek_ident(std::string_view text, std::size_t n) const {
  const Token* t = peek(n);
  return t && t->is_ident(text);
}

bool Parser::peek_punct(char c, std::size_t n) const {
  const Token* t = peek(n);
  return t && t->is_punct(c);
}

bool Parser::peek_op(std::string_view op) const {
  Cursor c = stack_.back();
  for (std::size_t i = 0; i < op.size(); ++i) {
    if (c.eof() || !c->is_punct(op[i])) return false;
    if (i + 1 < op.size() && c->spacing != Spacing::Joint) return false;
    c = c.next();
  }
  return !op.empty();
}

void Parser::bump(Spacing spacing) {
  if (at_end()) return;
  if (peek()->kind == TokenKind::Group) {
    bump_verbatim();
    return;
  }
  b.token(*peek(), spacing);
  cur() = cur().next();
}

void Parser::bump_op(std::string_view op) {
  for (std::size_t i = 0; i < op.size() && !at_end(); ++i) {
    bump(i + 1 < op.size() ? Spacing::Joint : Spacing::Alone);
  }
}

bool Parser::expect_punct(char c) {
  if (!peek_punct(c)) return error(std::string("expected `") + c + "`");
  bump();
  return true;
}

bool Parser::expect_op(std::string_view op) {
  if (!peek_op(op)) return error("expected `" + std::string(op) + "`");
  bump_op(op);
  return true;
}

bool Parser::expect_ident(std::string_view text) {
  if (!peek_ident(text)) return error("expected `" + std::string(text) + "`");
  bump();
  return true;
}

namespace {
const char* open_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return "(";
    case Delimiter::Brace:
      return "{";
    case Delimiter::Bracket:
      return "[";
    case Delimiter::None:
      break;
  }
  return "invisible group";
}
}  // namespace

bool Parser::enter_group(Delimiter d) {
  const Token* t = peek();
  if (!t || !t->is_group(d)) return error(std::string("expected `") + open_text(d) + "`");
  b.group_head(*t);
  Cursor inner = cur().enter();
  cur() = cur().next();
  stack_.push_back(inner);
  group_spans_.push_back(t->span);
  return true;
}

bool Parser::leave_group() {
  if (failed()) return false;
  if (!at_end()) return error("unexpected token");
  if (stack_.size() > 1) {
    stack_.pop_back();
    group_spans_.pop_back();
  }
  return true;
}

void Parser::bump_verbatim() {
  if (at_end()) return;
  Cursor c = cur();
  Cursor after = c.next();
  b.verbatim(Cursor(c.ptr(), after.ptr()));
  cur() = after;
}

bool Parser::parse_limited(std::size_t trees, bool (*rule)(Parser&)) {
  Cursor start = cur();
  Cursor end = start;
  for (std::size_t i = 0; i < trees && !end.eof(); ++i) end = end.next();
  // An error at the end of the range points at what follows it.
  SpanId end_span =
      end.eof() ? (group_spans_.empty() ? tokens::kCallSite : group_spans_.back()) : end->span;
  stack_.push_back(Cursor(start.ptr(), end.ptr()));
  group_spans_.push_back(end_span);
  bool ok = rule(*this);
  if (ok && !at_end()) ok = error("unexpected token");
  stack_.pop_back();
  group_spans_.pop_back();
  if (ok) cur() = end;
  return ok;
}

bool Parser::error(std::string message) { return error_at(current_span(), std::move(message)); }

bool Parser::error_at(SpanId span, std::string message) {
  if (!failed()) error_ = tokens::Error::at(span, std::move(message));
  return false;
}

SpanId Parser::current_span() const {
  if (const Token* t = peek()) return t->span;
  // At the end of a group: the group; at the end of the input: the call site.
  return group_spans_.empty() ? tokens::kCallSite : group_spans_.back();
}

bool Parser::descend() {
  if (depth_ >= kMaxNesting) return error(kTooDeepMessage);
  ++depth_;
  return true;
}

// Strict, reserved and weak keywords the grammar treats as such. Grouped by
// length: this runs on every identifier the parser looks at, and most
// identifiers then meet only a handful of candidates, or none.
bool ident_is_keyword(const Token& t) {
  if (t.kind != TokenKind::Ident || t.raw) return false;
  const std::string_view s = t.text;
  auto any_of = [s](std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
      if (w == s) return true;
    return false;
  };
  switch (s.size()) {
    case 1:
      return any_of({"_"});
    case 2:
      return any_of({"as", "do", "fn", "if", "in"});
    case 3:
      return any_of({"box", "dyn", "for", "let", "mod", "mut", "pub", "ref", "try", "use"});
    case 4:
      return any_of(
          {"Self", "else", "enum", "impl", "loop", "move", "priv", "self", "true", "type"});
    case 5:
      return any_of({"async", "await", "break", "const", "crate", "false", "final", "macro",
                     "match", "super", "trait", "where", "while", "yield"});
    case 6:
      return any_of({"become", "extern", "return", "static", "struct", "typeof", "unsafe"});
    case 7:
      return any_of({"unsized", "virtual"});
    case 8:
      return any_of({"abstract", "continue", "override"});
    default:
      return false;
  }
}

bool peek_path_ident(const Parser& p, std::size_t n) {
  const Token* t = p.peek(n);
  if (!t || t->kind != TokenKind::Ident) return false;
  if (!ident_is_keyword(*t)) return true;
  return t->text == "self" || t->text == "Self" || t->text == "super" || t->text == "crate";
}

bool peek_lifetime(const Parser& p, std::size_t n) {
  const Token* t = p.peek(n + 1);
  return p.peek_punct('\'', n) && t && t->kind == TokenKind::Ident;
}

}  // namespace detail

namespace {

using Rule = bool (*)(detail::Parser&);

ParseResult run(Cursor input, Tree& tree, Rule rule) {
  const std::size_t tokens = tree.tokens.size();
  const std::size_t nodes = tree.nodes.size();
  const std::size_t elements = tree.elements.size();
  // Room for what the parse adds (at most a token child per input token, and
  // about as many nodes and twice the elements), so that the builder does not
  // reallocate on the way. Geometric, since many small parses may append to
  // one tree.
  const auto n = static_cast<std::size_t>(input.end() - input.ptr());
  auto room = [](auto& v, std::size_t need) {
    if (v.capacity() >= need) return;
    v.reserve(need > 2 * v.capacity() ? need : 2 * v.capacity());
    tokens::advise_huge_pages(v.data(), v.capacity() * sizeof(v[0]));
  };
  room(tree.tokens, tokens + n);
  room(tree.nodes, nodes + n);
  room(tree.elements, elements + 2 * n);
  detail::Parser p(input, tree);
  // A scratch parent, so that the root too can be wrapped from a checkpoint
  // (the builder only keeps finished nodes that have an open parent).
  p.b.start(NodeKind::DeriveInput);
  bool ok = rule(p);
  if (ok && !p.at_end()) ok = p.error("unexpected token");
  if (ok && (p.b.depth() != 1 || tree.nodes.size() == nodes)) {
    ok = p.error("internal parser error: no syntax node was built");
  }
  if (!ok || p.failed()) {
    // Leave the tree as it was: half-built nodes are of no use to anyone.
    tree.tokens.resize(tokens);
    tree.nodes.resize(nodes);
    tree.elements.resize(elements);
    ParseResult r;
    r.error = p.take_error();
    if (r.error.messages.empty()) r.error = tokens::Error::at(tokens::kCallSite, "parse error");
    return r;
  }
  ParseResult r;
  r.root = NodeId{static_cast<std::uint32_t>(tree.nodes.size() - 1)};
  return r;
}

}  // namespace

ParseResult parse_derive_input(Cursor input, Tree& tree) {
  return run(input, tree, detail::parse_derive_input);
}

ParseResult parse_where_predicate(Cursor input, Tree& tree) {
  return run(input, tree, detail::parse_where_predicate);
}

ParseResult parse_type(Cursor input, Tree& tree) { return run(input, tree, detail::parse_type); }

ParseResult parse_expr(Cursor input, Tree& tree) { return run(input, tree, detail::parse_expr); }

}  // namespace velk::syntax
