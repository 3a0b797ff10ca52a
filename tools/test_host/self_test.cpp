// The test host's self-test: tables of the fixed answers, the state cases and the process cases,
// run against the real module that it has loaded, exactly as a host sees them. The expected
// result codes are written out here as numbers, independent of our interface declarations.
#include "self_test.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "checks.h"
#include "host_objects.h"
#include "instance_handle.h"
#include "module_loader.h"
#include "test_signal.h"
#include "thread_count.h"

namespace host {

namespace {

using namespace vst3;

#ifdef _WIN32
constexpr tresult OK = 0, FALSE_ = 1, INVALID = static_cast<tresult>(0x80070057u),
                  NO_INTERFACE = static_cast<tresult>(0x80004002u);
constexpr char REPORTED_CID[] = "tnaVirtSereoZuzi";  // the descriptor's bytes in COM GUID order
constexpr char OTHER_ORDER_CID[] = "VantriStereoZuzi";
#else
constexpr tresult OK = 0, FALSE_ = 1, INVALID = 2, NO_INTERFACE = -1;
constexpr char REPORTED_CID[] = "VantriStereoZuzi";
constexpr char OTHER_ORDER_CID[] = "tnaVirtSereoZuzi";
#endif
constexpr char CHUNK[] = R"({"version":"0.1.0","params":{},"fields":{}})";

// Every byte after the text's NUL must be zero: the structure is zeroed before it is filled.
bool field_is(const char* field, std::size_t size, const std::string& want) {
  if (want.size() >= size || std::memcmp(field, want.c_str(), want.size() + 1) != 0) return false;
  for (std::size_t i = want.size(); i < size; ++i)
    if (field[i] != 0) return false;
  return true;
}
bool field_is(const char16_t* field, std::size_t units, const std::string& want) {
  if (want.size() >= units) return false;
  for (std::size_t i = 0; i < units; ++i)
    if (field[i] != (i < want.size() ? static_cast<char16_t>(want[i]) : u'\0')) return false;
  return true;
}

// The one value moduleinfo.json gives for a key, as text (quotes dropped).
std::string json_value(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\"");
  if (at == std::string::npos) return "?";
  auto p = json.find(':', at) + 1;
  while (json[p] == ' ') ++p;
  if (json[p] == '"') return json.substr(p + 1, json.find('"', p + 1) - p - 1);
  if (json[p] == '[') return json.substr(p, json.find(']', p) - p + 1);
  return json.substr(p, json.find_first_of(",\n}", p) - p);
}

// Waits up to a second for the thread count to settle at want (threads end a moment after join
// on some systems); returns the last count seen.
int settle_threads(int want) {
  int n = thread_count();
  for (int i = 0; i < 100 && n != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = thread_count();
  }
  return n;
}

// The thread count once two readings 20 ms apart agree (at most a second).
int steady_thread_count() {
  int last = thread_count();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int n = thread_count();
    if (n == last) return n;
    last = n;
  }
  return last;
}

void check_factory(Checks& c, const Module& module, const std::string& moduleinfo) {
  c.expect(module.has_platform_exports(), "module exports its entry and exit functions");
  IPluginFactory* f1 = module.factory();
  IPluginFactory* f2 = module.factory();
  c.expect(f1 && f2 && f1 != f2, "every GetPluginFactory call gives a new factory");
  if (!f1 || !f2) return;

  struct Query {
    const char* name;
    const Uid& iid;
    tresult want;
  };
  const Query queries[] = {{"FUnknown", FUnknown::iid, OK},
                           {"IPluginFactory", IPluginFactory::iid, OK},
                           {"IPluginFactory2", IPluginFactory2::iid, OK},
                           {"IPluginFactory3", IPluginFactory3::iid, OK},
                           {"IComponent", IComponent::iid, NO_INTERFACE},
                           {"IPlugView", IPlugView::iid, NO_INTERFACE}};
  for (const Query& q : queries) {
    void* p = reinterpret_cast<void*>(1);
    const tresult r = f1->queryInterface(q.iid.bytes, &p);
    c.equal(r, q.want, std::string("factory queryInterface ") + q.name);
    if (r == OK) c.equal(static_cast<FUnknown*>(p)->release(), 1u, std::string("factory release after ") + q.name);
    else c.expect(p == nullptr, std::string("factory queryInterface ") + q.name + " clears the pointer");
  }
  c.equal(f1->addRef(), 2u, "factory addRef returns the new count");
  c.equal(f1->release(), 1u, "factory release returns the new count");

  PFactoryInfo fi;
  std::memset(&fi, 0xCD, sizeof fi);
  c.equal(f1->getFactoryInfo(nullptr), INVALID, "getFactoryInfo(null)");
  c.equal(f1->getFactoryInfo(&fi), OK, "getFactoryInfo");
  c.expect(field_is(fi.vendor, sizeof fi.vendor, "Vantri"), "factory vendor");
  c.expect(field_is(fi.url, sizeof fi.url, json_value(moduleinfo, "URL")), "factory url matches moduleinfo.json");
  c.expect(field_is(fi.email, sizeof fi.email, ""), "factory email is empty");
  c.equal(fi.flags, 16, "factory flags kUnicode");
  c.equal(f1->countClasses(), 1, "countClasses");

  PClassInfo ci;
  std::memset(&ci, 0xCD, sizeof ci);
  for (int32 bad : {1, -1, 2})
    c.equal(f1->getClassInfo(bad, &ci), INVALID, "getClassInfo index " + std::to_string(bad));
  c.equal(f1->getClassInfo(0, nullptr), INVALID, "getClassInfo(0, null)");
  c.equal(f1->getClassInfo(0, &ci), OK, "getClassInfo(0)");
  c.expect(std::memcmp(ci.cid, REPORTED_CID, 16) == 0, "class ID in this platform's byte order");
  c.equal(ci.cardinality, 0x7FFFFFFF, "cardinality kManyInstances");
  c.expect(field_is(ci.category, sizeof ci.category, "Audio Module Class"), "category");
  c.expect(field_is(ci.name, sizeof ci.name, "Vantri Zuzi"), "class name");

  auto* f3 = query<IPluginFactory3>(f1);
  c.expect(f3 != nullptr, "factory answers IPluginFactory3");
  if (f3) {
    PClassInfo2 c2;
    std::memset(&c2, 0xCD, sizeof c2);
    c.equal(f3->getClassInfo2(1, &c2), INVALID, "getClassInfo2(1)");
    c.equal(f3->getClassInfo2(0, &c2), OK, "getClassInfo2(0)");
    c.expect(std::memcmp(c2.cid, REPORTED_CID, 16) == 0, "getClassInfo2 class ID");
    c.equal(c2.classFlags, 2u, "classFlags kSimpleModeSupported");
    c.expect(field_is(c2.subCategories, sizeof c2.subCategories, "Fx|Network|Stereo"), "subCategories");
    c.expect(field_is(c2.vendor, sizeof c2.vendor, "Vantri"), "class vendor");
    c.expect(field_is(c2.version, sizeof c2.version, "0.1.0"), "class version");
    c.expect(field_is(c2.sdkVersion, sizeof c2.sdkVersion, "VST 3.6.14"), "sdkVersion");
    c.expect(field_is(c2.name, sizeof c2.name, "Vantri Zuzi") && field_is(c2.category, 32, "Audio Module Class"),
             "getClassInfo2 name and category");

    PClassInfoW cw;
    std::memset(&cw, 0xCD, sizeof cw);
    c.equal(f3->getClassInfoUnicode(1, &cw), INVALID, "getClassInfoUnicode(1)");
    c.equal(f3->getClassInfoUnicode(0, &cw), OK, "getClassInfoUnicode(0)");
    c.expect(std::memcmp(cw.cid, REPORTED_CID, 16) == 0, "getClassInfoUnicode class ID");
    c.expect(field_is(cw.name, 64, "Vantri Zuzi"), "UTF-16 name");
    c.expect(field_is(cw.vendor, 64, "Vantri"), "UTF-16 vendor");
    c.expect(field_is(cw.version, 64, "0.1.0"), "UTF-16 version");
    c.expect(field_is(cw.sdkVersion, 64, "VST 3.6.14"), "UTF-16 sdkVersion");
    c.expect(field_is(cw.subCategories, sizeof cw.subCategories, "Fx|Network|Stereo"), "8-bit subCategories");
    c.equal(cw.classFlags, 2u, "getClassInfoUnicode classFlags");
    c.equal(f3->setHostContext(nullptr), OK, "setHostContext");
    f3->release();
  }

  // moduleinfo.json agrees with the factory.
  std::string cid_hex;
  for (int i = 0; i < 16; ++i) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", static_cast<unsigned char>("VantriStereoZuzi"[i]));
    cid_hex += h;
  }
  const std::pair<const char*, std::string> info_rows[] = {
      {"Name", "Vantri Zuzi"},         {"Vendor", "Vantri"},       {"Version", "0.1.0"},
      {"CID", cid_hex},                {"Category", "Audio Module Class"},
      {"SDKVersion", "VST 3.6.14"},    {"Class Flags", "2"},        {"Cardinality", "2147483647"},
      {"Sub Categories", R"(["Fx", "Network", "Stereo"])"}, {"Unicode", "true"}, {"E-Mail", ""}};
  for (const auto& [key, want] : info_rows) c.equal(json_value(moduleinfo, key), want, std::string("moduleinfo ") + key);

  // createInstance's rules; a refused query leaves no instance and no thread behind.
  const int threads_before = thread_count();
  void* obj = reinterpret_cast<void*>(1);
  c.equal(f1->createInstance(nullptr, IComponent::iid.bytes, &obj), INVALID, "createInstance(null cid)");
  c.equal(f1->createInstance(REPORTED_CID, IComponent::iid.bytes, nullptr), INVALID, "createInstance(null obj)");
  c.equal(f1->createInstance(OTHER_ORDER_CID, IComponent::iid.bytes, &obj), INVALID,
          "createInstance with the class ID in the other byte order");
  obj = reinterpret_cast<void*>(1);
  c.equal(f1->createInstance(REPORTED_CID, IPlugView::iid.bytes, &obj), NO_INTERFACE,
          "createInstance for an interface the instance lacks");
  c.expect(obj == nullptr, "a refused createInstance clears the pointer");
  c.equal(settle_threads(threads_before), threads_before, "a refused createInstance leaves no bridge thread");

  // Two factories are independent, and an instance outlives its factory.
  c.equal(f1->release(), 0u, "first factory released to zero");
  InstanceHandle survivor(f2, REPORTED_CID);
  c.expect(survivor.ok(), "the second factory still creates instances");
  c.equal(f2->countClasses(), 1, "the second factory still answers");
  c.equal(f2->release(), 0u, "second factory released to zero");
  c.equal(survivor.processor ? survivor.processor->getLatencySamples() : 1u, 0u, "an instance outlives its factory");
  c.equal(survivor.release_all(), 0u, "the instance's last release reaches zero");
}

void check_answers(Checks& c, IPluginFactory* f) {
  InstanceHandle h(f, REPORTED_CID);
  c.expect(h.ok(), "instance answers IComponent, IAudioProcessor and IEditController");
  if (!h.ok()) return;
  IComponent* comp = h.component;
  IAudioProcessor* proc = h.processor;
  IEditController* ctrl = h.controller;

  struct Query {
    const char* name;
    const Uid& iid;
    tresult want;
  };
  const Query queries[] = {
      {"FUnknown", FUnknown::iid, OK},
      {"IPluginBase", IPluginBase::iid, OK},
      {"IComponent", IComponent::iid, OK},
      {"IEditController", IEditController::iid, OK},
      {"IAudioProcessor", IAudioProcessor::iid, OK},
      {"IMidiMapping", IMidiMapping::iid, OK},
      {"INoteExpressionController", INoteExpressionController::iid, OK},
      {"IProcessContextRequirements", IProcessContextRequirements::iid, OK},
      {"IUnitInfo", IUnitInfo::iid, OK},
      {"IInfoListener", IInfoListener::iid, OK},
      {"IConnectionPoint", IConnectionPoint::iid, NO_INTERFACE},
      {"IPlugView", IPlugView::iid, NO_INTERFACE},
      {"IPluginFactory", IPluginFactory::iid, NO_INTERFACE},
      {"IBStream", IBStream::iid, NO_INTERFACE},
  };
  for (const Query& q : queries) {
    void* p = reinterpret_cast<void*>(1);
    const tresult r = comp->queryInterface(q.iid.bytes, &p);
    c.equal(r, q.want, std::string("instance queryInterface ") + q.name);
    if (r == OK) static_cast<FUnknown*>(p)->release();
    else c.expect(p == nullptr, std::string("refused ") + q.name + " clears the pointer");
  }
  // Every interface reaches the same object: a reference taken through one is counted by all.
  c.equal(comp->addRef(), 4u, "addRef counts the three references held plus one");
  c.equal(ctrl->release(), 3u, "release through another interface returns the shared count");

  c.equal(comp->initialize(nullptr), OK, "component initialize");
  c.equal(ctrl->initialize(nullptr), OK, "controller initialize");
  TUID cid;
  c.equal(comp->getControllerClassId(cid), NO_INTERFACE, "getControllerClassId");
  c.equal(comp->setIoMode(kAdvanced), OK, "setIoMode");

  struct BusCount {
    MediaType type;
    BusDirection dir;
    int32 want;
  };
  for (const BusCount& b : {BusCount{kAudio, kInput, 1}, BusCount{kAudio, kOutput, 1}, BusCount{kEvent, kInput, 0},
                            BusCount{kEvent, kOutput, 0}, BusCount{7, kInput, 0}})
    c.equal(comp->getBusCount(b.type, b.dir), b.want,
            "getBusCount(" + std::to_string(b.type) + "," + std::to_string(b.dir) + ")");

  struct BusQuery {
    MediaType type;
    BusDirection dir;
    int32 index;
    tresult want;
    const char* name;
  };
  const BusQuery buses[] = {{kAudio, kInput, 0, OK, "Input"},       {kAudio, kOutput, 0, OK, "Output"},
                            {kAudio, kInput, 1, INVALID, nullptr},  {kAudio, kOutput, -1, INVALID, nullptr},
                            {kEvent, kInput, 0, INVALID, nullptr},  {kAudio, 2, 0, INVALID, nullptr}};
  for (const BusQuery& b : buses) {
    BusInfo info;
    std::memset(&info, 0xCD, sizeof info);
    const std::string what = "getBusInfo(" + std::to_string(b.type) + "," + std::to_string(b.dir) + "," +
                             std::to_string(b.index) + ")";
    c.equal(comp->getBusInfo(b.type, b.dir, b.index, &info), b.want, what);
    if (b.want != OK) continue;
    c.expect(info.mediaType == kAudio && info.direction == b.dir && info.channelCount == 2 &&
                 info.busType == kMain && info.flags == 1 && field_is(info.name, 128, b.name),
             what + " fields");
  }
  c.equal(comp->getBusInfo(kAudio, kInput, 0, nullptr), INVALID, "getBusInfo(null)");

  struct Routing {
    RoutingInfo in;
    tresult want;
  };
  for (const Routing& r : {Routing{{kAudio, 0, 0}, OK}, Routing{{kAudio, 0, 1}, OK}, Routing{{kAudio, 0, -1}, OK},
                           Routing{{kAudio, 1, 0}, FALSE_}, Routing{{kEvent, 0, 0}, FALSE_},
                           Routing{{kAudio, 0, 2}, FALSE_}}) {
    RoutingInfo in = r.in, out{9, 9, 9};
    const std::string what = "getRoutingInfo(" + std::to_string(r.in.mediaType) + "," +
                             std::to_string(r.in.busIndex) + "," + std::to_string(r.in.channel) + ")";
    c.equal(comp->getRoutingInfo(&in, &out), r.want, what);
    if (r.want == OK)
      c.expect(out.mediaType == kAudio && out.busIndex == 0 && out.channel == r.in.channel, what + " routes to itself");
  }

  struct Activate {
    MediaType type;
    BusDirection dir;
    int32 index;
    tresult want;
  };
  for (const Activate& a : {Activate{kAudio, kInput, 0, OK}, Activate{kAudio, kOutput, 0, OK},
                            Activate{kAudio, kInput, 1, INVALID}, Activate{kEvent, kInput, 0, INVALID}})
    c.equal(comp->activateBus(a.type, a.dir, a.index, 1), a.want,
            "activateBus(" + std::to_string(a.type) + "," + std::to_string(a.dir) + "," + std::to_string(a.index) + ")");

  struct Arrangement {
    const char* name;
    std::vector<SpeakerArrangement> ins, outs;
    int32 num_ins, num_outs;
    bool null_arrays;
    tresult want;
  };
  const Arrangement arrangements[] = {
      {"stereo/stereo", {0x3}, {0x3}, 1, 1, false, OK},
      {"mono/mono", {0x80000}, {0x80000}, 1, 1, false, FALSE_},
      {"two stereo inputs", {0x3, 0x3}, {0x3}, 2, 1, false, FALSE_},
      {"stereo/mono", {0x3}, {0x80000}, 1, 1, false, FALSE_},
      {"left+centre pairs", {0x5}, {0x5}, 1, 1, false, OK},
      {"negative count", {0x3}, {0x3}, -1, 1, false, INVALID},
      {"null arrays", {}, {}, 1, 1, true, INVALID},
  };
  for (Arrangement a : arrangements) {
    SpeakerArrangement* ins = a.null_arrays ? nullptr : a.ins.data();
    SpeakerArrangement* outs = a.null_arrays ? nullptr : a.outs.data();
    c.equal(proc->setBusArrangements(ins, a.num_ins, outs, a.num_outs), a.want, std::string("setBusArrangements ") + a.name);
    SpeakerArrangement arr = 0;
    c.expect(proc->getBusArrangement(kOutput, 0, &arr) == OK && arr == 0x3,
             std::string("layout stays stereo after ") + a.name);
  }
  SpeakerArrangement arr = 0;
  c.expect(proc->getBusArrangement(kInput, 0, &arr) == OK && arr == 0x3, "getBusArrangement(input 0) kStereo");
  c.equal(proc->getBusArrangement(kInput, 1, &arr), INVALID, "getBusArrangement(input 1)");
  c.equal(proc->getBusArrangement(kOutput, 0, nullptr), INVALID, "getBusArrangement(null)");
  c.equal(proc->canProcessSampleSize(0), OK, "canProcessSampleSize(32-bit)");
  c.equal(proc->canProcessSampleSize(1), FALSE_, "canProcessSampleSize(64-bit)");
  c.equal(proc->getLatencySamples(), 0u, "getLatencySamples");
  c.equal(proc->getTailSamples(), 0u, "getTailSamples");
  if (auto* req = query<IProcessContextRequirements>(comp)) {
    c.equal(req->getProcessContextRequirements(), 1244u, "getProcessContextRequirements");
    req->release();
  }

  // Parameters: none.
  c.equal(ctrl->getParameterCount(), 0, "getParameterCount");
  ParameterInfo pi;
  c.equal(ctrl->getParameterInfo(0, &pi), INVALID, "getParameterInfo(0)");
  String128 text = {};
  c.equal(ctrl->getParamStringByValue(0, 0.5, text), INVALID, "getParamStringByValue");
  ParamValue value = 0;
  c.equal(ctrl->getParamValueByString(0, text, &value), INVALID, "getParamValueByString");
  c.equal(ctrl->normalizedParamToPlain(3, 0.3), 0.3, "normalizedParamToPlain is the identity");
  c.equal(ctrl->plainParamToNormalized(3, 0.7), 0.7, "plainParamToNormalized is the identity");
  c.equal(ctrl->getParamNormalized(12), 0.5, "getParamNormalized");

  // setParamNormalized follows the processing state.
  c.equal(ctrl->setParamNormalized(0, 0.2), INVALID, "setParamNormalized before processing");
  ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
  c.equal(proc->setupProcessing(&setup), OK, "setupProcessing");
  c.equal(comp->setActive(1), OK, "setActive(1)");
  c.equal(proc->setProcessing(1), OK, "setProcessing(1)");
  c.equal(ctrl->setParamNormalized(0, 0.2), OK, "setParamNormalized while processing");
  c.equal(proc->setProcessing(0), OK, "setProcessing(0)");
  c.equal(ctrl->setParamNormalized(0, 0.2), INVALID, "setParamNormalized after processing stops");
  c.equal(comp->setActive(0), OK, "setActive(0)");

  // The component handler is kept with a reference and let go again.
  ComponentHandler handler;
  c.equal(ctrl->setComponentHandler(&handler), OK, "setComponentHandler");
  c.equal(handler.refs.load(), 2u, "the handler is kept with a reference");
  c.equal(ctrl->setComponentHandler(nullptr), OK, "setComponentHandler(null)");
  c.equal(handler.refs.load(), 1u, "the previous handler is released");
  ctrl->setComponentHandler(&handler);
  c.equal(ctrl->terminate(), OK, "controller terminate");
  c.equal(handler.refs.load(), 1u, "terminate drops the handler");

  // The controller side keeps no state.
  MemoryStream untouched(CHUNK);
  c.equal(ctrl->getState(&untouched), OK, "controller getState");
  c.equal(ctrl->setState(&untouched), OK, "controller setState");
  c.equal(ctrl->setComponentState(&untouched), OK, "setComponentState");
  c.expect(untouched.pos == 0 && untouched.text() == CHUNK, "controller state calls leave the stream untouched");

  if (IPlugView* view = ctrl->createView("editor")) c.equal(view->release(), 0u, "a created view is released to zero");

  if (auto* midi = query<IMidiMapping>(comp)) {
    ParamID id = 0;
    c.equal(midi->getMidiControllerAssignment(0, 0, 7, &id), FALSE_, "getMidiControllerAssignment");
    midi->release();
  }
  if (auto* notes = query<INoteExpressionController>(comp)) {
    NoteExpressionTypeInfo ni;
    NoteExpressionValue nv = 0;
    c.equal(notes->getNoteExpressionCount(0, 0), 0, "getNoteExpressionCount");
    c.equal(notes->getNoteExpressionInfo(0, 0, 0, &ni), INVALID, "getNoteExpressionInfo");
    c.equal(notes->getNoteExpressionStringByValue(0, 0, 0, 0.5, text), FALSE_, "getNoteExpressionStringByValue");
    c.equal(notes->getNoteExpressionValueByString(0, 0, 0, text, &nv), FALSE_, "getNoteExpressionValueByString");
    notes->release();
  }
  if (auto* units = query<IUnitInfo>(comp)) {
    UnitInfo ui;
    ProgramListInfo pli;
    UnitID uid = 5;
    MemoryStream data;
    c.equal(units->getUnitCount(), 0, "getUnitCount");
    c.equal(units->getSelectedUnit(), 0, "getSelectedUnit");
    c.equal(units->getProgramListCount(), 0, "getProgramListCount");
    const std::pair<const char*, tresult> rows[] = {
        {"getUnitInfo", units->getUnitInfo(0, &ui)},
        {"getProgramListInfo", units->getProgramListInfo(0, &pli)},
        {"getProgramName", units->getProgramName(0, 0, text)},
        {"getProgramInfo", units->getProgramInfo(0, 0, "Name", text)},
        {"hasProgramPitchNames", units->hasProgramPitchNames(0, 0)},
        {"getProgramPitchName", units->getProgramPitchName(0, 0, 60, text)},
        {"setUnitProgramData", units->setUnitProgramData(0, 0, &data)},
    };
    for (const auto& [name, r] : rows) c.equal(r, INVALID, name);
    c.equal(units->selectUnit(0), FALSE_, "selectUnit");
    c.equal(units->getUnitByBus(kAudio, kInput, 0, 0, &uid), FALSE_, "getUnitByBus");
    units->release();
  }
  if (auto* info = query<IInfoListener>(comp)) {
    AttributeList list;
    list.name = u"Bus 3";
    list.color = 0xFF336699;
    c.equal(info->setChannelContextInfos(nullptr), INVALID, "setChannelContextInfos(null)");
    c.equal(info->setChannelContextInfos(&list), OK, "setChannelContextInfos");
    bool asked_name = false, asked_color = false;
    for (const std::string& k : list.asked) {
      asked_name |= k == "channel name";
      asked_color |= k == "channel color";
    }
    c.expect(asked_name && asked_color, "setChannelContextInfos reads the channel name and colour");
    c.equal(list.refs.load(), 1u, "the attribute list is not kept");
    info->release();
  }
  c.equal(comp->terminate(), OK, "component terminate");
  c.equal(h.release_all(), 0u, "instance released to zero");
}

void check_state(Checks& c, IPluginFactory* f) {
  InstanceHandle h(f, REPORTED_CID);
  if (!h.ok()) return c.expect(false, "instance for the state cases");
  IComponent* comp = h.component;

  MemoryStream saved;
  c.equal(comp->getState(nullptr), INVALID, "getState(null)");
  c.equal(comp->getState(&saved), OK, "getState");
  c.equal(saved.text(), std::string(CHUNK), "getState writes exactly the 43 bytes");
  c.equal(comp->setState(nullptr), INVALID, "setState(null)");

  struct Case {
    const char* name;
    std::string bytes;
    tresult want;
  };
  std::string deep_ok = std::string(127, '[') + std::string(127, ']');
  std::string deep_bad = std::string(128, '[') + std::string(128, ']');
  const std::string ten_thousand = std::string(10000, '[') + std::string(10000, ']');
  const Case cases[] = {
      {"the saved chunk", CHUNK, OK},
      {"empty remainder", "", FALSE_},
      {"without version", R"({"params":{},"fields":{}})", OK},
      {"without fields", R"({"version":"0.1.0","params":{}})", FALSE_},
      {"without params", R"({"version":"0.1.0","fields":{}})", FALSE_},
      {"an extra member", R"({"version":"0.1.0","params":{},"fields":{},"extra":[1,{"a":null}]})", OK},
      {"two fields", R"({"version":"0.1.0","params":{},"fields":{"b":"2","a":"1"}})", OK},
      {"a tagged value", R"({"version":"0.1.0","params":{"gain":{"f32":0.5}},"fields":{}})", OK},
      {"every kind", R"({"params":{"a":{"i32":-7},"b":{"bool":true},"c":{"string":"x"},"d":{"f32":3}},"fields":{}})", OK},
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
  for (const Case& k : cases) {
    MemoryStream s(k.bytes);
    c.equal(comp->setState(&s), k.want, std::string("setState ") + k.name);
  }

  // Read from the current position, not from the stream's start.
  MemoryStream after_header(std::string("HEADER") + CHUNK);
  after_header.pos = 6;
  c.equal(comp->setState(&after_header), OK, "setState after header bytes");
  MemoryStream header_only(std::string("{}") + CHUNK);
  c.equal(comp->setState(&header_only), FALSE_, "setState from the start of a stream with a header");

  struct Misbehaving {
    const char* name;
    std::function<void(MemoryStream&)> setup;
  };
  const Misbehaving streams[] = {
      {"tell fails", [](MemoryStream& s) { s.fail_tell = true; }},
      {"seek fails", [](MemoryStream& s) { s.fail_seek = true; }},
      {"a short read", [](MemoryStream& s) { s.short_read = true; }},
      {"gigabytes announced", [](MemoryStream& s) { s.claimed_size = 3'000'000'000LL; }},
      {"2 GiB - 1 announced", [](MemoryStream& s) { s.claimed_size = 0x7FFFFFFF; }},
      {"4 GiB + 43 announced", [](MemoryStream& s) { s.claimed_size = 0x100000000LL + 43; }},
  };
  for (const Misbehaving& m : streams) {
    MemoryStream s(CHUNK);
    m.setup(s);
    c.equal(comp->setState(&s), FALSE_, std::string("setState when ") + m.name);
  }

  MemoryStream again;
  comp->getState(&again);
  c.equal(again.text(), std::string(CHUNK), "the instance saves the same chunk after all those loads");
  c.equal(h.release_all(), 0u, "state instance released to zero");
}

// One block of the deterministic sequence, with buffers laid out as a case asks.
struct Block {
  std::vector<float> in[2], out[2];
  float* in_ptrs[2];
  float* out_ptrs[2];
  AudioBusBuffers in_bus{}, out_bus{};
  ProcessData data{};

  Block(int32 samples, std::uint64_t start, bool in_place) {
    const std::size_t n = static_cast<std::size_t>(samples > 0 ? samples : 0);
    for (int ch = 0; ch < 2; ++ch) {
      in[ch].resize(n);
      out[ch].assign(n, 12345.0f);
      for (std::size_t k = 0; k < n; ++k)
        in[ch][k] = ch == 0 ? sequence_left(start + k) : sequence_right(start + k);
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
  // Whether channel ch of the output holds the sequence bit for bit (and the input still does).
  bool passes(int ch, std::uint64_t start) const {
    const std::size_t n = in[ch].size();
    const float* o = out_ptrs[ch];
    for (std::size_t k = 0; k < n; ++k) {
      const float want = ch == 0 ? sequence_left(start + k) : sequence_right(start + k);
      if (std::memcmp(&o[k], &want, 4) != 0 || std::memcmp(&in[ch][k], &want, 4) != 0) return false;
    }
    return true;
  }
};

void check_process(Checks& c, IPluginFactory* f) {
  {
    // Process before any setActive: the audio still passes through.
    InstanceHandle fresh(f, REPORTED_CID);
    Block b(256, 0, false);
    c.equal(fresh.processor ? fresh.processor->process(&b.data) : -99, OK, "process before setActive");
    c.expect(b.passes(0, 0) && b.passes(1, 0), "process before setActive passes the audio through");
  }

  InstanceHandle h(f, REPORTED_CID);
  if (!h.ok()) return c.expect(false, "instance for the process cases");
  IAudioProcessor* proc = h.processor;
  ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
  proc->setupProcessing(&setup);
  h.component->setActive(1);
  proc->setProcessing(1);

  enum Layout { Normal, NullInCh1, NullOutCh0, NullInArray, ZeroChannels, NoBuses, MonoIn };
  struct Case {
    const char* name;
    int32 samples;
    bool in_place;
    Layout layout;
    uint64 silence;
  };
  const Case cases[] = {
      {"out of place, 512", 512, false, Normal, 0},
      {"in place, 512", 512, true, Normal, 0},
      {"1 sample", 1, false, Normal, 0},
      {"7 samples", 7, true, Normal, 0},
      {"511 samples", 511, false, Normal, 0},
      {"longer than announced, 4096", 4096, false, Normal, 0},
      {"longer than announced in place, 1500", 1500, true, Normal, 0},
      {"0 samples", 0, false, Normal, 0},
      {"null input channel 1", 256, false, NullInCh1, 0},
      {"null output channel 0", 256, false, NullOutCh0, 0},
      {"null input channel array", 256, false, NullInArray, 0},
      {"zero channels", 256, false, ZeroChannels, 0},
      {"no buses, 0 samples", 0, false, NoBuses, 0},
      {"no buses, 64 samples", 64, false, NoBuses, 0},
      {"mono input", 128, false, MonoIn, 0},
      {"silence flags set", 128, false, Normal, 0x3},
  };
  std::uint64_t start = 1000;
  for (const Case& k : cases) {
    Block b(k.samples, start, k.in_place);
    b.in_bus.silenceFlags = k.silence;
    bool check_ch[2] = {true, true};
    switch (k.layout) {
      case Normal: break;
      case NullInCh1: b.in_ptrs[1] = nullptr; check_ch[1] = false; break;
      case NullOutCh0: b.out_ptrs[0] = nullptr; check_ch[0] = false; break;
      case NullInArray: b.in_bus.channelBuffers32 = nullptr; check_ch[0] = check_ch[1] = false; break;
      case ZeroChannels: b.in_bus.numChannels = b.out_bus.numChannels = 0; check_ch[0] = check_ch[1] = false; break;
      case NoBuses:
        b.data.numInputs = b.data.numOutputs = 0;
        b.data.inputs = b.data.outputs = nullptr;
        check_ch[0] = check_ch[1] = false;
        break;
      case MonoIn: b.in_bus.numChannels = 1; check_ch[1] = false; break;
    }
    c.equal(proc->process(&b.data), OK, std::string("process ") + k.name);
    for (int ch = 0; ch < 2; ++ch)
      if (check_ch[ch]) c.expect(b.passes(ch, start), std::string(k.name) + ": channel " + std::to_string(ch) + " bit-exact");
    // Wherever the host gave no input, the input buffers it did give stay untouched.
    if (!k.in_place) {
      bool input_kept = true;
      for (std::size_t i = 0; i < b.in[0].size(); ++i)
        input_kept &= b.in[0][i] == sequence_left(start + i) && b.in[1][i] == sequence_right(start + i);
      c.expect(input_kept, std::string(k.name) + ": input untouched");
    }
    if (k.silence) c.equal(b.out_bus.silenceFlags, k.silence, std::string(k.name) + ": silence flags carried");
    start += static_cast<std::uint64_t>(k.samples > 0 ? k.samples : 0);
  }
  c.equal(proc->process(nullptr), INVALID, "process(null)");

  // A new setupProcessing between activations, then processing on another thread.
  proc->setProcessing(0);
  h.component->setActive(0);
  ProcessSetup again{kPrefetch, kSample32, 128, 96000.0};
  c.equal(proc->setupProcessing(&again), OK, "a second setupProcessing");
  ProcessSetup wide{kRealtime, kSample64, 128, 96000.0};
  c.equal(proc->setupProcessing(&wide), FALSE_, "setupProcessing for 64-bit samples");
  h.component->setActive(1);
  proc->setProcessing(1);
  bool all_exact = true;
  std::thread audio([&] {
    std::uint64_t at = 0;
    for (int32 n : {128, 64, 1, 0, 128, 37, 300}) {
      Block b(n, at, n % 2 == 0);
      all_exact &= proc->process(&b.data) == OK && b.passes(0, at) && b.passes(1, at);
      at += static_cast<std::uint64_t>(n);
    }
  });
  audio.join();
  c.expect(all_exact, "blocks of varying size on another thread are bit-exact");
  proc->setProcessing(0);
  h.component->setActive(0);
  c.equal(h.release_all(), 0u, "process instance released to zero");
}

// Hosts do not always follow the documented order of calls; each step must still answer
// kResultOk and the audio must still come back unchanged after it.
void check_transitions(Checks& c, IPluginFactory* f) {
  InstanceHandle h(f, REPORTED_CID);
  if (!h.ok()) return c.expect(false, "instance for the transition cases");
  IComponent* comp = h.component;
  IAudioProcessor* proc = h.processor;
  ProcessSetup first{kRealtime, kSample32, 64, 44100.0}, second{kOffline, kSample32, 2048, 192000.0};
  struct Step {
    const char* name;
    std::function<tresult()> call;
  };
  const Step steps[] = {
      {"setActive(0) before any activation", [&] { return comp->setActive(0); }},
      {"setProcessing(0) before any activation", [&] { return proc->setProcessing(0); }},
      {"setProcessing(1) while inactive", [&] { return proc->setProcessing(1); }},
      {"setActive(1) without setupProcessing", [&] { return comp->setActive(1); }},
      {"setActive(1) twice", [&] { return comp->setActive(1); }},
      {"setupProcessing while active", [&] { return proc->setupProcessing(&first); }},
      {"setActive(0) while processing", [&] { return comp->setActive(0); }},
      {"setActive(0) twice", [&] { return comp->setActive(0); }},
      {"terminate", [&] { return comp->terminate(); }},
      {"initialize again", [&] { return comp->initialize(nullptr); }},
      {"an offline setupProcessing", [&] { return proc->setupProcessing(&second); }},
      {"setActive(1) offline", [&] { return comp->setActive(1); }},
      {"setProcessing(1) offline", [&] { return proc->setProcessing(1); }},
  };
  std::uint64_t at = 0;
  for (const Step& step : steps) {
    c.equal(step.call(), OK, step.name);
    Block b(100, at, at % 200 == 0);
    c.expect(proc->process(&b.data) == OK && b.passes(0, at) && b.passes(1, at),
             std::string("audio passes through after ") + step.name);
    at += 100;
  }
  proc->setProcessing(0);
  comp->setActive(0);
  c.equal(h.release_all(), 0u, "transition instance released to zero");
}

void check_threads(Checks& c, IPluginFactory* f) {
  const int base = thread_count();
  c.expect(base > 0, "the thread count can be read");
  {
    InstanceHandle one(f, REPORTED_CID);
    c.equal(thread_count(), base + 1, "an instance runs one bridge thread");
  }
  c.equal(settle_threads(base), base, "releasing the instance ends its bridge thread");
  bool all_zero = true;
  for (int i = 0; i < 100; ++i) {
    InstanceHandle h(f, REPORTED_CID);
    all_zero &= h.ok() && h.release_all() == 0;
  }
  c.expect(all_zero, "a hundred instances each released to zero");
  c.equal(settle_threads(base), base, "a hundred instances created and destroyed leave no thread behind");
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int run_self_test(const std::string& bundle) {
  Checks c;
  int threads_at_start = 0;
  {
    Module module(bundle);
    if (!module.loaded() || !module.error().empty()) {
      std::printf("FAIL: cannot load %s: %s\n", bundle.c_str(), module.error().c_str());
      return 1;
    }
    // One instance made and dropped first: runtimes that start helper threads of their own on
    // the first thread start (a sanitizer's, for one) do so now, before any count is taken.
    if (IPluginFactory* warm = module.factory()) {
      { InstanceHandle first(warm, REPORTED_CID); }
      warm->release();
    }
    threads_at_start = steady_thread_count();
    const std::string moduleinfo = read_file(bundle + "/Contents/Resources/moduleinfo.json");
    c.expect(!moduleinfo.empty(), "the bundle has Contents/Resources/moduleinfo.json");
    check_factory(c, module, moduleinfo);
    if (IPluginFactory* f = module.factory()) {
      check_answers(c, f);
      check_state(c, f);
      check_process(c, f);
      check_transitions(c, f);
      check_threads(c, f);
      c.equal(f->release(), 0u, "factory released to zero");
    }
  }
  c.equal(settle_threads(threads_at_start), threads_at_start, "no thread is left once the module is unloaded");
  std::printf("%d checks, %d failed\n", c.count(), c.failed());
  return c.failed() == 0 ? 0 : 1;
}

}  // namespace host
