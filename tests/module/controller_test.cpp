// The edit controller and its companions (MIDI mapping, note expression, units, channel
// context): no parameters, no programs, a handler held with a reference, and no controller state.
#include <string>
#include <utility>

#include "module_fixture.h"
#include "tools/test_host/host_objects.h"

namespace module_tests {
namespace {

using ControllerTest = InitializedTest;

TEST_F(ControllerTest, HasNoParameters) {
  EXPECT_EQ(ctrl->getParameterCount(), 0);
  ParameterInfo pi;
  EXPECT_EQ(ctrl->getParameterInfo(0, &pi), INVALID);
  String128 text = {};
  EXPECT_EQ(ctrl->getParamStringByValue(0, 0.5, text), INVALID);
  ParamValue value = 0;
  EXPECT_EQ(ctrl->getParamValueByString(0, text, &value), INVALID);
  EXPECT_EQ(ctrl->normalizedParamToPlain(3, 0.3), 0.3) << "the identity";
  EXPECT_EQ(ctrl->plainParamToNormalized(3, 0.7), 0.7) << "the identity";
  EXPECT_EQ(ctrl->getParamNormalized(12), 0.5);
}

TEST_F(ControllerTest, SetParamNormalizedFollowsTheProcessingState) {
  EXPECT_EQ(ctrl->setParamNormalized(0, 0.2), INVALID) << "before processing";
  ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
  EXPECT_EQ(proc->setupProcessing(&setup), OK);
  EXPECT_EQ(comp->setActive(1), OK);
  EXPECT_EQ(proc->setProcessing(1), OK);
  EXPECT_EQ(ctrl->setParamNormalized(0, 0.2), OK) << "while processing";
  EXPECT_EQ(proc->setProcessing(0), OK);
  EXPECT_EQ(ctrl->setParamNormalized(0, 0.2), INVALID) << "after processing stops";
  EXPECT_EQ(comp->setActive(0), OK);
}

// The component handler is kept with a reference and let go again.
TEST_F(ControllerTest, HoldsTheComponentHandlerWithAReference) {
  host::ComponentHandler handler;
  EXPECT_EQ(ctrl->setComponentHandler(&handler), OK);
  EXPECT_EQ(handler.references(), 2u) << "the handler is kept with a reference";
  EXPECT_EQ(ctrl->setComponentHandler(nullptr), OK);
  EXPECT_EQ(handler.references(), 1u) << "the previous handler is released";
  ctrl->setComponentHandler(&handler);
  EXPECT_EQ(ctrl->terminate(), OK);
  EXPECT_EQ(handler.references(), 1u) << "terminate drops the handler";
}

TEST_F(ControllerTest, StateCallsLeaveTheStreamUntouched) {
  host::MemoryStream untouched(CHUNK);
  EXPECT_EQ(ctrl->getState(&untouched), OK);
  EXPECT_EQ(ctrl->setState(&untouched), OK);
  EXPECT_EQ(ctrl->setComponentState(&untouched), OK);
  EXPECT_EQ(untouched.pos, 0);
  EXPECT_EQ(untouched.text(), CHUNK);
}

TEST_F(ControllerTest, ACreatedViewIsReleasedToZero) {
  IPlugView* view = ctrl->createView("editor");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->release(), 0u);
}

TEST_F(ControllerTest, MapsNoMidiController) {
  auto* midi = host::query<IMidiMapping>(comp);
  ASSERT_NE(midi, nullptr);
  ParamID id = 0;
  EXPECT_EQ(midi->getMidiControllerAssignment(0, 0, 7, &id), FALSE_);
  midi->release();
}

TEST_F(ControllerTest, HasNoNoteExpressions) {
  auto* notes = host::query<INoteExpressionController>(comp);
  ASSERT_NE(notes, nullptr);
  NoteExpressionTypeInfo ni;
  NoteExpressionValue nv = 0;
  String128 text = {};
  EXPECT_EQ(notes->getNoteExpressionCount(0, 0), 0);
  EXPECT_EQ(notes->getNoteExpressionInfo(0, 0, 0, &ni), INVALID);
  EXPECT_EQ(notes->getNoteExpressionStringByValue(0, 0, 0, 0.5, text), FALSE_);
  EXPECT_EQ(notes->getNoteExpressionValueByString(0, 0, 0, text, &nv), FALSE_);
  notes->release();
}

TEST_F(ControllerTest, HasNoUnitsOrPrograms) {
  auto* units = host::query<IUnitInfo>(comp);
  ASSERT_NE(units, nullptr);
  UnitInfo ui;
  ProgramListInfo pli;
  UnitID uid = 5;
  String128 text = {};
  host::MemoryStream data;
  EXPECT_EQ(units->getUnitCount(), 0);
  EXPECT_EQ(units->getSelectedUnit(), 0);
  EXPECT_EQ(units->getProgramListCount(), 0);
  const std::pair<const char*, tresult> rows[] = {
      {"getUnitInfo", units->getUnitInfo(0, &ui)},
      {"getProgramListInfo", units->getProgramListInfo(0, &pli)},
      {"getProgramName", units->getProgramName(0, 0, text)},
      {"getProgramInfo", units->getProgramInfo(0, 0, "Name", text)},
      {"hasProgramPitchNames", units->hasProgramPitchNames(0, 0)},
      {"getProgramPitchName", units->getProgramPitchName(0, 0, 60, text)},
      {"setUnitProgramData", units->setUnitProgramData(0, 0, &data)},
  };
  for (const auto& [name, r] : rows) EXPECT_EQ(r, INVALID) << name;
  EXPECT_EQ(units->selectUnit(0), FALSE_);
  EXPECT_EQ(units->getUnitByBus(kAudio, kInput, 0, 0, &uid), FALSE_);
  units->release();
}

TEST_F(ControllerTest, ReadsTheChannelContextWithoutKeepingIt) {
  auto* info = host::query<IInfoListener>(comp);
  ASSERT_NE(info, nullptr);
  host::AttributeList list;
  list.name = u"Bus 3";
  list.color = 0xFF336699;
  EXPECT_EQ(info->setChannelContextInfos(nullptr), INVALID);
  EXPECT_EQ(info->setChannelContextInfos(&list), OK);
  bool asked_name = false, asked_color = false;
  for (const std::string& k : list.asked) {
    asked_name |= k == "channel name";
    asked_color |= k == "channel color";
  }
  EXPECT_TRUE(asked_name) << "reads the channel name";
  EXPECT_TRUE(asked_color) << "reads the channel colour";
  EXPECT_EQ(list.references(), 1u) << "the attribute list is not kept";
  info->release();
}

}  // namespace
}  // namespace module_tests
