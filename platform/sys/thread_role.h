// Which of the plug-in's threads the calling thread is, for debug-build checks at the entry of
// functions whose contract names a thread. A thread takes its role where it starts (the bridge
// thread) or where the host first hands it that role (the GUI thread, at attaching a view).
// Release builds check nothing; setting and reading a role is one thread-local access.
#pragma once

namespace sys {

enum class ThreadRole : unsigned char { Unknown, Bridge, Gui };

void set_thread_role(ThreadRole role) noexcept;
ThreadRole thread_role() noexcept;

// Reports the broken contract on stderr and aborts.
[[noreturn]] void thread_role_violation(ThreadRole wanted, const char* function) noexcept;

}  // namespace sys

#ifdef NDEBUG
#define ZUZI_EXPECT_THREAD(role) ((void)0)
#else
#define ZUZI_EXPECT_THREAD(role)                             \
  (::sys::thread_role() == ::sys::ThreadRole::role ? (void)0 \
                                                   : ::sys::thread_role_violation(::sys::ThreadRole::role, __func__))
#endif
