// The plug-in's parameter set as the framework sees it: parameters and persisted
// non-parameter fields. This plug-in's set is empty; the state chunk still reads full sets.
#pragma once
#include <memory>

namespace framework {

class ParamSet {
 public:
  static std::shared_ptr<const ParamSet> empty() { return std::make_shared<const ParamSet>(); }
};

}  // namespace framework
