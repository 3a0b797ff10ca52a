#include "module_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

namespace {

// The bundle's folder name without ".vst3".
std::string bundle_stem(const std::string& bundle) {
  std::string b = bundle;
  while (!b.empty() && (b.back() == '/' || b.back() == '\\')) b.pop_back();
  const auto slash = b.find_last_of("/\\");
  std::string name = slash == std::string::npos ? b : b.substr(slash + 1);
  if (name.size() > 5 && name.substr(name.size() - 5) == ".vst3") name.resize(name.size() - 5);
  return name;
}

#ifdef _WIN32
// Wine maps the Unix root to drive Z:, so a path handed over from the Linux side still loads.
std::wstring windows_path(std::string p) {
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  for (char& c : p)
    if (c == '/') c = '\\';
  std::wstring w(MultiByteToWideChar(CP_UTF8, 0, p.c_str(), -1, nullptr, 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, p.c_str(), -1, w.data(), static_cast<int>(w.size()));
  if (!w.empty()) w.pop_back();
  return w;
}
#endif

}  // namespace

Module::Module(const std::string& bundle) {
  std::string b = bundle;
  while (!b.empty() && (b.back() == '/' || b.back() == '\\')) b.pop_back();
#ifdef _WIN32
  const std::string binary = b + "/Contents/x86_64-win/" + bundle_stem(b) + ".vst3";
  handle_ = LoadLibraryW(windows_path(binary).c_str());
  if (!handle_) {
    error_ = "LoadLibrary failed with error " + std::to_string(GetLastError()) + " for " + binary;
    return;
  }
  entry_ = symbol("InitDll");
  exit_ = symbol("ExitDll");
#else
  const std::string binary = b + "/Contents/x86_64-linux/" + bundle_stem(b) + ".so";
  handle_ = dlopen(binary.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    error_ = std::string("dlopen failed: ") + (e ? e : "?");
    return;
  }
  entry_ = symbol("ModuleEntry");
  exit_ = symbol("ModuleExit");
#endif
  get_factory_ = reinterpret_cast<GetFactory>(symbol("GetPluginFactory"));
  if (!get_factory_) error_ = "no GetPluginFactory export";
#ifdef _WIN32
  if (entry_ && !reinterpret_cast<bool (*)()>(entry_)()) error_ = "InitDll answered false";
#else
  if (entry_ && !reinterpret_cast<bool (*)(void*)>(entry_)(handle_)) error_ = "ModuleEntry answered false";
#endif
}

Module::~Module() {
  if (!handle_) return;
  if (exit_) reinterpret_cast<bool (*)()>(exit_)();
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
}

void* Module::symbol(const char* name) const {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

vst3::IPluginFactory* Module::factory() const { return get_factory_ ? get_factory_() : nullptr; }

}  // namespace host
