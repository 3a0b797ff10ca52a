// The state chunk's reader and writer as pure functions, and the diagnostic events of saving and
// loading through a stream.
#include "platform/framework/state_chunk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/framework/param_set.h"
#include "platform/framework/state_io.h"
#include "platform/sys/diag.h"
#include "tools/test_host/host_objects.h"

namespace framework {
namespace {

constexpr std::string_view TARGET = "vantri_zuzi";

TaggedValue f32(float v) {
  TaggedValue t;
  t.kind = TaggedValue::Kind::F32;
  t.f32 = v;
  return t;
}

TEST(StateChunkWriter, WritesTheCompactForm) {
  StateChunk empty;
  empty.version = "0.1.0";
  EXPECT_EQ(write_state_chunk(empty), R"({"version":"0.1.0","params":{},"fields":{}})");

  StateChunk full;
  full.version = "1\"2";
  full.params["b"] = f32(0.1f);
  TaggedValue i;
  i.kind = TaggedValue::Kind::I32;
  i.i32 = -7;
  full.params["a"] = i;
  full.params["c"] = f32(std::numeric_limits<float>::infinity());
  full.fields["z"] = "line\nbreak\x01";
  EXPECT_EQ(write_state_chunk(full), R"({"version":"1\"2","params":{"a":{"i32":-7},"b":{"f32":0.1},"c":{"f32":null}},)"
                                     R"("fields":{"z":"line\nbreak\u0001"}})");
}

TEST(StateChunkWriter, FloatsReadBackExactly) {
  const float values[] = {0.1f, 1.0f / 3.0f, -0.0f, 1e-45f, 3.4028235e38f, 123456.789f};
  for (float v : values) {
    StateChunk c;
    c.params["p"] = f32(v);
    auto back = parse_state_chunk(write_state_chunk(c));
    ASSERT_TRUE(back) << v;
    const float got = back->params.at("p").f32;
    EXPECT_EQ(std::memcmp(&got, &v, 4), 0) << write_state_chunk(c);
  }
}

TEST(StateChunkReader, ReadsWhatTheRulesAllow) {
  struct Case {
    const char* text;
    bool ok;
    std::string version;
    std::size_t params, fields;
  };
  const Case cases[] = {
      {R"({"version":"0.1.0","params":{},"fields":{}})", true, "0.1.0", 0, 0},
      {R"({"params":{},"fields":{}})", true, "", 0, 0},
      {R"(["9",{"x":{"bool":false}},{"k":"v"}])", true, "9", 1, 1},
      {R"({"fields":{"a":"1","b":"2"},"params":{"p":{"string":"s"}},"more":{"deep":[[]]}})", true, "", 1, 2},
      {R"({"params":{"p":{"f32":1e60}},"fields":{}})", true, "", 1, 0},
      {R"({"params":{"p":{"i32":-2147483648}},"fields":{}})", true, "", 1, 0},
      {R"({"params":{"p":{"i32":-2147483649}},"fields":{}})", false, "", 0, 0},
      {R"({"params":{"p":{}},"fields":{}})", false, "", 0, 0},
      {R"({"params":{"p":{"bool":1}},"fields":{}})", false, "", 0, 0},
      {R"({"params":{"p":{"string":null}},"fields":{}})", false, "", 0, 0},
      {R"({"params":[],"fields":{}})", false, "", 0, 0},
      {R"({"params":{},"fields":{},"version":"a","version":"b"})", false, "", 0, 0},
      {R"({"params":{"p":{"i32":1},"p":{"i32":2}},"fields":{}})", false, "", 0, 0},
      {R"({"params":{},"fields":{}} )", true, "", 0, 0},
      {R"({"params":{},"fields":{}})"
       "\v",
       false, "", 0, 0},
      {"", false, "", 0, 0},
      {"   ", false, "", 0, 0},
      {"null", false, "", 0, 0},
      {R"([{},{},{}])", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    auto chunk = parse_state_chunk(c.text);
    ASSERT_EQ(chunk.has_value(), c.ok) << c.text;
    if (!chunk) continue;
    EXPECT_EQ(chunk->version, c.version) << c.text;
    EXPECT_EQ(chunk->params.size(), c.params) << c.text;
    EXPECT_EQ(chunk->fields.size(), c.fields) << c.text;
  }
}

TEST(StateChunkReader, DepthLimitIs128) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // The root object is one level; the ignored member adds the rest.
  EXPECT_TRUE(parse_state_chunk(R"({"params":{},"fields":{},"x":)" + nested(127) + "}"));
  EXPECT_FALSE(parse_state_chunk(R"({"params":{},"fields":{},"x":)" + nested(128) + "}"));
  EXPECT_FALSE(parse_state_chunk(nested(100000)));
}

TEST(StateChunk, RoundTripsEveryKind) {
  StateChunk c;
  c.version = "0.1.0";
  c.params["f"] = f32(-2.5f);
  TaggedValue b, s, i;
  b.kind = TaggedValue::Kind::Bool;
  b.boolean = true;
  s.kind = TaggedValue::Kind::String;
  s.string = "Привет \"q\"";
  i.kind = TaggedValue::Kind::I32;
  i.i32 = 2147483647;
  c.params["b"] = b;
  c.params["s"] = s;
  c.params["i"] = i;
  c.fields["\xD0\xAF"] = "\t";
  EXPECT_EQ(parse_state_chunk(write_state_chunk(c)), c);
}

// Events seen by the test's receiver.
std::vector<std::pair<sys::diag::Level, std::string>> g_events;
void record(const sys::diag::Event& e) {
  EXPECT_EQ(e.target, TARGET);
  g_events.emplace_back(e.level, std::string(e.text));
}

struct StateEvents : ::testing::Test {
  void SetUp() override {
    g_events.clear();
    sys::diag::set_receiver(record);
  }
  void TearDown() override { sys::diag::set_receiver(nullptr); }
  std::shared_ptr<const ParamSet> params = ParamSet::empty();
};

TEST_F(StateEvents, ASetsValuesAndFieldsAreWhatASaveWritesAndALoadOwns) {
  TaggedValue gain;
  gain.f32 = 0.5f;
  const ParamSet set({{"gain", gain}}, {{"skin", "dark"}});
  const StateChunk chunk = chunk_of(set, "2.0");
  EXPECT_EQ(write_state_chunk(chunk), R"({"version":"2.0","params":{"gain":{"f32":0.5}},"fields":{"skin":"dark"}})");
  StateChunk loaded;
  loaded.fields = {{"skin", "light"}, {"zone", "1"}};
  loaded.params = {{"gain", gain}, {"other", gain}};
  apply_state(set, loaded, TARGET);
  ASSERT_EQ(g_events.size(), 1u) << "only the field the set does not own is reported";
  EXPECT_EQ(g_events[0].second.rfind("Unknown serialized field name: zone;", 0), 0u) << g_events[0].second;
}

TEST_F(StateEvents, SaveWritesOnceAndReports) {
  host::MemoryStream s;
  EXPECT_EQ(save_state(&s, chunk_of(*params, "0.1.0"), TARGET), vst3::kResultOk);
  EXPECT_EQ(s.text(), R"({"version":"0.1.0","params":{},"fields":{}})");
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].first, sys::diag::Level::Trace);
  EXPECT_EQ(g_events[0].second, "Saved state (43 bytes)");
  EXPECT_EQ(save_state(nullptr, chunk_of(*params, "0.1.0"), TARGET), vst3::kInvalidArgument);
  EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(StateEvents, LoadReportsUnknownFieldsInKeyOrderThenTheCount) {
  const std::string text = R"({"params":{},"fields":{"zeta":"1","alpha":"2"}})";
  host::MemoryStream s(text);
  LoadedState loaded = read_state(&s, TARGET);
  ASSERT_EQ(loaded.result, vst3::kResultOk);
  apply_state(*params, *loaded.chunk, TARGET);
  report_loaded(loaded.bytes, TARGET);
  const std::string tail = "; (this may not be accurate when using nested param structs)";
  ASSERT_EQ(g_events.size(), 3u);
  EXPECT_EQ(g_events[0].second, "Unknown serialized field name: alpha" + tail);
  EXPECT_EQ(g_events[1].second, "Unknown serialized field name: zeta" + tail);
  EXPECT_EQ(g_events[2].second, "Loaded state (" + std::to_string(text.size()) + " bytes)");
  for (const auto& e : g_events) EXPECT_EQ(e.first, sys::diag::Level::Trace);
}

TEST_F(StateEvents, FailedLoadsReportNothing) {
  const char* texts[] = {"", "{", R"({"params":{}})", R"({"params":{},"fields":{}}x)"};
  for (const char* t : texts) {
    host::MemoryStream s(t);
    EXPECT_EQ(read_state(&s, TARGET).result, vst3::kResultFalse) << t;
  }
  host::MemoryStream broken(R"({"params":{},"fields":{}})");
  broken.fail_tell = true;
  EXPECT_EQ(read_state(&broken, TARGET).result, vst3::kResultFalse);
  EXPECT_EQ(read_state(nullptr, TARGET).result, vst3::kInvalidArgument);
  EXPECT_TRUE(g_events.empty());
}

}  // namespace
}  // namespace framework
