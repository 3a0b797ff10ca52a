#include "state_io.h"

#include <limits>
#include <memory>
#include <new>
#include <string>

#include "platform/sys/diag.h"

namespace framework {

StateChunk chunk_of(const ParamSet& params, std::string_view version) {
  StateChunk chunk;
  chunk.version = std::string(version);
  chunk.params = params.values();
  chunk.fields = params.fields();
  return chunk;
}

vst3::tresult save_state(vst3::IBStream* stream, const StateChunk& chunk, std::string_view target) {
  if (!stream) return vst3::kInvalidArgument;
  std::string doc = write_state_chunk(chunk);
  if (doc.size() > static_cast<std::size_t>(std::numeric_limits<vst3::int32>::max())) return vst3::kResultFalse;
  vst3::int32 written = 0;
  (void)stream->write(doc.data(), static_cast<vst3::int32>(doc.size()), &written);
  if (sys::diag::enabled())
    sys::diag::emit(sys::diag::Level::Trace, target, "Saved state (" + std::to_string(doc.size()) + " bytes)");
  return vst3::kResultOk;
}

LoadedState read_state(vst3::IBStream* stream, std::string_view target) {
  LoadedState out;
  if (!stream) {
    out.result = vst3::kInvalidArgument;
    return out;
  }
  vst3::int64 here = 0, end = 0;
  if (stream->tell(&here) != vst3::kResultOk) return out;
  if (stream->seek(0, vst3::kIBSeekEnd, &end) != vst3::kResultOk) return out;
  if (stream->seek(here, vst3::kIBSeekSet, nullptr) != vst3::kResultOk) return out;
  // A remainder that is negative or beyond the stream's 32-bit count cannot be a chunk we wrote;
  // cutting it to 32 bits could make a longer stream look like a short one.
  const vst3::int64 remainder = end - here;
  if (remainder < 0 || remainder > std::numeric_limits<vst3::int32>::max()) return out;
  const auto count = static_cast<vst3::int32>(remainder);
  std::unique_ptr<char[]> buffer;
  if (count > 0) {
    buffer.reset(new (std::nothrow) char[static_cast<std::size_t>(count)]);
    if (!buffer) {
      sys::diag::emit(sys::diag::Level::Error, target,
                      "Failed to load state: Failed to allocate buffer for state stream");
      return out;
    }
    vst3::int32 got = 0;
    (void)stream->read(buffer.get(), count, &got);
    if (got != count) return out;
  }
  out.chunk = parse_state_chunk(std::string_view(buffer.get(), static_cast<std::size_t>(count)));
  if (!out.chunk) return out;
  out.bytes = count;
  out.result = vst3::kResultOk;
  return out;
}

void apply_state(const ParamSet& params, const StateChunk& chunk, std::string_view target) {
  // Values for IDs that are not the set's are passed over without a word; a set without
  // parameters has nothing to change for the others either.
  for (const auto& entry : chunk.fields) {
    if (params.has_field(entry.first) || !sys::diag::enabled()) continue;
    const std::string text = "Unknown serialized field name: " + entry.first +
                             "; (this may not be accurate when using nested param structs)";
    sys::diag::emit(sys::diag::Level::Trace, target, text);
  }
}

void report_loaded(vst3::int32 bytes, std::string_view target) {
  if (sys::diag::enabled())
    sys::diag::emit(sys::diag::Level::Trace, target, "Loaded state (" + std::to_string(bytes) + " bytes)");
}

}  // namespace framework
