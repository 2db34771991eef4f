#include "lib/manual_proof.h"

namespace velk {

// TEMPORARY: stands in for the field-by-field proof until it lands; emits the
// covariant implementation so that the selection can be exercised.
void manual_proof_impl(const syntax::Tree&, syntax::NodeId, const PreparedGenerics& g,
                       DeriveResult& result) {
  emit_covariant_impl(g, result.output);
}

}  // namespace velk
