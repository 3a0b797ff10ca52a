// One plug-in instance as the test host holds it: every interface it answers, each with its own
// reference, released in reverse so that the last release can be checked for zero.
#pragma once
#include "platform/vst3/vst3.h"

namespace host {

template <class I>
I* query(vst3::FUnknown* object) {
  void* p = nullptr;
  if (!object || object->queryInterface(I::iid.bytes, &p) != vst3::kResultOk) return nullptr;
  return static_cast<I*>(p);
}

struct InstanceHandle {
  vst3::IComponent* component = nullptr;
  vst3::IAudioProcessor* processor = nullptr;
  vst3::IEditController* controller = nullptr;

  explicit InstanceHandle(vst3::IPluginFactory* factory, const char* cid) {
    void* p = nullptr;
    if (factory->createInstance(cid, vst3::IComponent::iid.bytes, &p) != vst3::kResultOk) return;
    component = static_cast<vst3::IComponent*>(p);
    processor = query<vst3::IAudioProcessor>(component);
    controller = query<vst3::IEditController>(component);
  }
  bool ok() const { return component && processor && controller; }
  // The count the component's final release reports (0 when everything was let go).
  vst3::uint32 release_all() {
    if (controller) controller->release();
    if (processor) processor->release();
    vst3::uint32 left = component ? component->release() : 0;
    component = nullptr;
    processor = nullptr;
    controller = nullptr;
    return left;
  }
  ~InstanceHandle() { release_all(); }
  InstanceHandle(const InstanceHandle&) = delete;
  InstanceHandle& operator=(const InstanceHandle&) = delete;
};

}  // namespace host
