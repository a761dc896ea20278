/*
 * Keeps media types, buffers and samples in plain memory, behind calls that return an HRESULT and
 * hand results out through pointers. A sample is an ordered list of shared buffers with an
 * optional time and duration, and its length counts the bytes in use, not the capacity. The
 * transform lists come from the state behind Runtime(), which InstallRuntimeForTesting fills, so
 * it has to run before EnumAacTransforms can find any.
 */
#include "media_foundation/mf_transform.h"

#include <algorithm>

#include "runtime_state.h"

namespace media_foundation {

HRESULT MediaType::GetUINT32(Attribute key, uint32_t* value) const {
  auto it = numbers_.find(key);
  // A missing key leaves *value as it was, so the caller must test the result before using it.
  if (it == numbers_.end()) return kAttributeNotFound;
  *value = it->second;
  return kOk;
}

HRESULT MediaType::GetGUID(Attribute key, Guid* value) const {
  auto it = guids_.find(key);
  if (it == guids_.end()) return kAttributeNotFound;
  *value = it->second;
  return kOk;
}

bool MediaType::HasItem(Attribute key) const {
  return numbers_.count(key) || guids_.count(key) || blobs_.count(key);
}

HRESULT MediaType::GetBlobSize(Attribute key, uint32_t* size) const {
  auto it = blobs_.find(key);
  if (it == blobs_.end()) return kAttributeNotFound;
  *size = uint32_t(it->second.size());
  return kOk;
}

HRESULT MediaType::GetBlob(Attribute key, std::vector<uint8_t>* value) const {
  auto it = blobs_.find(key);
  if (it == blobs_.end()) return kAttributeNotFound;
  *value = it->second;
  return kOk;
}

// Only data must be non-null. The pointer leads into bytes_ itself, and writing through it does
// not move current_: a writer calls SetCurrentLength afterwards.
HRESULT MediaBuffer::Lock(uint8_t** data, uint32_t* maxLength, uint32_t* currentLength) {
  *data = bytes_.data();
  if (maxLength) *maxLength = uint32_t(bytes_.size());
  if (currentLength) *currentLength = current_;
  return kOk;
}

HRESULT MediaBuffer::SetCurrentLength(uint32_t length) {
  // The length may equal the capacity but not pass it; a refused call keeps the old length.
  if (length > bytes_.size()) return kFail;
  current_ = length;
  return kOk;
}

HRESULT MediaBuffer::GetCurrentLength(uint32_t* length) const {
  *length = current_;
  return kOk;
}

HRESULT MediaBuffer::GetMaxLength(uint32_t* length) const {
  *length = uint32_t(bytes_.size());
  return kOk;
}

HRESULT Sample::AddBuffer(const MediaBufferPtr& buffer) {
  buffers_.push_back(buffer);
  return kOk;
}

HRESULT Sample::GetBufferByIndex(uint32_t index, MediaBufferPtr* buffer) const {
  if (index >= buffers_.size()) return kFail;
  *buffer = buffers_[index];
  return kOk;
}

HRESULT Sample::RemoveAllBuffers() {
  buffers_.clear();
  return kOk;
}

HRESULT Sample::ConvertToContiguousBuffer(MediaBufferPtr* buffer) {
  // A lone buffer is handed out without a copy, so the sample and the caller share it.
  if (buffers_.size() == 1) {
    *buffer = buffers_[0];
    return kOk;
  }
  // Buffers with 100 and 50 bytes in use become one of 150, whatever their capacities. With no
  // buffers the total is 0 and the sample ends up holding a single empty one.
  uint32_t total = 0;
  GetTotalLength(&total);
  auto joined = std::make_shared<MediaBuffer>(total);
  uint8_t* out = nullptr;
  joined->Lock(&out, nullptr, nullptr);
  for (const auto& b : buffers_) {
    uint8_t* data = nullptr;
    uint32_t current = 0;
    b->Lock(&data, nullptr, &current);
    std::copy(data, data + current, out);
    out += current;
  }
  joined->SetCurrentLength(total);
  // The list is replaced only after the loop, which still reads the old buffers.
  buffers_ = {joined};
  *buffer = joined;
  return kOk;
}

HRESULT Sample::GetTotalLength(uint32_t* length) const {
  uint32_t total = 0;
  for (const auto& b : buffers_) {
    uint32_t current = 0;
    b->GetCurrentLength(&current);
    total += current;
  }
  *length = total;
  return kOk;
}

HRESULT Sample::SetSampleTime(int64_t time) {
  time_ = time;
  timed_ = true;
  return kOk;
}

HRESULT Sample::GetSampleTime(int64_t* time) const {
  // The flag tells a time of 0 from one that was never set.
  if (!timed_) return kAttributeNotFound;
  *time = time_;
  return kOk;
}

HRESULT Sample::SetSampleDuration(int64_t duration) {
  duration_ = duration;
  hasDuration_ = true;
  return kOk;
}

HRESULT Sample::GetSampleDuration(int64_t* duration) const {
  if (!hasDuration_) return kAttributeNotFound;
  *duration = duration_;
  return kOk;
}

HRESULT CreateSample(SamplePtr* sample) {
  *sample = std::make_shared<Sample>();
  return kOk;
}

HRESULT CreateMemoryBuffer(uint32_t maxLength, MediaBufferPtr* buffer) {
  *buffer = std::make_shared<MediaBuffer>(maxLength);
  return kOk;
}

HRESULT EnumAacTransforms(bool decoder, std::vector<TransformActivate>* out) {
  const RuntimeState& state = Runtime();
  *out = decoder ? state.decoders : state.encoders;
  return kOk;
}

HRESULT CreateMediaType(MediaTypePtr* type) {
  *type = std::make_shared<MediaType>();
  return kOk;
}

void InstallRuntimeForTesting(HRESULT startup, std::vector<TransformActivate> decoders,
                              std::vector<TransformActivate> encoders) {
  // Replaces both lists whole. These fields are not atomic, so no other thread may use them
  // meanwhile.
  RuntimeState& state = Runtime();
  state.installed = true;
  state.startup = startup;
  state.decoders = std::move(decoders);
  state.encoders = std::move(encoders);
}

}  // namespace media_foundation
