// Expressions. Child layouts ("?" optional, "*" repeated, Tok(x) a token,
// "expr" any Expr* node, "pat" any Pat* node, "type" any type node):
//
//   ExprLit        Tok(literal | true | false)
//   ExprPath       QSelf? Path
//   ExprUnary      Tok(- | ! | *) expr
//   ExprReference  Tok(&) (Tok(mut) | Tok(raw) Tok(const | mut))? expr
//                  (`&&x` is two references, each `&` printed alone)
//   ExprBinary     expr Tok(op...) expr       arithmetic, bit, shift,
//                                             comparison, `&&`, `||`
//   ExprAssign     expr Tok(op...) expr       `=` and compound `+=`, `<<=`, ...
//   ExprCast       expr Tok(as) type
//   ExprRange      expr? Tok(.) Tok(.) Tok(=)? expr?
//   ExprTry        expr Tok(?)
//   ExprAwait      expr Tok(.) Tok(await)
//   ExprField      expr Tok(.) Tok(ident | literal)   (`x.0.1` keeps the float
//                                                     literal `0.1` as one member)
//   ExprCall       expr CallArgs
//   ExprMethodCall expr Tok(.) Tok(ident) GenericArgs? CallArgs
//   ExprIndex      expr CallArgs                 (CallArgs delimited by [],
//                                                 holding exactly one expr)
//   CallArgs       [delimited () or []] (expr Tok(,))* expr?
//   ExprParen      [delimited ()] expr
//   ExprTuple      [delimited ()] (expr Tok(,))* expr?   (one element: with `,`)
//   ExprArray      [delimited []] (expr Tok(,))* expr?
//   ExprRepeat     [delimited []] expr Tok(;) expr
//   ExprGroup      [delimited, invisible or ()] expr   (see TypeGroup in tree.h)
//   ExprBlock      Label? (Tok(async) Tok(move)?)? Block
//   ExprUnsafe     Tok(unsafe) Block
//   ExprConst      Tok(const) Block
//   ExprIf         Tok(if) expr Block (Tok(else) (ExprIf | ExprBlock))?
//   ExprLet        Tok(let) pat Tok(=) expr      (conditions of `if`/`while`)
//   ExprMatch      Tok(match) expr MatchArms
//   MatchArms      [delimited {}] MatchArm*
//   MatchArm       Attribute* pat (Tok(if) expr)? Tok(=) Tok(>) expr Tok(,)?
//   ExprLoop       Label? Tok(loop) Block
//   ExprWhile      Label? Tok(while) expr Block
//   ExprForLoop    Label? Tok(for) pat Tok(in) expr Block
//   Label          Lifetime Tok(:)
//   ExprBreak      Tok(break) Lifetime? expr?
//   ExprContinue   Tok(continue) Lifetime?
//   ExprReturn     Tok(return) expr?
//   ExprClosure    Tok(static)? Tok(async)? Tok(move)? ClosureParams
//                  (ReturnType ExprBlock | expr)
//   ClosureParams  Tok(|) (ClosureParam Tok(,))* ClosureParam? Tok(|)
//                  | Tok(|) Tok(|)      (`||`, the first printed joint)
//   ClosureParam   Attribute* pat (Tok(:) type)?
//   ExprStruct     QSelf? Path StructFields
//   StructFields   [delimited {}] (FieldValue Tok(,))* (Tok(.) Tok(.) expr?)?
//   FieldValue     Attribute* (Tok(ident | literal) Tok(:) expr | Tok(ident))
//   ExprMacro      Path Tok(!) Verbatim(one group)
//
// Operators are parsed by precedence climbing over an explicit stack of open
// nodes, so long operator chains and prefix runs take no stack depth; only
// real nesting (groups, blocks, operands of `return`, closures) recurses, and
// each level of it passes a DepthGuard.
#include "syntax/expr_internal.h"

namespace velk::syntax::detail {
namespace {

using tokens::Delimiter;
using tokens::Spacing;
using tokens::TokenKind;

// Binding powers, loosest first.
constexpr int kPrecAssign = 1;
constexpr int kPrecRange = 2;
constexpr int kPrecOr = 3;
constexpr int kPrecAnd = 4;
static_assert(kPrecCompare == 5);
constexpr int kPrecBitOr = 6;
constexpr int kPrecBitXor = 7;
constexpr int kPrecBitAnd = 8;
constexpr int kPrecShift = 9;
constexpr int kPrecAdd = 10;
constexpr int kPrecMul = 11;
constexpr int kPrecCast = 12;
constexpr int kPrecUnary = 13;

enum class OpKind { Binary, Assign, Range, Cast };

struct InfixOp {
  tokens::Str text;
  int prec;
  OpKind kind;
  bool right_assoc;
  bool non_assoc;
};

bool peek_group(const Parser& p, Delimiter d, std::size_t n = 0) {
  const Token* t = p.peek(n);
  return t != nullptr && t->is_group(d);
}

bool peek_any_group(const Parser& p, std::size_t n = 0) {
  const Token* t = p.peek(n);
  return t != nullptr && t->kind == TokenKind::Group;
}

// The infix operator at the cursor, if there is one.
bool peek_infix(const Parser& p, InfixOp& op) {
  const Token* t = p.peek();
  if (t == nullptr) return false;
  if (ident_is(*t, "as")) {
    op = InfixOp{"as", kPrecCast, OpKind::Cast, false, false};
    return true;
  }
  if (t->kind != TokenKind::Punct) return false;
  // `=>` and `->` end an expression; `...` is not an expression operator.
  if (p.peek_op("=>") || p.peek_op("->") || p.peek_op("...")) return false;
  struct Entry {
    tokens::Str text;
    int prec;
    OpKind kind;
  };
  // Longest operators first: `<<=` before `<<` before `<`.
  static constexpr Entry kOps[] = {
      {"<<=", kPrecAssign, OpKind::Assign}, {">>=", kPrecAssign, OpKind::Assign},
      {"..=", kPrecRange, OpKind::Range},   {"..", kPrecRange, OpKind::Range},
      {"||", kPrecOr, OpKind::Binary},      {"&&", kPrecAnd, OpKind::Binary},
      {"==", kPrecCompare, OpKind::Binary}, {"!=", kPrecCompare, OpKind::Binary},
      {"<=", kPrecCompare, OpKind::Binary}, {">=", kPrecCompare, OpKind::Binary},
      {"<<", kPrecShift, OpKind::Binary},   {">>", kPrecShift, OpKind::Binary},
      {"+=", kPrecAssign, OpKind::Assign},  {"-=", kPrecAssign, OpKind::Assign},
      {"*=", kPrecAssign, OpKind::Assign},  {"/=", kPrecAssign, OpKind::Assign},
      {"%=", kPrecAssign, OpKind::Assign},  {"^=", kPrecAssign, OpKind::Assign},
      {"&=", kPrecAssign, OpKind::Assign},  {"|=", kPrecAssign, OpKind::Assign},
      {"=", kPrecAssign, OpKind::Assign},   {"<", kPrecCompare, OpKind::Binary},
      {">", kPrecCompare, OpKind::Binary},  {"|", kPrecBitOr, OpKind::Binary},
      {"^", kPrecBitXor, OpKind::Binary},   {"&", kPrecBitAnd, OpKind::Binary},
      {"+", kPrecAdd, OpKind::Binary},      {"-", kPrecAdd, OpKind::Binary},
      {"*", kPrecMul, OpKind::Binary},      {"/", kPrecMul, OpKind::Binary},
      {"%", kPrecMul, OpKind::Binary},
  };
  for (const Entry& e : kOps) {
    if (p.peek_op(e.text)) {
      bool non_assoc = e.prec == kPrecCompare || e.prec == kPrecRange;
      op = InfixOp{e.text, e.prec, e.kind, e.prec == kPrecAssign, non_assoc};
      return true;
    }
  }
  return false;
}

bool peek_dot_access(const Parser& p) { return p.peek_punct('.') && !p.peek_op(".."); }

// `:` standing alone (not the start of `::`).
bool peek_single_colon(const Parser& p, std::size_t n = 0) {
  const Token* t = p.peek(n);
  if (t == nullptr || !t->is_punct(':')) return false;
  return !(t->spacing == Spacing::Joint && p.peek_punct(':', n + 1));
}

template <class F>
bool parse_comma_list(Parser& p, F&& item) {
  while (!p.at_end()) {
    if (!item()) return false;
    if (p.at_end()) break;
    if (!p.expect_punct(',')) return false;
  }
  return true;
}

bool parse_plain_expr(Parser& p) { return parse_expr_with(p, ExprOptions{}); }

bool parse_cond(Parser& p) {
  ExprOptions o;
  o.no_struct = true;
  return parse_expr_with(p, o);
}

bool parse_call_args(Parser& p) {
  p.b.start(NodeKind::CallArgs, /*delimited=*/true);
  if (!p.enter_group(Delimiter::Parenthesis)) return false;
  if (!parse_comma_list(p, [&] { return parse_plain_expr(p); })) return false;
  if (!p.leave_group()) return false;
  p.b.finish();
  return true;
}

// `(...)`: unit, parenthesised expression or tuple, decided once the first
// element has been read; the node is opened around what was read.
bool parse_paren(Parser& p) {
  auto cp = p.b.checkpoint();
  if (!p.enter_group(Delimiter::Parenthesis)) return false;
  NodeKind kind = NodeKind::ExprTuple;
  if (!p.at_end()) {
    if (!parse_plain_expr(p)) return false;
    if (p.at_end()) {
      kind = NodeKind::ExprParen;
    } else {
      if (!p.expect_punct(',')) return false;
      if (!parse_comma_list(p, [&] { return parse_plain_expr(p); })) return false;
    }
  }
  if (!p.leave_group()) return false;
  p.b.wrap(cp, kind, /*delimited=*/true);
  return true;
}

bool parse_array(Parser& p) {
  auto cp = p.b.checkpoint();
  if (!p.enter_group(Delimiter::Bracket)) return false;
  NodeKind kind = NodeKind::ExprArray;
  if (!p.at_end()) {
    if (!parse_plain_expr(p)) return false;
    if (p.peek_punct(';')) {
      kind = NodeKind::ExprRepeat;
      p.bump();
      if (!parse_plain_expr(p)) return false;
    } else if (!p.at_end()) {
      if (!p.expect_punct(',')) return false;
      if (!parse_comma_list(p, [&] { return parse_plain_expr(p); })) return false;
    }
  }
  if (!p.leave_group()) return false;
  p.b.wrap(cp, kind, /*delimited=*/true);
  return true;
}

// No group parsed at a primary position, or none that may need parentheses.
constexpr std::uint32_t kNoGroup = UINT32_MAX;

// Whether the expression in the invisible group `g` reads the same without
// the group wherever an operator or a statement boundary is next to it: one
// token tree (a literal, a name), through nested groups, but not a block in
// statement position (`{4} * 2` there is a block and then `*2`).
bool stands_alone(const Token* g, bool stmt_first) {
  for (;;) {
    if (g->len == 0) return true;  // empty: the expression inside is an error
    const Token* first = g + 1;
    if (first->width() != g->len) return false;
    if (!is_invisible(first)) return !(stmt_first && first->is_group(Delimiter::Brace));
    g = first;
  }
}

// Whether the group `g` holds a `{...}` among its trees, through nested
// invisible groups: where a struct literal may not stand (`if $e {}`),
// dropping the group could make it one.
bool holds_brace(const Token* g) {
  for (const Token *t = g + 1, *end = g + 1 + g->len; t != end;) {
    if (t->is_group(Delimiter::Brace)) return true;
    t += is_invisible(t) ? 1 : t->width();  // into invisible groups, over others
  }
  return false;
}

// An `$e:expr` fragment (or `$l:literal`, `$b:block`, ...), kept as an
// ExprGroup. It is written as its contents alone unless that would let an
// operator next to it reach into it (`$e * 2` with `1 + 1` in $e): then in
// parentheses, as the compiler read it. When that depends on what follows,
// `*group` gets the head's index, for set_parenthesized.
bool parse_invisible_group(Parser& p, const ExprOptions& o, bool stmt_first, std::uint32_t* group) {
  const Token* g = p.peek();
  p.b.start(NodeKind::ExprGroup, /*delimited=*/true);
  if (!p.enter_group(Delimiter::None)) return false;
  const std::uint32_t head = p.b.last_token_index();
  if (o.no_struct && holds_brace(g)) {
    p.b.set_held_delimiter(head, Delimiter::Parenthesis);
  } else if (!stands_alone(g, stmt_first)) {
    *group = head;
  }
  if (!parse_plain_expr(p)) return false;
  if (!p.leave_group()) return false;
  p.b.finish();
  return true;
}

// The group parse_invisible_group left undecided turns out to be an operand.
void set_parenthesized(Parser& p, std::uint32_t& group) {
  if (group == kNoGroup) return;
  p.b.set_held_delimiter(group, Delimiter::Parenthesis);
  group = kNoGroup;
}

bool parse_field_value(Parser& p) {
  p.b.start(NodeKind::FieldValue);
  if (peek_outer_attribute(p) && !parse_outer_attributes(p)) return false;
  const Token* t = p.peek();
  if (t != nullptr && (t->kind == TokenKind::Ident || t->kind == TokenKind::Literal) &&
      peek_single_colon(p, 1)) {
    p.bump();
    p.bump();
    if (!parse_plain_expr(p)) return false;
  } else if (t != nullptr && t->kind == TokenKind::Ident) {
    p.bump();
  } else {
    return p.error("expected a field name");
  }
  p.b.finish();
  return true;
}

bool parse_struct_fields(Parser& p) {
  p.b.start(NodeKind::StructFields, /*delimited=*/true);
  if (!p.enter_group(Delimiter::Brace)) return false;
  while (!p.at_end()) {
    if (p.peek_op("..")) {
      p.bump_op("..");
      if (!p.at_end() && !parse_plain_expr(p)) return false;
      break;
    }
    if (!parse_field_value(p)) return false;
    if (p.at_end()) break;
    if (!p.expect_punct(',')) return false;
  }
  if (!p.leave_group()) return false;
  p.b.finish();
  return true;
}

// A path, then by what follows it a macro call, a struct literal or a path
// expression.
bool parse_path_expr(Parser& p, const ExprOptions& o, bool* block_like) {
  auto cp = p.b.checkpoint();
  if (p.peek_punct('<') && !parse_qself(p)) return false;
  if (!parse_path(p, /*expr_style=*/true)) return false;
  if (p.peek_punct('!') && !p.peek_op("!=") && peek_any_group(p, 1)) {
    *block_like = peek_group(p, Delimiter::Brace, 1);
    p.b.start_at(cp, NodeKind::ExprMacro);
    p.bump();
    p.bump_verbatim();
    p.b.finish();
    return true;
  }
  if (!o.no_struct && peek_group(p, Delimiter::Brace)) {
    p.b.start_at(cp, NodeKind::ExprStruct);
    if (!parse_struct_fields(p)) return false;
    p.b.finish();
    return true;
  }
  p.b.wrap(cp, NodeKind::ExprPath);
  return true;
}

bool parse_closure_param(Parser& p) {
  p.b.start(NodeKind::ClosureParam);
  if (peek_outer_attribute(p) && !parse_outer_attributes(p)) return false;
  if (!parse_pattern_no_top_alt(p)) return false;
  if (peek_single_colon(p)) {
    p.bump();
    if (!parse_type(p)) return false;
  }
  p.b.finish();
  return true;
}

bool parse_closure(Parser& p, const ExprOptions& o) {
  p.b.start(NodeKind::ExprClosure);
  if (p.peek_ident("static")) p.bump();
  if (p.peek_ident("async")) p.bump();
  if (p.peek_ident("move")) p.bump();
  p.b.start(NodeKind::ClosureParams);
  if (p.peek_op("||")) {
    p.bump_op("||");
  } else {
    if (!p.expect_punct('|')) return false;
    while (!p.peek_punct('|')) {
      if (p.at_end()) return p.error("expected `|` to close the closure parameters");
      if (!parse_closure_param(p)) return false;
      if (p.peek_punct('|')) break;
      if (!p.expect_punct(',')) return false;
    }
    p.bump();
  }
  p.b.finish();
  if (p.peek_op("->")) {
    if (!parse_return_type(p)) return false;
    if (!peek_group(p, Delimiter::Brace)) return p.error("expected a block after the return type");
    p.b.start(NodeKind::ExprBlock);
    if (!parse_block(p)) return false;
    p.b.finish();
  } else {
    ExprOptions body;
    body.no_struct = o.no_struct;
    if (!parse_expr_with(p, body)) return false;
  }
  p.b.finish();
  return true;
}

// Everything that may follow a label, and the same forms without one.
bool parse_loop_or_block(Parser& p, bool labeled) {
  // After the label's `'`, name and `:`, or its fragment and the `:`.
  const Token* kw = p.peek(labeled ? (is_invisible(p.peek()) ? 2 : 3) : 0);
  NodeKind kind;
  if (kw != nullptr && ident_is(*kw, "loop")) {
    kind = NodeKind::ExprLoop;
  } else if (kw != nullptr && ident_is(*kw, "while")) {
    kind = NodeKind::ExprWhile;
  } else if (kw != nullptr && ident_is(*kw, "for")) {
    kind = NodeKind::ExprForLoop;
  } else if (kw != nullptr && kw->is_group(Delimiter::Brace)) {
    kind = NodeKind::ExprBlock;
  } else {
    return p.error("expected `loop`, `while`, `for` or a block after a label");
  }
  p.b.start(kind);
  if (labeled && !parse_label(p)) return false;
  switch (kind) {
    case NodeKind::ExprLoop:
      p.bump();
      break;
    case NodeKind::ExprWhile:
      p.bump();
      if (!parse_cond(p)) return false;
      break;
    case NodeKind::ExprForLoop:
      p.bump();
      if (!parse_pattern(p)) return false;
      if (!p.expect_ident("in")) return false;
      if (!parse_cond(p)) return false;
      break;
    default:
      break;
  }
  if (!parse_block(p)) return false;
  p.b.finish();
  return true;
}

// `if` chains are built in a loop: each `else if` opens one more ExprIf,
// closed together at the end.
bool parse_if(Parser& p) {
  std::size_t open = 0;
  for (;;) {
    p.b.start(NodeKind::ExprIf);
    ++open;
    p.bump();  // if
    if (!parse_cond(p)) return false;
    if (!parse_block(p)) return false;
    if (!p.peek_ident("else")) break;
    p.bump();
    if (p.peek_ident("if")) continue;
    if (!peek_group(p, Delimiter::Brace)) return p.error("expected `{` or `if` after `else`");
    p.b.start(NodeKind::ExprBlock);
    if (!parse_block(p)) return false;
    p.b.finish();
    break;
  }
  for (; open > 0; --open) p.b.finish();
  return true;
}

bool parse_match_arm(Parser& p) {
  p.b.start(NodeKind::MatchArm);
  if (peek_outer_attribute(p) && !parse_outer_attributes(p)) return false;
  if (!parse_pattern(p)) return false;
  if (p.peek_ident("if")) {
    p.bump();
    if (!parse_plain_expr(p)) return false;
  }
  if (!p.expect_op("=>")) return false;
  ExprOptions body;
  body.stmt = true;
  bool block_like = false;
  if (!parse_expr_with(p, body, &block_like)) return false;
  if (p.peek_punct(',')) {
    p.bump();
  } else if (!p.at_end() && !block_like) {
    return p.error("expected `,` after a match arm");
  }
  p.b.finish();
  return true;
}

bool parse_match(Parser& p) {
  p.b.start(NodeKind::ExprMatch);
  p.bump();  // match
  if (!parse_cond(p)) return false;
  p.b.start(NodeKind::MatchArms, /*delimited=*/true);
  if (!p.enter_group(Delimiter::Brace)) return false;
  while (!p.at_end()) {
    if (!parse_match_arm(p)) return false;
  }
  if (!p.leave_group()) return false;
  p.b.finish();
  p.b.finish();
  return true;
}

// Block-bodied keyword forms: `unsafe {}`, `const {}`, `async (move)? {}`.
bool parse_keyword_block(Parser& p, NodeKind kind, std::size_t keywords) {
  p.b.start(kind);
  for (std::size_t i = 0; i < keywords; ++i) p.bump();
  if (!parse_block(p)) return false;
  p.b.finish();
  return true;
}

bool parse_let(Parser& p, const ExprOptions& o) {
  p.b.start(NodeKind::ExprLet);
  p.bump();  // let
  if (!parse_pattern(p)) return false;
  if (!p.expect_punct('=')) return false;
  ExprOptions scrutinee;
  scrutinee.no_struct = o.no_struct;
  scrutinee.min_prec = kPrecCompare;
  if (!parse_expr_with(p, scrutinee)) return false;
  p.b.finish();
  return true;
}

// `return`, `break` and `continue`: the operand, when one can begin here,
// is a whole expression.
bool parse_jump(Parser& p, NodeKind kind, const ExprOptions& o) {
  p.b.start(kind);
  p.bump();
  if (kind != NodeKind::ExprReturn && (p.peek_punct('\'') || peek_lifetime(p))) {
    if (!parse_lifetime(p)) return false;
  }
  if (kind != NodeKind::ExprContinue && can_begin_expr(p, o.no_struct)) {
    ExprOptions value;
    value.no_struct = o.no_struct;
    if (!parse_expr_with(p, value)) return false;
  }
  p.b.finish();
  return true;
}

bool peek_closure_after(const Parser& p, std::size_t n) { return p.peek_punct('|', n); }

bool parse_primary(Parser& p, const ExprOptions& o, bool stmt_first, bool* block_like,
                   std::uint32_t* group) {
  const Token* t = p.peek();
  if (t == nullptr) return p.error("expected an expression");
  switch (t->kind) {
    case TokenKind::Literal:
      p.b.start(NodeKind::ExprLit);
      p.bump();
      p.b.finish();
      return true;
    case TokenKind::Group:
      switch (t->delimiter) {
        case Delimiter::Parenthesis:
          return parse_paren(p);
        case Delimiter::Bracket:
          return parse_array(p);
        case Delimiter::Brace:
          *block_like = true;
          return parse_loop_or_block(p, /*labeled=*/false);
        case Delimiter::None:
          if (peek_label(p)) {
            *block_like = true;
            return parse_loop_or_block(p, /*labeled=*/true);
          }
          // `$p!(...)`: a macro whose path came as a fragment.
          if (p.peek_punct('!', 1) && peek_any_group(p, 2))
            return parse_path_expr(p, o, block_like);
          return parse_invisible_group(p, o, stmt_first, group);
      }
      break;
    case TokenKind::Punct:
      if (t->is_punct('|')) return parse_closure(p, o);
      if (t->is_punct('<') || p.peek_path_sep()) return parse_path_expr(p, o, block_like);
      if (peek_label(p)) {
        *block_like = true;
        return parse_loop_or_block(p, /*labeled=*/true);
      }
      return p.error("expected an expression");
    case TokenKind::Ident:
      break;
  }
  if (t->raw) return parse_path_expr(p, o, block_like);
  tokens::Str kw = t->text;
  if (kw == "true" || kw == "false") {
    p.b.start(NodeKind::ExprLit);
    p.bump();
    p.b.finish();
    return true;
  }
  if (kw == "if") {
    *block_like = true;
    return parse_if(p);
  }
  if (kw == "match") {
    *block_like = true;
    return parse_match(p);
  }
  if (kw == "loop" || kw == "while" || kw == "for") {
    *block_like = true;
    return parse_loop_or_block(p, /*labeled=*/false);
  }
  if (kw == "unsafe" && peek_group(p, Delimiter::Brace, 1)) {
    *block_like = true;
    return parse_keyword_block(p, NodeKind::ExprUnsafe, 1);
  }
  if (kw == "const" && peek_group(p, Delimiter::Brace, 1)) {
    *block_like = true;
    return parse_keyword_block(p, NodeKind::ExprConst, 1);
  }
  if (kw == "async") {
    if (peek_group(p, Delimiter::Brace, 1)) {
      *block_like = true;
      return parse_keyword_block(p, NodeKind::ExprBlock, 1);
    }
    if (p.peek_ident("move", 1) && peek_group(p, Delimiter::Brace, 2)) {
      *block_like = true;
      return parse_keyword_block(p, NodeKind::ExprBlock, 2);
    }
    if (peek_closure_after(p, 1) || (p.peek_ident("move", 1) && peek_closure_after(p, 2))) {
      return parse_closure(p, o);
    }
  }
  if (kw == "move" && peek_closure_after(p, 1)) return parse_closure(p, o);
  if (kw == "static" &&
      (peek_closure_after(p, 1) || p.peek_ident("move", 1) || p.peek_ident("async", 1))) {
    return parse_closure(p, o);
  }
  if (kw == "return") return parse_jump(p, NodeKind::ExprReturn, o);
  if (kw == "break") return parse_jump(p, NodeKind::ExprBreak, o);
  if (kw == "continue") return parse_jump(p, NodeKind::ExprContinue, o);
  if (kw == "let") return parse_let(p, o);
  return parse_path_expr(p, o, block_like);
}

// `.name`, `.0`, `.await` and `.method::<T>(...)`; the receiver is wrapped
// from `cp`.
bool parse_dot_access(Parser& p, TreeBuilder::Checkpoint cp) {
  const Token* member = p.peek(1);
  if (member == nullptr) {
    p.bump();
    return p.error("expected a field or method name after `.`");
  }
  if (ident_is(*member, "await")) {
    p.b.start_at(cp, NodeKind::ExprAwait);
    p.bump();
    p.bump();
    p.b.finish();
    return true;
  }
  if (member->kind == TokenKind::Ident) {
    bool method =
        peek_group(p, Delimiter::Parenthesis, 2) ||
        (p.peek_punct(':', 2) && p.peek(2)->spacing == Spacing::Joint && p.peek_punct(':', 3));
    p.b.start_at(cp, method ? NodeKind::ExprMethodCall : NodeKind::ExprField);
    p.bump();
    p.bump();
    if (method) {
      if (p.peek_path_sep() && !parse_generic_args(p)) return false;
      if (!peek_group(p, Delimiter::Parenthesis)) return p.error("expected `(`");
      if (!parse_call_args(p)) return false;
    }
    p.b.finish();
    return true;
  }
  if (member->kind == TokenKind::Literal) {
    p.b.start_at(cp, NodeKind::ExprField);
    p.bump();
    p.bump();
    p.b.finish();
    return true;
  }
  p.bump();
  return p.error("expected a field or method name after `.`");
}

// A primary expression with its postfix operators. In statement position a
// block-like primary stops here unless `.` or `?` continues it.
// `*group` as parse_invisible_group sets it, unless a postfix operator has
// made the group an operand already.
bool parse_operand(Parser& p, const ExprOptions& o, bool stmt_first, bool* ended_block,
                   std::uint32_t* group) {
  auto cp = p.b.checkpoint();
  bool block_like = false;
  if (!parse_primary(p, o, stmt_first, &block_like, group)) return false;
  if (stmt_first && block_like && !peek_dot_access(p) && !p.peek_punct('?')) {
    *ended_block = true;
    return true;
  }
  for (;;) {
    if (p.peek_punct('?')) {
      set_parenthesized(p, *group);
      p.b.start_at(cp, NodeKind::ExprTry);
      p.bump();
      p.b.finish();
    } else if (peek_dot_access(p)) {
      set_parenthesized(p, *group);
      if (!parse_dot_access(p, cp)) return false;
    } else if (peek_group(p, Delimiter::Parenthesis)) {
      set_parenthesized(p, *group);
      p.b.start_at(cp, NodeKind::ExprCall);
      if (!parse_call_args(p)) return false;
      p.b.finish();
    } else if (peek_group(p, Delimiter::Bracket)) {
      set_parenthesized(p, *group);
      p.b.start_at(cp, NodeKind::ExprIndex);
      p.b.start(NodeKind::CallArgs, /*delimited=*/true);
      if (!p.enter_group(Delimiter::Bracket)) return false;
      if (!parse_plain_expr(p)) return false;
      if (!p.leave_group()) return false;
      p.b.finish();
      p.b.finish();
    } else {
      return true;
    }
  }
}

// A node opened by an operator and still waiting for its right operand.
struct OpenOp {
  TreeBuilder::Checkpoint cp;  // where the finished node will stand
  int prec;
  bool non_assoc;
};

}  // namespace

bool peek_outer_attribute(const Parser& p) {
  return p.peek_punct('#') && peek_group(p, Delimiter::Bracket, 1);
}

bool peek_label(const Parser& p) {
  // A `$lt:lifetime` fragment, then the colon.
  if (is_invisible(p.peek())) return peek_lifetime(p) && peek_single_colon(p, 1);
  const Token* name = p.peek(1);
  return p.peek_punct('\'') && name != nullptr && name->kind == TokenKind::Ident &&
         peek_single_colon(p, 2);
}

bool parse_label(Parser& p) {
  p.b.start(NodeKind::Label);
  if (!parse_lifetime(p)) return false;
  if (!p.expect_punct(':')) return false;
  p.b.finish();
  return true;
}

bool can_begin_expr(const Parser& p, bool no_struct) {
  const Token* t = p.peek();
  if (t == nullptr) return false;
  switch (t->kind) {
    case TokenKind::Literal:
      return true;
    case TokenKind::Group:
      return !(no_struct && t->delimiter == Delimiter::Brace);
    case TokenKind::Ident:
      return t->raw || !(t->text == "as" || t->text == "else" || t->text == "in");
    case TokenKind::Punct:
      switch (t->punct()) {
        case '-':
          return !p.peek_op("->");
        case '!':
        case '*':
        case '&':
        case '|':
        case '<':
        case '\'':
        case '#':
          return true;
        case '.':
          return p.peek_op("..");
        case ':':
          return p.peek_path_sep();
        default:
          return false;
      }
  }
  return false;
}

bool parse_expr_with(Parser& p, const ExprOptions& o, bool* block_like) {
  DepthGuard guard(p);
  if (!guard.ok()) return false;
  tokens::Vec<OpenOp> open;
  TreeBuilder::Checkpoint operand_cp{};
  // Precedence of the non-associative node that forms the current operand,
  // so that `a == b == c` and `a..b..c` are refused.
  int operand_non_assoc = -1;
  bool first = true;
  // A group that forms the operand by itself and may need parentheses once
  // an operator turns out to take it (parse_invisible_group).
  std::uint32_t group = kNoGroup;
  auto close_top = [&] {
    OpenOp top = open.back();
    open.pop_back();
    p.b.finish();
    operand_cp = top.cp;
    operand_non_assoc = top.non_assoc ? top.prec : -1;
  };
  for (;;) {
    // Prefix operators, each opening a node that its operand completes.
    bool have_operand = false;
    for (;;) {
      auto cp = p.b.checkpoint();
      if ((p.peek_punct('-') && !p.peek_op("->")) || p.peek_punct('!') || p.peek_punct('*')) {
        p.b.start(NodeKind::ExprUnary);
        p.bump();
        open.push_back({cp, kPrecUnary, false});
      } else if (p.peek_punct('&')) {
        p.b.start(NodeKind::ExprReference);
        p.bump();  // one `&` of a possible `&&`
        if (p.peek_ident("mut")) {
          p.bump();
        } else if (p.peek_ident("raw") && (p.peek_ident("const", 1) || p.peek_ident("mut", 1))) {
          p.bump();
          p.bump();
        }
        open.push_back({cp, kPrecUnary, false});
      } else if (p.peek_op("..") && !p.peek_op("...")) {
        tokens::Str op = p.peek_op("..=") ? "..=" : "..";
        p.b.start(NodeKind::ExprRange);
        p.bump_op(op);
        if (can_begin_expr(p, o.no_struct)) {
          open.push_back({cp, kPrecRange, true});
        } else {
          p.b.finish();
          operand_cp = cp;
          operand_non_assoc = kPrecRange;
          have_operand = true;
          break;
        }
      } else {
        break;
      }
    }
    if (!have_operand) {
      operand_cp = p.b.checkpoint();
      operand_non_assoc = -1;
      bool ended_block = false;
      group = kNoGroup;
      if (!parse_operand(p, o, first && open.empty() && o.stmt, &ended_block, &group)) {
        return false;
      }
      if (ended_block) {
        if (block_like != nullptr) *block_like = true;
        return true;
      }
      // The operand of a prefix operator, or the right one of an infix one.
      if (!open.empty()) set_parenthesized(p, group);
    }
    first = false;

    // Infix operators until one needs a right operand.
    bool need_operand = false;
    while (!need_operand) {
      InfixOp op{};
      if (!peek_infix(p, op) || op.prec < o.min_prec) {
        while (!open.empty()) close_top();
        return true;
      }
      set_parenthesized(p, group);  // the left operand
      while (!open.empty() &&
             (open.back().prec > op.prec || (open.back().prec == op.prec && !op.right_assoc))) {
        close_top();
      }
      if (op.non_assoc && operand_non_assoc == op.prec) {
        return p.error(op.kind == OpKind::Range ? "range operators cannot be chained"
                                                : "comparison operators cannot be chained");
      }
      switch (op.kind) {
        case OpKind::Cast:
          p.b.start_at(operand_cp, NodeKind::ExprCast);
          p.bump();
          if (!parse_type_no_bounds(p)) return false;
          p.b.finish();
          operand_non_assoc = -1;
          break;
        case OpKind::Range:
          p.b.start_at(operand_cp, NodeKind::ExprRange);
          p.bump_op(op.text);
          if (can_begin_expr(p, o.no_struct)) {
            open.push_back({operand_cp, op.prec, true});
            need_operand = true;
          } else {
            p.b.finish();
            operand_non_assoc = kPrecRange;
          }
          break;
        case OpKind::Binary:
        case OpKind::Assign:
          p.b.start_at(operand_cp,
                       op.kind == OpKind::Assign ? NodeKind::ExprAssign : NodeKind::ExprBinary);
          p.bump_op(op.text);
          open.push_back({operand_cp, op.prec, op.non_assoc});
          need_operand = true;
          break;
      }
    }
  }
}

bool parse_expr(Parser& p) { return parse_expr_with(p, ExprOptions{}); }

bool parse_expr_no_struct(Parser& p) {
  ExprOptions o;
  o.no_struct = true;
  return parse_expr_with(p, o);
}

}  // namespace velk::syntax::detail
