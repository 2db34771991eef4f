#include "tokens/quote.h"

namespace velk::tokens {

namespace {

void comma(TokenStream& out) { out.punct(',', Spacing::Alone, kCallSite); }

void append_leaf(TokenStream& out, const Token& t) {
  out.push(t);
  // A group needs its contents behind it; a lone group token stays empty
  // rather than swallowing whatever follows.
  if (t.kind == TokenKind::Group) {
    out.tokens.back().len = 0;
    out.tokens.back().origin = kNoOrigin;
  }
}

}  // namespace

void Interp::append_other(TokenStream& out) const {
  auto before = [&](std::size_t i) {
    if (form_ == Form::Separated && i > 0) comma(out);
  };
  auto after = [&] {
    if (form_ == Form::Terminated) comma(out);
  };
  switch (kind_) {
    case Kind::Leaf:
      append_leaf(out, *leaf_);
      break;
    case Kind::Trees:
      out.tokens.append(trees_.first, trees_.last);
      break;
    case Kind::LeafList: {
      const Token* items = static_cast<const Token*>(list_.items);
      for (std::size_t i = 0; i < list_.count; ++i) {
        before(i);
        append_leaf(out, items[i]);
        after();
      }
      break;
    }
    case Kind::StreamList: {
      const TokenStream* items = static_cast<const TokenStream*>(list_.items);
      for (std::size_t i = 0; i < list_.count; ++i) {
        before(i);
        out.append(items[i]);
        after();
      }
      break;
    }
    case Kind::Emit:
      emit_(out);
      break;
  }
}

namespace detail {

void bad_template(const char*) {}

void fill(Str text, Token* tokens, RunStep* steps) { tokenize(text, tokens, steps); }

void run(TokenStream& out, const Token* tokens, const RunStep* steps, std::size_t count,
         const std::uint8_t* slots, const Interp* const* values) {
  // Left unfilled: a slot is written by its Open before its Close reads it
  // (the template's balance and depth are checked at compile time).
  std::size_t open[kMaxDepth];
  std::size_t depth = 0;
  std::size_t hole = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const RunStep& st = steps[i];
    switch (st.op) {
      case RunOp::Copy:
        // Most stretches between placeholders are one token (`:`, `,`):
        // cheaper pushed than copied by memcpy.
        if (st.count == 1) {
          out.tokens.push_back(tokens[st.first]);
        } else {
          out.tokens.append(tokens + st.first, tokens + st.first + st.count);
        }
        break;
      case RunOp::Open:
        out.tokens.push_back(tokens[st.first]);
        open[depth++] = out.tokens.size() - 1;
        break;
      case RunOp::Close:
        // Its Open wrote the slot (see above), which the analyzer cannot see.
        out.close_group(open[--depth]);  // NOLINT(clang-analyzer-core.CallAndMessage)
        break;
      case RunOp::Hole:
        values[slots[hole++]]->append_to(out);
        break;
    }
  }
}

}  // namespace detail

}  // namespace velk::tokens
