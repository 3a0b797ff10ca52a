// Loads a VST3 bundle the way a host does: the binary for this platform inside the bundle, its
// entry call (InitDll or ModuleEntry), GetPluginFactory, and the exit call before unloading.
#pragma once
#include <string>

#include "platform/vst3/factory.h"

namespace host {

class Module {
 public:
  // The bundle folder, e.g. ".../Vantri Zuzi.vst3". On failure error() says why.
  explicit Module(const std::string& bundle);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  // A new factory with one reference for the caller, or null.
  vst3::IPluginFactory* factory() const;
  // Whether the exports this platform's hosts need are all there.
  bool has_platform_exports() const { return entry_ && exit_; }

 private:
  void* symbol(const char* name) const;
  void* handle_ = nullptr;
  std::string error_;
  using GetFactory = vst3::IPluginFactory* (*)();
  GetFactory get_factory_ = nullptr;
  void* entry_ = nullptr;
  void* exit_ = nullptr;
};

}  // namespace host
