// Moves the state chunk across the host's IBStream: one write when saving, and reading from the
// stream's current position to its end when loading, with the diagnostic events of both (under
// the plug-in's diagnostic target). Never called on the audio thread.
#pragma once
#include <optional>
#include <string_view>

#include "param_set.h"
#include "state_chunk.h"
#include "platform/vst3/stream.h"

namespace framework {

// The chunk of a parameter set, stamped with the plug-in's version.
StateChunk chunk_of(const ParamSet& params, std::string_view version);

vst3::tresult save_state(vst3::IBStream* stream, const StateChunk& chunk, std::string_view target);

// Reads and parses one chunk; kResultOk with the chunk and its byte count, or the failure code.
struct LoadedState {
  vst3::tresult result = vst3::kResultFalse;
  std::optional<StateChunk> chunk;
  vst3::int32 bytes = 0;
};
LoadedState read_state(vst3::IBStream* stream, std::string_view target);

// Applies a read chunk: values for IDs that are the set's, the fields to their owners; every
// field the set does not own is reported, in key order.
void apply_state(const ParamSet& params, const StateChunk& chunk, std::string_view target);

// The trace event that ends a successful load.
void report_loaded(vst3::int32 bytes, std::string_view target);

}  // namespace framework
