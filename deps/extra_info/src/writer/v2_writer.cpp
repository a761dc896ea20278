#include "extra_info/writer/v2_writer.h"

#include <limits>
#include <vector>

#include "extra_info/frame_type.h"
#include "extra_info/result_code.h"
#include "llog/llog.h"
#include "trailer_layout.h"

namespace extra_info {
namespace {

constexpr int64_t kMaxBlockSize = std::numeric_limits<int32_t>::max();

template <size_t N>
void AppendBytes(std::vector<uint8_t>* out, const std::array<uint8_t, N>& bytes) {
  out->insert(out->end(), bytes.begin(), bytes.end());
}

void AppendBytes(std::vector<uint8_t>* out, const uint8_t* data, size_t length) {
  if (length > 0) out->insert(out->end(), data, data + length);
}

}  // namespace

V2Writer::V2Writer(IOSource* source, ExtraInfoHeader* header) : IWriter(source, header) {}

int V2Writer::Init() {
  std::vector<uint8_t> bytes;
  AppendBytes(&bytes, layout::MakeV2Tail(0));
  return layout::ReplaceFrom(source_, static_cast<uint64_t>(header_->offset), bytes);
}

int V2Writer::WriteFrame(FrameInfo* frame, const uint8_t* data, int32_t length) {
  if (length <= 0 || data == nullptr) {
    LLOG(ERROR) << "write frame error.";
    return kResultFrameError;
  }
  if (frame->type == FrameTypeMetadata) return WriteMetadata(frame, data, length);
  if (frame->type == FrameTypeGyro) return WriteGyro(frame, data, length);
  LLOG(ERROR) << "only support writing metadata and gyro";
  return kResultFrameError;
}

int V2Writer::WriteMetadata(FrameInfo* frame, const uint8_t* data, int32_t length) {
  const int existing = FirstFrameOfType(FrameTypeMetadata);
  const int32_t offset = existing >= 0 ? header_->frames[existing].offset : header_->size;
  const int64_t newSize = static_cast<int64_t>(offset) + length + layout::kV2TailSize;
  if (offset < 0 || newSize > kMaxBlockSize) return kResultFrameError;

  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(length) + layout::kV2TailSize);
  AppendBytes(&bytes, data, static_cast<size_t>(length));
  AppendBytes(&bytes, layout::MakeV2Tail(static_cast<uint32_t>(length)));
  if (int r = layout::ReplaceFrom(source_, static_cast<uint64_t>(header_->offset + offset), bytes)) {
    return r;
  }

  if (existing >= 0) header_->frames.erase(header_->frames.begin() + existing);
  frame->offset = offset;
  frame->size = length;
  header_->frames.push_back(*frame);
  header_->size = static_cast<int32_t>(newSize);
  return 0;
}

int V2Writer::WriteGyro(FrameInfo* frame, const uint8_t* data, int32_t length) {
  // The gyro part stands at the block start, before the metadata frame.
  const int gyroIndex = FirstFrameOfType(FrameTypeGyro);
  const int metadataIndex = FirstFrameOfType(FrameTypeMetadata);
  std::vector<uint8_t> metadataBytes;
  FrameInfo metadata;
  if (metadataIndex >= 0) {
    metadata = header_->frames[metadataIndex];
    if (metadata.offset < 0 || metadata.size < 0) return kResultFrameError;
    metadataBytes.resize(static_cast<size_t>(metadata.size));
    if (int r = source_->Read(metadataBytes.data(), metadata.size,
                              static_cast<uint64_t>(header_->offset + metadata.offset))) {
      return r;
    }
  }
  int32_t offset = header_->size;
  if (gyroIndex >= 0) {
    offset = header_->frames[gyroIndex].offset;
  } else if (metadataIndex >= 0) {
    offset = metadata.offset;
  }
  const int64_t gyroEnd = static_cast<int64_t>(offset) + length + layout::kV2GyroTrailerSize;
  const int64_t newSize =
      metadataIndex >= 0 ? gyroEnd + metadata.size + layout::kV2TailSize : gyroEnd;
  if (offset < 0 || newSize + layout::kV2TailSize > kMaxBlockSize) return kResultFrameError;

  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(newSize - offset) + layout::kV2TailSize);
  AppendBytes(&bytes, data, static_cast<size_t>(length));
  AppendBytes(&bytes, layout::MakeV2GyroTrailer(static_cast<uint32_t>(length)));
  AppendBytes(&bytes, metadataBytes.data(), metadataBytes.size());
  // Without a metadata frame the empty tail is written but not counted.
  AppendBytes(&bytes, layout::MakeV2Tail(static_cast<uint32_t>(metadataBytes.size())));
  if (int r = layout::ReplaceFrom(source_, static_cast<uint64_t>(header_->offset + offset), bytes)) {
    return r;
  }

  auto& frames = header_->frames;
  frames.clear();
  frame->offset = offset;
  frame->size = length;
  frames.push_back(*frame);
  if (metadataIndex >= 0) {
    metadata.offset = static_cast<int32_t>(gyroEnd);
    frames.push_back(metadata);
  }
  header_->size = static_cast<int32_t>(newSize);
  return 0;
}

int V2Writer::RemoveFrame(uint8_t type) {
  const int index = FirstFrameOfType(type);
  if (index < 0) return 0;
  auto& frames = header_->frames;
  const FrameInfo removed = frames[index];
  if (removed.offset < 0) return kResultFrameError;

  std::vector<uint8_t> bytes;
  const int metadataIndex = type == FrameTypeGyro ? FirstFrameOfType(FrameTypeMetadata) : -1;
  if (metadataIndex >= 0) {
    // The metadata payload and its tail move down to the gyro part's place.
    const FrameInfo& metadata = frames[metadataIndex];
    if (metadata.offset < 0 || metadata.size < 0) return kResultFrameError;
    bytes.resize(static_cast<size_t>(metadata.size) + layout::kV2TailSize);
    if (int r = source_->Read(bytes.data(), static_cast<int32_t>(bytes.size()),
                              static_cast<uint64_t>(header_->offset + metadata.offset))) {
      return r;
    }
  } else {
    AppendBytes(&bytes, layout::MakeV2Tail(0));
  }
  if (int r = layout::ReplaceFrom(source_, static_cast<uint64_t>(header_->offset + removed.offset),
                                  bytes)) {
    return r;
  }

  frames.erase(frames.begin() + index);
  if (metadataIndex >= 0) {
    FrameInfo& metadata = frames[metadataIndex > index ? metadataIndex - 1 : metadataIndex];
    metadata.offset = removed.offset;
    header_->size = removed.offset + metadata.size + layout::kV2TailSize;
  } else {
    header_->size = removed.offset;
  }
  return 0;
}

}  // namespace extra_info
