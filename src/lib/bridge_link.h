// The resource-owning core of the plug-in object: the shared session record, the producing end
// of the frame ring and the bridge thread. Building it starts the thread; dropping it stops and
// joins the thread.
#pragma once
#include <functional>
#include <optional>
#include <thread>

#include "platform/sys/thread.h"
#include "src/session/frame_ring.h"
#include "src/session/session_state.h"

namespace zuzi {

class BridgeLink {
 public:
  using StartThread = std::optional<std::thread> (*)(const char* name, std::function<void()> body);

  explicit BridgeLink(StartThread start = sys::start_named_thread);
  ~BridgeLink();
  BridgeLink(const BridgeLink&) = delete;
  BridgeLink& operator=(const BridgeLink&) = delete;

  const SharedSession& state() const { return state_; }
  FrameProducer& producer() { return producer_; }

 private:
  SharedSession state_;
  FrameProducer producer_;
  std::optional<std::thread> thread_;
};

}  // namespace zuzi
