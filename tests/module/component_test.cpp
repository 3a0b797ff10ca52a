// The instance's interfaces and its component side: queries, the shared reference count,
// initialize and terminate, and the buses.
#include <cstring>
#include <string>

#include "module_fixture.h"

namespace module_tests {
namespace {

// Each Query row becomes a test of its own, with the id to ask for and the result expected.
class InstanceQueryTest : public InstanceTest, public testing::WithParamInterface<Query> {};

TEST_P(InstanceQueryTest, AnswersAsAnInstance) {
  const Query& q = GetParam();
  // Starts as a non-null dummy, so the null check after a refusal proves that the call cleared it;
  // starting from null would prove nothing.
  void* p = reinterpret_cast<void*>(1);
  const tresult r = comp->queryInterface(q.iid->bytes, &p);
  EXPECT_EQ(r, q.want);
  if (r == OK) {
    // A granted query carries a reference, which is dropped here to leave the instance's count as
    // it was.
    static_cast<FUnknown*>(p)->release();
  } else {
    EXPECT_EQ(p, nullptr) << "a refused query clears the pointer";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, InstanceQueryTest,
    testing::Values(Query{"FUnknown", &FUnknown::iid, OK}, Query{"IPluginBase", &IPluginBase::iid, OK},
                    Query{"IComponent", &IComponent::iid, OK}, Query{"IEditController", &IEditController::iid, OK},
                    Query{"IAudioProcessor", &IAudioProcessor::iid, OK}, Query{"IMidiMapping", &IMidiMapping::iid, OK},
                    Query{"INoteExpressionController", &INoteExpressionController::iid, OK},
                    Query{"IProcessContextRequirements", &IProcessContextRequirements::iid, OK},
                    Query{"IUnitInfo", &IUnitInfo::iid, OK}, Query{"IInfoListener", &IInfoListener::iid, OK},
                    Query{"IConnectionPoint", &IConnectionPoint::iid, NO_INTERFACE},
                    Query{"IPlugView", &IPlugView::iid, NO_INTERFACE},
                    Query{"IPluginFactory", &IPluginFactory::iid, NO_INTERFACE},
                    Query{"IBStream", &IBStream::iid, NO_INTERFACE}),
    [](const testing::TestParamInfo<Query>& info) { return std::string(info.param.name); });

using ComponentTest = InstanceTest;

// Every interface reaches the same object: a reference taken through one is counted by all.
TEST_F(ComponentTest, InterfacesShareOneCount) {
  // Counted from the fixture's three references: addRef through comp makes 4, release through ctrl
  // goes back to 3, so the fixture's own references stay balanced.
  EXPECT_EQ(comp->addRef(), 4u) << "the three references held plus one";
  EXPECT_EQ(ctrl->release(), 3u) << "release through another interface returns the shared count";
}

// Built on the plain instance fixture because the test makes the initialize calls itself. The one
// object gets the call through both interfaces, so the second initialize and the second terminate
// must succeed too.
TEST_F(ComponentTest, InitializeAndTerminate) {
  EXPECT_EQ(comp->initialize(nullptr), OK) << "component";
  EXPECT_EQ(ctrl->initialize(nullptr), OK) << "controller";
  TUID cid;
  EXPECT_EQ(comp->getControllerClassId(cid), NO_INTERFACE) << "one object is both sides";
  EXPECT_EQ(comp->setIoMode(kAdvanced), OK);
  EXPECT_EQ(ctrl->terminate(), OK) << "controller";
  EXPECT_EQ(comp->terminate(), OK) << "component";
}

using BusTest = InitializedTest;

TEST_F(BusTest, Counts) {
  struct Row {
    MediaType type;
    BusDirection dir;
    int32 want;
  };
  // Type 7 is neither audio nor event. The call returns a count, not a result code, so an unknown
  // type is expected to give 0.
  for (const Row& b : {Row{kAudio, kInput, 1}, Row{kAudio, kOutput, 1}, Row{kEvent, kInput, 0}, Row{kEvent, kOutput, 0},
                       Row{7, kInput, 0}})
    EXPECT_EQ(comp->getBusCount(b.type, b.dir), b.want) << "getBusCount(" << b.type << "," << b.dir << ")";
}

TEST_F(BusTest, Info) {
  struct Row {
    MediaType type;
    BusDirection dir;
    int32 index;
    tresult want;
    const char* name;
  };
  // One audio bus per direction makes 0 the only valid index: 1 is just past the end and -1 just
  // before it. Direction 2 is neither input nor output. Refused rows need no name, as it is not
  // compared.
  const Row rows[] = {{kAudio, kInput, 0, OK, "Input"},      {kAudio, kOutput, 0, OK, "Output"},
                      {kAudio, kInput, 1, INVALID, nullptr}, {kAudio, kOutput, -1, INVALID, nullptr},
                      {kEvent, kInput, 0, INVALID, nullptr}, {kAudio, 2, 0, INVALID, nullptr}};
  for (const Row& b : rows) {
    SCOPED_TRACE("getBusInfo(" + std::to_string(b.type) + "," + std::to_string(b.dir) + "," + std::to_string(b.index) +
                 ")");
    BusInfo info;
    // Filled with a pattern so that a field left unwritten cannot pass by chance: an untouched
    // channelCount would hold 0xCDCDCDCD, not 2.
    std::memset(&info, 0xCD, sizeof info);
    const tresult r = comp->getBusInfo(b.type, b.dir, b.index, &info);
    EXPECT_EQ(r, b.want);
    // After a refusal info still holds the fill, and a row expected to fail has a null name, so
    // the fields are compared only when both sides are OK.
    if (r != OK || b.want != OK) continue;
    EXPECT_EQ(info.mediaType, kAudio);
    EXPECT_EQ(info.direction, b.dir);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.flags, 1u);
    EXPECT_TRUE(field_is(info.name, 128, b.name));
  }
  EXPECT_EQ(comp->getBusInfo(kAudio, kInput, 0, nullptr), INVALID) << "getBusInfo(null)";
}

TEST_F(BusTest, RoutingInfo) {
  struct Row {
    vst3::RoutingInfo in;
    tresult want;
  };
  // Channels 0 and 1 are the stereo pair and -1 stands for all channels; 2 is one past the last.
  // Refusals here are FALSE_, unlike the INVALID of getBusInfo.
  for (const Row& r : {Row{{kAudio, 0, 0}, OK}, Row{{kAudio, 0, 1}, OK}, Row{{kAudio, 0, -1}, OK},
                       Row{{kAudio, 1, 0}, FALSE_}, Row{{kEvent, 0, 0}, FALSE_}, Row{{kAudio, 0, 2}, FALSE_}}) {
    SCOPED_TRACE("getRoutingInfo(" + std::to_string(r.in.mediaType) + "," + std::to_string(r.in.busIndex) + "," +
                 std::to_string(r.in.channel) + ")");
    // The output starts with 9s, which no row expects, so a call that returns OK without filling
    // it fails the comparisons below.
    vst3::RoutingInfo in = r.in, out{9, 9, 9};
    const tresult got = comp->getRoutingInfo(&in, &out);
    EXPECT_EQ(got, r.want);
    if (got != OK || r.want != OK) continue;
    EXPECT_EQ(out.mediaType, kAudio) << "routes to itself";
    EXPECT_EQ(out.busIndex, 0) << "routes to itself";
    EXPECT_EQ(out.channel, r.in.channel) << "routes to itself";
  }
}

TEST_F(BusTest, Activate) {
  struct Row {
    MediaType type;
    BusDirection dir;
    int32 index;
    tresult want;
  };
  // Mirrors the counts: index 0 works in both audio directions, while audio index 1 and the event
  // bus, of which there are none, are INVALID. Only switching on (state 1) is tried.
  for (const Row& a : {Row{kAudio, kInput, 0, OK}, Row{kAudio, kOutput, 0, OK}, Row{kAudio, kInput, 1, INVALID},
                       Row{kEvent, kInput, 0, INVALID}})
    EXPECT_EQ(comp->activateBus(a.type, a.dir, a.index, 1), a.want)
        << "activateBus(" << a.type << "," << a.dir << "," << a.index << ")";
}

}  // namespace
}  // namespace module_tests
