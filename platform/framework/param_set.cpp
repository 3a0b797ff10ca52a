#include "param_set.h"

#include "platform/sys/diag.h"

namespace framework {

void ParamSet::deserialize_fields(const std::map<std::string, std::string>& fields) const {
  for (const auto& entry : fields) {
    if (!sys::diag::enabled()) continue;
    const std::string text = "Unknown serialized field name: " + entry.first +
                             "; (this may not be accurate when using nested param structs)";
    sys::diag::emit(sys::diag::Level::Trace, "vantri_zuzi", text);
  }
}

}  // namespace framework
