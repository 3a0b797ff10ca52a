// What an open, idle editor costs on Linux, measured as on Windows: the process's CPU time over
// equal spans in one run, (1) an instance with no editor open (its bridge thread idling), (2) the
// same with the host's window and run loop going but no editor in it, (3) the editor open with no
// input, and (4) the peer: the same editor given a frame every 16 ms. The editor is hosted by the
// test host's X11 window and poll() run loop, as a Linux DAW hosts it; (2) is that host's own
// cost, taken off the editor's. The frames each span built are counted, so that the pace each
// editor kept is shown beside its cost. Run under Xvfb (scripts/bench-editor-linux.sh); never a
// test.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "counted_editors.h"
#include "platform/framework/instance.h"
#include "src/lib/plugin_info.h"
#include "src/lib/zuzi_plugin.h"
#include "tools/test_host/editor_host.h"

namespace {

using namespace std::chrono_literals;

// No editor at all, to measure the host's window and loop alone.
std::unique_ptr<framework::Editor> no_editor(zuzi::SharedSession) { return nullptr; }

// The real plug-in object with the editor `make_editor` makes (counted_editors.h).
template <std::unique_ptr<framework::Editor> (*make_editor)(zuzi::SharedSession)>
class WithEditor final : public framework::Plugin {
 public:
  std::shared_ptr<const framework::ParamSet> params() const override { return inner_.params(); }
  std::unique_ptr<framework::Editor> create_editor() override { return make_editor(inner_.share_session()); }
  void initialize(const framework::AudioSetup& setup) noexcept override { inner_.initialize(setup); }
  void reset() noexcept override { inner_.reset(); }
  void process(std::span<const float> l, std::span<const float> r) noexcept override { inner_.process(l, r); }
  void deactivate() noexcept override { inner_.deactivate(); }

 private:
  zuzi::ZuziPlugin inner_;
};

template <class P>
const framework::PluginInfo& info_making() {
  static const framework::PluginInfo info = [] {
    framework::PluginInfo i = zuzi::plugin_info();
    i.make_plugin = [] { return std::unique_ptr<framework::Plugin>(new P); };
    return i;
  }();
  return info;
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The share of one core the process used over `seconds`, after a second to settle, with an
// activated instance of `info` and, when asked, its editor open.
bench::Span span(const framework::PluginInfo& info, double seconds, bool with_editor) {
  auto* instance = new framework::Instance(info);
  vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 512, 48000.0};
  instance->setupProcessing(&setup);
  instance->setActive(1);
  std::atomic<bool> stop{false};
  bench::Span result;
  std::thread clock([&] {
    std::this_thread::sleep_for(1s);
    const double cpu0 = cpu_seconds();
    const long frames0 = bench::g_frames.load();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    result.share = (cpu_seconds() - cpu0) / wall;
    result.frames = static_cast<double>(bench::g_frames.load() - frames0) / wall;
    stop = true;
  });
  if (with_editor && !host::run_editor_window(static_cast<vst3::IEditController*>(instance), stop)) {
    std::printf("bench: the editor did not open (is DISPLAY set?)\n");
    std::exit(1);
  }
  clock.join();
  instance->setActive(0);
  static_cast<vst3::IComponent*>(instance)->release();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const bench::Span closed = span(zuzi::plugin_info(), seconds, false);
  const bench::Span hosting = span(info_making<WithEditor<no_editor>>(), seconds, true);
  const bench::Span idle = span(info_making<WithEditor<bench::counted_editor>>(), seconds, true);
  const bench::Span peer = span(info_making<WithEditor<bench::continuous_editor>>(), seconds, true);
  const bench::Span redrawing = span(info_making<WithEditor<bench::redrawing_editor>>(), seconds, true);
  std::printf("no editor open            %6.2f %% of one core over %.0f s\n", closed.share * 100, seconds);
  std::printf("host window, no editor    %6.2f %% of one core\n", hosting.share * 100);
  bench::report(idle, peer, redrawing, hosting.share);
  return 0;
}
