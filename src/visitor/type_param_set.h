// The names of a declaration's type parameters, compared by text only (spans
// play no part). The texts must outlive the set.
#pragma once

#include <string_view>
#include <unordered_set>

namespace velk {

using TypeParamSet = std::unordered_set<std::string_view>;

}  // namespace velk
