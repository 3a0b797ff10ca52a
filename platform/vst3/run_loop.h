// The host's run loop on Linux (Steinberg::Linux there): file descriptors and timers that the
// host services on its GUI thread, and the two callbacks a plug-in hands it. Declarations only.
#pragma once
#include "funknown.h"

namespace vst3 {

using FileDescriptor = int;
using TimerInterval = uint64;

struct IEventHandler : FUnknown {
  using Base = FUnknown;
  static constexpr Uid iid = make_uid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
  virtual void onFDIsSet(FileDescriptor fd) = 0;
};

struct ITimerHandler : FUnknown {
  using Base = FUnknown;
  static constexpr Uid iid = make_uid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
  virtual void onTimer() = 0;
};

struct IRunLoop : FUnknown {
  using Base = FUnknown;
  static constexpr Uid iid = make_uid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
  virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

}  // namespace vst3
