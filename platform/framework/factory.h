// The plug-in factory: one object answering IPluginFactory 1 to 3 for the descriptor's one
// class. Keeps no shared state, so any number may live at once and on any thread.
#pragma once
#include "plugin_info.h"
#include "platform/vst3/factory.h"

namespace framework {

// A new factory with one reference, which the caller owns. Never null: an allocation failure
// ends the process.
vst3::IPluginFactory* make_factory(const PluginInfo& info) noexcept;

// The descriptor's subcategory words joined with "|".
std::string joined_subcategories(const PluginInfo& info);

}  // namespace framework
