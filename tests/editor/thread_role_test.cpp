// Debug builds check the editor's contract, "GUI thread only", at its entry: a frame run on any
// other thread stops the process with the reason instead of racing the window.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/sys/thread_role.h"
#include "src/editor/editor.h"

namespace zuzi {
namespace {

TEST(ThreadRoleDeathTest, AnEditorFrameOffTheGuiThreadAbortsInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "release builds check no thread roles";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto state = std::make_shared<SessionState>();
  EXPECT_DEATH(std::thread([&] { editor_update(state); }).join(),
               "editor_update runs on the GUI thread only, but was called on the unknown thread");
  EXPECT_DEATH(std::thread([&] {
                 sys::set_thread_role(sys::ThreadRole::Bridge);
                 editor_update(state);
               }).join(),
               "but was called on the bridge thread");
#endif
}

}  // namespace
}  // namespace zuzi
