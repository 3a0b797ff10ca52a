// What the host offers the plug-in: application context, attribute lists, messages and
// connection points, and the channel-context listener. Declarations only.
#pragma once
#include "funknown.h"

namespace vst3 {

struct IAttributeList : FUnknown {
  using Base = FUnknown;
  static constexpr Uid iid = make_uid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
  using AttrID = const char*;
  virtual tresult setInt(AttrID id, int64 value) = 0;
  virtual tresult getInt(AttrID id, int64* value) = 0;
  virtual tresult setFloat(AttrID id, double value) = 0;
  virtual tresult getFloat(AttrID id, double* value) = 0;
  virtual tresult setString(AttrID id, const TChar* string) = 0;
  virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
  virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
  virtual tresult getBinary(AttrID id, const void** data, uint32* sizeInBytes) = 0;
};

struct IMessage : FUnknown {
  using Base = FUnknown;
  static constexpr Uid iid = make_uid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
  virtual FIDString getMessageID() = 0;
  virtual void setMessageID(FIDString id) = 0;
  virtual IAttributeList* getAttributes() = 0;
};

struct IConnectionPoint : FUnknown {
  using Base = FUnknown;
  static constexpr Uid iid = make_uid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
  virtual tresult connect(IConnectionPoint* other) = 0;
  virtual tresult disconnect(IConnectionPoint* other) = 0;
  virtual tresult notify(IMessage* message) = 0;
};

struct IHostApplication : FUnknown {
  using Base = FUnknown;
  static constexpr Uid iid = make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
  virtual tresult getName(String128 name) = 0;
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

struct IInfoListener : FUnknown {
  using Base = FUnknown;
  static constexpr Uid iid = make_uid(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);
  virtual tresult setChannelContextInfos(IAttributeList* list) = 0;
};

}  // namespace vst3
