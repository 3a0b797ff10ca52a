// The plug-in's descriptor as the framework reads it: the class's texts and ID, its
// subcategories, the target its diagnostic events carry, and how to build its plug-in object.
// Constant data: nothing here changes at run time.
#pragma once
#include <memory>
#include <span>
#include <string_view>

#include "plugin.h"
#include "platform/vst3/types.h"

namespace framework {

struct PluginInfo {
  std::string_view name;
  std::string_view vendor;
  std::string_view version;
  std::string_view url;
  std::string_view email;
  std::string_view sdk_version;
  vst3::Uid class_id;                               // in the platform's byte order
  std::span<const std::string_view> subcategories;  // the standard's words, in order
  std::string_view diag_target;
  std::unique_ptr<Plugin> (*make_plugin)();
};

}  // namespace framework
