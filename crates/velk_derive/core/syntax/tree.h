// The syntax tree: a lossless concrete tree over tokens, in flat buffers
// addressed by typed indices. Every node lists its children in source order,
// each either a token or a node, so one printer, one visitor and one folder
// serve every kind of node, and each keeps the spans the parser recorded.
//
// A node is "delimited" when its first child is a group token (delimiter and
// span); its other children then stand inside that group. Unparsed token runs
// (attribute arguments, macro bodies, items inside blocks) are Verbatim
// children: exact copies of token trees, printed as they came.
//
// Child layouts the generator relies on ("?" optional, "*" repeated,
// Tok(x) a token child whose text is x, Tok(ident) an identifier):
//
//   DeriveInput   Attribute* Visibility? Tok(struct|enum|union) Tok(ident)
//                 Generics? WhereClause? body WhereClause? Tok(;)?
//                 body: FieldsNamed | FieldsUnnamed | Variants | nothing
//                 (unit struct: Tok(;) only; a tuple struct's where clause
//                 follows its FieldsUnnamed)
//   Attribute     Tok(#) Tok(!)? AttrBody
//   AttrBody      [delimited by []]  Path (Verbatim(one group) | Tok(=) Expr)?
//   Visibility    Tok(pub) VisRestricted? | Tok(crate)
//   VisRestricted [delimited ()] Tok(crate|self|super) | Tok(in) Path
//   Generics      Tok(<) (param Tok(,))* param? Tok(>)   param: LifetimeParam
//                 | TypeParam | ConstParam
//   LifetimeParam Attribute* Lifetime (Tok(:) LifetimeBounds?)?
//   LifetimeBounds Lifetime (Tok(+) Lifetime)* Tok(+)?
//   TypeParam     Attribute* Tok(ident) (Tok(:) Bounds?)? (Tok(=) type)?
//   ConstParam    Attribute* Tok(const) Tok(ident) Tok(:) type (Tok(=) expr)?
//   Bounds        bound (Tok(+) bound)* Tok(+)?
//                 bound: TraitBound | Lifetime | PreciseCapture
//   TraitBound    [delimited () when written `(Trait)`]
//                 (Tok(?) | Tok(~) Tok(const) | Tok(const) | Tok(async))?
//                 BoundLifetimes? Path
//   PreciseCapture Tok(use) Tok(<) ((Lifetime | Tok(ident)) Tok(,))* ... Tok(>)
//   BoundLifetimes Tok(for) Tok(<) (param Tok(,))* param? Tok(>)
//   WhereClause   Tok(where) (predicate Tok(,))* predicate?
//   PredicateType BoundLifetimes? type Tok(:) Bounds?
//   PredicateLifetime Lifetime Tok(:) LifetimeBounds?
//   FieldsNamed   [delimited {}] (Field Tok(,))* Field?
//   FieldsUnnamed [delimited ()] (Field Tok(,))* Field?
//   Field         Attribute* Visibility? (Tok(ident) Tok(:))? type
//   Variants      [delimited {}] (Variant Tok(,))* Variant?
//   Variant       Attribute* Visibility? Tok(ident) (FieldsNamed |
//                 FieldsUnnamed)? (Tok(=) expr)?
//   Lifetime      Tok(') Tok(ident)          (the apostrophe printed joint)
//
//   Types:
//   TypePath      QSelf? Path
//   QSelf         Tok(<) type (Tok(as) Path)? Tok(>)   (the path after a
//                 QSelf always begins with Tok(::) Tok(:))
//   Path          (Tok(:) Tok(:))? PathSegment (Tok(:) Tok(:) PathSegment)*
//   PathSegment   Tok(ident) (GenericArgs | ParenArgs)?
//   GenericArgs   (Tok(:) Tok(:))? Tok(<) (arg Tok(,))* arg? Tok(>)
//                 arg: Lifetime | type | ConstArg | AssocType | AssocConst
//                 | Constraint
//   ConstArg      expr            (a literal, `-literal` or block)
//   AssocType     Tok(ident) GenericArgs? Tok(=) type
//   AssocConst    Tok(ident) GenericArgs? Tok(=) expr
//   Constraint    Tok(ident) GenericArgs? Tok(:) Bounds?
//   ParenArgs     ParenInputs ReturnType?
//   ParenInputs   [delimited ()] (type Tok(,))* type?
//   ReturnType    Tok(-) Tok(>) type
//   TypeRef       Tok(&) Lifetime? Tok(mut)? type
//   TypePtr       Tok(*) Tok(const|mut) type
//   TypeSlice     [delimited []] type
//   TypeArray     [delimited []] type Tok(;) expr
//   TypeTuple     [delimited ()] (type Tok(,))* type?     (also `()`)
//   TypeParen     [delimited ()] type
//   TypeGroup     [delimited, invisible or ()] type
//                 A `$t:ty` fragment: the compiler hands it over in an
//                 invisible group. The compiler reads an invisible group
//                 that a derive returns as if its contents stood bare, so
//                 the printers never write one; where the group decides how
//                 the surroundings parse (`&$t` with `dyn A + Send` in $t is
//                 `&(dyn A + Send)`), the parser turns its head into
//                 parentheses. ExprGroup and PatParen come the same way.
//   TypeFn        BoundLifetimes? Tok(unsafe)? Abi? Tok(fn) FnArgs ReturnType?
//   Abi           Tok(extern) Tok(literal)?
//   FnArgs        [delimited ()] (FnArg Tok(,))* (FnArg | Variadic)?
//   FnArg         Attribute* (Tok(ident|_) Tok(:))? type
//   Variadic      Attribute* (Tok(ident|_) Tok(:))? Tok(.) Tok(.) Tok(.)
//   TypeTraitObject Tok(dyn)? Bounds
//   TypeImpl      Tok(impl) Bounds
//   TypeMacro     Path Tok(!) Verbatim(one group)
//   TypeNever     Tok(!)
//   TypeInfer     Tok(_)
//
// A macro_rules! fragment (`$lt:lifetime`, `$v:vis`, `$m:meta`, `$p:path`,
// ...) comes in an invisible group; where it stands in one of the layouts
// above, its tokens are there in place of the group, which leaves no trace.
// Only TypeGroup, ExprGroup and PatParen keep theirs as a node.
//
// Expressions, patterns and statements have the Expr*, Pat* and Stmt* kinds
// below; their layouts are documented beside their parser. A loop label is
// `Label: Lifetime Tok(:)`, so its lifetime is a Lifetime node like any other.
#pragma once

#include <cstdint>
#include <new>

#include "tokens/leaf.h"
#include "tokens/slice.h"
#include "tokens/token.h"

namespace velk::syntax {

using tokens::Cursor;
using tokens::SpanId;
using tokens::Token;
using tokens::TokenStream;

// Laid out by hand: the formatter reflows this macro differently from run
// to run.
// clang-format off
#define VELK_NODE_KINDS(X) \
  /* items */ \
  X(DeriveInput) X(Attribute) X(AttrBody) X(Visibility) X(VisRestricted) X(Generics) \
  X(LifetimeParam) X(LifetimeBounds) X(TypeParam) X(ConstParam) X(Bounds) X(TraitBound) \
  X(PreciseCapture) X(BoundLifetimes) X(WhereClause) X(PredicateType) X(PredicateLifetime) \
  X(FieldsNamed) X(FieldsUnnamed) X(Field) X(Variants) X(Variant) X(Lifetime) \
  /* paths and types */ \
  X(TypePath) X(QSelf) X(Path) X(PathSegment) X(GenericArgs) X(ConstArg) X(AssocType) \
  X(AssocConst) X(Constraint) X(ParenArgs) X(ParenInputs) X(ReturnType) X(TypeRef) X(TypePtr) \
  X(TypeSlice) X(TypeArray) X(TypeTuple) X(TypeParen) X(TypeGroup) X(TypeFn) X(Abi) X(FnArgs) \
  X(FnArg) X(Variadic) X(TypeTraitObject) X(TypeImpl) X(TypeMacro) X(TypeNever) X(TypeInfer) \
  /* expressions */ \
  X(ExprLit) X(ExprPath) X(ExprUnary) X(ExprBinary) X(ExprAssign) X(ExprCast) X(ExprCall) \
  X(CallArgs) X(ExprMethodCall) X(ExprField) X(ExprIndex) X(ExprParen) X(ExprTuple) \
  X(ExprArray) X(ExprRepeat) X(ExprBlock) X(Block) X(ExprIf) X(ExprLet) X(ExprMatch) \
  X(MatchArms) X(MatchArm) X(ExprLoop) X(ExprWhile) X(ExprForLoop) X(Label) X(ExprBreak) \
  X(ExprContinue) X(ExprReturn) X(ExprClosure) X(ClosureParams) X(ClosureParam) X(ExprRange) \
  X(ExprReference) X(ExprStruct) X(StructFields) X(FieldValue) X(ExprMacro) X(ExprTry) \
  X(ExprAwait) X(ExprGroup) X(ExprUnsafe) X(ExprConst) \
  /* statements */ \
  X(StmtLet) X(StmtExpr) X(StmtItem) \
  /* patterns */ \
  X(PatIdent) X(PatWild) X(PatRest) X(PatLit) X(PatPath) X(PatTuple) X(PatTupleStruct) \
  X(PatStruct) X(PatFieldList) X(PatField) X(PatSlice) X(PatRef) X(PatOr) X(PatRange) \
  X(PatParen) X(PatMacro) X(PatType)
// clang-format on

enum class NodeKind : std::uint16_t {
#define VELK_X(name) name,
  VELK_NODE_KINDS(VELK_X)
#undef VELK_X
};

const char* node_kind_name(NodeKind kind);

struct NodeId {
  std::uint32_t index = UINT32_MAX;
  [[nodiscard]] bool valid() const { return index != UINT32_MAX; }
  bool operator==(const NodeId&) const = default;
};

enum class ElementKind : std::uint8_t { Token, Node, Verbatim };

struct Element {
  ElementKind kind;
  // Token: index into Tree::tokens. Node: index into Tree::nodes.
  // Verbatim: first index into Tree::tokens.
  std::uint32_t index;
  // Verbatim only: number of tokens (whole trees) in the run.
  std::uint32_t count;
};

struct Node {
  NodeKind kind;
  bool delimited;             // first child is a group token; the rest stand inside it
  std::uint32_t first_child;  // index into Tree::elements
  std::uint32_t child_count;
};

class Tree {
 public:
  // Token children, with the spacing they are printed with. A group token
  // heading a delimited node has len 0; groups inside verbatim runs are
  // complete token trees.
  tokens::Vec<Token> tokens;
  tokens::Vec<Node> nodes;
  tokens::Vec<Element> elements;

  [[nodiscard]] const Node& node(NodeId id) const { return nodes[id.index]; }
  [[nodiscard]] NodeKind kind(NodeId id) const { return nodes[id.index].kind; }
  [[nodiscard]] VELK_LEAF tokens::Slice<const Element> children(NodeId id) const {
    const Node& n = nodes[id.index];
    return {elements.data() + n.first_child, n.child_count};
  }
  [[nodiscard]] const Token& token(const Element& e) const { return tokens[e.index]; }
  [[nodiscard]] Cursor verbatim(const Element& e) const {
    return {tokens.data() + e.index, tokens.data() + e.index + e.count};
  }

  // Conveniences over children(): the first child node of a kind, every child
  // node of a kind, the first token child with a text.
  [[nodiscard]] NodeId child(NodeId id, NodeKind kind) const;
  [[nodiscard]] tokens::Vec<NodeId> children_of(NodeId id, NodeKind kind) const;
  [[nodiscard]] const Token* child_token(NodeId id, tokens::Str text) const;
  // The span of a node: that of its first token (the call site if it has none).
  [[nodiscard]] SpanId span(NodeId id) const;
};

// Builds a tree bottom-up, in source order, without recursion: start() opens
// a node, token()/verbatim()/finish() add children, finish() closes it;
// wrap() makes a node of what was added since a checkpoint.
//
// Finished nodes, their child lists and token children are gathered in the
// builder and appended to the tree in one piece whenever no node is left
// open (and by flush()), so a node is in the tree once its outermost
// ancestor is finished, and each of the tree's arrays is sized once, to what
// was built. What is still held when the builder goes (children of no
// finished node) is dropped: the destructor never appends, so it cannot
// throw, nor touch the tree while an exception unwinds. The builder's arrays
// start in its own storage, which holds a typical derive input whole (no
// allocation), and move to the heap past that. One builder at a time changes
// a tree.
class TreeBuilder {
 public:
  explicit TreeBuilder(Tree& tree);
  ~TreeBuilder();
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  struct Checkpoint {
    std::size_t pending;
  };

  void start(NodeKind kind, bool delimited = false);
  // Wraps everything added since the checkpoint (at the current level) into a
  // new open node, for left-recursive forms such as binary expressions.
  void start_at(Checkpoint cp, NodeKind kind, bool delimited = false);
  [[nodiscard]] Checkpoint checkpoint() const { return {top_}; }
  NodeId finish();
  // start_at(cp, kind, delimited) and finish() at once.
  NodeId wrap(Checkpoint cp, NodeKind kind, bool delimited = false);
  // wrap(cp, inner), then wrap(cp, middle) and wrap(cp, outer), each around
  // the node made before it (none delimited): the nested nodes of a plain
  // path or type, such as PathSegment in Path in TypePath, in one go.
  NodeId wrap_nested(Checkpoint cp, NodeKind inner, NodeKind outer);
  NodeId wrap_nested(Checkpoint cp, NodeKind inner, NodeKind middle, NodeKind outer);
  // Adds a token child printed with `spacing` (only meaningful for punct).
  void token(const Token& t, tokens::Spacing spacing = tokens::Spacing::Alone) {
    // push() by hand, with every counter read before the stores (which may
    // alias them) and written back at once.
    const std::uint32_t n = token_count_;
    const std::uint32_t top = top_;
    // Growing is a call apart, so that this path has none and saves no
    // registers.
    if (n == token_cap_ || top == pending_cap_) {
      token_after_growing(t, spacing);
      return;
    }
    token_count_ = n + 1;
    top_ = top + 1;
    Element* e = pending_ + top;
    const std::uint32_t index = tokens_base_ + n;
    Token* copy = new (tokens_ + n) Token(t);
    if (copy->kind == tokens::TokenKind::Punct && copy->spacing != spacing) {
      copy->spacing = spacing;
      copy->origin = tokens::kNoOrigin;
    }
    *e = {ElementKind::Token, index, 0};
  }
  // Adds the group token that heads a delimited node (contents not copied).
  void group_head(const Token& group);
  // Adds whole token trees unchanged.
  void verbatim(Cursor trees);
  // Adds an existing node of the same tree as a child (used by the folder).
  void node(NodeId id) { push({ElementKind::Node, id.index, 0}); }
  // Drops the open node and everything added to it (for backtracking).
  void abandon();
  [[nodiscard]] std::size_t depth() const { return open_top_; }
  // What was built and is not in the tree yet (during a parse: every node):
  // the last child added at the current level, and by their index in the
  // tree a node, its children and a token child. The parser looks back at
  // these to decide how an invisible group prints (see TypeGroup).
  [[nodiscard]] const Element* last_child() const {
    return top_ == 0 ? nullptr : pending_ + top_ - 1;
  }
  [[nodiscard]] std::uint32_t last_token_index() const { return tokens_base_ + token_count_ - 1; }
  [[nodiscard]] const Node& held_node(NodeId id) const;
  [[nodiscard]] tokens::Slice<const Element> held_children(NodeId id) const;
  [[nodiscard]] const Token& held_token(std::uint32_t index) const;
  // The delimiter of the group token at `index`, the head of a delimited node.
  void set_held_delimiter(std::uint32_t index, tokens::Delimiter d);
  // Room for about `tokens` more input tokens' worth of tree, so that a
  // parse of that many does not reallocate on the way.
  void reserve(std::size_t tokens);
  // Appends what was built to the tree (done by itself whenever the
  // outermost node is finished).
  void flush();

 private:
  struct Open {
    NodeKind kind;
    bool delimited;
    std::uint32_t pending_start;
  };
  void push(const Element& e) {
    if (top_ == pending_cap_) grow_pending(1);
    pending_[top_++] = e;
  }
  NodeId finish_slow();
  NodeId wrap_slow(Checkpoint cp, NodeKind kind, bool delimited);
  void token_after_growing(const Token& t, tokens::Spacing spacing);
  template <std::uint32_t N>
  NodeId wrap_nested(Checkpoint cp, const NodeKind (&kinds)[N]);
  NodeId wrap_each(Checkpoint cp, const NodeKind* kinds, std::uint32_t n);
  void sync();
  void grow_open();
  void grow_pending(std::size_t more);
  void grow_done(std::size_t elements, std::size_t nodes);
  void grow_tokens(std::size_t more);

  Tree& tree_;
  // The children of every open node, innermost last, and the open nodes:
  // stacks of `top_` and `open_top_` entries in arrays of `*_cap_`.
  Element* pending_;
  Open* open_;
  std::uint32_t top_ = 0;
  std::uint32_t pending_cap_;
  std::uint32_t open_top_ = 0;
  std::uint32_t open_cap_;
  // Finished nodes, their child lists and token children, in their order in
  // the tree, which they join at Tree::nodes[nodes_base_],
  // Tree::elements[elements_base_] and Tree::tokens[tokens_base_].
  Element* done_;
  Node* nodes_;
  Token* tokens_;
  std::uint32_t done_count_ = 0;
  std::uint32_t done_cap_;
  std::uint32_t node_count_ = 0;
  std::uint32_t node_cap_;
  std::uint32_t token_count_ = 0;
  std::uint32_t token_cap_;
  std::uint32_t elements_base_ = 0;
  std::uint32_t nodes_base_ = 0;
  std::uint32_t tokens_base_ = 0;
  // The arrays' first home (left uninitialised; an array that outgrows it
  // moves to the heap). Sized for a derive input of a few hundred tokens.
  static constexpr std::size_t kLocalPending = 256;
  static constexpr std::size_t kLocalOpen = 64;
  static constexpr std::size_t kLocalDone = 512;
  static constexpr std::size_t kLocalNodes = 256;
  static constexpr std::size_t kLocalTokens = 256;
  Element local_pending_[kLocalPending];
  Open local_open_[kLocalOpen];
  Element local_done_[kLocalDone];
  Node local_nodes_[kLocalNodes];
  // Raw bytes: Token's member initialisers would fill an array of Token.
  alignas(Token) unsigned char local_tokens_[kLocalTokens * sizeof(Token)];
};

// Prints a node (or a single element) back to tokens: token children with
// their recorded spacing and spans, delimited nodes as groups spanned at their
// group token (an invisible one as its contents alone), verbatim runs
// unchanged. Iterative, so any depth is safe.
void print(const Tree& tree, NodeId id, TokenStream& out);
void print(const Tree& tree, const Element& e, TokenStream& out);

// Read-only traversal, depth first in source order, over every node below and
// including the root. A hook returns false to skip the node's children.
class Visitor {
 public:
  virtual ~Visitor() = default;
  // Called for every node; the default dispatches to the named hooks.
  virtual bool visit_node(const Tree& tree, NodeId id);
  virtual bool visit_lifetime(const Tree&, NodeId) { return true; }
  virtual bool visit_type_path(const Tree&, NodeId) { return true; }
};
void visit(const Tree& tree, NodeId root, Visitor& v);

// Rebuilding traversal: copies the subtree at `root` into `out` (a different
// tree: it grows while `src` is read) and returns the copy's root. A hook may build a replacement
// for a node into the builder and return true; otherwise the node is copied
// with its children folded.
class Folder {
 public:
  virtual ~Folder() = default;
  virtual bool fold_node(const Tree& src, NodeId id, TreeBuilder& out);
  virtual bool fold_lifetime(const Tree&, NodeId, TreeBuilder&) { return false; }
};
NodeId fold(const Tree& src, NodeId root, Tree& out, Folder& f);

}  // namespace velk::syntax
