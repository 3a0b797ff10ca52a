// The plug-in's descriptor: every constant a host learns about the class before it has an
// instance. Plain constants only (the moduleinfo generator compiles this file alone).
#pragma once
#include <array>
#include <string_view>

namespace zuzi::descriptor {

inline constexpr std::string_view NAME = "Vantri Zuzi";
inline constexpr std::string_view VENDOR = "Vantri";
inline constexpr std::string_view VERSION = "0.1.0";
inline constexpr std::string_view URL = "";  // no web address: hosts show none rather than an invented one
inline constexpr std::string_view EMAIL = "";
inline constexpr std::string_view SDK_VERSION = "VST 3.6.14";
inline constexpr std::string_view CATEGORY = "Audio Module Class";
// The class ID as 16 bytes, read as a GUID written big-endian.
inline constexpr char CLASS_ID[17] = "VantriStereoZuzi";
inline constexpr std::array<std::string_view, 3> SUBCATEGORY_WORDS = {"Fx", "Network", "Stereo"};
inline constexpr int CLASS_FLAGS = 2;           // simple mode supported
inline constexpr int CARDINALITY = 0x7FFFFFFF;  // many instances
inline constexpr int FACTORY_FLAGS = 16;        // unicode
// The target every diagnostic event of the plug-in carries.
inline constexpr std::string_view DIAG_TARGET = "vantri_zuzi";

}  // namespace zuzi::descriptor
