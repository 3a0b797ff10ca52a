// Starting named threads. A thread the system refuses is reported as nothing, never thrown.
#include "thread.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

namespace sys {

void set_current_thread_name(const char* name) {
#ifdef _WIN32
  // Windows 10 1607 and later; looked up at run time so that older systems still load the module.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description == nullptr) return;
  wchar_t wide[64] = {};
  MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, 63);
  (void)SUCCEEDED(set_description(GetCurrentThread(), wide));  // Wine answers 0x10000000 on success
#else
  pthread_setname_np(pthread_self(), name);  // at most 15 bytes; ours are shorter
#endif
}

namespace {

#ifndef _WIN32
// A host that signals its threads often (profilers, runtimes, child-process reapers) would
// otherwise spend our threads' time in its handlers: they never handle a signal, so they take
// none but the faults, which must still reach the host's crash handling. The mask is the
// creator's while the thread is made, so the thread has it from its first instruction; the
// creator gets its own back before anything else runs on it.
class OwnThreadMask {
 public:
  OwnThreadMask() {
    sigset_t own;
    sigfillset(&own);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&own, fault);
    pthread_sigmask(SIG_SETMASK, &own, &creator_);
  }
  ~OwnThreadMask() { pthread_sigmask(SIG_SETMASK, &creator_, nullptr); }
  OwnThreadMask(const OwnThreadMask&) = delete;
  OwnThreadMask& operator=(const OwnThreadMask&) = delete;

 private:
  sigset_t creator_;
};
#else
// No signals to keep out.
struct OwnThreadMask {};
#endif

}  // namespace

std::optional<std::thread> start_named_thread(const char* name, std::function<void()> body) {
  try {
    [[maybe_unused]] const OwnThreadMask mask;
    return std::thread([name, body = std::move(body)]() mutable {
      set_current_thread_name(name);
      body();
    });
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace sys
