// The state chunk's document: what it holds, how it is written (compact JSON) and how it is read
// (under the parse rules the host's projects rely on). Pure functions over bytes: no I/O, no events.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

// A parameter's plain value, tagged with its kind.
struct TaggedValue {
  enum class Kind { F32, I32, Bool, String };
  Kind kind = Kind::F32;
  float f32 = 0.0f;
  std::int32_t i32 = 0;
  bool boolean = false;
  std::string string;
  bool operator==(const TaggedValue&) const = default;
};

struct StateChunk {
  std::string version;
  std::map<std::string, TaggedValue> params;  // by parameter ID, in byte order
  std::map<std::string, std::string> fields;  // persisted non-parameter fields, in byte order
  bool operator==(const StateChunk&) const = default;
};

inline constexpr int STATE_CHUNK_MAX_DEPTH = 128;

// The compact UTF-8 form: members version, params, fields in that order; no whitespace.
std::string write_state_chunk(const StateChunk& chunk);

// Nothing on any violation: not JSON, nesting deeper than 128, a top level other than the object
// (or the three-element array), params or fields missing, a member given twice, a wrong type.
std::optional<StateChunk> parse_state_chunk(std::string_view bytes);

}  // namespace framework
