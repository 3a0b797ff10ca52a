// Saving and loading the component's state: the exact chunk it writes, which chunks it takes and
// which it refuses, and streams that misbehave.
#include <functional>
#include <string>

#include "module_fixture.h"
#include "tools/test_host/host_objects.h"

namespace module_tests {
namespace {

using StateTest = InstanceTest;

TEST_F(StateTest, SavesTheChunk) {
  host::MemoryStream saved;
  // A null stream gives INVALID, while a stream that is there but can't be read or parsed gives
  // FALSE_ in the tables below.
  EXPECT_EQ(comp->getState(nullptr), INVALID);
  EXPECT_EQ(comp->getState(&saved), OK);
  // This compares byte for byte, so a changed member order or one added space fails here, although
  // setState takes a chunk with whitespace around it.
  EXPECT_EQ(saved.text(), CHUNK) << "exactly the 43 bytes";
  EXPECT_EQ(comp->setState(nullptr), INVALID);
}

// One instance takes every load in turn, and still saves the same chunk after them all.
TEST_F(StateTest, AnswersEveryChunkAndStillSavesTheSame) {
  // The bytes are a std::string rather than a C string so that cases can be joined and cut. FALSE_
  // stands for refused content.
  struct Case {
    const char* name;
    std::string bytes;
    tresult want;
  };
  // Both strings are placed inside the "x" member of an object, and that object counts as a level
  // itself: 127 arrays plus 1 make the accepted 128, while 128 plus 1 make the refused 129.
  const std::string deep_ok = std::string(127, '[') + std::string(127, ']');
  const std::string deep_bad = std::string(128, '[') + std::string(128, ']');
  // This one stands alone as the whole document. The call has to come back with FALSE_, so the
  // parser must stop at its depth limit and not recurse through 10,000 levels.
  const std::string ten_thousand = std::string(10000, '[') + std::string(10000, ']');
  // The cases fix these rules: version may be left out of an object, params and fields may not,
  // and an unknown member is skipped. A parameter value is an object with exactly one known kind,
  // and i32 2147483648 fails because it is one above the 32-bit maximum. The array form needs
  // exactly three items. Repeated names are refused, and only whitespace may surround the
  // document.
  const Case cases[] = {
      {"the saved chunk", CHUNK, OK},
      {"empty remainder", "", FALSE_},
      {"without version", R"({"params":{},"fields":{}})", OK},
      {"without fields", R"({"version":"0.1.0","params":{}})", FALSE_},
      {"without params", R"({"version":"0.1.0","fields":{}})", FALSE_},
      {"an extra member", R"({"version":"0.1.0","params":{},"fields":{},"extra":[1,{"a":null}]})", OK},
      {"two fields", R"({"version":"0.1.0","params":{},"fields":{"b":"2","a":"1"}})", OK},
      {"a tagged value", R"({"version":"0.1.0","params":{"gain":{"f32":0.5}},"fields":{}})", OK},
      {"every kind", R"({"params":{"a":{"i32":-7},"b":{"bool":true},"c":{"string":"x"},"d":{"f32":3}},"fields":{}})",
       OK},
      {"an unknown kind", R"({"version":"0.1.0","params":{"gain":{"f64":0.5}},"fields":{}})", FALSE_},
      {"a null tagged value", R"({"version":"0.1.0","params":{"gain":{"f32":null}},"fields":{}})", FALSE_},
      {"a bare parameter value", R"({"version":"0.1.0","params":{"gain":0.5},"fields":{}})", FALSE_},
      {"two kinds in one value", R"({"params":{"g":{"i32":1,"bool":true}},"fields":{}})", FALSE_},
      {"i32 out of range", R"({"params":{"g":{"i32":2147483648}},"fields":{}})", FALSE_},
      {"i32 given as a fraction", R"({"params":{"g":{"i32":1.5}},"fields":{}})", FALSE_},
      {"a field that is not a string", R"({"version":"0.1.0","params":{},"fields":{"a":1}})", FALSE_},
      {"a version that is not a string", R"({"version":1,"params":{},"fields":{}})", FALSE_},
      {"trailing spaces and a line feed", std::string(CHUNK) + "  \t\r\n", OK},
      {"a trailing character", std::string(CHUNK) + "x", FALSE_},
      {"a second document", std::string(CHUNK) + CHUNK, FALSE_},
      {"leading whitespace", std::string(" \n") + CHUNK, OK},
      {"the array form", R"(["0.1.0",{},{}])", OK},
      {"the array form with four items", R"(["0.1.0",{},{},1])", FALSE_},
      {"the array form with two items", R"(["0.1.0",{}])", FALSE_},
      {"a duplicate member", R"({"version":"0.1.0","params":{},"params":{},"fields":{}})", FALSE_},
      {"a duplicate field", R"({"params":{},"fields":{"a":"1","a":"2"}})", FALSE_},
      {"a top level string", R"("0.1.0")", FALSE_},
      {"truncated", std::string(CHUNK).substr(0, 30), FALSE_},
      {"128 levels deep", R"({"params":{},"fields":{},"x":)" + deep_ok + "}", OK},
      {"129 levels deep", R"({"params":{},"fields":{},"x":)" + deep_bad + "}", FALSE_},
      {"nested 10,000 deep", ten_thousand, FALSE_},
      {"a byte-order mark", "\xEF\xBB\xBF" + std::string(CHUNK), FALSE_},
      {"invalid UTF-8", "{\"version\":\"\xFF\",\"params\":{},\"fields\":{}}", FALSE_},
      {"a comment", std::string("/*c*/") + CHUNK, FALSE_},
  };
  // The instance is shared but the stream is new for each case, so a refused load must leave the
  // component able to take the next one.
  for (const Case& k : cases) {
    host::MemoryStream s(k.bytes);
    EXPECT_EQ(comp->setState(&s), k.want) << "setState: " << k.name;
  }

  // Read from the current position, not from the stream's start.
  host::MemoryStream after_header(std::string("HEADER") + CHUNK);
  // Six is the length of "HEADER", so what remains from here is exactly the saved chunk.
  after_header.pos = 6;
  EXPECT_EQ(comp->setState(&after_header), OK) << "after header bytes";
  // Nothing moves the position here, so the load starts at "{}", which lacks params and fields and
  // has a second document behind it. Skipping ahead to the chunk by itself would wrongly give OK.
  host::MemoryStream header_only(std::string("{}") + CHUNK);
  EXPECT_EQ(comp->setState(&header_only), FALSE_) << "from the start of a stream with a header";

  // Each setup spoils one thing on a stream that holds the valid chunk, so FALSE_ can only come
  // from that one change.
  struct Misbehaving {
    const char* name;
    std::function<void(host::MemoryStream&)> setup;
  };
  // The announced sizes sit at integer edges: 3,000,000,000 is too large for a signed 32-bit
  // value, 0x7FFFFFFF is the largest that fits, and 4 GiB + 43 cut to 32 bits leaves 43, the
  // chunk's true length, so a narrowed size would load successfully.
  const Misbehaving streams[] = {
      {"tell fails", [](host::MemoryStream& s) { s.fail_tell = true; }},
      {"seek fails", [](host::MemoryStream& s) { s.fail_seek = true; }},
      {"a short read", [](host::MemoryStream& s) { s.short_read = true; }},
      {"gigabytes announced", [](host::MemoryStream& s) { s.claimed_size = 3'000'000'000LL; }},
      {"2 GiB - 1 announced", [](host::MemoryStream& s) { s.claimed_size = 0x7FFFFFFF; }},
      {"4 GiB + 43 announced", [](host::MemoryStream& s) { s.claimed_size = 0x100000000LL + 43; }},
  };
  for (const Misbehaving& m : streams) {
    host::MemoryStream s(CHUNK);
    m.setup(s);
    EXPECT_EQ(comp->setState(&s), FALSE_) << "setState when " << m.name;
  }

  // Some accepted cases carried fields and parameters of their own, so this also shows that loaded
  // values do not turn up in the next save.
  host::MemoryStream again;
  EXPECT_EQ(comp->getState(&again), OK);
  EXPECT_EQ(again.text(), CHUNK) << "the same chunk after all those loads";
}

}  // namespace
}  // namespace module_tests
