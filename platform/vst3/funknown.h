// The root interface (FUnknown) and the plug-in base of the VST3 binary interface. Declarations
// only: no interface here may gain a virtual destructor or data member, since that shifts every slot.
#pragma once
#include "types.h"

namespace vst3 {

struct FUnknown {
  using Base = void;  // the root: queryInterface's search ends here
  static constexpr Uid iid = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 addRef() = 0;
  virtual uint32 release() = 0;
};

struct IPluginBase : FUnknown {
  using Base = FUnknown;
  static constexpr Uid iid = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
};

static_assert(sizeof(FUnknown) == 8 && alignof(FUnknown) == 8);

}  // namespace vst3
