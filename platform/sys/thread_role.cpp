#include "thread_role.h"

#include <cstdio>
#include <cstdlib>

namespace sys {

namespace {

thread_local ThreadRole g_role = ThreadRole::Unknown;

const char* name(ThreadRole role) {
  switch (role) {
    case ThreadRole::Bridge: return "bridge";
    case ThreadRole::Gui: return "GUI";
    default: return "unknown";
  }
}

}  // namespace

void set_thread_role(ThreadRole role) noexcept { g_role = role; }

ThreadRole thread_role() noexcept { return g_role; }

void thread_role_violation(ThreadRole wanted, const char* function) noexcept {
  std::fprintf(stderr, "%s runs on the %s thread only, but was called on the %s thread\n", function, name(wanted),
               name(g_role));
  std::abort();
}

}  // namespace sys
