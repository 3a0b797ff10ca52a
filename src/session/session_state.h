// What the threads of one plug-in instance share: the audio thread, the bridge thread, the GUI
// thread and the host thread that activates the instance. Every field is an atomic read and
// written with single relaxed loads and stores (no field guards other memory); the one
// read-modify-write is the bridge's compare-and-swap of `code` when a session ends.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace zuzi {

// 0 means none; the editor makes only eight-digit codes. Never saved with a project.
using PairingCode = std::uint32_t;

struct SessionState {
  std::atomic<PairingCode> code{0};
  std::atomic<std::uint32_t> sample_rate{0};  // whole hertz, published at each activation
  std::atomic<bool> connected{false};         // a page is admitted and the ring was drained
  std::atomic<bool> port_busy{false};         // the bridge cannot serve
  std::atomic<bool> shutdown{false};          // teardown: the bridge thread must end

  static_assert(std::atomic<PairingCode>::is_always_lock_free);
  static_assert(std::atomic<bool>::is_always_lock_free);
};

using SharedSession = std::shared_ptr<SessionState>;

}  // namespace zuzi
