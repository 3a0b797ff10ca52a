// What the framework needs of a plug-in object: the operations it serialises (initialize, reset,
// process, deactivate), the parameter set and the editor hook. The framework never calls two of
// these at once; process runs on the audio thread and must not allocate, lock or make system calls.
#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "editor.h"
#include "param_set.h"

namespace framework {

enum class ProcessMode { Realtime, Buffered, Offline };

// What the host said in its most recent setupProcessing before an activation; all zero (and
// realtime) when it said nothing.
struct AudioSetup {
  double sample_rate = 0.0;  // as the host gave it, unchecked
  std::int32_t max_block = 0;
  ProcessMode mode = ProcessMode::Realtime;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::shared_ptr<const ParamSet> params() const = 0;
  // Asked once, right after construction; nullptr for a plug-in without an editor.
  virtual std::unique_ptr<Editor> create_editor() = 0;
  // At each activation.
  virtual void initialize(const AudioSetup& setup) noexcept = 0;
  virtual void reset() noexcept = 0;
  // One block already in place: the spans are what the host will read back. A channel the host
  // gave no data for is an empty span, never a null pointer with a length.
  virtual void process(std::span<const float> left, std::span<const float> right) noexcept = 0;
  virtual void deactivate() noexcept = 0;
};

}  // namespace framework
