// The host's byte stream (IBStream) that carries state chunks. Declarations only.
#pragma once
#include "funknown.h"

namespace vst3 {

struct IBStream : FUnknown {
  using Base = FUnknown;
  static constexpr Uid iid = make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
  virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult tell(int64* pos) = 0;
};

}  // namespace vst3
