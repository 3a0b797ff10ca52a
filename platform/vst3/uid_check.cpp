// Compile-time proof that our interface IDs sit in the platform's byte order: a few IIDs are
// checked against their bytes as laid out on Windows and on Linux. Holds no code.
#include "vst3.h"

namespace vst3 {
namespace {

constexpr bool same(const Uid& u, const unsigned char (&b)[16]) {
  for (int i = 0; i < 16; ++i)
    if (static_cast<unsigned char>(u.bytes[i]) != b[i]) return false;
  return true;
}

#ifdef _WIN32
constexpr unsigned char kEditControllerBytes[16] = {0xE3, 0xBB, 0xD7, 0xDC, 0x42, 0x77, 0x8D, 0x44,
                                                    0xA8, 0x74, 0xAA, 0xCC, 0x97, 0x9C, 0x75, 0x9E};
constexpr unsigned char kBStreamBytes[16] = {0xA2, 0x6E, 0xBF, 0xC3, 0x99, 0x30, 0x52, 0x47,
                                             0x9B, 0x6B, 0xF9, 0x90, 0x1E, 0xE3, 0x3E, 0x9B};
static_assert(kInvalidArgument == static_cast<tresult>(0x80070057u) && kNoInterface == -2147467262);
#else
constexpr unsigned char kEditControllerBytes[16] = {0xDC, 0xD7, 0xBB, 0xE3, 0x77, 0x42, 0x44, 0x8D,
                                                    0xA8, 0x74, 0xAA, 0xCC, 0x97, 0x9C, 0x75, 0x9E};
constexpr unsigned char kBStreamBytes[16] = {0xC3, 0xBF, 0x6E, 0xA2, 0x30, 0x99, 0x47, 0x52,
                                             0x9B, 0x6B, 0xF9, 0x90, 0x1E, 0xE3, 0x3E, 0x9B};
static_assert(kInvalidArgument == 2 && kNoInterface == -1);
#endif
constexpr unsigned char kFUnknownBytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};

static_assert(same(IEditController::iid, kEditControllerBytes));
static_assert(same(IBStream::iid, kBStreamBytes));
static_assert(same(FUnknown::iid, kFUnknownBytes));

}  // namespace
}  // namespace vst3
