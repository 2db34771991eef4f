// The parse state machinery and the public entry points.
#include <cstring>

#include "syntax/parser_internal.h"

namespace velk::syntax {

namespace detail {

using tokens::Delimiter;
using tokens::Spacing;
using tokens::TokenKind;

bool Parser::peek_op(tokens::Str op) const {
  Cursor c = cur_;
  for (std::size_t i = 0; i < op.size(); ++i) {
    if (c.eof() || !c->is_punct(op[i])) return false;
    if (i + 1 < op.size() && c->spacing != Spacing::Joint) return false;
    c = c.next();
  }
  return !op.empty();
}

void Parser::push_range(Cursor inner, SpanId end_span) {
  const Outer o{cur_.ptr(), cur_.end(), end_span};
  if (outers_ < kNearOuters) {
    near_[outers_] = o;
  } else {
    far_.push_back(o);
  }
  ++outers_;
  cur_ = inner;
}

void Parser::pop_range() {
  const Outer& o = innermost();
  cur_ = Cursor(o.rest, o.end);
  if (outers_ > kNearOuters) far_.pop_back();
  --outers_;
}

// Out of line: inlined at the grammar's many call sites it costs more compile
// time than it saves at run time.
void Parser::bump(Spacing spacing) {
  const Token* t = cur_.ptr();
  if (t == cur_.end()) return;
  if (t->kind == TokenKind::Group) {
    bump_verbatim();
    return;
  }
  cur_ = Cursor(t + 1, cur_.end());  // a leaf is one token wide
  b.token(*t, spacing);
}

void Parser::bump_op(tokens::Str op) {
  for (std::size_t i = 0; i < op.size() && !at_end(); ++i) {
    bump(i + 1 < op.size() ? Spacing::Joint : Spacing::Alone);
  }
}

bool Parser::expect_punct(char c) {
  if (!peek_punct(c)) return error({"expected `", tokens::Str(&c, 1), "`"});
  bump();
  return true;
}

bool Parser::expect_op(tokens::Str op) {
  if (!peek_op(op)) return error({"expected `", op, "`"});
  bump_op(op);
  return true;
}

bool Parser::expect_ident(tokens::Str text) {
  if (!peek_ident(text)) return error({"expected `", text, "`"});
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
  if (!t || !t->is_group(d)) return error({"expected `", open_text(d), "`"});
  b.group_head(*t);
  Cursor inner = cur_.enter();
  cur_ = cur_.next();
  push_range(inner, t->span);
  return true;
}

bool Parser::leave_group() {
  if (failed()) return false;
  if (!at_end()) return error("unexpected token");
  if (outers_ != 0) pop_range();
  return true;
}

void Parser::bump_verbatim() {
  if (at_end()) return;
  Cursor after = cur_.next();
  b.verbatim(Cursor(cur_.ptr(), after.ptr()));
  cur_ = after;
}

bool Parser::parse_limited(std::size_t trees, bool (*rule)(Parser&)) {
  const Cursor start = cur_;
  Cursor end = start;
  for (std::size_t i = 0; i < trees && !end.eof(); ++i) end = end.next();
  // An error at the end of the range points at what follows it.
  SpanId end_span = end.eof() ? current_span_at_end() : end->span;
  push_range(Cursor(start.ptr(), end.ptr()), end_span);
  bool ok = rule(*this);
  if (ok && !at_end()) ok = error("unexpected token");
  pop_range();
  cur_ = ok ? end : start;
  return ok;
}

bool Parser::error(std::initializer_list<tokens::Str> message) {
  return error_at(current_span(), message);
}

bool Parser::error_at(SpanId span, std::initializer_list<tokens::Str> message) {
  if (!failed()) error_ = tokens::Error::at(span, message);
  return false;
}

SpanId Parser::current_span() const {
  if (const Token* t = peek()) return t->span;
  return current_span_at_end();
}

SpanId Parser::current_span_at_end() const {
  // At the end of a group: the group; at the end of the input: the call site.
  return outers_ == 0 ? tokens::kCallSite : innermost().span;
}

bool Parser::too_deep() { return error(kTooDeepMessage); }

namespace {

// Strict, reserved and weak keywords the grammar treats as such; the last
// four may also start a path.
constexpr const char* kKeywords[] = {
    "_",      "as",     "do",     "fn",      "if",      "in",       "box",      "dyn",
    "for",    "let",    "mod",    "mut",     "pub",     "ref",      "try",      "use",
    "else",   "enum",   "impl",   "loop",    "move",    "priv",     "true",     "type",
    "async",  "await",  "break",  "const",   "false",   "final",    "macro",    "match",
    "trait",  "where",  "while",  "yield",   "become",  "extern",   "return",   "static",
    "struct", "typeof", "unsafe", "unsized", "virtual", "abstract", "continue", "override",
    "self",   "Self",   "super",  "crate"};
constexpr std::size_t kPathKeywords = 4;

// The check runs on nearly every identifier the parser looks at, so it is one
// probe of a perfect hash: an identifier of 1 to 8 bytes is read as the
// integer of its bytes (little-endian, zero-padded; unique, since no byte of
// an identifier is zero) and hashed by a multiplier chosen so that no two
// keywords share a slot.
constexpr std::uint64_t kKeywordMultiplier = 0x203d5d64077cf60dULL;
constexpr int kKeywordSlotBits = 7;

constexpr std::size_t keyword_slot(std::uint64_t key) {
  return static_cast<std::size_t>((key * kKeywordMultiplier) >> (64 - kKeywordSlotBits));
}

struct KeywordTable {
  std::uint64_t key[std::size_t{1} << kKeywordSlotBits] = {};
  bool path[std::size_t{1} << kKeywordSlotBits] = {};
  bool collision = false;
};

constexpr KeywordTable make_keyword_table() {
  KeywordTable t;
  constexpr std::size_t count = sizeof(kKeywords) / sizeof(kKeywords[0]);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t key = 0;
    for (std::size_t j = 0; kKeywords[i][j] != 0; ++j) {
      key |= std::uint64_t{static_cast<unsigned char>(kKeywords[i][j])} << (8 * j);
    }
    const std::size_t slot = keyword_slot(key);
    if (t.key[slot] != 0) t.collision = true;
    t.key[slot] = key;
    t.path[slot] = i >= count - kPathKeywords;
  }
  return t;
}

constexpr KeywordTable kKeywordTable = make_keyword_table();
static_assert(!kKeywordTable.collision, "two keywords share a slot: choose another multiplier");

std::uint32_t load_le32(const char* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, 4);
  // The compilers that build the core on big-endian targets (g++, clang++)
  // say so here; MSVC targets only little-endian ones.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = (v >> 24) | ((v >> 8) & 0xff00U) | ((v << 8) & 0xff0000U) | (v << 24);
#endif
  return v;
}

// The slot of a keyword identifier, or -1.
int keyword_index(const Token& t) {
  if (t.kind != TokenKind::Ident || t.raw) return -1;
  const char* p = t.text.data();
  const std::size_t n = t.text.size();
  std::uint64_t key = 0;
  if (n >= 4 && n <= 8) {
    // Two overlapping loads cover every byte; the shared ones agree.
    key = load_le32(p) | (std::uint64_t{load_le32(p + n - 4)} << (8 * (n - 4)));
  } else if (n >= 1 && n <= 3) {
    auto byte = [p](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    };
    key = byte(0) | byte(n / 2) | byte(n - 1);
  } else {
    return -1;
  }
  const std::size_t slot = keyword_slot(key);
  return kKeywordTable.key[slot] == key ? static_cast<int>(slot) : -1;
}

}  // namespace

bool ident_is_keyword(const Token& t) { return keyword_index(t) >= 0; }

bool peek_path_ident(const Parser& p, std::size_t n) {
  const Token* t = p.peek(n);
  if (!t || t->kind != TokenKind::Ident) return false;
  const int k = keyword_index(*t);
  return k < 0 || kKeywordTable.path[k];
}

namespace {
// A `$lt:lifetime` fragment. Apart, so that the usual test stays short.
[[gnu::noinline]] bool lifetime_in_group(const Token* g) {
  const Inside in = look_inside(g);
  return in.first != nullptr && in.first->is_punct('\'') && in.first + 1 != in.end &&
         in.first[1].kind == TokenKind::Ident;
}
}  // namespace

bool peek_lifetime(const Parser& p, std::size_t n) {
  const Token* t = p.peek(n);
  if (!t || !t->is_punct('\'')) return is_invisible(t) && lifetime_in_group(t);
  // A punct is one token wide: its next sibling directly follows it.
  return t + 1 != p.range_end() && t[1].kind == TokenKind::Ident;
}

bool parse_expr_or_literal(Parser& p) {
  const Token* t = p.peek();
  // A literal is one token wide; after it parse_expr would stop at the end
  // of the range or at a `,` (no postfix or infix operator starts so).
  if (!t || t->kind != TokenKind::Literal || (t + 1 != p.range_end() && !t[1].is_punct(','))) {
    return parse_expr(p);
  }
  if (!p.descend()) return false;  // the level parse_expr would enter
  const auto cp = p.b.checkpoint();
  p.bump();
  p.b.wrap(cp, NodeKind::ExprLit);
  p.ascend();
  return true;
}

}  // namespace detail

namespace {

using Rule = bool (*)(detail::Parser&);

ParseResult run(Cursor input, Tree& tree, Rule rule) {
  const std::size_t tokens = tree.tokens.size();
  const std::size_t nodes = tree.nodes.size();
  const std::size_t elements = tree.elements.size();
  // Room in the builder for what the parse adds; the tree's arrays are sized
  // once, when it is appended.
  const auto n = static_cast<std::size_t>(input.end() - input.ptr());
  detail::Parser p(input, tree);
  p.b.reserve(n);
  // A scratch parent, so that the root too can be wrapped from a checkpoint
  // (the builder only keeps finished nodes that have an open parent).
  p.b.start(NodeKind::DeriveInput);
  bool ok = rule(p);
  p.b.flush();  // the scratch parent stays open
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
