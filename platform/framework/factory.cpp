#include "factory.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>

#include "com_object.h"
#include "editor.h"
#include "instance.h"
#include "text.h"

namespace framework {

namespace {

// One per module, as hosts give it once to the module's factory; read on the GUI thread.
std::atomic<vst3::FUnknown*> g_host_context{nullptr};

void set_host_context(vst3::FUnknown* context) noexcept {
  if (context != nullptr) context->addRef();
  if (vst3::FUnknown* old = g_host_context.exchange(context)) old->release();
}

class Factory final : public ComObject<vst3::IPluginFactory3> {
 public:
  explicit Factory(const PluginInfo& info) : info_(info), subcategories_(joined_subcategories(info)) {}

  vst3::tresult getFactoryInfo(vst3::PFactoryInfo* info) noexcept override {
    if (!info) return vst3::kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    copy_text(info->vendor, sizeof info->vendor, info_.vendor);
    copy_text(info->url, sizeof info->url, info_.url);
    copy_text(info->email, sizeof info->email, info_.email);
    info->flags = vst3::kUnicode;
    return vst3::kResultOk;
  }

  vst3::int32 countClasses() noexcept override { return 1; }

  vst3::tresult getClassInfo(vst3::int32 index, vst3::PClassInfo* info) noexcept override { return fill(index, info); }
  vst3::tresult getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) noexcept override {
    return fill(index, info);
  }
  vst3::tresult getClassInfoUnicode(vst3::int32 index, vst3::PClassInfoW* info) noexcept override {
    return fill(index, info);
  }

  vst3::tresult createInstance(vst3::FIDString cid, vst3::FIDString iid, void** obj) noexcept override {
    if (!cid || !obj || !info_.class_id.matches(cid)) {
      if (obj) *obj = nullptr;
      return vst3::kInvalidArgument;
    }
    // An allocation failure while building the instance ends the process; nothing is thrown
    // into the host.
    Instance* instance = [this]() noexcept { return new Instance(info_); }();
    const vst3::tresult result = instance->queryInterface(iid, obj);
    instance->release();  // destroys the instance when the query failed
    return result;
  }

  ~Factory() noexcept override { set_host_context(nullptr); }

  vst3::tresult setHostContext(vst3::FUnknown* context) noexcept override {
    set_host_context(context);
    return vst3::kResultOk;
  }

 private:
  // The three class descriptions share their fields; the later ones add to the first.
  template <class Info>
  vst3::tresult fill(vst3::int32 index, Info* info) const {
    if (index != 0 || !info) return vst3::kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, info_.class_id.bytes, 16);
    info->cardinality = vst3::kManyInstances;
    copy_text(info->category, sizeof info->category, vst3::kVstAudioEffectClass);
    copy_text(info->name, std::size(info->name), info_.name);
    if constexpr (!std::is_same_v<Info, vst3::PClassInfo>) {
      info->classFlags = vst3::kSimpleModeSupported;
      copy_text(info->subCategories, sizeof info->subCategories, subcategories_);
      copy_text(info->vendor, std::size(info->vendor), info_.vendor);
      copy_text(info->version, std::size(info->version), info_.version);
      copy_text(info->sdkVersion, std::size(info->sdkVersion), info_.sdk_version);
    }
    return vst3::kResultOk;
  }

  const PluginInfo& info_;
  const std::string subcategories_;
};

}  // namespace

vst3::FUnknown* factory_host_context() noexcept { return g_host_context.load(); }

std::string joined_subcategories(const PluginInfo& info) {
  std::string joined;
  for (std::string_view word : info.subcategories) {
    if (!joined.empty()) joined += '|';
    joined += word;
  }
  return joined;
}

vst3::IPluginFactory* make_factory(const PluginInfo& info) noexcept { return new Factory(info); }

}  // namespace framework
