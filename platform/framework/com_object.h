// Reference counting and a table-driven queryInterface for an object that implements a set of
// interfaces. The table is each listed interface's chain of bases (its `Base`, up to FUnknown);
// a base that several share (FUnknown, IPluginBase) is answered through the first one listed.
// Every method is noexcept: nothing thrown ever crosses into a host.
#pragma once
#include <atomic>
#include <type_traits>

#include "platform/vst3/funknown.h"

namespace framework {

namespace detail {

// The object as its interface I, or as whichever base in I's chain has the IID asked for.
template <class I>
void* find_in_chain(I* self, const vst3::TUID iid) noexcept {
  if (I::iid.matches(iid)) return self;
  if constexpr (std::is_void_v<typename I::Base>) {
    return nullptr;
  } else {
    return find_in_chain<typename I::Base>(self, iid);
  }
}

}  // namespace detail

template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) noexcept override {
    if (obj == nullptr) return vst3::kInvalidArgument;
    void* found = nullptr;
    ((found = found != nullptr ? found : detail::find_in_chain<Interfaces>(this, iid)), ...);
    *obj = found;
    if (found == nullptr) return vst3::kNoInterface;
    addRef();
    return vst3::kResultOk;
  }

  vst3::uint32 addRef() noexcept override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

  vst3::uint32 release() noexcept override {
    const vst3::uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) last_release();
    return left;
  }

  // The count as it stands, for tests.
  vst3::uint32 references() const noexcept { return refs_.load(std::memory_order_relaxed); }

 protected:
  virtual ~ComObject() = default;
  // An object whose lifetime someone else owns (a test's stack object) may outlive its count.
  virtual void last_release() noexcept { delete this; }

 private:
  std::atomic<vst3::uint32> refs_{1};
};

}  // namespace framework
