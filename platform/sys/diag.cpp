// The process-wide receiver of diagnostic events. Installs none by itself.
#include "diag.h"

#include <atomic>

namespace sys::diag {

namespace {
std::atomic<Receiver> g_receiver{nullptr};
}

void set_receiver(Receiver receiver) { g_receiver.store(receiver, std::memory_order_release); }

bool enabled() { return g_receiver.load(std::memory_order_acquire) != nullptr; }

void emit(Level level, std::string_view target, std::string_view text) {
  if (Receiver receiver = g_receiver.load(std::memory_order_acquire)) receiver(Event{level, target, text});
}

}  // namespace sys::diag
