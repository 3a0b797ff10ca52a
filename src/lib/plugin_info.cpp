#include "plugin_info.h"

#include "descriptor.h"
#include "zuzi_plugin.h"

namespace zuzi {

namespace {

std::unique_ptr<framework::Plugin> make_plugin() { return std::make_unique<ZuziPlugin>(); }

}  // namespace

const framework::PluginInfo& plugin_info() {
  static const framework::PluginInfo info{
      descriptor::NAME,
      descriptor::VENDOR,
      descriptor::VERSION,
      descriptor::URL,
      descriptor::EMAIL,
      descriptor::SDK_VERSION,
      vst3::class_uid(descriptor::CLASS_ID),
      descriptor::SUBCATEGORY_WORDS,
      descriptor::DIAG_TARGET,
      make_plugin,
  };
  return info;
}

}  // namespace zuzi
