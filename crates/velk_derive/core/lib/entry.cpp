#include "lib/entry.h"

#include <new>

#include "lib/generator.h"
#include "syntax/parser.h"
#include "tokens/error.h"

namespace velk {

namespace {

void abort_call(DeriveResult& result, const char* message) noexcept {
  result.output.tokens.clear();
  result.aborted = true;
  result.abort_message = message;
}

// The syntax tree of one call. Its arrays are kept for the next call on this
// thread: a crate's declarations come one after another, and each fresh tree
// would allocate and grow them anew. Arrays grown past what a large
// declaration needs go back after the call.
class CallTree {
 public:
  CallTree() : tree_(kept()) {
    tree_.tokens.clear();
    tree_.nodes.clear();
    tree_.elements.clear();
  }
  CallTree(const CallTree&) = delete;
  CallTree& operator=(const CallTree&) = delete;
  ~CallTree() {
    if (tree_.tokens.capacity() > kKeepTokens) tree_ = syntax::Tree{};
  }
  syntax::Tree& get() { return tree_; }

 private:
  static constexpr std::size_t kKeepTokens = 1u << 14;
  static syntax::Tree& kept() {
    thread_local syntax::Tree tree;
    return tree;
  }
  syntax::Tree& tree_;
};

}  // namespace

void velkable_derive(tokens::Cursor input, DeriveResult& result) noexcept {
  try {
    CallTree call;
    syntax::Tree& tree = call.get();
    syntax::ParseResult parsed = syntax::parse_derive_input(input, tree);
    if (!parsed.ok()) {
      tokens::render_compile_error(parsed.error, result.output, result.arena);
      return;
    }
    velkable_derive_impl(tree, parsed.root, result);
  } catch (const std::bad_alloc&) {
    abort_call(result, "derive(Velkable) ran out of memory");
  } catch (...) {
    abort_call(result, "derive(Velkable) failed with an internal error");
  }
}

}  // namespace velk
