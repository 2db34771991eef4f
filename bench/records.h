// Input records for the core's C ABI, built from lexer tokens the way the
// crate's `flatten` builds them from the compiler's trees: span handle
// 1 + index, no origins, texts concatenated in record order, and the
// kind-specific fields zero on the other kinds.
#ifndef VELK_BENCH_RECORDS_H
#define VELK_BENCH_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/velk_abi.h"
#include "tokens/token.h"

struct Records {
  std::vector<velk_token> recs;
  std::string text;
};

inline Records flat_records(const velk::tokens::Token* toks, std::size_t n) {
  using velk::tokens::Spacing;
  using velk::tokens::TokenKind;
  Records in;
  in.recs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const velk::tokens::Token& t = toks[i];
    velk_token r{};
    r.kind = static_cast<std::uint8_t>(t.kind);
    r.delim = t.kind == TokenKind::Group ? static_cast<std::uint8_t>(t.delimiter) : 0;
    r.joint = t.kind == TokenKind::Punct && t.spacing == Spacing::Joint ? 1 : 0;
    r.raw = t.kind == TokenKind::Ident && t.raw ? 1 : 0;
    r.span = static_cast<std::uint32_t>(i + 1);
    r.len = t.kind == TokenKind::Group ? t.len : 0;
    r.origin = VELK_NO_ORIGIN;
    r.text_offset = static_cast<std::uint32_t>(in.text.size());
    r.text_len = static_cast<std::uint32_t>(t.text.size());
    in.text.append(t.text);
    in.recs.push_back(r);
  }
  return in;
}

#endif
