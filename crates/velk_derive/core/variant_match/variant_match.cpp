#include "variant_match/variant_match.h"

#include "tokens/quote.h"

namespace velk {

using syntax::Element;
using syntax::ElementKind;
using syntax::NodeId;
using syntax::NodeKind;
using syntax::Tree;
using tokens::kCallSite;
using tokens::Spacing;
using tokens::Token;
using tokens::TokenKind;
using tokens::TokenStream;

namespace {

// The names of the first bindings, made at compile time: every case of
// every declaration uses the same few, so they need not be formatted and
// interned field by field.
struct BindingNames {
  static constexpr std::size_t kCount = 100;  // two digits at most
  static constexpr std::size_t kWidth = 12;   // "__binding_" and the digits
  char text[kCount * kWidth]{};
  std::uint8_t size[kCount]{};
  constexpr BindingNames() {
    constexpr char kPrefix[] = "__binding_";
    for (std::size_t i = 0; i < kCount; ++i) {
      char* w = text + i * kWidth;
      std::size_t n = 0;
      for (; kPrefix[n] != '\0'; ++n) w[n] = kPrefix[n];
      if (i >= 10) w[n++] = static_cast<char>('0' + i / 10);
      w[n++] = static_cast<char>('0' + i % 10);
      size[i] = static_cast<std::uint8_t>(n);
    }
  }
};
constexpr BindingNames kBindingNames;

}  // namespace

tokens::Str binding_name(std::size_t index, tokens::StringArena& arena) {
  if (index < BindingNames::kCount) {
    return {kBindingNames.text + index * BindingNames::kWidth, kBindingNames.size[index]};
  }
  return arena.numbered("__binding_", index);
}

Token binding_ident(std::size_t index, tokens::StringArena& arena) {
  Token t;
  t.kind = TokenKind::Ident;
  t.text = binding_name(index, arena);
  t.span = kCallSite;
  t.ascii_word = true;  // `__binding_` and decimal digits
  return t;
}

NodeId field_type(const Tree& tree, NodeId field) {
  auto children = tree.children(field);
  if (children.empty() || children.back().kind != ElementKind::Node) return {};
  return NodeId{children.back().index};
}

namespace {

// The abort message for a union, which quotes kUnionError.
constexpr tokens::Str kUnionAbort =
    "could not describe the declaration's variants: \"unexpected unsupported untagged union\"";
constexpr bool quotes(tokens::Str text, tokens::Str part) {
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (text.substr(i, part.size()) == part) return true;
  }
  return false;
}
static_assert(quotes(kUnionAbort, kUnionError));

// The first identifier token among a node's direct children: a field's name,
// a variant's name.
const Token* first_ident(const Tree& tree, NodeId id) {
  for (const Element& e : tree.children(id)) {
    if (e.kind == ElementKind::Node) continue;
    if (e.kind == ElementKind::Verbatim) return nullptr;
    const Token& t = tree.token(e);
    return t.kind == TokenKind::Ident ? &t : nullptr;
  }
  return nullptr;
}

void add_with_fields(VariantMatcher& m, const Tree& tree, NodeId variant_or_input, VariantCase& c,
                     tokens::StringArena& arena) {
  NodeId fields = tree.child(variant_or_input, NodeKind::FieldsNamed);
  c.kind = FieldKind::Named;
  if (!fields.valid()) {
    fields = tree.child(variant_or_input, NodeKind::FieldsUnnamed);
    c.kind = FieldKind::Tuple;
  }
  if (!fields.valid()) {
    c.kind = FieldKind::Unit;
    m.add_case(c, {}, arena);
    return;
  }
  m.add_case_of(c, fields, arena);
}

// The punctuation the templates made here, as they made it: call site, and
// joint only where a second character follows (`::`, `=>`).
constexpr Token call_site_punct(tokens::Str c) {
  Token t;
  t.kind = TokenKind::Punct;
  t.text = c;
  return t;
}
constexpr Token joint(Token t) {
  t.spacing = Spacing::Joint;
  return t;
}
constexpr Token kColon = call_site_punct(":");
constexpr Token kComma = call_site_punct(",");
constexpr Token kFatArrow[] = {joint(call_site_punct("=")), call_site_punct(">")};
constexpr Token kPathSep[] = {joint(call_site_punct(":")), call_site_punct(":")};

// `=> { body }` after an arm's pattern, written out like the entries below.
template <typename Body>
void arm_body(TokenStream& out, Body&& body) {
  out.push(kFatArrow[0]);
  out.push(kFatArrow[1]);
  const std::size_t group = out.open_group(tokens::Delimiter::Brace, kCallSite);
  body(out);
  out.close_group(group);
}

// `$NAME::$VARIANT`, or the struct's name alone, written out like the rest.
void case_path(const VariantCase& c, TokenStream& out) {
  if (c.prefix) {
    out.push(*c.prefix);
    out.push(kPathSep[0]);
    out.push(kPathSep[1]);
  }
  out.push(c.ident);
}

// `{ ... }` or `( ... )` around one entry per field, each followed by `,`;
// a named entry is `$FIELD: value`. Nothing at all for a unit case.
// `value(i)` gives the Interp of field i's value, valid until the next call.
template <typename Value>
void fields_group(const VariantCase& c, TokenStream& out, Value&& value) {
  if (c.kind == FieldKind::Unit) return;
  // `{ $FIELD: $VALUE, ... }` and `( $VALUE, ... )` written out: a template
  // run per field cost more than the entry it writes.
  const bool named = c.kind == FieldKind::Named;
  const std::size_t group =
      out.open_group(named ? tokens::Delimiter::Brace : tokens::Delimiter::Parenthesis, kCallSite);
  for (std::size_t i = 0; i < c.fields.size(); ++i) {
    if (named) {
      const Token* name = first_ident(*c.tree, c.fields[i]);
      if (name == nullptr) {  // the parser gives every named field a name
        TokenStream dropped;
        value(i).append_to(dropped);
        continue;
      }
      out.push(*name);
      out.push(kColon);
    }
    value(i).append_to(out);
    out.push(kComma);
  }
  out.close_group(group);
}

}  // namespace

DescribeResult describe_variants(const Tree& tree, NodeId input, tokens::StringArena& arena) {
  DescribeResult result{VariantMatcher(tree, input), {}};
  // The keyword is the first token child (attributes and visibility are
  // nodes); the declared name follows it.
  const Token* keyword = nullptr;
  const Token* name = nullptr;
  for (const Element& e : tree.children(input)) {
    if (e.kind != ElementKind::Token) continue;
    if (keyword == nullptr) {
      keyword = &tree.token(e);
    } else {
      name = &tree.token(e);
      break;
    }
  }
  if (keyword == nullptr || name == nullptr || keyword->is_ident("union")) {
    result.abort_message = kUnionAbort;
    return result;
  }

  VariantMatcher& m = result.matcher;
  if (NodeId variants = tree.child(input, NodeKind::Variants); variants.valid()) {
    for (const Element& ve : tree.children(variants)) {
      // In place rather than through a list of the variants (an allocation).
      if (ve.kind != ElementKind::Node || tree.kind(NodeId{ve.index}) != NodeKind::Variant)
        continue;
      const NodeId v{ve.index};
      VariantCase c;
      c.tree = &tree;
      c.prefix = name;
      if (const Token* ident = first_ident(tree, v)) c.ident = *ident;
      add_with_fields(m, tree, v, c, arena);
    }
  } else if (keyword->is_ident("struct")) {
    VariantCase c;
    c.tree = &tree;
    c.ident = *name;
    add_with_fields(m, tree, input, c, arena);
  }
  return result;
}

void VariantMatcher::add_case(const VariantCase& c, tokens::Slice<const NodeId> fields,
                              tokens::StringArena& arena) {
  const std::size_t old_fields = fields_.capacity();
  const auto first = static_cast<std::uint32_t>(fields_.size());
  fields_.append(fields.data(), fields.data() + fields.size());
  finish_case(c, first, old_fields, arena);
}

void VariantMatcher::add_case_of(const VariantCase& c, NodeId fields, tokens::StringArena& arena) {
  const std::size_t old_fields = fields_.capacity();
  const auto first = static_cast<std::uint32_t>(fields_.size());
  for (const Element& e : tree_->children(fields)) {
    if (e.kind == ElementKind::Node && tree_->kind(NodeId{e.index}) == NodeKind::Field) {
      fields_.push_back(NodeId{e.index});
    }
  }
  finish_case(c, first, old_fields, arena);
}

void VariantMatcher::finish_case(const VariantCase& c, std::uint32_t first, std::size_t old_fields,
                                 tokens::StringArena& arena) {
  const std::size_t old_bindings = bindings_.capacity();
  for (std::size_t i = 0; first + i < fields_.size(); ++i) {
    bindings_.push_back(
        FieldBinding{binding_ident(i, arena), BindingMode::ByValue, fields_[first + i], i});
  }
  cases_.push_back(c);
  // Growth moved the arrays: point every earlier case at them again, each
  // where the ones before it end (geometric growth keeps this linear
  // overall; only the spans' sizes are read).
  if (fields_.capacity() != old_fields || bindings_.capacity() != old_bindings) {
    std::size_t at = 0;
    for (std::size_t k = 0; k + 1 < cases_.size(); ++k) {
      const std::size_t n = cases_[k].fields.size();
      cases_[k].fields = {fields_.data() + at, n};
      cases_[k].bindings = {bindings_.data() + at, n};
      at += n;
    }
  }
  VariantCase& added = cases_.back();
  added.fields = {fields_.data() + first, fields_.size() - first};
  added.bindings = {bindings_.data() + first, fields_.size() - first};
}

void set_binding_mode(VariantMatcher& matcher, BindingChooser choose) {
  for (VariantCase& c : matcher.cases()) {
    for (FieldBinding& b : c.bindings) b.mode = choose(b);
  }
}

TokenStream binding_pattern(const FieldBinding& b) {
  TokenStream out;
  // By value: the bare identifier, no `ref` or `mut`.
  out.push(b.ident);
  return out;
}

void variant_pattern(const VariantCase& c, TokenStream& out) {
  case_path(c, out);
  // By value: the bare identifier, no `ref` or `mut`.
  fields_group(c, out, [&](std::size_t i) { return tokens::Interp(c.bindings[i].ident); });
}

TokenStream variant_pattern(const VariantCase& c) {
  TokenStream out;
  variant_pattern(c, out);
  return out;
}

void construct_variant(const VariantCase& c, FieldEmit value, TokenStream& out) {
  case_path(c, out);
  // One writer for every field, pointed at the field whose value is due.
  std::size_t at = 0;
  auto write = [&](TokenStream& s) { value(c.fields[at], at, s); };
  fields_group(c, out, [&](std::size_t i) {
    at = i;
    return tokens::emitted(write);
  });
}

void construct_variant(const VariantCase& c, FieldInterp value, TokenStream& out) {
  case_path(c, out);
  fields_group(c, out, [&](std::size_t i) { return value(c.bindings[i]); });
}

TokenStream construct_variant(const VariantCase& c, FieldValue value) {
  TokenStream out;
  construct_variant(
      c, [&](NodeId field, std::size_t i, TokenStream& s) { s.append(value(field, i)); }, out);
  return out;
}

CasePatterns::CasePatterns(const VariantMatcher& matcher) {
  // A pattern takes at most the path's four tokens (`E::V`), the group and
  // four tokens per field (`f: __binding_0,`).
  std::size_t bound = 0;
  for (const VariantCase& c : matcher.cases()) bound += 5 + 4 * c.fields.size();
  tokens_.tokens.reserve(bound);
  ends_.reserve(matcher.cases().size());
  for (const VariantCase& c : matcher.cases()) {
    variant_pattern(c, tokens_);
    ends_.push_back(static_cast<std::uint32_t>(tokens_.size()));
  }
}

namespace {

// Per case: `$PATTERN => { $BODY }`, the pattern written by `pattern(k, s)`
// for case k, then the body: callbacks run in case order.
template <typename Pattern>
void variant_arms(const VariantMatcher& matcher, Pattern&& pattern, CaseEmit body,
                  TokenStream& out) {
  const auto cases = matcher.cases();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const VariantCase& c = cases[k];
    pattern(k, out);
    arm_body(out, [&](TokenStream& s) { body(c, s); });
  }
}

// Per case: `$PATTERN => { $BLOCKS }`, a `{ body(b) }` block per binding.
template <typename Pattern>
void binding_arms(const VariantMatcher& matcher, Pattern&& pattern, BindingEmit body,
                  TokenStream& out) {
  variant_arms(
      matcher, pattern,
      [&](const VariantCase& c, TokenStream& s) {
        for (const FieldBinding& b : c.bindings) {
          // `{ body }`, the group opened and closed here: a template run per
          // field cost more than the body it wraps.
          const std::size_t group = s.open_group(tokens::Delimiter::Brace, kCallSite);
          body(b, s);
          s.close_group(group);
        }
      },
      out);
}

}  // namespace

void render_variant_arms(const VariantMatcher& matcher, CaseEmit body, TokenStream& out) {
  const auto cases = matcher.cases();
  variant_arms(
      matcher, [&](std::size_t k, TokenStream& s) { variant_pattern(cases[k], s); }, body, out);
}

void render_variant_arms(const VariantMatcher& matcher, const CasePatterns& patterns, CaseEmit body,
                         TokenStream& out) {
  variant_arms(
      matcher, [&](std::size_t k, TokenStream& s) { s.append(patterns[k]); }, body, out);
}

TokenStream render_variant_arms(const VariantMatcher& matcher, CaseBody body) {
  TokenStream out;
  render_variant_arms(
      matcher, [&](const VariantCase& c, TokenStream& s) { s.append(body(c)); }, out);
  return out;
}

void render_binding_arms(const VariantMatcher& matcher, BindingEmit body, TokenStream& out) {
  const auto cases = matcher.cases();
  binding_arms(
      matcher, [&](std::size_t k, TokenStream& s) { variant_pattern(cases[k], s); }, body, out);
}

void render_binding_arms(const VariantMatcher& matcher, const CasePatterns& patterns,
                         BindingEmit body, TokenStream& out) {
  binding_arms(
      matcher, [&](std::size_t k, TokenStream& s) { s.append(patterns[k]); }, body, out);
}

TokenStream render_binding_arms(const VariantMatcher& matcher, BindingBody body) {
  TokenStream out;
  render_binding_arms(
      matcher, [&](const FieldBinding& b, TokenStream& s) { s.append(body(b)); }, out);
  return out;
}

}  // namespace velk
