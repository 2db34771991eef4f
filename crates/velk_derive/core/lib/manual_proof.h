// The implementation for a single-lifetime declaration that asks, through
// `prove_covariance_manually`, for its covariance to be proven field by field.
#pragma once

#include "lib/entry.h"
#include "lib/generator.h"
#include "syntax/tree.h"

namespace velk {

// Writes the implementation into `result.output`, or aborts through `result`
// (a union cannot be taken apart field by field).
void manual_proof_impl(const syntax::Tree& tree, syntax::NodeId input, const PreparedGenerics& g,
                       DeriveResult& result);

}  // namespace velk
