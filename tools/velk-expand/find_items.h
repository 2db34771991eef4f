// Finds the declarations in a lexed file that derive `Velkable` and cuts out,
// for each, the tokens the compiler would hand the derive.
#pragma once

#include <string_view>
#include <vector>

#include "tokens/token.h"

namespace velk::expand {

struct FoundItem {
  std::string_view name;  // the declared identifier, without any `r#`
  bool raw = false;
  tokens::SpanId name_span = tokens::kCallSite;
  // From the first outer attribute through the end of the item, with
  // `Velkable` taken out of its derive list (the attribute dropped if nothing
  // is left in it). Spans are the file's; `origin` is each token's own index
  // here, so this is a complete input stream. Texts point into the file's
  // tokens, which must outlive it.
  tokens::TokenStream input;
};

// Every struct, enum or union whose outer attributes hold a `derive(...)`
// naming `derive_name` (alone or as the last segment of a path), found inside
// any group at any depth, in file order. Iterative; never fails: a malformed
// declaration is cut out as well as it can be and left to the parser.
std::vector<FoundItem> find_items(tokens::Cursor file, std::string_view derive_name = "Velkable");

}  // namespace velk::expand
