// A struct or enum seen as match cases with one by-value binding per field,
// and the renderers that take such a value apart and build it again. Every
// token made here carries the call-site span except the declaration's own
// identifiers, which keep their input spans.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/tree.h"
#include "tokens/fn_ref.h"
#include "tokens/quote.h"
#include "tokens/slice.h"
#include "tokens/str.h"
#include "tokens/token.h"

namespace velk {

enum class BindingMode { ByValue };
enum class FieldKind { Named, Tuple, Unit };

// "__binding_<index>": static text for the first hundred, beyond that
// interned in `arena`.
tokens::Str binding_name(std::size_t index, tokens::StringArena& arena);
// The binding identifier as a token with the call-site span.
tokens::Token binding_ident(std::size_t index, tokens::StringArena& arena);

// The declared type of a Field node (its last child).
syntax::NodeId field_type(const syntax::Tree& tree, syntax::NodeId field);

struct FieldBinding {
  tokens::Token ident;  // __binding_<index>, call site
  BindingMode mode = BindingMode::ByValue;
  syntax::NodeId field;   // the Field node it binds
  std::size_t index = 0;  // position in its case, named fields included

  [[nodiscard]] const tokens::Token& identifier() const { return ident; }
  [[nodiscard]] syntax::NodeId field_decl() const { return field; }
};

struct VariantCase {
  const syntax::Tree* tree = nullptr;
  const tokens::Token* prefix = nullptr;  // the enum's name (in `tree`); none for a struct
  tokens::Token ident;                    // the variant's name, or the struct's
  FieldKind kind = FieldKind::Unit;
  // Into the matcher's arrays: valid while the matcher lives.
  tokens::Slice<const syntax::NodeId> fields;
  tokens::Slice<FieldBinding> bindings;
};

class VariantMatcher {
 public:
  VariantMatcher(const syntax::Tree& tree, syntax::NodeId input) : tree_(&tree), input_(input) {}
  // The cases point into the matcher's own arrays, which a move keeps and a
  // copy would not.
  VariantMatcher(VariantMatcher&&) noexcept = default;
  VariantMatcher& operator=(VariantMatcher&&) noexcept = default;
  VariantMatcher(const VariantMatcher&) = delete;
  VariantMatcher& operator=(const VariantMatcher&) = delete;
  ~VariantMatcher() = default;

  [[nodiscard]] const syntax::Tree& tree() const { return *tree_; }
  [[nodiscard]] syntax::NodeId input() const { return input_; }
  [[nodiscard]] tokens::Slice<const VariantCase> cases() const {
    return {cases_.data(), cases_.size()};
  }
  [[nodiscard]] tokens::Slice<VariantCase> cases() { return {cases_.data(), cases_.size()}; }

  // Adds `c` with one by-value binding per Field node in `fields` (its own
  // `fields` and `bindings` are set here).
  void add_case(const VariantCase& c, tokens::Slice<const syntax::NodeId> fields,
                tokens::StringArena& arena);
  // The same with the Field children of `fields` (FieldsNamed or
  // FieldsUnnamed) of the matcher's tree, taken in place.
  void add_case_of(const VariantCase& c, syntax::NodeId fields, tokens::StringArena& arena);

 private:
  const syntax::Tree* tree_;
  syntax::NodeId input_;
  tokens::Vec<VariantCase> cases_;
  tokens::Vec<syntax::NodeId> fields_;
  tokens::Vec<FieldBinding> bindings_;

  // add_case after its fields are in fields_ from `first` on.
  void finish_case(const VariantCase& c, std::uint32_t first, std::size_t old_fields,
                   tokens::StringArena& arena);
};

// A union cannot be described: `matcher` then has no cases, `abort_message`
// says why, and the derive must abort with it.
struct DescribeResult {
  VariantMatcher matcher;
  tokens::Str abort_message;  // static text; empty when described
  [[nodiscard]] bool ok() const { return abort_message.empty(); }
};

inline constexpr tokens::Str kUnionError = "unexpected unsupported untagged union";

// Binding texts are interned in `arena`, which must outlive every stream
// rendered from the matcher.
DescribeResult describe_variants(const syntax::Tree& tree, syntax::NodeId input,
                                 tokens::StringArena& arena);

using BindingChooser = tokens::FnRef<BindingMode(const FieldBinding&)>;
using CaseBody = tokens::FnRef<tokens::TokenStream(const VariantCase&)>;
using BindingBody = tokens::FnRef<tokens::TokenStream(const FieldBinding&)>;
using FieldValue = tokens::FnRef<tokens::TokenStream(syntax::NodeId field, std::size_t index)>;
// The same callbacks writing into the stream they are given, so that wide
// declarations are not copied stream into stream.
using CaseEmit = tokens::FnRef<void(const VariantCase&, tokens::TokenStream&)>;
using BindingEmit = tokens::FnRef<void(const FieldBinding&, tokens::TokenStream&)>;
using FieldEmit =
    tokens::FnRef<void(syntax::NodeId field, std::size_t index, tokens::TokenStream&)>;
// A field's value as an interpolated value, used before the next call: a
// value that is one token then needs no callback of its own.
using FieldInterp = tokens::FnRef<tokens::Interp(const FieldBinding&)>;

// Asks `choose` once per binding, cases in order, fields in order.
void set_binding_mode(VariantMatcher& matcher, BindingChooser choose);

// Every case's pattern, rendered once for an implementation that matches on
// the same cases more than once.
class CasePatterns {
 public:
  explicit CasePatterns(const VariantMatcher& matcher);
  // The pattern of the matcher's case at `index` (valid while this lives).
  [[nodiscard]] tokens::Cursor operator[](std::size_t index) const {
    const std::uint32_t first = index == 0 ? 0 : ends_[index - 1];
    return {tokens_.tokens.data() + first, tokens_.tokens.data() + ends_[index]};
  }

 private:
  tokens::TokenStream tokens_;
  tokens::Vec<std::uint32_t> ends_;  // per case, one past its last token
};

// Per case: `$CASE_PATTERN => { body(case) }`, no separator between arms.
tokens::TokenStream render_variant_arms(const VariantMatcher& matcher, CaseBody body);
void render_variant_arms(const VariantMatcher& matcher, CaseEmit body, tokens::TokenStream& out);
void render_variant_arms(const VariantMatcher& matcher, const CasePatterns& patterns, CaseEmit body,
                         tokens::TokenStream& out);
// Per case: `$CASE_PATTERN => { { body(b0) } { body(b1) } ... }`.
tokens::TokenStream render_binding_arms(const VariantMatcher& matcher, BindingBody body);
void render_binding_arms(const VariantMatcher& matcher, BindingEmit body, tokens::TokenStream& out);
void render_binding_arms(const VariantMatcher& matcher, const CasePatterns& patterns,
                         BindingEmit body, tokens::TokenStream& out);
// `Path { f: value(f, 0), ... }`, `Path(value(f, 0), ...)` or `Path`.
tokens::TokenStream construct_variant(const VariantCase& c, FieldValue value);
void construct_variant(const VariantCase& c, FieldEmit value, tokens::TokenStream& out);
void construct_variant(const VariantCase& c, FieldInterp value, tokens::TokenStream& out);

tokens::TokenStream variant_pattern(const VariantCase& c);
void variant_pattern(const VariantCase& c, tokens::TokenStream& out);
tokens::TokenStream binding_pattern(const FieldBinding& b);

}  // namespace velk
