// The plug-in's parameter set as the framework sees it: parameters and persisted
// non-parameter fields. This plug-in's set is empty; the state chunk still reads full sets.
// Never touched by the audio thread.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace framework {

class ParamSet {
 public:
  static std::shared_ptr<const ParamSet> empty() { return std::make_shared<const ParamSet>(); }

  // Whether a saved parameter ID names one of ours; a saved value for another ID is passed over.
  bool has_param(std::string_view) const { return false; }

  // Hands saved fields to their owners; the empty set owns none and reports each, in key order.
  void deserialize_fields(const std::map<std::string, std::string>& fields) const;
};

}  // namespace framework
