#include "instance.h"

#include <bit>
#include <cstring>
#include <new>

#include "in_place.h"
#include "state_io.h"
#include "text.h"
#include "view.h"

namespace framework {

namespace {

bool is_audio_bus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index) {
  return type == vst3::kAudio && (dir == vst3::kInput || dir == vst3::kOutput) && index == 0;
}

constexpr vst3::uint32 CONTEXT_REQUIREMENTS = vst3::kNeedProjectTimeMusic | vst3::kNeedBarPositionMusic |
                                              vst3::kNeedCycleMusic | vst3::kNeedTempo | vst3::kNeedTimeSignature |
                                              vst3::kNeedTransportState;
static_assert(CONTEXT_REQUIREMENTS == 1244);

// A mode the interface does not name counts as realtime, the strictest.
AudioSetup audio_setup(const vst3::ProcessSetup& setup) {
  return {setup.sampleRate, setup.maxSamplesPerBlock,
          setup.processMode == vst3::kPrefetch  ? ProcessMode::Buffered
          : setup.processMode == vst3::kOffline ? ProcessMode::Offline
                                                : ProcessMode::Realtime};
}

}  // namespace

Instance::Instance(const PluginInfo& info) : info_(info), plugin_(info.make_plugin()) {
  params_ = plugin_->params();
  slot_ = std::make_shared<EditorSlot>();
  slot_->editor = plugin_->create_editor();
}

Instance::~Instance() noexcept {
  if (handler_) handler_->release();
  params_.reset();
  plugin_.reset();  // the plug-in object's teardown: its bridge thread is joined here
}

vst3::tresult Instance::initialize(vst3::FUnknown*) noexcept { return vst3::kResultOk; }

vst3::tresult Instance::terminate() noexcept {
  // Host interfaces are dropped here at the latest.
  std::lock_guard<std::mutex> lock(handler_mutex_);
  if (handler_) handler_->release();
  handler_ = nullptr;
  return vst3::kResultOk;
}

vst3::tresult Instance::getControllerClassId(vst3::TUID) noexcept { return vst3::kNoInterface; }

vst3::tresult Instance::setIoMode(vst3::IoMode) noexcept { return vst3::kResultOk; }

vst3::int32 Instance::getBusCount(vst3::MediaType type, vst3::BusDirection dir) noexcept {
  return type == vst3::kAudio && (dir == vst3::kInput || dir == vst3::kOutput) ? 1 : 0;
}

vst3::tresult Instance::getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                                   vst3::BusInfo* bus) noexcept {
  if (!bus || !is_audio_bus(type, dir, index)) return vst3::kInvalidArgument;
  std::memset(bus, 0, sizeof *bus);
  bus->mediaType = vst3::kAudio;
  bus->direction = dir;
  bus->channelCount = 2;
  copy_text(bus->name, 128, dir == vst3::kInput ? "Input" : "Output");
  bus->busType = vst3::kMain;
  bus->flags = vst3::kDefaultActive;
  return vst3::kResultOk;
}

vst3::tresult Instance::getRoutingInfo(vst3::RoutingInfo* in, vst3::RoutingInfo* out) noexcept {
  if (!in || !out) return vst3::kResultFalse;
  if (in->mediaType != vst3::kAudio || in->busIndex != 0 || in->channel < -1 || in->channel > 1)
    return vst3::kResultFalse;
  out->mediaType = vst3::kAudio;
  out->busIndex = 0;
  out->channel = in->channel;
  return vst3::kResultOk;
}

vst3::tresult Instance::activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                                    vst3::TBool) noexcept {
  return is_audio_bus(type, dir, index) ? vst3::kResultOk : vst3::kInvalidArgument;
}

vst3::tresult Instance::setActive(vst3::TBool state) noexcept {
  gate_.run([&] {
    if (state) {
      plugin_->initialize(setup_);
      active_ = true;
    } else {
      if (active_) plugin_->deactivate();
      active_ = false;
    }
  });
  return vst3::kResultOk;
}

vst3::tresult Instance::get_component_chunk(vst3::IBStream* stream) noexcept {
  try {
    return save_state(stream, chunk_of(*params_, info_.version), info_.diag_target);
  } catch (const std::bad_alloc&) {
    return vst3::kResultFalse;  // the document cannot be built
  }
}

vst3::tresult Instance::set_component_chunk(vst3::IBStream* stream) noexcept {
  try {
    LoadedState loaded = read_state(stream, info_.diag_target);
    if (loaded.result != vst3::kResultOk) return loaded.result;
    apply_state(*params_, *loaded.chunk, info_.diag_target);
    // Left for the editor, whose GUI thread is the one to act on it (see EditorSlot).
    slot_->params_changed.store(true, std::memory_order_release);
    report_loaded(loaded.bytes, info_.diag_target);
    return vst3::kResultOk;
  } catch (const std::bad_alloc&) {
    return vst3::kResultFalse;  // a chunk too large to hold changes nothing
  }
}

vst3::tresult Instance::setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                           vst3::SpeakerArrangement* outputs, vst3::int32 numOuts) noexcept {
  if (numIns < 0 || numOuts < 0 || !inputs || !outputs) return vst3::kInvalidArgument;
  if (numIns != 1 || numOuts != 1 || std::popcount(inputs[0]) != 2 || std::popcount(outputs[0]) != 2)
    return vst3::kResultFalse;
  return vst3::kResultOk;  // the layout stays stereo in, stereo out
}

vst3::tresult Instance::getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                          vst3::SpeakerArrangement* arr) noexcept {
  if (!arr || !is_audio_bus(vst3::kAudio, dir, index)) return vst3::kInvalidArgument;
  *arr = vst3::kSpeakerArrStereo;
  return vst3::kResultOk;
}

vst3::tresult Instance::canProcessSampleSize(vst3::int32 size) noexcept {
  return size == vst3::kSample32 ? vst3::kResultOk : vst3::kResultFalse;
}

vst3::tresult Instance::setupProcessing(vst3::ProcessSetup* setup) noexcept {
  if (!setup) return vst3::kInvalidArgument;
  if (setup->symbolicSampleSize != vst3::kSample32) return vst3::kResultFalse;
  const AudioSetup copy = audio_setup(*setup);
  // Kept for the next activation; an active instance goes on with the rate it was given.
  gate_.run([&] { setup_ = copy; });
  return vst3::kResultOk;
}

vst3::tresult Instance::setProcessing(vst3::TBool state) noexcept {
  processing_.store(state != 0, std::memory_order_relaxed);
  // This may arrive on the audio thread, so it never waits: if another operation holds the
  // plug-in object, the reset (which does nothing for this plug-in) is skipped.
  if (state && gate_.try_enter()) {
    plugin_->reset();
    gate_.leave();
  }
  return vst3::kResultOk;
}

vst3::tresult Instance::process(vst3::ProcessData* data) noexcept {
  if (!data) return vst3::kInvalidArgument;
  const StereoView view = prepare_in_place(*data);
  if (data->symbolicSampleSize == vst3::kSample32 && gate_.try_enter()) {
    if (active_) plugin_->process(view.left, view.right);
    gate_.leave();
  }
  return vst3::kResultOk;
}

vst3::uint32 Instance::getProcessContextRequirements() noexcept { return CONTEXT_REQUIREMENTS; }

vst3::tresult Instance::setParamNormalized(vst3::ParamID, vst3::ParamValue) noexcept {
  return processing_.load(std::memory_order_relaxed) ? vst3::kResultOk : vst3::kInvalidArgument;
}

vst3::tresult Instance::setComponentHandler(vst3::IComponentHandler* handler) noexcept {
  std::lock_guard<std::mutex> lock(handler_mutex_);
  if (handler) handler->addRef();
  if (handler_) handler_->release();
  handler_ = handler;
  return vst3::kResultOk;
}

vst3::IPlugView* Instance::createView(vst3::FIDString) noexcept { return create_editor_view(slot_, info_.diag_target); }

vst3::tresult Instance::setChannelContextInfos(vst3::IAttributeList* list) noexcept {
  if (!list) return vst3::kInvalidArgument;
  vst3::TChar name[128] = {};
  const bool has_name = list->getString(vst3::kChannelNameKey, name, sizeof name) == vst3::kResultOk;
  name[127] = 0;
  vst3::int64 color = 0;
  const bool has_color = list->getInt(vst3::kChannelColorKey, &color) == vst3::kResultOk;
  std::lock_guard<std::mutex> lock(slot_->mutex);
  if (has_name) slot_->channel_name = utf8_from_utf16(name, 128);
  if (has_color) slot_->channel_color = color;
  return vst3::kResultOk;
}

}  // namespace framework
