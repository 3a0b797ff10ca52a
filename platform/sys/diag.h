// Diagnostic events: a level, a target and a fixed text. No receiver is installed by default,
// so an event costs one atomic load. Never used on the audio thread.
#pragma once
#include <string_view>

namespace sys::diag {

enum class Level { Error, Warn, Info, Debug, Trace };

struct Event {
  Level level;
  std::string_view target;
  std::string_view text;
};

using Receiver = void (*)(const Event&);

// Installs (or with nullptr removes) the process-wide receiver.
void set_receiver(Receiver receiver);

// True when a receiver would see an event; callers that format text check this first.
bool enabled();

void emit(Level level, std::string_view target, std::string_view text);

}  // namespace sys::diag
