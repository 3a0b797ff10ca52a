// The plug-in's parameter set as the framework sees it: parameter values by ID and persisted
// non-parameter fields by name, as a save writes them. This plug-in's set is empty; the state
// chunk still reads full sets. Never touched by the audio thread.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "state_chunk.h"

namespace framework {

class ParamSet {
 public:
  ParamSet() = default;
  ParamSet(std::map<std::string, TaggedValue> values, std::map<std::string, std::string> fields)
      : values_(std::move(values)), fields_(std::move(fields)) {}

  static std::shared_ptr<const ParamSet> empty() { return std::make_shared<const ParamSet>(); }

  const std::map<std::string, TaggedValue>& values() const { return values_; }
  const std::map<std::string, std::string>& fields() const { return fields_; }

  // Whether a saved field is one of this set's; others are reported when a state is loaded.
  bool has_field(const std::string& name) const { return fields_.contains(name); }

 private:
  std::map<std::string, TaggedValue> values_;
  std::map<std::string, std::string> fields_;
};

}  // namespace framework
