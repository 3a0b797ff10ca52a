// The module cases as a program of their own: module_tests [GoogleTest flags] [BUNDLE]. Without a
// BUNDLE argument the bundle comes from ZUZI_BUNDLE, which ctest sets.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "module_cases.h"

int main(int argc, char** argv) {
  // GoogleTest takes its own flags out first; what is left after the program name is the bundle.
  testing::InitGoogleTest(&argc, argv);
  std::string bundle;
  if (argc > 1) bundle = argv[1];
  else if (const char* env = std::getenv("ZUZI_BUNDLE")) bundle = env;
  return module_tests::run(argc, argv, bundle);
}
