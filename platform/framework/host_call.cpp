#include "editor.h"

namespace framework {

namespace {
thread_local int g_host_calls = 0;
}

HostCall::HostCall() noexcept { ++g_host_calls; }
HostCall::~HostCall() { --g_host_calls; }
bool HostCall::active() noexcept { return g_host_calls > 0; }

}  // namespace framework
