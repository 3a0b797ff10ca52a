// A stand-in plug-in object for the framework's tests: it records what the instance hands it
// and can hold initialize until the test lets it go. The instance builds it through a plain
// function, so the probe it reports to is the one g_probe names.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/framework/plugin_info.h"

namespace framework {

struct Probe {
  std::atomic<int> initialized{0}, processed{0}, frames{0};
  std::mutex m;
  std::condition_variable cv;
  bool hold = false, holding = false;
  AudioSetup setup;  // the last one initialize saw, under m
};
inline Probe* g_probe = nullptr;

class ProbePlugin final : public Plugin {
 public:
  std::shared_ptr<const ParamSet> params() const override { return ParamSet::empty(); }
  std::unique_ptr<Editor> create_editor() override { return nullptr; }
  void initialize(const AudioSetup& setup) noexcept override {
    std::unique_lock<std::mutex> lock(g_probe->m);
    g_probe->setup = setup;
    g_probe->holding = true;
    g_probe->cv.notify_all();
    g_probe->cv.wait(lock, [] { return !g_probe->hold; });
    g_probe->holding = false;
    ++g_probe->initialized;
  }
  void reset() noexcept override {}
  void process(std::span<const float> l, std::span<const float>) noexcept override {
    ++g_probe->processed;
    g_probe->frames += static_cast<int>(l.size());
  }
  void deactivate() noexcept override {}
};

inline const PluginInfo& probe_info() {
  static const PluginInfo
      info{"Probe", "V", "1", "", "", "VST 3.6.14", vst3::class_uid("ProbeProbeProbe!"), {}, "probe", [] {
             return std::unique_ptr<Plugin>(new ProbePlugin);
           }};
  return info;
}

}  // namespace framework
