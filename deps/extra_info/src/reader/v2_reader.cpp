#include "extra_info/reader/v2_reader.h"

#include <limits>

#include "extra_info/frame_type.h"
#include "extra_info/result_code.h"
#include "llog/llog.h"
#include "trailer_layout.h"

namespace extra_info {
namespace {

constexpr char kReadFrame[] = "extra_info::V2Reader::ReadFrame";
constexpr uint64_t kMaxBlockSize = std::numeric_limits<int32_t>::max();

}  // namespace

V2Reader::V2Reader(IOSource* source, ExtraInfoHeader* header) : IReader(source, header) {}

int V2Reader::Probe(IOSource* source) {
  uint64_t fileSize = 0;
  if (int r = source->GetSize(&fileSize)) return r;
  if (fileSize < layout::kV2TailSize) return kResultBadTail;
  uint8_t tail[layout::kV2TailSize];
  if (source->Read(tail, layout::kV2TailSize, fileSize - layout::kV2TailSize) != 0) {
    return kResultBadTail;
  }
  if (!layout::HasTag(tail + 8, layout::kBlockTag) || layout::GetU32(tail + 4) != 2) {
    return kResultBadTail;
  }
  return 0;
}

int V2Reader::Parse() {
  uint64_t fileSize = 0;
  if (int r = source_->GetSize(&fileSize)) return r;
  if (fileSize < layout::kV2TailSize) return kResultBadTail;
  uint8_t tail[layout::kV2TailSize];
  if (int r = source_->Read(tail, layout::kV2TailSize, fileSize - layout::kV2TailSize)) return r;
  if (!layout::HasTag(tail + 8, layout::kBlockTag) || layout::GetU32(tail + 4) != 2) {
    return kResultBadTail;
  }
  // The metadata payload and its tail must lie inside the file.
  const uint64_t metadataSize = layout::GetU32(tail);
  uint64_t blockSize = metadataSize + layout::kV2TailSize;
  if (blockSize > fileSize || blockSize > kMaxBlockSize) return kResultBadTail;
  uint64_t start = fileSize - blockSize;

  header_->frames.clear();
  FrameInfo metadata;
  metadata.type = FrameTypeMetadata;
  metadata.version = 2;
  metadata.offset = 0;
  metadata.size = static_cast<int32_t>(metadataSize);

  if (start >= static_cast<uint64_t>(layout::kV2GyroTrailerSize)) {
    uint8_t trailer[layout::kV2GyroTrailerSize];
    if (source_->Read(trailer, layout::kV2GyroTrailerSize,
                      start - layout::kV2GyroTrailerSize) == 0 &&
        layout::HasTag(trailer + 12, layout::kGyroTag)) {
      const uint64_t gyroSize = layout::GetU32(trailer);
      const uint64_t withGyro = blockSize + gyroSize + layout::kV2GyroTrailerSize;
      // A gyro part that would reach past the file start is not there.
      if (gyroSize != 0 && withGyro <= fileSize && withGyro <= kMaxBlockSize) {
        blockSize = withGyro;
        start = fileSize - blockSize;
        metadata.offset = static_cast<int32_t>(gyroSize + layout::kV2GyroTrailerSize);
        FrameInfo gyro;
        gyro.type = FrameTypeGyro;
        gyro.version = 1;
        gyro.offset = 0;
        gyro.size = static_cast<int32_t>(gyroSize);
        header_->frames.push_back(gyro);
      }
    }
  }
  header_->frames.push_back(metadata);
  header_->offset = static_cast<int64_t>(start);
  header_->size = static_cast<int32_t>(blockSize);
  return 0;
}

int V2Reader::ReadFrame(uint8_t type, std::istream* stream) {
  const FrameInfo* frame = LastFrameOfType(type);
  if (frame == nullptr) {
    LLOG(INFO) << "no frame found. type: " << static_cast<int>(type);
    return kResultFrameError;
  }
  stream->seekg(header_->offset + frame->offset, std::ios::beg);
  return 0;
}

int V2Reader::ReadFrame(const FrameInfo& frame, void* buffer, int32_t length, int32_t offset) {
  return ReadFrame(frame.type, buffer, length, offset);
}

int V2Reader::ReadFrame(uint8_t type, void* buffer, int32_t length, int32_t offset) {
  const FrameInfo* frame = LastFrameOfType(type);
  if (frame == nullptr) {
    LLOG(ERROR) << "no frame found. type: " << static_cast<int>(type);
    return kResultFrameError;
  }
  return ReadPayload(*frame, buffer, length, offset, kReadFrame);
}

}  // namespace extra_info
