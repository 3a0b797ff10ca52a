// The host's side of the interface for the test host: a memory stream (with ways to misbehave),
// an attribute list for channel context, and a component handler whose references can be
// counted. Plain test doubles: no threads, no I/O.
#pragma once
#include <string>
#include <vector>

#include "platform/framework/com_object.h"
#include "platform/vst3/vst3.h"

namespace host {

// A host object that lives on the caller's stack: references() stays observable, and nothing is
// freed when the count drops to zero.
template <class... Interfaces>
class StackObject : public framework::ComObject<Interfaces...> {
 protected:
  void last_release() noexcept override {}
};

class MemoryStream final : public StackObject<vst3::IBStream> {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string bytes) : data(bytes.begin(), bytes.end()) {}

  std::vector<char> data;
  vst3::int64 pos = 0;
  // Misbehaviour on request.
  bool fail_tell = false, fail_seek = false, short_read = false;
  vst3::int64 claimed_size = -1;  // what a seek to the end reports, when set

  std::string text() const { return std::string(data.begin(), data.end()); }

  vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) noexcept override;
  vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) noexcept override;
  vst3::tresult seek(vst3::int64 to, vst3::int32 mode, vst3::int64* result) noexcept override;
  vst3::tresult tell(vst3::int64* where) noexcept override;
};

class AttributeList final : public StackObject<vst3::IAttributeList> {
 public:
  std::u16string name;
  vst3::int64 color = 0;
  std::vector<std::string> asked;  // every key the plug-in asked for

  vst3::tresult setInt(AttrID, vst3::int64) noexcept override { return vst3::kResultFalse; }
  vst3::tresult getInt(AttrID id, vst3::int64* value) noexcept override;
  vst3::tresult setFloat(AttrID, double) noexcept override { return vst3::kResultFalse; }
  vst3::tresult getFloat(AttrID id, double*) noexcept override;
  vst3::tresult setString(AttrID, const vst3::TChar*) noexcept override { return vst3::kResultFalse; }
  vst3::tresult getString(AttrID id, vst3::TChar* string, vst3::uint32 sizeInBytes) noexcept override;
  vst3::tresult setBinary(AttrID, const void*, vst3::uint32) noexcept override { return vst3::kResultFalse; }
  vst3::tresult getBinary(AttrID id, const void**, vst3::uint32*) noexcept override;
};

class ComponentHandler final : public StackObject<vst3::IComponentHandler> {
 public:
  vst3::tresult beginEdit(vst3::ParamID) noexcept override { return vst3::kResultOk; }
  vst3::tresult performEdit(vst3::ParamID, vst3::ParamValue) noexcept override { return vst3::kResultOk; }
  vst3::tresult endEdit(vst3::ParamID) noexcept override { return vst3::kResultOk; }
  vst3::tresult restartComponent(vst3::int32) noexcept override { return vst3::kResultOk; }
};

}  // namespace host
