/*
 * Parses the derive input into a local tree and passes it to velkable_derive_impl. A parse error
 * becomes compile-error tokens in the output, while an exception becomes an abort message.
 */
#include "lib/entry.h"

#include <new>

#include "lib/generator.h"
#include "syntax/parser.h"
#include "tokens/error.h"

namespace velk {

namespace {

// Half-written output is dropped, so an aborted result never carries tokens beside its message.
void abort_call(DeriveResult& result, const char* message) noexcept {
  result.output.tokens.clear();
  result.aborted = true;
  result.abort_message = message;
}

}  // namespace

void velkable_derive(tokens::Cursor input, DeriveResult& result) noexcept {
  try {
    syntax::Tree tree;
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
