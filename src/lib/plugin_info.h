// The descriptor as the framework reads it, with the maker of the plug-in object.
#pragma once
#include "platform/framework/plugin_info.h"

namespace zuzi {

const framework::PluginInfo& plugin_info();

}  // namespace zuzi
