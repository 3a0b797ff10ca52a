// Fuzzes the state chunk reader with arbitrary bytes: it must answer without crashing or hanging,
// and whatever it accepts must write back to a chunk that reads the same. (A number too large
// for a float reads as infinity, which is written as null and then refused; such chunks are
// only read.)
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/framework/state_chunk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto chunk = framework::parse_state_chunk(bytes);
  if (!chunk) return 0;
  for (const auto& entry : chunk->params)
    if (entry.second.kind == framework::TaggedValue::Kind::F32 && !std::isfinite(entry.second.f32)) return 0;
  const auto again = framework::parse_state_chunk(framework::write_state_chunk(*chunk));
  if (!again || !(*again == *chunk)) std::abort();
  return 0;
}
