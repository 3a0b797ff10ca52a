// One plug-in instance as the host sees it: component, audio processor and edit controller in
// one object, answering the interface's fixed questions and mapping activation, processing and
// state onto the plug-in object. process() runs on the audio thread: it allocates nothing, takes
// no lock and passes the audio through even when the plug-in object is busy.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>

#include "com_object.h"
#include "editor_slot.h"
#include "op_gate.h"
#include "plugin_info.h"
#include "platform/vst3/vst3.h"

namespace framework {

namespace detail {
// IComponent and IEditController both name their state calls setState/getState with the same
// signature; one object needs two meanings, so each side forwards to a name of its own.
struct ComponentSide : vst3::IComponent {
  vst3::tresult setState(vst3::IBStream* state) noexcept final { return set_component_chunk(state); }
  vst3::tresult getState(vst3::IBStream* state) noexcept final { return get_component_chunk(state); }
  virtual vst3::tresult set_component_chunk(vst3::IBStream* state) noexcept = 0;
  virtual vst3::tresult get_component_chunk(vst3::IBStream* state) noexcept = 0;
};
// The controller keeps no state of its own: nothing is read or written.
struct ControllerSide : vst3::IEditController {
  vst3::tresult setState(vst3::IBStream*) noexcept final { return vst3::kResultOk; }
  vst3::tresult getState(vst3::IBStream*) noexcept final { return vst3::kResultOk; }
};
}  // namespace detail

// The component answers for FUnknown and IPluginBase, being listed first.
class Instance final : public ComObject<detail::ComponentSide, vst3::IAudioProcessor, vst3::IProcessContextRequirements,
                                        detail::ControllerSide, vst3::IMidiMapping, vst3::INoteExpressionController,
                                        vst3::IUnitInfo, vst3::IInfoListener> {
 public:
  explicit Instance(const PluginInfo& info);
  ~Instance() noexcept override;

  // IPluginBase (both sides)
  vst3::tresult initialize(vst3::FUnknown* context) noexcept override;
  vst3::tresult terminate() noexcept override;

  // IComponent
  vst3::tresult getControllerClassId(vst3::TUID classId) noexcept override;
  vst3::tresult setIoMode(vst3::IoMode mode) noexcept override;
  vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection dir) noexcept override;
  vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                           vst3::BusInfo* bus) noexcept override;
  vst3::tresult getRoutingInfo(vst3::RoutingInfo* inInfo, vst3::RoutingInfo* outInfo) noexcept override;
  vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                            vst3::TBool state) noexcept override;
  vst3::tresult setActive(vst3::TBool state) noexcept override;
  vst3::tresult set_component_chunk(vst3::IBStream* state) noexcept override;
  vst3::tresult get_component_chunk(vst3::IBStream* state) noexcept override;

  // IAudioProcessor
  vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                   vst3::SpeakerArrangement* outputs, vst3::int32 numOuts) noexcept override;
  vst3::tresult getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                  vst3::SpeakerArrangement* arr) noexcept override;
  vst3::tresult canProcessSampleSize(vst3::int32 symbolicSampleSize) noexcept override;
  vst3::uint32 getLatencySamples() noexcept override { return 0; }
  vst3::tresult setupProcessing(vst3::ProcessSetup* setup) noexcept override;
  vst3::tresult setProcessing(vst3::TBool state) noexcept override;
  vst3::tresult process(vst3::ProcessData* data) noexcept override;
  vst3::uint32 getTailSamples() noexcept override { return vst3::kNoTail; }

  // IProcessContextRequirements
  vst3::uint32 getProcessContextRequirements() noexcept override;

  // IEditController
  vst3::tresult setComponentState(vst3::IBStream*) noexcept override { return vst3::kResultOk; }
  vst3::int32 getParameterCount() noexcept override { return 0; }
  vst3::tresult getParameterInfo(vst3::int32, vst3::ParameterInfo*) noexcept override { return vst3::kInvalidArgument; }
  vst3::tresult getParamStringByValue(vst3::ParamID, vst3::ParamValue, vst3::TChar*) noexcept override {
    return vst3::kInvalidArgument;
  }
  vst3::tresult getParamValueByString(vst3::ParamID, vst3::TChar*, vst3::ParamValue*) noexcept override {
    return vst3::kInvalidArgument;
  }
  vst3::ParamValue normalizedParamToPlain(vst3::ParamID, vst3::ParamValue v) noexcept override { return v; }
  vst3::ParamValue plainParamToNormalized(vst3::ParamID, vst3::ParamValue v) noexcept override { return v; }
  vst3::ParamValue getParamNormalized(vst3::ParamID) noexcept override { return 0.5; }
  vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) noexcept override;
  vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) noexcept override;
  vst3::IPlugView* createView(vst3::FIDString name) noexcept override;

  // IMidiMapping
  vst3::tresult getMidiControllerAssignment(vst3::int32, vst3::int16, vst3::CtrlNumber,
                                            vst3::ParamID*) noexcept override {
    return vst3::kResultFalse;
  }

  // INoteExpressionController
  vst3::int32 getNoteExpressionCount(vst3::int32, vst3::int16) noexcept override { return 0; }
  vst3::tresult getNoteExpressionInfo(vst3::int32, vst3::int16, vst3::int32,
                                      vst3::NoteExpressionTypeInfo*) noexcept override {
    return vst3::kInvalidArgument;
  }
  vst3::tresult getNoteExpressionStringByValue(vst3::int32, vst3::int16, vst3::NoteExpressionTypeID,
                                               vst3::NoteExpressionValue, vst3::TChar*) noexcept override {
    return vst3::kResultFalse;
  }
  vst3::tresult getNoteExpressionValueByString(vst3::int32, vst3::int16, vst3::NoteExpressionTypeID, const vst3::TChar*,
                                               vst3::NoteExpressionValue*) noexcept override {
    return vst3::kResultFalse;
  }

  // IUnitInfo: only the implicit root unit, no program lists.
  vst3::int32 getUnitCount() noexcept override { return 0; }
  vst3::tresult getUnitInfo(vst3::int32, vst3::UnitInfo*) noexcept override { return vst3::kInvalidArgument; }
  vst3::int32 getProgramListCount() noexcept override { return 0; }
  vst3::tresult getProgramListInfo(vst3::int32, vst3::ProgramListInfo*) noexcept override {
    return vst3::kInvalidArgument;
  }
  vst3::tresult getProgramName(vst3::ProgramListID, vst3::int32, vst3::TChar*) noexcept override {
    return vst3::kInvalidArgument;
  }
  vst3::tresult getProgramInfo(vst3::ProgramListID, vst3::int32, const vst3::char8*, vst3::TChar*) noexcept override {
    return vst3::kInvalidArgument;
  }
  vst3::tresult hasProgramPitchNames(vst3::ProgramListID, vst3::int32) noexcept override {
    return vst3::kInvalidArgument;
  }
  vst3::tresult getProgramPitchName(vst3::ProgramListID, vst3::int32, vst3::int16, vst3::TChar*) noexcept override {
    return vst3::kInvalidArgument;
  }
  vst3::UnitID getSelectedUnit() noexcept override { return vst3::kRootUnitId; }
  vst3::tresult selectUnit(vst3::UnitID) noexcept override { return vst3::kResultFalse; }
  vst3::tresult getUnitByBus(vst3::MediaType, vst3::BusDirection, vst3::int32, vst3::int32,
                             vst3::UnitID*) noexcept override {
    return vst3::kResultFalse;
  }
  vst3::tresult setUnitProgramData(vst3::int32, vst3::int32, vst3::IBStream*) noexcept override {
    return vst3::kInvalidArgument;
  }

  // IInfoListener
  vst3::tresult setChannelContextInfos(vst3::IAttributeList* list) noexcept override;

  // The editor seam, for the framework's own tests.
  const std::shared_ptr<EditorSlot>& editor_slot() const { return slot_; }

 private:
  const PluginInfo& info_;
  std::unique_ptr<Plugin> plugin_;
  std::shared_ptr<const ParamSet> params_;
  std::shared_ptr<EditorSlot> slot_;
  OpGate gate_;
  // Under the gate:
  AudioSetup setup_{};
  bool active_ = false;
  std::atomic<bool> processing_{false};
  std::mutex handler_mutex_;
  vst3::IComponentHandler* handler_ = nullptr;
};

}  // namespace framework
