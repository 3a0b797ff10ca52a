#include "host_objects.h"

#include <algorithm>
#include <cstring>

namespace host {

vst3::tresult MemoryStream::read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) noexcept {
  vst3::int64 n = std::clamp<vst3::int64>(static_cast<vst3::int64>(data.size()) - pos, 0, std::max(numBytes, 0));
  if (short_read && n > 0) --n;
  if (n > 0) std::memcpy(buffer, data.data() + pos, static_cast<std::size_t>(n));
  pos += n;
  if (numBytesRead) *numBytesRead = static_cast<vst3::int32>(n);
  return vst3::kResultOk;
}

vst3::tresult MemoryStream::write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) noexcept {
  if (numBytes < 0 || !buffer) return vst3::kInvalidArgument;
  const auto end = static_cast<std::size_t>(pos) + static_cast<std::size_t>(numBytes);
  if (data.size() < end) data.resize(end);
  std::memcpy(data.data() + pos, buffer, static_cast<std::size_t>(numBytes));
  pos = static_cast<vst3::int64>(end);
  if (numBytesWritten) *numBytesWritten = numBytes;
  return vst3::kResultOk;
}

vst3::tresult MemoryStream::seek(vst3::int64 to, vst3::int32 mode, vst3::int64* result) noexcept {
  if (fail_seek) return vst3::kResultFalse;
  const vst3::int64 size = claimed_size >= 0 ? claimed_size : static_cast<vst3::int64>(data.size());
  vst3::int64 target = mode == vst3::kIBSeekSet ? to : mode == vst3::kIBSeekCur ? pos + to : size + to;
  if (target < 0) return vst3::kInvalidArgument;
  pos = target;
  if (result) *result = pos;
  return vst3::kResultOk;
}

vst3::tresult MemoryStream::tell(vst3::int64* where) noexcept {
  if (fail_tell || !where) return vst3::kResultFalse;
  *where = pos;
  return vst3::kResultOk;
}

vst3::tresult AttributeList::getInt(AttrID id, vst3::int64* value) noexcept {
  asked.emplace_back(id ? id : "");
  if (!id || !value || std::strcmp(id, vst3::kChannelColorKey) != 0) return vst3::kResultFalse;
  *value = color;
  return vst3::kResultOk;
}

vst3::tresult AttributeList::getFloat(AttrID id, double*) noexcept {
  asked.emplace_back(id ? id : "");
  return vst3::kResultFalse;
}

vst3::tresult AttributeList::getString(AttrID id, vst3::TChar* string, vst3::uint32 sizeInBytes) noexcept {
  asked.emplace_back(id ? id : "");
  if (!id || !string || std::strcmp(id, vst3::kChannelNameKey) != 0 || sizeInBytes < 2) return vst3::kResultFalse;
  const std::size_t units = std::min<std::size_t>(name.size(), sizeInBytes / 2 - 1);
  std::memcpy(string, name.data(), units * 2);
  string[units] = 0;
  return vst3::kResultOk;
}

vst3::tresult AttributeList::getBinary(AttrID id, const void**, vst3::uint32*) noexcept {
  asked.emplace_back(id ? id : "");
  return vst3::kResultFalse;
}

}  // namespace host
