// Runs the plug-in object's own operations one at a time without ever making the audio thread
// wait: the audio thread only tries to enter (one atomic exchange) and passes the audio through
// untouched when it cannot. Other threads queue on a mutex, then wait out a running block.
#pragma once
#include <atomic>
#include <mutex>
#include <thread>

namespace framework {

class OpGate {
 public:
  // Audio thread: never blocks, never makes a system call.
  bool try_enter() noexcept { return !busy_.exchange(true, std::memory_order_acquire); }
  void leave() noexcept { busy_.store(false, std::memory_order_release); }

  // Any other thread: runs op while holding the gate.
  template <class Op>
  void run(Op&& op) {
    std::lock_guard<std::mutex> queue(others_);
    while (busy_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    op();
    leave();
  }

 private:
  std::atomic<bool> busy_{false};
  std::mutex others_;
};

static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace framework
