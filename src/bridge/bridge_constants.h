// The bridge's fixed address, port and timings. There is no configuration: these are the values.
#pragma once
#include <chrono>
#include <cstdint>
#include <string_view>

namespace zuzi {

using namespace std::chrono_literals;

inline constexpr std::uint16_t BRIDGE_PORT = 39741;
inline constexpr std::string_view BRIDGE_HOST = "127.0.0.1:39741";
inline constexpr int LISTEN_BACKLOG = 128;
inline constexpr auto CYCLE_PAUSE = 25ms;
inline constexpr unsigned IO_TIMEOUT_MS = 200;
inline constexpr auto POLL_INTERVAL = 60ms;
inline constexpr auto EMPTY_RING_PAUSE = 2ms;
inline constexpr auto KEEP_ALIVE_AFTER = 300ms;
inline constexpr std::uint32_t MAX_PACKET_FRAMES = 2048;

}  // namespace zuzi
