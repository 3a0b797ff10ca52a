// The signal masks of the plug-in's own threads: they take no asynchronous signal a host sends
// them, the faults still reach the host's handlers on the thread that faulted, and the thread
// that starts them keeps its own mask.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/thread.h"

namespace {

using namespace std::chrono_literals;

const std::vector<int> FAULTS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

bool is_fault(int sig) { return std::find(FAULTS.begin(), FAULTS.end(), sig) != FAULTS.end(); }

// Every signal a program can block: the classic ones and the real-time ones the C library
// leaves to programs (it keeps those below SIGRTMIN for itself and never lets them be blocked).
std::vector<int> blockable_signals() {
  std::vector<int> all;
  for (int sig = 1; sig < 32; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) all.push_back(sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) all.push_back(sig);
  return all;
}

sigset_t current_mask() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

std::string blocked_list(const sigset_t& mask) {
  std::string out;
  for (int sig : blockable_signals()) {
    if (sigismember(&mask, sig)) out += std::to_string(sig) + " ";
  }
  return out;
}

// Waits on the calling thread for a condition with a give-up far beyond any normal delay.
template <class Condition>
bool eventually(Condition done) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Sets the calling thread's mask for one test and gives the old one back.
class CreatorMask {
 public:
  explicit CreatorMask(const std::vector<int>& blocked) {
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : blocked) sigaddset(&mask, sig);
    pthread_sigmask(SIG_SETMASK, &mask, &saved_);
  }
  ~CreatorMask() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

TEST(OwnThreadMask, BlocksEverySignalButTheFaultsWhateverTheCreatorBlocks) {
  // The creator's own choice, with a fault among it, must neither leak into the thread nor be lost.
  const std::vector<std::vector<int>> creator_masks = {{}, {SIGUSR1, SIGFPE, SIGSEGV}, blockable_signals()};
  for (const std::vector<int>& creator : creator_masks) {
    const CreatorMask set(creator);
    const sigset_t before = current_mask();
    sigset_t inside;
    std::optional<std::thread> t = sys::start_named_thread("mask probe", [&inside] { inside = current_mask(); });
    ASSERT_TRUE(t);
    t->join();
    for (int sig : blockable_signals()) {
      EXPECT_EQ(sigismember(&inside, sig) == 1, !is_fault(sig))
          << "signal " << sig << " (" << strsignal(sig) << ") in the thread; creator blocked " << creator.size();
    }
    const sigset_t after = current_mask();
    EXPECT_EQ(blocked_list(after), blocked_list(before)) << "the creator's mask changed";
  }
}

std::atomic<int> g_on_own_thread{0};
std::atomic<int> g_elsewhere{0};
thread_local bool t_own = false;

void note_signal(int sig) { (t_own ? g_on_own_thread : g_elsewhere).store(sig); }

// The host's handler for one signal for the length of a test.
class HostHandler {
 public:
  explicit HostHandler(int sig) : sig_(sig) {
    g_on_own_thread = 0;
    g_elsewhere = 0;
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    sigaction(sig_, &action, &previous_);
  }
  ~HostHandler() { sigaction(sig_, &previous_, nullptr); }

 private:
  int sig_;
  struct sigaction previous_ {};
};

TEST(OwnThreadMask, AFaultRaisedOnTheThreadRunsTheHostsHandlerThere) {
  for (int sig : FAULTS) {
    const HostHandler handler(sig);
    bool handled = false;
    std::optional<std::thread> t = sys::start_named_thread("fault probe", [&, sig] {
      t_own = true;
      raise(sig);
      handled = eventually([sig] { return g_on_own_thread.load() == sig; });
    });
    ASSERT_TRUE(t);
    t->join();
    EXPECT_TRUE(handled) << strsignal(sig) << " never reached the handler on the thread";
    EXPECT_EQ(g_elsewhere.load(), 0) << strsignal(sig) << " was handled on another thread";
  }
}

TEST(OwnThreadMask, AFaultSentToTheThreadRunsTheHostsHandlerThere) {
  for (int sig : FAULTS) {
    const HostHandler handler(sig);
    std::atomic<bool> ready{false}, handled{false};
    std::optional<std::thread> t = sys::start_named_thread("fault probe", [&, sig] {
      t_own = true;
      ready = true;
      handled = eventually([sig] { return g_on_own_thread.load() == sig; });
    });
    ASSERT_TRUE(t);
    ASSERT_TRUE(eventually([&] { return ready.load(); }));
    ASSERT_EQ(pthread_kill(t->native_handle(), sig), 0);
    t->join();
    EXPECT_TRUE(handled) << strsignal(sig) << " sent to the thread never reached the handler there";
    EXPECT_EQ(g_elsewhere.load(), 0);
  }
}

TEST(OwnThreadMask, AnAsynchronousSignalSentToTheThreadWaitsUnhandled) {
  for (int sig : {SIGUSR1, SIGPROF, SIGALRM, SIGCHLD, SIGRTMIN}) {
    const HostHandler handler(sig);
    std::atomic<bool> ready{false};
    bool pending = false;
    std::optional<std::thread> t = sys::start_named_thread("async probe", [&, sig] {
      t_own = true;
      ready = true;
      pending = eventually([sig] {
        sigset_t waiting;
        sigpending(&waiting);
        return sigismember(&waiting, sig) == 1;
      });
    });
    ASSERT_TRUE(t);
    ASSERT_TRUE(eventually([&] { return ready.load(); }));
    ASSERT_EQ(pthread_kill(t->native_handle(), sig), 0);
    t->join();
    EXPECT_TRUE(pending) << strsignal(sig) << " never showed as pending on the thread";
    EXPECT_EQ(g_on_own_thread.load(), 0) << strsignal(sig) << " ran the host's handler on our thread";
    EXPECT_EQ(g_elsewhere.load(), 0) << strsignal(sig) << " went to another thread";
  }
}

}  // namespace
