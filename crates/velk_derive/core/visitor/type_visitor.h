// Does a field type mention one of the declaration's type parameters, or a
// lifetime other than 'static? The manual covariance proof converts exactly
// the fields for which either answer is yes.
#pragma once

#include "syntax/tree.h"
#include "visitor/type_param_set.h"

namespace velk {

// Flags are only ever set, so traversal order cannot change the answer.
class TypeVisitor : public syntax::Visitor {
 public:
  explicit TypeVisitor(const TypeParamSet& set) : set_(set) {}

  bool visit_type_path(const syntax::Tree& tree, syntax::NodeId id) override;
  bool visit_lifetime(const syntax::Tree& tree, syntax::NodeId id) override;

  [[nodiscard]] bool uses_type_parameter() const { return uses_type_parameter_; }
  [[nodiscard]] bool uses_lifetime() const { return uses_lifetime_; }

 private:
  const TypeParamSet& set_;
  bool uses_type_parameter_ = false;
  bool uses_lifetime_ = false;
};

struct TypeUses {
  bool type_parameter = false;  // a type parameter of the set
  bool lifetime = false;        // a lifetime other than 'static
  bool operator==(const TypeUses&) const = default;
};

TypeUses check_type_for_parameters(const syntax::Tree& tree, syntax::NodeId type,
                                   const TypeParamSet& set);

}  // namespace velk
