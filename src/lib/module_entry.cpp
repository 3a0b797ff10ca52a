// The module's exports: GetPluginFactory, and InitDll/ExitDll on Windows or
// ModuleEntry/ModuleExit elsewhere. They carry no state: every factory is a new object.
#include "plugin_info.h"
#include "platform/framework/factory.h"

#ifdef _WIN32
#define ZUZI_EXPORT extern "C" __declspec(dllexport)
#else
#define ZUZI_EXPORT extern "C" __attribute__((visibility("default")))
#endif

ZUZI_EXPORT vst3::IPluginFactory* GetPluginFactory() noexcept { return framework::make_factory(zuzi::plugin_info()); }

#ifdef _WIN32
ZUZI_EXPORT bool InitDll() noexcept { return true; }
ZUZI_EXPORT bool ExitDll() noexcept { return true; }
#else
ZUZI_EXPORT bool ModuleEntry(void*) noexcept { return true; }
ZUZI_EXPORT bool ModuleExit() noexcept { return true; }
#endif
