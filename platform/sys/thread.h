// Named threads: the platform's thread service with a name the debugger and profiler show.
#pragma once
#include <functional>
#include <optional>
#include <thread>

namespace sys {

// Names the calling thread; best effort (the name is only a label).
void set_current_thread_name(const char* name);

// Starts a thread with the platform's default stack size that names itself, then runs body.
// On POSIX it blocks every signal but the synchronous faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, SIGTRAP, SIGSYS); the calling thread's mask is left as it was.
// Returns nothing when the thread cannot be started; body (and what it captured) is dropped then.
std::optional<std::thread> start_named_thread(const char* name, std::function<void()> body);

}  // namespace sys
