// What every module case shares: the loaded module and its factory (a GoogleTest environment that
// loads the bundle before the first case and unloads it after the last), the expected answers
// written out as numbers, independent of our interface declarations, and one instance per case.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module_cases.h"
#include "tools/test_host/instance_handle.h"
#include "tools/test_host/module_loader.h"

namespace module_tests {

using namespace vst3;

#ifdef _WIN32
inline constexpr tresult OK = 0, FALSE_ = 1, INVALID = static_cast<tresult>(0x80070057u),
                         NO_INTERFACE = static_cast<tresult>(0x80004002u);
inline constexpr char REPORTED_CID[] = "tnaVirtSereoZuzi";  // the descriptor's bytes in COM GUID order
inline constexpr char OTHER_ORDER_CID[] = "VantriStereoZuzi";
#else
inline constexpr tresult OK = 0, FALSE_ = 1, INVALID = 2, NO_INTERFACE = -1;
inline constexpr char REPORTED_CID[] = "VantriStereoZuzi";
inline constexpr char OTHER_ORDER_CID[] = "tnaVirtSereoZuzi";
#endif
inline constexpr char CHUNK[] = R"({"version":"0.1.0","params":{},"fields":{}})";

// The module the environment loaded, its shared factory and the bundle's moduleinfo.json text.
const host::Module& module();
IPluginFactory* factory();
const std::string& moduleinfo();

// Whether a fixed-size text field holds want followed only by zeros (the structure is zeroed
// before it is filled).
testing::AssertionResult field_is(const char* field, std::size_t size, const std::string& want);
testing::AssertionResult field_is(const char16_t* field, std::size_t units, const std::string& want);

// The one value moduleinfo.json gives for a key, as text (quotes dropped).
std::string json_value(const std::string& json, const std::string& key);

// The thread count once two readings 20 ms apart agree (at most a second): the base a thread
// check starts from.
int steady_thread_count();

// Waits up to a second for the thread count to settle at want (threads end a moment after join
// on some systems); returns the last count seen.
int settle_threads(int want);

// A case name GoogleTest accepts: letters, digits and underscores.
std::string case_name(const std::string& text);

// One row of a queryInterface table: the interface asked for and the answer expected.
struct Query {
  const char* name;
  const Uid* iid;
  tresult want;
};

// One instance, held through its three interfaces and released after the case, which checks
// that the last release reaches zero.
class InstanceTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::optional<host::InstanceHandle> handle;
  IComponent* comp = nullptr;
  IAudioProcessor* proc = nullptr;
  IEditController* ctrl = nullptr;
};

// The same with both sides initialized, and terminated again after the case.
class InitializedTest : public InstanceTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// One block of the deterministic sequence, with buffers laid out as a case asks.
struct Block {
  std::vector<float> in[2], out[2];
  float* in_ptrs[2];
  float* out_ptrs[2];
  AudioBusBuffers in_bus{}, out_bus{};
  ProcessData data{};

  Block(int32 samples, std::uint64_t start, bool in_place);
  // Whether channel ch of the output holds the sequence bit for bit (and the input still does).
  bool passes(int ch, std::uint64_t start) const;
  // Whether the input buffers still hold the sequence.
  bool input_kept(std::uint64_t start) const;
};

}  // namespace module_tests
