// The test host's self-test mode: loads the bundle and runs the tables of fixed answers, state
// cases and bit-exact process cases. Returns the process exit code (0 only if every check holds).
#pragma once
#include <string>

namespace host {
int run_self_test(const std::string& bundle);
}
