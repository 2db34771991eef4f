#include "lib/field_transform.h"

#include "syntax/parser.h"
#include "tokens/quote.h"
#include "visitor/type_visitor.h"

namespace velk {

using syntax::NodeId;
using syntax::NodeKind;
using syntax::Tree;
using tokens::arg;
using tokens::kCallSite;
using tokens::quote;
using tokens::Spacing;
using tokens::Token;
using tokens::TokenStream;

namespace {

void separator(TokenStream& out) { out.punct(',', Spacing::Alone, kCallSite); }

// Tokens written per case and per field, apart from the field types, counted
// from the templates with room to spare (the size_bound test holds them to
// it): a case's two patterns, `=>` and body; a field's entries in both
// patterns, its value and its check block. A converted field adds the
// `<S as velk::Velkable<'a>>::transform_owned(..)` and `let _: &A = ..;`
// around its type, a bounded one `S: velk::Velkable<'a, Output = A>,`.
constexpr std::size_t kPerCase = 24;
constexpr std::size_t kPerPlainField = 16;
constexpr std::size_t kPerConvertedField = 56;
constexpr std::size_t kPerBoundedField = 72;
// check_by_subtyping's template text, with room to spare.
constexpr std::size_t kPerMacroCheck = 96;
// How often each field type is printed: S in the value and S, A in the check;
// S and A once more in the bound.
constexpr std::size_t kConvertedTypeCopies = 3;
constexpr std::size_t kBoundedTypeCopies = 5;

}  // namespace

void append_field_bounds(const FieldBoundList& bounds, TokenStream& out) {
  out.append(bounds.tokens);
}

namespace {

// Node levels of a plain type: far below what makes its bound, two levels
// deeper, too deep for the parser.
constexpr int kPlainDepth = 64;

bool plain_kind(NodeKind kind) {
  switch (kind) {
    case NodeKind::TypePath:
    case NodeKind::Path:
    case NodeKind::PathSegment:
    case NodeKind::GenericArgs:
    case NodeKind::Lifetime:
    case NodeKind::TypeRef:
    case NodeKind::TypeSlice:
    case NodeKind::TypeArray:
    case NodeKind::ExprLit:
    case NodeKind::TypeTuple:
    case NodeKind::TypeParen:
      return true;
    default:
      return false;
  }
}

// Whether the field type is made only of paths (no qualified self, no
// parenthesized arguments), references, slices, arrays of a literal length,
// tuples and parentheses, with type and lifetime arguments only, no verbatim
// run and at most kPlainDepth levels. Such a type, followed by the `:` or the
// `>` of its bound, parses to the same nodes as where it was declared (none
// of these forms reads past its end into a `:` or `>`), so its bound is sure
// to parse and to print as the tokens it was made from.
bool is_plain_type(const Tree& tree, NodeId type) {
  // No default values: the stack is not filled before use.
  struct Frame {
    std::uint32_t id;
    std::uint32_t next;
  };
  Frame stack[kPlainDepth];
  int depth = 0;
  if (!type.valid() || !plain_kind(tree.kind(type))) return false;
  stack[depth++] = {type.index, 0};
  while (depth > 0) {
    Frame& f = stack[depth - 1];
    auto kids = tree.children(NodeId{f.id});
    if (f.next == kids.size()) {
      --depth;
      continue;
    }
    const syntax::Element& e = kids[f.next++];
    if (e.kind == syntax::ElementKind::Verbatim) return false;
    if (e.kind != syntax::ElementKind::Node) continue;
    NodeId child{e.index};
    if (depth == kPlainDepth || !plain_kind(tree.kind(child))) return false;
    stack[depth++] = {child.index, 0};
  }
  return true;
}

// The last child node of `id` (its type, for the kinds asked about below).
NodeId last_node(const Tree& tree, NodeId id) {
  auto kids = tree.children(id);
  for (std::size_t i = kids.size(); i > 0; --i) {
    if (kids[i - 1].kind == syntax::ElementKind::Node) return NodeId{kids[i - 1].index};
  }
  return {};
}

// Whether the type's tokens end with a fn pointer that has no return type:
// `fn(T)` itself (any binder, `unsafe`, `extern`), a reference or raw pointer
// to one, or a fn pointer returning one, through invisible groups at any
// level. Followed by the bound's `:`, rustc reads such a `fn(T)` as a
// misspelt return type (invisible groups in derive output do not stop it).
bool ends_with_bare_fn(const Tree& tree, NodeId type) {
  while (type.valid()) {
    switch (tree.kind(type)) {
      case NodeKind::TypeGroup:
      case NodeKind::TypeRef:
      case NodeKind::TypePtr:
        type = last_node(tree, type);
        break;
      case NodeKind::TypeFn: {
        const NodeId ret = tree.child(type, NodeKind::ReturnType);
        if (!ret.valid()) return true;
        type = last_node(tree, ret);
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

// Whether a macro in type position stands anywhere in the type. The proof
// cannot see into one: a field whose type holds one is passed through as
// lifetime-free, and moving it into the rebuilt value only checks a
// coercion, which shortens a trait object's lifetime even where the type is
// invariant in it (`Cell<Box<dyn Tr + 'x>>`).
bool holds_type_macro(const Tree& tree, NodeId type) {
  // Only asked when the declaration holds a macro somewhere, so a plain
  // stack (the type's depth is unbounded) is cheap enough here.
  if (!type.valid()) return false;
  tokens::Vec<NodeId> stack;
  stack.push_back(type);
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    if (tree.kind(id) == NodeKind::TypeMacro) return true;
    for (const syntax::Element& e : tree.children(id)) {
      if (e.kind == syntax::ElementKind::Node) stack.push_back(NodeId{e.index});
    }
  }
  return false;
}

}  // namespace

namespace {
// The lifetime identifier of A's copies.
constexpr tokens::Str kShortLifetime = "a";
}  // namespace

const FieldProof::Plan& FieldProof::make_plan(NodeId field, bool type_param, bool lifetime) {
  Plan p;
  p.field = field;
  p.type_param = type_param;
  p.lifetime = lifetime;
  p.macro_check = !type_param && !lifetime && tree_holds_macro() &&
                  holds_type_macro(tree_, field_type(tree_, field));
  if (type_param || lifetime) {
    p.s = static_cast<std::uint32_t>(types_.size());
    printer_.print(tree_, field_type(tree_, field), static_lt(), types_);
    p.size = static_cast<std::uint32_t>(types_.size()) - p.s;
    p.a = p.s;
    if (!printer_.replaced().empty()) {
      // A is S with each replacement's identifier renamed: both are made
      // with the call-site span and differ in nothing else (`static` and `a`
      // are both ASCII words, so the copied ascii_word still holds).
      p.a = static_cast<std::uint32_t>(types_.size());
      types_.tokens.append(types_.tokens.data() + p.s, types_.tokens.data() + p.a);
      for (std::uint32_t at : printer_.replaced()) types_.tokens[p.a + at].text = kShortLifetime;
    }
  }
  plans_.push_back(p);
  return plans_.back();
}

bool FieldProof::tree_holds_macro() {
  // One pass over the node kinds, once: most declarations have no macro in
  // a type, and their passed-through fields then need no look of their own.
  if (tree_macros_ < 0) {
    tree_macros_ = 0;
    for (const syntax::Node& n : tree_.nodes) {
      if (n.kind == NodeKind::TypeMacro) {
        tree_macros_ = 1;
        break;
      }
    }
  }
  return tree_macros_ == 1;
}

const FieldProof::Plan& FieldProof::planned_field(NodeId field) {
  auto [tp, lt] = check_type_for_parameters(tree_, field_type(tree_, field), set_);
  return make_plan(field, tp, lt);
}

const FieldProof::Plan& FieldProof::planned(const FieldBinding& binding) {
  // By address, as integers: a binding of another array is simply not found.
  const std::uintptr_t offset =
      reinterpret_cast<std::uintptr_t>(&binding) - reinterpret_cast<std::uintptr_t>(bindings_);
  if (bindings_ != nullptr && offset < binding_count_ * sizeof(FieldBinding)) {
    const Plan& p = plans_[offset / sizeof(FieldBinding)];
    if (p.field == binding.field) return p;
  }
  return planned_field(binding.field);
}

void FieldProof::plan(const VariantMatcher& matcher, FieldBoundList& bounds) {
  plans_.clear();
  matcher_ = &matcher;
  const auto cases = matcher.cases();
  bindings_ = cases.empty() ? nullptr : cases.front().bindings.data();
  binding_count_ = 0;
  for (const VariantCase& c : cases) binding_count_ += c.bindings.size();
  plans_.reserve(binding_count_);
  types_.tokens.clear();
  // Every type is printed from distinct tokens of the tree, so the tree's
  // token count bounds the sum of the printed types, and twice that the
  // copies kept (S, and A apart from S).
  types_.tokens.reserve(2 * tree_.tokens.size());
  std::size_t type_copies = 0;
  size_bound_ = 0;
  for (const VariantCase& c : matcher.cases()) {
    size_bound_ += kPerCase;
    for (NodeId field : c.fields) {
      auto [tp, lt] = check_type_for_parameters(tree_, field_type(tree_, field), set_);
      const Plan& p = make_plan(field, tp, lt);
      if (tp) {
        add_planned_bound(p, field, bounds);
        size_bound_ += kPerBoundedField;
        type_copies = kBoundedTypeCopies;
      } else if (lt) {
        size_bound_ += kPerConvertedField;
        if (type_copies < kConvertedTypeCopies) type_copies = kConvertedTypeCopies;
      } else {
        size_bound_ += kPerPlainField;
        // The subtyping check: its fixed text and the case's pattern again.
        if (p.macro_check)
          size_bound_ += kPerMacroCheck + kPerCase + kPerPlainField * c.fields.size();
      }
    }
  }
  size_bound_ += type_copies * tree_.tokens.size();
}

void FieldProof::add_bound(NodeId field, FieldBoundList& bounds) {
  add_planned_bound(planned_field(field), field, bounds);
}

void FieldProof::add_planned_bound(const Plan& p, NodeId field, FieldBoundList& bounds) {
  if (!p.type_param) return;
  // `S: velk::Velkable<'a, Output = A>`, with A = S when the type holds no
  // lifetime to shorten.
  const tokens::Cursor s = s_of(p);
  const tokens::Cursor a = p.lifetime ? a_of(p) : s;
  // A plain type's bound is written as it is; any other is parsed, so that
  // the output is what the parser makes of it (or its error).
  const bool plain = is_plain_type(tree_, field_type(tree_, field));
  TokenStream& formed = plain ? bounds.tokens : bound_;
  bound_.tokens.clear();
  if (!plain && ends_with_bare_fn(tree_, field_type(tree_, field))) {
    // Only the bounded side: behind `Output =` a `fn(T)` is closed by `>`.
    quote<"($S): velk::Velkable<'a, Output = $A>">(formed, arg<"S">(s), arg<"A">(a));
  } else {
    quote<"$S: velk::Velkable<'a, Output = $A>">(formed, arg<"S">(s), arg<"A">(a));
  }
  if (!plain) {
    bounds.tree.tokens.clear();
    bounds.tree.nodes.clear();
    bounds.tree.elements.clear();
    syntax::ParseResult parsed = syntax::parse_where_predicate(bound_.cursor(), bounds.tree);
    if (!parsed.ok()) {
      if (!bounds.failed) {
        bounds.failed = true;
        bounds.error = static_cast<tokens::Error&&>(parsed.error);
        bounds.abort_message = bounds.error.messages.front().text;
      }
      return;
    }
    syntax::print(bounds.tree, parsed.root, bounds.tokens);
  }
  separator(bounds.tokens);
  ++bounds.count;
}

void FieldProof::write_owned(const Plan& p, const Token& binding, TokenStream& out) const {
  if (!p.type_param && !p.lifetime) {
    out.push(binding);
    return;
  }
  quote<"<$S as velk::Velkable<'a>>::transform_owned($B)">(out, arg<"S">(s_of(p)),
                                                           arg<"B">(binding));
}

void FieldProof::owned_value(const FieldBinding& binding, TokenStream& out) {
  write_owned(planned(binding), binding.ident, out);
}

tokens::Interp FieldProof::owned(const FieldBinding& binding) {
  const Plan& p = planned(binding);
  if (!p.type_param && !p.lifetime) return binding.ident;
  owned_writer_.plan = static_cast<std::uint32_t>(&p - plans_.data());
  owned_writer_.binding = &binding.ident;
  return tokens::emitted(owned_writer_);
}

void FieldProof::check(const FieldBinding& binding, TokenStream& out) {
  const Plan& p = planned(binding);
  if (p.macro_check) {
    check_by_subtyping(binding, out);
    return;
  }
  if (!p.type_param && !p.lifetime) return;
  // `&` is alone, so an A that starts with `&` gives `& &`, never `&&`.
  quote<"let _: &$A = &<$S as velk::Velkable<'a>>::transform($B);">(
      out, arg<"A">(a_of(p)), arg<"S">(s_of(p)), arg<"B">(binding.ident));
}

void FieldProof::check_by_subtyping(const FieldBinding& binding, TokenStream& out) const {
  // The field's case in the planned matcher: its pattern binds the same
  // names in the value at 'a, whose field must be a supertype of this one.
  if (matcher_ == nullptr) return;
  for (const VariantCase& c : matcher_->cases()) {
    if (c.bindings.empty() || &binding < c.bindings.data() ||
        &binding >= c.bindings.data() + c.bindings.size()) {
      continue;
    }
    // `&mut &'r T` is invariant in T, so the call holds only if the field
    // at 'static is a subtype of the field at 'a: no coercion in between.
    quote<
        "fn __velk_subtype<'r, T: ?Sized>(_: &'r T, _: &mut &'r T) {}"
        "let __velk_static = $B;"
        "if let $PATTERN = unsafe { ::core::mem::transmute::<&'a Self, &'a Self::Output>(self) } {"
        "  __velk_subtype(__velk_static, &mut { $B });"
        "}">(out, arg<"B">(binding.ident),
             arg<"PATTERN">(tokens::emitted([&](TokenStream& o) { variant_pattern(c, o); })));
    return;
  }
}

TokenStream field_transform_owned(const Tree& tree, NodeId field, std::size_t index,
                                  const TypeParamSet& set, FieldBoundList& bounds,
                                  tokens::StringArena& arena) {
  FieldProof proof(tree, set);
  proof.add_bound(field, bounds);
  TokenStream out;
  proof.owned_value(FieldBinding{binding_ident(index, arena), BindingMode::ByValue, field, index},
                    out);
  return out;
}

TokenStream field_transform_check(const Tree& tree, const FieldBinding& binding,
                                  const TypeParamSet& set) {
  FieldProof proof(tree, set);
  TokenStream out;
  proof.check(binding, out);
  return out;
}

}  // namespace velk
