#include "module_fixture.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tools/test_host/test_signal.h"
#include "tools/test_host/thread_count.h"

namespace module_tests {

namespace {

std::unique_ptr<host::Module> g_module;
IPluginFactory* g_factory = nullptr;
std::string g_moduleinfo;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// A joined thread can stay listed for a moment while the system reaps it, so a count taken
// straight after another case's instance is released may still include that case's thread.
int steady_thread_count() {
  int last = host::thread_count();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int n = host::thread_count();
    if (n == last) return n;
    last = n;
  }
  return last;
}

namespace {

// Loads the module before the first case and unloads it after the last, so that the final
// checks see what a host sees when it lets the module go.
class ModuleEnvironment final : public testing::Environment {
 public:
  explicit ModuleEnvironment(std::string bundle) : bundle_(std::move(bundle)) {}

  void SetUp() override {
    ASSERT_FALSE(bundle_.empty()) << "no bundle: pass its path, or set ZUZI_BUNDLE";
    g_module = std::make_unique<host::Module>(bundle_);
    ASSERT_TRUE(g_module->loaded() && g_module->error().empty())
        << "cannot load " << bundle_ << ": " << g_module->error();
    // One instance made and dropped first: runtimes that start helper threads of their own on
    // the first thread start (a sanitizer's, for one) do so now, before any count is taken.
    if (IPluginFactory* warm = g_module->factory()) {
      { host::InstanceHandle first(warm, REPORTED_CID); }
      warm->release();
    }
    // On Windows GoogleTest watches every thread that touches its per-thread state (a trace does)
    // with a thread of its own; the main thread's watcher starts here, before the count too.
    { SCOPED_TRACE("the main thread's GoogleTest state"); }
    threads_at_start_ = steady_thread_count();
    g_moduleinfo = read_file(bundle_ + "/Contents/Resources/moduleinfo.json");
    g_factory = g_module->factory();
    ASSERT_NE(g_factory, nullptr) << "GetPluginFactory gives a factory";
  }

  void TearDown() override {
    if (g_factory) {
      EXPECT_EQ(g_factory->release(), 0u) << "the shared factory is released to zero";
    }
    g_factory = nullptr;
    const bool was_loaded = g_module && g_module->loaded() && g_module->error().empty();
    g_module.reset();
    if (was_loaded) {
      EXPECT_EQ(settle_threads(threads_at_start_), threads_at_start_)
          << "no thread is left once the module is unloaded";
    }
  }

 private:
  std::string bundle_;
  int threads_at_start_ = 0;
};

}  // namespace

int run(int argc, char** argv, const std::string& bundle) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new ModuleEnvironment(bundle));
  return RUN_ALL_TESTS();
}

const host::Module& module() { return *g_module; }
IPluginFactory* factory() { return g_factory; }
const std::string& moduleinfo() { return g_moduleinfo; }

testing::AssertionResult field_is(const char* field, std::size_t size, const std::string& want) {
  const std::string got(field, std::find(field, field + size, '\0'));
  if (want.size() < size && got == want) {
    for (std::size_t i = want.size(); i < size; ++i)
      if (field[i] != 0) return testing::AssertionFailure() << "byte " << i << " after the text is not zero";
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "holds \"" << got << "\", want \"" << want << "\"";
}

testing::AssertionResult field_is(const char16_t* field, std::size_t units, const std::string& want) {
  if (want.size() >= units) return testing::AssertionFailure() << "\"" << want << "\" does not fit";
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t expected = i < want.size() ? static_cast<char16_t>(want[i]) : u'\0';
    if (field[i] != expected)
      return testing::AssertionFailure() << "unit " << i << " is " << static_cast<unsigned>(field[i]) << ", want "
                                         << static_cast<unsigned>(expected) << " (text \"" << want << "\")";
  }
  return testing::AssertionSuccess();
}

std::string json_value(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\"");
  if (at == std::string::npos) return "?";
  auto p = json.find(':', at) + 1;
  while (json[p] == ' ') ++p;
  if (json[p] == '"') return json.substr(p + 1, json.find('"', p + 1) - p - 1);
  if (json[p] == '[') return json.substr(p, json.find(']', p) - p + 1);
  return json.substr(p, json.find_first_of(",\n}", p) - p);
}

int settle_threads(int want) {
  int n = host::thread_count();
  for (int i = 0; i < 100 && n != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = host::thread_count();
  }
  return n;
}

std::string case_name(const std::string& text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

void InstanceTest::SetUp() {
  handle.emplace(factory(), REPORTED_CID);
  ASSERT_TRUE(handle->ok()) << "the instance answers IComponent, IAudioProcessor and IEditController";
  comp = handle->component;
  proc = handle->processor;
  ctrl = handle->controller;
}

void InstanceTest::TearDown() {
  if (handle) {
    EXPECT_EQ(handle->release_all(), 0u) << "the instance's last release reaches zero";
  }
}

void InitializedTest::SetUp() {
  InstanceTest::SetUp();
  if (HasFatalFailure()) return;
  ASSERT_EQ(comp->initialize(nullptr), OK);
  ASSERT_EQ(ctrl->initialize(nullptr), OK);
}

void InitializedTest::TearDown() {
  if (ctrl) ctrl->terminate();
  if (comp) comp->terminate();
  InstanceTest::TearDown();
}

Block::Block(int32 samples, std::uint64_t start, bool in_place) {
  const std::size_t n = static_cast<std::size_t>(samples > 0 ? samples : 0);
  for (int ch = 0; ch < 2; ++ch) {
    in[ch].resize(n);
    out[ch].assign(n, 12345.0f);
    for (std::size_t k = 0; k < n; ++k)
      in[ch][k] = ch == 0 ? host::sequence_left(start + k) : host::sequence_right(start + k);
    in_ptrs[ch] = in[ch].data();
    out_ptrs[ch] = in_place ? in[ch].data() : out[ch].data();
  }
  in_bus.numChannels = out_bus.numChannels = 2;
  in_bus.channelBuffers32 = in_ptrs;
  out_bus.channelBuffers32 = out_ptrs;
  data.processMode = kRealtime;
  data.symbolicSampleSize = kSample32;
  data.numSamples = samples;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &in_bus;
  data.outputs = &out_bus;
}

bool Block::passes(int ch, std::uint64_t start) const {
  const std::size_t n = in[ch].size();
  const float* o = out_ptrs[ch];
  for (std::size_t k = 0; k < n; ++k) {
    const float want = ch == 0 ? host::sequence_left(start + k) : host::sequence_right(start + k);
    if (std::memcmp(&o[k], &want, 4) != 0 || std::memcmp(&in[ch][k], &want, 4) != 0) return false;
  }
  return true;
}

bool Block::input_kept(std::uint64_t start) const {
  for (std::size_t i = 0; i < in[0].size(); ++i)
    if (in[0][i] != host::sequence_left(start + i) || in[1][i] != host::sequence_right(start + i)) return false;
  return true;
}

}  // namespace module_tests
