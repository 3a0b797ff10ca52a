// The module cases: the built bundle loaded as a DAW loads it, and every answer a host reads from
// it checked. Compiled once, into module_tests and into the test host's --self-test mode.
#pragma once
#include <string>

namespace module_tests {

// Runs every module case against the bundle; argv may carry GoogleTest's own flags (taken out
// here unless the caller already did). Returns the process exit code (0 only if every case passes).
int run(int argc, char** argv, const std::string& bundle);

}  // namespace module_tests
