// The audio thread's one job: copy the block's stereo frames into the ring while a page listens.
// Runs on the audio thread: no allocation, no lock, no system call, no logging.
#pragma once
#include <algorithm>
#include <atomic>

#include "audio_config.h"
#include "src/session/frame_ring.h"
#include "src/session/session_state.h"

namespace zuzi {

// `connected` is read once per block, so a session that starts mid-block captures from the next.
inline void capture_block(bool offline, const SessionState& state, FrameProducer& producer,
                          const AudioBlock& block) noexcept {
  if (offline) return;
  if (!state.connected.load(std::memory_order_relaxed)) return;
  const std::size_t n = std::min(block.left.size(), block.right.size());
  // Frames in order; a full ring drops the rest of the block, nothing is retried or counted.
  (void)producer.push_block(block.left.data(), block.right.data(), n);
}

}  // namespace zuzi
