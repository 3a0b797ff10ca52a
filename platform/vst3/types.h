// Basic types, result codes, interface and class IDs, and the enumerated constants of the VST3
// binary interface. Declarations only: this layer must never hold behaviour or state.
#pragma once
#include <cstdint>
#include <cstring>

namespace vst3 {

// Where the published interface takes a C++ reference we declare a pointer: the two are passed
// the same way on both targets, and a pointer lets an implementation refuse a null honestly.

using int8 = char;
using uint8 = unsigned char;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = int64;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;  // never wchar_t: it is 4 bytes on Linux
using TChar = char16;
using String128 = TChar[128];
using TUID = char[16];
using FIDString = const char8*;
using UCoord = int32;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using ParamID = uint32;
using ParamValue = double;
using CtrlNumber = int16;
using TQuarterNotes = double;
using TSamples = int64;
using ColorSpec = uint32;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using SpeakerArrangement = uint64;
using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;

static_assert(sizeof(TBool) == 1 && sizeof(char16) == 2 && sizeof(TUID) == 16 && sizeof(String128) == 256);

// Windows carries the COM result codes (HRESULT); elsewhere the interface uses small integers.
#ifdef _WIN32
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// 16 bytes of an interface or class ID, in the byte order of the platform.
struct Uid {
  char bytes[16];
  bool matches(const char* other) const { return other && std::memcmp(bytes, other, 16) == 0; }
};

// The COM reordering is its own inverse: reverse bytes 0-3, swap 4/5 and 6/7.
constexpr Uid com_order(Uid u) {
  Uid r = u;
  r.bytes[0] = u.bytes[3];
  r.bytes[1] = u.bytes[2];
  r.bytes[2] = u.bytes[1];
  r.bytes[3] = u.bytes[0];
  r.bytes[4] = u.bytes[5];
  r.bytes[5] = u.bytes[4];
  r.bytes[6] = u.bytes[7];
  r.bytes[7] = u.bytes[6];
  return r;
}

// From the four 32-bit values: on Windows the COM GUID memory layout (first value and the two
// halves of the second little-endian), elsewhere all four big-endian.
constexpr Uid make_uid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
  Uid u{};
  auto be = [&u](int at, uint32 v) {
    for (int i = 0; i < 4; ++i) u.bytes[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  be(0, l1);
  be(4, l2);
  be(8, l3);
  be(12, l4);
#ifdef _WIN32
  u = com_order(u);
#endif
  return u;
}

// A class ID given as 16 bytes read as a GUID written big-endian: the bytes themselves
// elsewhere, the COM layout on Windows.
constexpr Uid class_uid(const char (&text)[17]) {
  Uid u{};
  for (int i = 0; i < 16; ++i) u.bytes[i] = text[i];
#ifdef _WIN32
  u = com_order(u);
#endif
  return u;
}

// Factory and class flags.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;
inline constexpr int32 kNoFactoryFlags = 0;
inline constexpr int32 kClassesDiscardable = 1;
inline constexpr int32 kComponentNonDiscardable = 8;
inline constexpr int32 kUnicode = 16;
inline constexpr uint32 kDistributable = 1;
inline constexpr uint32 kSimpleModeSupported = 2;

inline constexpr char kVstAudioEffectClass[] = "Audio Module Class";
inline constexpr char kVstComponentControllerClass[] = "Component Controller Class";
inline constexpr char kPlatformTypeHWND[] = "HWND";
inline constexpr char kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";
inline constexpr char kEditorViewType[] = "editor";

// Buses and I/O modes.
inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;
inline constexpr IoMode kSimple = 0;
inline constexpr IoMode kAdvanced = 1;
inline constexpr IoMode kOfflineProcessing = 2;
inline constexpr uint32 kDefaultActive = 1;
inline constexpr uint32 kIsControlVoltage = 2;

// Processing.
inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;
inline constexpr int32 kSample32 = 0;
inline constexpr int32 kSample64 = 1;
inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;
inline constexpr SpeakerArrangement kSpeakerArrEmpty = 0x0;
inline constexpr SpeakerArrangement kSpeakerArrMono = 0x80000;
inline constexpr SpeakerArrangement kSpeakerArrStereo = 0x3;

// ProcessContext state bits.
inline constexpr uint32 kPlaying = 1u << 1;
inline constexpr uint32 kCycleActive = 1u << 2;
inline constexpr uint32 kRecording = 1u << 3;
inline constexpr uint32 kSystemTimeValid = 1u << 8;
inline constexpr uint32 kProjectTimeMusicValid = 1u << 9;
inline constexpr uint32 kTempoValid = 1u << 10;
inline constexpr uint32 kBarPositionValid = 1u << 11;
inline constexpr uint32 kCycleValid = 1u << 12;
inline constexpr uint32 kTimeSigValid = 1u << 13;
inline constexpr uint32 kSmpteValid = 1u << 14;
inline constexpr uint32 kClockValid = 1u << 15;
inline constexpr uint32 kContTimeValid = 1u << 17;
inline constexpr uint32 kChordValid = 1u << 18;

// IProcessContextRequirements flags.
inline constexpr uint32 kNeedSystemTime = 1u << 0;
inline constexpr uint32 kNeedContinousTimeSamples = 1u << 1;
inline constexpr uint32 kNeedProjectTimeMusic = 1u << 2;
inline constexpr uint32 kNeedBarPositionMusic = 1u << 3;
inline constexpr uint32 kNeedCycleMusic = 1u << 4;
inline constexpr uint32 kNeedSamplesToNextClock = 1u << 5;
inline constexpr uint32 kNeedTempo = 1u << 6;
inline constexpr uint32 kNeedTimeSignature = 1u << 7;
inline constexpr uint32 kNeedChord = 1u << 8;
inline constexpr uint32 kNeedFrameRate = 1u << 9;
inline constexpr uint32 kNeedTransportState = 1u << 10;

// Restart flags for IComponentHandler::restartComponent.
inline constexpr int32 kReloadComponent = 1;
inline constexpr int32 kIoChanged = 2;
inline constexpr int32 kParamValuesChanged = 4;
inline constexpr int32 kLatencyChanged = 8;

// Units and parameters.
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;

// IBStream seek modes.
inline constexpr int32 kIBSeekSet = 0;
inline constexpr int32 kIBSeekCur = 1;
inline constexpr int32 kIBSeekEnd = 2;

// Channel-context keys (IInfoListener).
inline constexpr char kChannelNameKey[] = "channel name";
inline constexpr char kChannelColorKey[] = "channel color";

// Virtual key codes a view passes on.
inline constexpr int16 VKEY_FIRST_CODE = 1;
inline constexpr int16 VKEY_LAST_CODE = 77;

}  // namespace vst3
