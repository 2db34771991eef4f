// Shared properties of the robustness harnesses (fuzz targets, the corpus run
// and the regression tests): rendering token streams as Rust source, comparing
// streams, and checking that whatever the derive answers parses again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/entry.h"
#include "lib/velk_abi.h"
#include "syntax/parser.h"
#include "syntax/tree.h"
#include "text/debug.h"
#include "text/lexer.h"
#include "tokens/token.h"
#include "variant_match/variant_match.h"

namespace velk::harness {

using tokens::Cursor;
using tokens::Delimiter;
using tokens::Spacing;
using tokens::Token;
using tokens::TokenKind;
using tokens::TokenStream;

// ---------------------------------------------------------------------------
// Rendering and comparison

inline void append_escaped(std::string& out, std::string_view value) {
  out += '"';
  for (unsigned char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Source text that lexes back to the same trees (invisible groups flattened):
// a joint punct is glued to what follows, everything else is followed by a
// space.
inline std::string render(Cursor trees) {
  std::string out;
  struct Frame {
    const Token* end;
    char close;
  };
  std::vector<Frame> stack;
  const Token* p = trees.ptr();
  const Token* end = trees.end();
  while (true) {
    while (!stack.empty() && p == stack.back().end) {
      if (stack.back().close) {
        out += stack.back().close;
        out += ' ';
      }
      stack.pop_back();
    }
    if (p == end) break;
    const Token& t = *p++;
    switch (t.kind) {
      case TokenKind::Ident:
        if (t.raw) out += "r#";
        out += t.text;
        out += ' ';
        break;
      case TokenKind::Punct:
        out += t.text;
        if (t.spacing != Spacing::Joint) out += ' ';
        break;
      case TokenKind::Literal:
        if (t.origin != tokens::kNoOrigin) {
          out += t.text;
        } else {
          append_escaped(out, t.text);
        }
        out += ' ';
        break;
      case TokenKind::Group: {
        char open = 0, close = 0;
        switch (t.delimiter) {
          case Delimiter::Parenthesis:
            open = '(', close = ')';
            break;
          case Delimiter::Brace:
            open = '{', close = '}';
            break;
          case Delimiter::Bracket:
            open = '[', close = ']';
            break;
          case Delimiter::None:
            break;
        }
        if (open) out += open;
        stack.push_back({p + t.len, close});
        break;
      }
    }
  }
  // A file that begins with `#!` (not `#![`) would lose its first line as a
  // shebang.
  if (out.starts_with("#!")) out.insert(0, " ");
  return out;
}

// A token with the shape that matters after re-lexing: its kind, text (for an
// unescaped literal, the rendered form), raw flag, delimiter, and spacing when
// another punct follows it in the same group (elsewhere spacing is not
// observable in source text). Invisible groups are dropped.
struct Shape {
  TokenKind kind;
  std::string text;
  bool raw = false;
  Delimiter delimiter = Delimiter::None;
  std::uint32_t len = 0;  // groups: shapes inside
  int spacing = -1;       // puncts followed by a punct: 0 alone, 1 joint
  bool operator==(const Shape&) const = default;
};

inline void shapes_into(Cursor trees, std::vector<Shape>& out) {
  for (Cursor c = trees; !c.eof(); c = c.next()) {
    const Token& t = *c;
    if (t.kind == TokenKind::Group && t.delimiter == Delimiter::None) {
      shapes_into(c.enter(), out);
      continue;
    }
    Shape s{t.kind, std::string(t.text), t.raw, t.delimiter};
    if (t.kind == TokenKind::Literal && t.origin == tokens::kNoOrigin) {
      s.text.clear();
      append_escaped(s.text, t.text);
    }
    if (t.kind == TokenKind::Punct) {
      // Look through invisible groups for what follows.
      Cursor n = c.next();
      while (!n.eof() && n->kind == TokenKind::Group && n->delimiter == Delimiter::None &&
             n->len > 0) {
        n = n.enter();
      }
      if (!n.eof() && n->kind == TokenKind::Punct) s.spacing = t.spacing == Spacing::Joint;
    }
    out.push_back(std::move(s));
    if (t.kind == TokenKind::Group) {
      std::size_t at = out.size() - 1;
      shapes_into(c.enter(), out);
      out[at].len = static_cast<std::uint32_t>(out.size() - at - 1);
    }
  }
}

inline std::vector<Shape> shapes(Cursor trees) {
  std::vector<Shape> out;
  shapes_into(trees, out);
  return out;
}

// Whether `a` (the original) and `b` (a print of its parse) may differ in the
// spacing of a punct followed by another punct. The printer spaces operators
// by the grammar: characters that only touch in the source (`<&`, `!>`) or an
// operator split into its parts (`>>` closing two lists, `&&` as two
// references) come out alone. Gluing two characters together, or splitting
// an operator that has only one reading, changes the tokens' meaning.
inline bool spacing_may_differ(const Token& a, const Token& b, const Token& next) {
  if (a.spacing == Spacing::Alone) return false;  // alone -> joint glues
  (void)b;
  static constexpr std::string_view kUnsplittable[] = {"::", "->", "=>", "..", "==", "!="};
  char pair[2] = {a.punct(), next.punct()};
  for (std::string_view op : kUnsplittable) {
    if (op == std::string_view(pair, 2)) return false;
  }
  return true;
}

// Comparison of two streams: kind, text, raw, delimiter, length, span (when
// asked) and, when another punct follows, spacing (exactly, or as
// spacing_may_differ allows). Returns a description of the first difference.
inline std::optional<std::string> diff_exact(Cursor a, Cursor b, bool with_spans,
                                             bool printer_spacing = false) {
  const Token* pa = a.ptr();
  const Token* pb = b.ptr();
  std::size_t i = 0;
  for (; pa != a.end() && pb != b.end(); ++pa, ++pb, ++i) {
    bool next_punct = pa + 1 != a.end() && pa[1].kind == TokenKind::Punct;
    bool spacing_ok = pa->kind != TokenKind::Punct || !next_punct || pa->spacing == pb->spacing ||
                      (printer_spacing && spacing_may_differ(*pa, *pb, pa[1]));
    bool same =
        pa->kind == pb->kind && pa->text == pb->text && pa->raw == pb->raw &&
        (pa->kind != TokenKind::Group || (pa->delimiter == pb->delimiter && pa->len == pb->len)) &&
        (!with_spans || pa->span == pb->span) && spacing_ok;
    if (!same) {
      std::string what = "token " + std::to_string(i) + " differs: `" + std::string(pa->text) +
                         "` vs `" + std::string(pb->text) + "`";
      if (pa->span != pb->span) {
        what += " (spans " + std::to_string(pa->span) + " vs " + std::to_string(pb->span) + ")";
      }
      if (!spacing_ok) {
        what += pa->spacing == Spacing::Joint ? " (joint printed alone)" : " (alone printed joint)";
      }
      return what;
    }
  }
  if (pa != a.end() || pb != b.end()) {
    return "lengths differ: " + std::to_string(a.end() - a.ptr()) + " vs " +
           std::to_string(b.end() - b.ptr());
  }
  return std::nullopt;
}

// True when the stream survives being written out as text and lexed again.
inline std::optional<std::string> relex_diff(Cursor trees) {
  std::string text = render(trees);
  syntax::LexResult again = syntax::lex(text);
  if (again.error) return "rendered text does not lex: " + again.error->message + " in: " + text;
  if (shapes(trees) != shapes(again.stream.cursor())) {
    return "rendered text lexes to other tokens: " + text +
           "\n  relexed: " + tokens::to_debug_string(again.stream.cursor());
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Re-parsing the derive's output

inline bool is_punct(const Token* t, char c) { return t && t->is_punct(c); }
inline bool is_ident(const Token* t, std::string_view s) { return t && t->is_ident(s); }

// Advances over sibling trees until `stop` says so at angle depth 0; `->`
// does not count as a closing angle.
template <typename Stop>
Cursor scan(Cursor c, Stop stop) {
  int depth = 0;
  const Token* prev = nullptr;
  for (; !c.eof(); c = c.next()) {
    if (depth == 0 && stop(*c)) break;
    if (c->is_punct('<')) ++depth;
    if (c->is_punct('>') && !(prev && prev->is_punct('-') && prev->spacing == Spacing::Joint)) {
      if (depth > 0) --depth;
    }
    prev = c.ptr();
  }
  return c;
}

// From a `<`, returns the position after its matching `>`.
inline std::optional<Cursor> skip_angles(Cursor c) {
  int depth = 0;
  const Token* prev = nullptr;
  for (; !c.eof(); c = c.next()) {
    if (c->is_punct('<')) ++depth;
    if (c->is_punct('>') && !(prev && prev->is_punct('-') && prev->spacing == Spacing::Joint)) {
      if (--depth == 0) return c.next();
    }
    prev = c.ptr();
  }
  return std::nullopt;
}

class OutputChecker {
 public:
  // Returns why `out` is not a well-formed answer of the derive, or nothing.
  std::optional<std::string> check(Cursor out) {
    if (auto e = check_nesting(out)) return e;
    if (out.eof()) return "empty output";
    if (out->is_punct(':')) return check_errors(out);
    return check_impl(out);
  }

  int pieces_parsed = 0;    // how many parts of the output were parsed again
  int too_deep_pieces = 0;  // parts nested too deeply to parse again

 private:
  static std::optional<std::string> check_nesting(Cursor out) {
    std::vector<const Token*> ends{out.end()};
    for (const Token* p = out.ptr(); p != out.end(); ++p) {
      while (p == ends.back()) ends.pop_back();
      if (p->kind == TokenKind::Group) {
        if (p + 1 + p->len > ends.back()) return "a group runs past its parent";
        ends.push_back(p + 1 + p->len);
      } else if (p->kind == TokenKind::Punct && p->text.size() != 1) {
        return "a punct token of " + std::to_string(p->text.size()) + " characters";
      } else if (p->kind == TokenKind::Ident && p->text.empty()) {
        return "an empty identifier";
      }
    }
    return std::nullopt;
  }

  // `::core::compile_error!{"..."}`, one or more times, nothing else.
  static std::optional<std::string> check_errors(Cursor c) {
    int n = 0;
    while (!c.eof()) {
      const Token* t[8];
      for (int i = 0; i < 8; ++i) {
        if (c.eof()) return "a compile error invocation is cut short";
        t[i] = c.ptr();
        c = c.next();
      }
      bool ok = t[0]->is_punct(':') && t[0]->spacing == Spacing::Joint && t[1]->is_punct(':') &&
                t[2]->is_ident("core") && t[3]->is_punct(':') && t[3]->spacing == Spacing::Joint &&
                t[4]->is_punct(':') && t[5]->is_ident("compile_error") && t[6]->is_punct('!') &&
                t[7]->is_group(Delimiter::Brace) && t[7]->len == 1 &&
                t[7][1].kind == TokenKind::Literal;
      if (!ok) return "malformed compile error invocation number " + std::to_string(n + 1);
      if (t[7][1].text.empty() && t[7][1].origin == tokens::kNoOrigin) {
        return "a compile error with an empty message";
      }
      ++n;
    }
    return std::nullopt;
  }

  // Types and expressions are parsed in place inside a made-up declaration,
  // `struct __VelkCheck(TYPE);` and `struct __VelkCheck([u8; EXPR]);`, so
  // the check rests on the derive-input parser alone. The print of the whole
  // declaration must give back the piece unchanged, spans included.
  enum class Piece { Type, Expr };

  std::optional<std::string> parse_piece(Cursor piece, const char* what, Piece kind) {
    TokenStream s;
    s.ident("struct", tokens::kCallSite);
    s.ident("__VelkCheck", tokens::kCallSite);
    std::size_t paren = s.open_group(Delimiter::Parenthesis, tokens::kCallSite);
    std::size_t bracket = 0;
    if (kind == Piece::Expr) {
      bracket = s.open_group(Delimiter::Bracket, tokens::kCallSite);
      s.ident("u8", tokens::kCallSite);
      s.punct(';', Spacing::Alone, tokens::kCallSite);
    }
    std::size_t at = s.size();
    s.append(piece);
    std::size_t piece_len = s.size() - at;
    if (kind == Piece::Expr) s.close_group(bracket);
    s.close_group(paren);
    s.punct(';', Spacing::Alone, tokens::kCallSite);
    std::size_t before = kind == Piece::Expr ? 6 : 3;
    return parse_with(s.cursor(), what, syntax::parse_derive_input,
                      [&](const TokenStream& printed) -> std::optional<std::string> {
                        if (printed.size() != s.size()) return "printed length differs";
                        Cursor a(s.tokens.data() + at, s.tokens.data() + at + piece_len);
                        Cursor b(printed.tokens.data() + before,
                                 printed.tokens.data() + before + piece_len);
                        return diff_exact(a, b, true, true);
                      });
  }

  template <typename Compare>
  std::optional<std::string> parse_with(Cursor input, const char* what,
                                        syntax::ParseResult (*parser)(Cursor, syntax::Tree&),
                                        Compare compare) {
    syntax::Tree tree;
    syntax::ParseResult r = parser(input, tree);
    if (!r.ok()) {
      // The output wraps the declaration's own types in blocks and arms, so
      // a type near the nesting limit comes back deeper than the parser
      // takes: the compiler, which has no such limit, reads it.
      if (r.error.messages[0].text == syntax::kTooDeepMessage) {
        ++too_deep_pieces;
        return std::nullopt;
      }
      return std::string(what) + " does not parse (" + std::string(r.error.messages[0].text) +
             "): " + tokens::to_debug_string(input);
    }
    TokenStream printed;
    syntax::print(tree, r.root, printed);
    if (auto d = compare(printed)) {
      return std::string(what) + " prints back differently (" + *d +
             "): " + tokens::to_debug_string(input) +
             "\n  printed: " + tokens::to_debug_string(printed.cursor());
    }
    ++pieces_parsed;
    return std::nullopt;
  }

  // Generics, where clauses and attributes have no parser of their own: they
  // are parsed inside a made-up `struct __VelkCheck`.
  std::optional<std::string> parse_decl_parts(Cursor attrs, Cursor generics, Cursor where_preds,
                                              bool has_where, const char* what) {
    TokenStream s;
    s.append(attrs);
    s.ident("struct", tokens::kCallSite);
    s.ident("__VelkCheck", tokens::kCallSite);
    s.append(generics);
    if (has_where) {
      s.ident("where", tokens::kCallSite);
      s.append(where_preds);
    }
    s.close_group(s.open_group(Delimiter::Brace, tokens::kCallSite));
    return parse_with(s.cursor(), what, syntax::parse_derive_input,
                      [&](const TokenStream& printed) {
                        return diff_exact(s.cursor(), printed.cursor(), true, true);
                      });
  }

  static Cursor range(Cursor from, Cursor to) { return Cursor(from.ptr(), to.ptr()); }

  std::optional<std::string> check_impl(Cursor c) {
    if (!is_ident(c.peek(0), "unsafe") || !is_ident(c.peek(1), "impl") ||
        !is_punct(c.peek(2), '<')) {
      return "output is neither compile errors nor `unsafe impl<`: " + tokens::to_debug_string(c);
    }
    Cursor gen_begin = c.next().next();
    auto gen_end = skip_angles(gen_begin);
    if (!gen_end) return "unbalanced impl parameters";
    Cursor trait_end = scan(*gen_end, [](const Token& t) { return t.is_ident("for"); });
    if (trait_end.eof()) return "no `for` after the trait";
    Cursor self_begin = trait_end.next();
    Cursor self_end = scan(self_begin, [](const Token& t) { return t.is_ident("where"); });
    if (self_end.eof()) return "no where clause";
    // The body is the last tree.
    Cursor body = self_end.next();
    Cursor preds_end = body;
    while (!body.eof() && !body.next().eof()) body = body.next();
    if (body.eof() || !body->is_group(Delimiter::Brace)) return "impl body is not a brace group";
    preds_end = body;
    if (auto e = parse_decl_parts({}, range(gen_begin, *gen_end), range(self_end.next(), preds_end),
                                  true, "impl parameters and where clause")) {
      return e;
    }
    if (auto e = parse_piece(range(*gen_end, trait_end), "trait path", Piece::Type)) return e;
    if (auto e = parse_piece(range(self_begin, self_end), "self type", Piece::Type)) return e;
    return check_body(body.enter());
  }

  std::optional<std::string> check_body(Cursor c) {
    while (!c.eof()) {
      Cursor attrs_begin = c;
      while (is_punct(c.ptr(), '#') && c.peek(1) && c.peek(1)->is_group(Delimiter::Bracket)) {
        c = c.next().next();
      }
      Cursor attrs = range(attrs_begin, c);
      if (!attrs.eof()) {
        if (auto e = parse_decl_parts(attrs, {}, {}, false, "item attributes")) return e;
      }
      if (is_ident(c.peek(0), "type")) {
        if (!c.peek(1) || c.peek(1)->kind != TokenKind::Ident || !is_punct(c.peek(2), '=')) {
          return "malformed associated type";
        }
        Cursor ty = c.next().next().next();
        Cursor semi = scan(ty, [](const Token& t) { return t.is_punct(';'); });
        if (semi.eof()) return "associated type without `;`";
        if (auto e = parse_piece(range(ty, semi), "associated type", Piece::Type)) return e;
        c = semi.next();
        continue;
      }
      if (is_ident(c.peek(0), "unsafe")) c = c.next();
      if (!is_ident(c.peek(0), "fn") || !c.peek(1) || c.peek(1)->kind != TokenKind::Ident) {
        return "unexpected token in impl body: " + tokens::to_debug_string(c);
      }
      if (auto e = check_fn(c.next().next(), c)) return e;
    }
    return std::nullopt;
  }

  // After `fn name`; leaves `c` after the function.
  std::optional<std::string> check_fn(Cursor p, Cursor& c) {
    Cursor gen_begin = p;
    if (is_punct(p.ptr(), '<')) {
      auto e = skip_angles(p);
      if (!e) return "unbalanced method parameters";
      p = *e;
    }
    Cursor generics = range(gen_begin, p);
    if (p.eof() || !p->is_group(Delimiter::Parenthesis)) return "method without arguments";
    if (auto e = check_args(p.enter())) return e;
    p = p.next();
    if (is_punct(p.ptr(), '-') && is_punct(p.peek(1), '>')) {
      Cursor ret = p.next().next();
      Cursor ret_end = scan(
          ret, [](const Token& t) { return t.is_ident("where") || t.is_group(Delimiter::Brace); });
      if (auto e = parse_piece(range(ret, ret_end), "return type", Piece::Type)) return e;
      p = ret_end;
    }
    Cursor preds_begin = p, preds_end = p;
    bool has_where = is_ident(p.ptr(), "where");
    if (has_where) {
      preds_begin = p.next();
      preds_end = scan(preds_begin, [](const Token& t) { return t.is_group(Delimiter::Brace); });
      p = preds_end;
    }
    if (!generics.eof() || has_where) {
      if (auto e = parse_decl_parts({}, generics, range(preds_begin, preds_end), has_where,
                                    "method parameters and where clause")) {
        return e;
      }
    }
    if (p.eof() || !p->is_group(Delimiter::Brace)) return "method without a body";
    if (auto e = parse_piece(range(p, p.next()), "method body", Piece::Expr)) return e;
    c = p.next();
    return std::nullopt;
  }

  std::optional<std::string> check_args(Cursor c) {
    while (!c.eof()) {
      Cursor end = scan(c, [](const Token& t) { return t.is_punct(','); });
      Cursor arg = range(c, end);
      // Receivers: `self`, `mut self`, `&self`, `&'a self`, `&mut self`, ...
      Cursor r = arg;
      if (is_punct(r.ptr(), '&')) {
        r = r.next();
        if (is_punct(r.ptr(), '\'')) r = r.next().eof() ? r.next() : r.next().next();
      }
      if (is_ident(r.ptr(), "mut")) r = r.next();
      bool receiver = is_ident(r.ptr(), "self") && r.next().eof();
      if (!receiver) {
        if (arg.eof() || arg->kind != TokenKind::Ident || !is_punct(arg.peek(1), ':')) {
          return "malformed method argument: " + tokens::to_debug_string(arg);
        }
        Cursor ty = arg.next().next();
        if (auto e = parse_piece(range(ty, end), "argument type", Piece::Type)) return e;
      }
      c = end.eof() ? end : end.next();
    }
    return std::nullopt;
  }
};

// ---------------------------------------------------------------------------
// Running the derive

// Whether a successfully parsed derive input declares a union.
inline bool declares_union(Cursor input) {
  syntax::Tree tree;
  syntax::ParseResult r = syntax::parse_derive_input(input, tree);
  if (!r.ok()) return false;
  for (const syntax::Element& e : tree.children(r.root)) {
    if (e.kind == syntax::ElementKind::Token && tree.token(e).is_ident("union")) return true;
  }
  return false;
}

// Whether a field's type is a trait object or `impl` type with a `+` at its
// top (`dyn A + B`). The manual proof writes such a type straight after `&`,
// where the compiler asks for parentheses (`&(dyn A + B)`), so its output does
// not parse; only unsized fields have such a type, and those cannot be moved
// out by value either, so the declaration fails to compile in any case.
inline bool has_plus_field_type(Cursor input) {
  syntax::Tree tree;
  syntax::ParseResult r = syntax::parse_derive_input(input, tree);
  if (!r.ok()) return false;
  for (std::uint32_t i = 0; i < tree.nodes.size(); ++i) {
    syntax::NodeId id{i};
    if (tree.kind(id) != syntax::NodeKind::Field) continue;
    auto kids = tree.children(id);
    if (kids.empty() || kids.back().kind != syntax::ElementKind::Node) continue;
    syntax::NodeId ty{kids.back().index};
    if (tree.kind(ty) != syntax::NodeKind::TypeTraitObject &&
        tree.kind(ty) != syntax::NodeKind::TypeImpl) {
      continue;
    }
    syntax::NodeId bounds = tree.child(ty, syntax::NodeKind::Bounds);
    if (bounds.valid() && tree.child_token(bounds, "+")) return true;
  }
  return false;
}

// The stream as the crate would hand it over the C ABI: records depth first,
// span handle 1 + index.
struct AbiInput {
  std::vector<velk_token> records;
  std::string text;
};

inline AbiInput to_abi(Cursor trees) {
  AbiInput in;
  for (const Token* p = trees.ptr(); p != trees.end(); ++p) {
    velk_token r{};
    r.kind = static_cast<std::uint8_t>(p->kind);
    r.delim = static_cast<std::uint8_t>(p->delimiter);
    r.joint = p->spacing == Spacing::Joint;
    r.raw = p->raw;
    r.span = static_cast<std::uint32_t>(in.records.size() + 1);
    r.len = p->kind == TokenKind::Group ? p->len : 0;
    r.origin = VELK_NO_ORIGIN;
    r.text_offset = static_cast<std::uint32_t>(in.text.size());
    r.text_len = static_cast<std::uint32_t>(p->text.size());
    in.text.append(p->text);
    in.records.push_back(r);
  }
  return in;
}

// The answer of the C ABI as the compiler would see it, one token per line
// (kind, text, span, spacing, raw flag, delimiter and length), copies of the
// input written out as the input trees and text runs lexed by the core's own
// lexer. So the records-only entry and the one the plug-in calls, with text
// runs, can be compared token for token.
class AbiAnswer {
 public:
  explicit AbiAnswer(const AbiInput& in) : in_(in) {}

  std::optional<std::string> describe(const velk_output& out, std::string& d) {
    std::string_view source(out.source ? out.source : "", out.source_len);
    flat_.clear();
    open_.clear();
    for (std::size_t i = 0; i < out.token_count; ++i) {
      const velk_token& t = out.tokens[i];
      for (auto& g : open_) --g.second;
      if (t.kind == VELK_TEXT) {
        if (std::size_t{t.text_offset} + t.text_len > source.size())
          return "a run lies past the text";
        auto run = syntax::lex(source.substr(t.text_offset, t.text_len));
        if (run.error) return "a text run does not lex: " + run.error->message;
        for (const Token& r : run.stream.tokens) {
          velk_token v{};
          v.kind = static_cast<std::uint8_t>(r.kind);
          v.delim = static_cast<std::uint8_t>(r.delimiter);
          v.joint = r.spacing == Spacing::Joint;
          v.raw = r.raw;
          v.len = r.kind == TokenKind::Group ? r.len : 0;
          flat_.push_back({v, std::string(r.text)});
        }
      } else if (t.origin != VELK_NO_ORIGIN) {
        if (t.origin >= in_.records.size()) return "an origin past the input";
        const velk_token& first = in_.records[t.origin];
        std::uint32_t width = first.kind == VELK_GROUP ? 1 + first.len : 1;
        for (std::uint32_t k = t.origin; k < t.origin + width; ++k) {
          const velk_token& r = in_.records[k];
          flat_.push_back({r, in_.text.substr(r.text_offset, r.text_len)});
        }
        // Records-only answers carry a copied group's contents too.
        if (t.kind == VELK_GROUP) {
          for (auto& g : open_) g.second -= t.len;
          i += t.len;
        }
      } else {
        flat_.push_back({t, std::string(out.text + t.text_offset, t.text_len)});
        // An empty group closes at once, below.
        if (t.kind == VELK_GROUP) open_.emplace_back(flat_.size() - 1, t.len);
      }
      close_finished();
    }
    close_finished();
    if (!open_.empty()) return "a group runs past the answer";
    for (const Tok& t : flat_) {
      d += std::to_string(t.rec.kind) + " " + t.text + " span" + std::to_string(t.rec.span);
      if (t.rec.kind == VELK_PUNCT) d += t.rec.joint ? " joint" : " alone";
      if (t.rec.kind == VELK_IDENT && t.rec.raw) d += " raw";
      if (t.rec.kind == VELK_GROUP)
        d += " delim" + std::to_string(t.rec.delim) + " len" + std::to_string(t.rec.len);
      d += '\n';
    }
    return std::nullopt;
  }

 private:
  struct Tok {
    velk_token rec;
    std::string text;
  };
  void close_finished() {
    while (!open_.empty() && open_.back().second <= 0) {
      flat_[open_.back().first].rec.len =
          static_cast<std::uint32_t>(flat_.size() - open_.back().first - 1);
      open_.pop_back();
    }
  }
  const AbiInput& in_;
  std::vector<Tok> flat_;
  std::vector<std::pair<std::size_t, std::int64_t>> open_;  // flat index, records left
};

enum class Outcome { Impl, CompileError, UnionAbort, PlusFieldType };

struct Checked {
  Outcome outcome = Outcome::Impl;
  std::optional<std::string> failure;  // set when a property does not hold
  std::size_t output_tokens = 0;
};

// Runs the entry and the C ABI on `input` and checks: no abort but the union
// one (and only for a union); the output is compile errors or one impl whose
// parts all parse and print back the same; when `relex` is set, the output also
// survives being written as text and lexed again; the ABI gives the same answer
// without an internal error.
inline Checked run_and_check(Cursor input, bool relex) {
  Checked res;
  DeriveResult result;
  velkable_derive(input, result);
  AbiInput abi = to_abi(input);
  velk_output out =
      velk_derive_expand(abi.records.data(), abi.records.size(), abi.text.data(), abi.text.size());
  struct Free {
    velk_output* o;
    ~Free() { velk_output_free(o); }
  } free_out{&out};

  if (result.aborted) {
    res.outcome = Outcome::UnionAbort;
    if (std::string_view(result.abort_message).find(kUnionError) == std::string::npos ||
        !declares_union(input)) {
      res.failure = "unexpected abort: " + std::string(result.abort_message);
      return res;
    }
    if (out.status != VELK_ABORT ||
        std::string_view(out.text, out.text_len) != result.abort_message) {
      res.failure = "the C ABI does not pass the abort on";
    }
    return res;
  }
  res.output_tokens = result.output.size();
  Cursor o = result.output.cursor();
  res.outcome = !o.eof() && o->is_punct(':') ? Outcome::CompileError : Outcome::Impl;
  OutputChecker checker;
  if (auto e = checker.check(o)) {
    if (e->starts_with("method body does not parse") && has_plus_field_type(input)) {
      res.outcome = Outcome::PlusFieldType;
    } else {
      res.failure = *e;
    }
    return res;
  }
  if (relex) {
    if (auto e = relex_diff(o)) {
      res.failure = *e;
      return res;
    }
  }
  if (out.status != VELK_OK) {
    res.failure = "the C ABI aborts where the entry does not: " +
                  std::string(out.text ? std::string_view(out.text, out.text_len) : "");
    return res;
  }
  if (out.token_count != result.output.size()) {
    res.failure = "the C ABI returns " + std::to_string(out.token_count) + " tokens, the entry " +
                  std::to_string(result.output.size());
    return res;
  }
  // The entry the plug-in calls hands fixed tokens over as text: the compiler
  // must see the very same tokens.
  velk_output runs = velk_derive_expand_runs(abi.records.data(), abi.records.size(),
                                             abi.text.data(), abi.text.size());
  Free free_runs{&runs};
  if (runs.status != VELK_OK) {
    res.failure = "the text-run entry aborts where the records-only one does not";
    return res;
  }
  AbiAnswer answer(abi);
  std::string plain, with_runs;
  if (auto e = answer.describe(out, plain)) {
    res.failure = "records-only answer: " + *e;
  } else if (auto e2 = answer.describe(runs, with_runs)) {
    res.failure = "text-run answer: " + *e2;
  } else if (plain != with_runs) {
    std::size_t at = 0;
    while (at < plain.size() && at < with_runs.size() && plain[at] == with_runs[at]) ++at;
    std::size_t line = plain.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    res.failure = "text runs give other tokens than the records, from\n  records: " +
                  plain.substr(line, plain.find('\n', at) - line) +
                  "\n  runs:    " + with_runs.substr(line, with_runs.find('\n', at) - line);
  }
  return res;
}

// ---------------------------------------------------------------------------
// Token trees from bytes: a small bytecode so that the parser sees streams of
// every shape, including ones no lexer would make.

inline constexpr const char* kVocabulary[] = {
    "struct",      "enum", "union", "where",  "for",    "impl",  "dyn",
    "const",       "as",   "fn",    "unsafe", "pub",    "crate", "in",
    "self",        "Self", "super", "mut",    "extern", "velk",  "prove_covariance_manually",
    "T",           "F",    "U",     "a",      "Box",    "Vec",   "Cell",
    "PhantomData", "u8",   "str",   "static", "_",      "x",     "y",
    "doc",         "use",  "move",  "async",  "type",   "ref",   "Output"};
inline constexpr char kPuncts[] = "<>:,;=&'*+-!#?.|/%^@~$";
inline constexpr const char* kLiterals[] = {"0",   "1u8",      "\"s\"", "'c'",     "b'x'",
                                            "1.5", "r\"raw\"", "-1",    "\"\\\"\""};

// Fragments as macro_rules! forwards them: the compiler hands most of them
// to a derive inside an invisible group (tests/fragment_probe), so the
// bytecode can put one, well formed, inside such a group: lifetimes,
// visibilities (an empty one too), attribute contents, paths, types,
// expressions, literals, patterns, statements, items.
inline constexpr const char* kFragments[] = {
    "'a",
    "'static",
    "pub",
    "pub(crate)",
    "",
    "velk(prove_covariance_manually)",
    "doc = \"x\"",
    "velk",
    "Clone",
    "a::B<u8>",
    "prove_covariance_manually",
    "u8",
    "T",
    "&'a T",
    "&'a mut T",
    "dyn A + Send",
    "Cow<'a, [T]>",
    "fn(&'a u8) -> T",
    "for<'b> fn(&'b T)",
    "Vec<&'a str>",
    "<T as Tr>::A",
    "[T; 2]",
    "1 + 1",
    "N",
    "{ 3 }",
    "x.y(1)",
    "3",
    "-1",
    "\"s\"",
    "_",
    "0 | 1",
    "let x = 1",
    "const X: u8 = 1;",
    "x",
};

// The fragments lexed, once.
inline const std::vector<syntax::LexResult>& lexed_fragments() {
  static const std::vector<syntax::LexResult> lexed = [] {
    std::vector<syntax::LexResult> v;
    for (const char* f : kFragments) v.push_back(syntax::lex(f));
    return v;
  }();
  return lexed;
}

// Each byte is one instruction: its top three bits pick the operation and
// the low five bits its operand. Groups left open at the end are closed.
// Invisible groups come at random (op 5) and around well-formed fragments
// (op 4 on an invisible delimiter, with the fragment in the next byte);
// fuzz/token_seeds.py writes seeds in this code.
inline void tokens_from_bytes(const std::uint8_t* data, std::size_t size, TokenStream& out) {
  std::vector<std::size_t> open;
  auto vocab_size = sizeof(kVocabulary) / sizeof(kVocabulary[0]);
  auto literal_count = sizeof(kLiterals) / sizeof(kLiterals[0]);
  for (std::size_t i = 0; i < size && out.tokens.size() < 4096; ++i) {
    std::uint8_t op = data[i] >> 5, arg = data[i] & 31;
    auto span = static_cast<tokens::SpanId>(out.tokens.size() + 1);
    switch (op) {
      case 0:
      case 1:  // identifiers, the common case
        out.ident(kVocabulary[(arg + (op ? 32 : 0)) % vocab_size], span, arg == 31);
        break;
      case 2:  // punct, alone or joint
        out.punct(kPuncts[(arg >> 1) % (sizeof(kPuncts) - 1)],
                  arg & 1 ? Spacing::Joint : Spacing::Alone, span);
        break;
      case 3:  // lifetimes
        out.punct('\'', Spacing::Joint, span);
        out.ident(arg < 8 ? "a" : arg < 16 ? "b" : arg < 24 ? "static" : "_", span + 1);
        break;
      case 4:
      case 5:  // open a group (op 5: of any delimiter, invisible too)
        if (op == 4 && (arg & 3) == 3 && i + 1 < size) {
          // A fragment, picked by the next byte, in an invisible group (in
          // a second one around it when the operand says so): as a macro
          // forwards it, through one macro or two.
          const auto& fragments = lexed_fragments();
          const syntax::LexResult& f = fragments[data[++i] % fragments.size()];
          const bool twice = (arg & 4) != 0;
          const std::size_t outer = twice ? out.open_group(Delimiter::None, span) : 0;
          const std::size_t inner = out.open_group(Delimiter::None, span);
          for (Token t : f.stream.tokens) {
            t.span = static_cast<tokens::SpanId>(out.tokens.size() + 1);
            out.push(t);
          }
          out.close_group(inner);
          if (twice) out.close_group(outer);
          break;
        }
        open.push_back(out.open_group(static_cast<Delimiter>(arg & 3), span));
        break;
      case 6:  // close the innermost group
        if (!open.empty()) {
          out.close_group(open.back());
          open.pop_back();
        }
        break;
      case 7: {  // literals
        Token t;
        t.kind = TokenKind::Literal;
        t.text = kLiterals[arg % literal_count];
        t.span = span;
        out.push(t);
        break;
      }
    }
  }
  while (!open.empty()) {
    out.close_group(open.back());
    open.pop_back();
  }
  // Tokens stand for themselves, as the compiler's would.
  for (std::size_t i = 0; i < out.tokens.size(); ++i)
    out.tokens[i].origin = static_cast<std::uint32_t>(i);
}

// Reports a broken property and stops the fuzzer on it.
[[noreturn]] inline void fail(const std::string& what, Cursor input) {
  std::fprintf(stderr, "PROPERTY FAILED: %s\n  input: %s\n", what.c_str(),
               tokens::to_debug_string(input).c_str());
  __builtin_trap();
}

}  // namespace velk::harness
