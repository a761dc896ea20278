#include "extra_info/reader/v3_reader.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "extra_info/result_code.h"
#include "llog/llog.h"
#include "trailer_layout.h"

namespace extra_info {
namespace {

constexpr char kReadFrame[] = "extra_info::V3Reader::ReadFrame";
// Footers are read through a window that ends at the walk position, so that a block of
// many small frames costs few reads (each one a request for an HTTP source).
constexpr int64_t kFooterWindow = 64 * 1024;
// A list longer than any camera writes is cut here rather than grown without end.
constexpr size_t kMaxFrames = 1 << 20;

}  // namespace

V3Reader::V3Reader(IOSource* source, ExtraInfoHeader* header) : IReader(source, header) {}

int V3Reader::Probe(IOSource* source) {
  uint64_t fileSize = 0;
  if (int r = source->GetSize(&fileSize)) return r;
  if (fileSize < layout::kV3TailSize) return kResultBadTail;
  uint8_t tail[layout::kV3TailSize];
  if (int r = source->Read(tail, layout::kV3TailSize, fileSize - layout::kV3TailSize)) return r;
  if (!layout::HasTag(tail + 40, layout::kBlockTag) || layout::GetU32(tail + 36) != 3) {
    return kResultBadTail;
  }
  return 0;
}

int V3Reader::Parse() {
  uint64_t fileSize = 0;
  if (int r = source_->GetSize(&fileSize)) return r;
  if (fileSize < layout::kV3TailSize) return kResultBadTail;
  uint8_t tail[layout::kV3TailSize];
  if (int r = source_->Read(tail, layout::kV3TailSize, fileSize - layout::kV3TailSize)) return r;
  if (!layout::HasTag(tail + 40, layout::kBlockTag) || layout::GetU32(tail + 36) != 3) {
    return kResultBadTail;
  }
  // The block holds at least its tail, lies inside the file and its offsets fit 32 bits.
  const uint32_t blockSize = layout::GetU32(tail + 32);
  if (blockSize < static_cast<uint32_t>(layout::kV3TailSize) || blockSize > fileSize ||
      blockSize > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return kResultBadTail;
  }
  const int64_t start = static_cast<int64_t>(fileSize - blockSize);
  header_->offset = start;
  header_->size = static_cast<int32_t>(blockSize);
  header_->frames.clear();

  // Walk the footers from the tail towards the block start. A footer whose size does
  // not fit the room before it ends the walk; the frames found so far stay.
  std::vector<FrameInfo> reversed;
  std::vector<uint8_t> window;
  int64_t windowStart = 0;
  int64_t windowEnd = 0;
  int64_t position = static_cast<int64_t>(fileSize) - layout::kV3TailSize;
  while (position - start >= layout::kV3FooterSize) {
    if (reversed.size() == kMaxFrames) {
      LLOG(WARNING) << "extra_info::V3Reader::Parse: more than " << kMaxFrames
                    << " frames, the rest is not listed";
      break;
    }
    if (position - layout::kV3FooterSize < windowStart || position > windowEnd) {
      windowEnd = position;
      windowStart = std::max(start, position - kFooterWindow);
      window.resize(static_cast<size_t>(windowEnd - windowStart));
      if (int r = source_->Read(window.data(), static_cast<int32_t>(window.size()),
                                static_cast<uint64_t>(windowStart))) {
        return r;
      }
    }
    const uint8_t* footer = window.data() + (position - layout::kV3FooterSize - windowStart);
    const int32_t size = layout::GetI32(footer + 2);
    const int64_t room = position - layout::kV3FooterSize - start;
    if (size < 0 || size > room) break;
    FrameInfo frame;
    frame.version = footer[0];
    frame.type = footer[1];
    frame.size = size;
    frame.offset = static_cast<int32_t>(room - size);
    reversed.push_back(frame);
    position -= layout::kV3FooterSize + static_cast<int64_t>(size);
  }
  header_->frames.assign(reversed.rbegin(), reversed.rend());
  return 0;
}

int V3Reader::ReadFrame(uint8_t type, std::istream* stream) {
  const FrameInfo* frame = LastFrameOfType(type);
  if (frame == nullptr) {
    LLOG(ERROR) << "no frame found. type: " << static_cast<int>(type);
    return kResultFrameError;
  }
  stream->seekg(header_->offset + frame->offset, std::ios::beg);
  return 0;
}

int V3Reader::ReadFrame(const FrameInfo& frame, void* buffer, int32_t length, int32_t offset) {
  for (const FrameInfo& candidate : header_->frames) {
    if (candidate.type == frame.type && candidate.offset == frame.offset) {
      return ReadPayload(candidate, buffer, length, offset, kReadFrame);
    }
  }
  LLOG(ERROR) << "no frame found. type: " << static_cast<int>(frame.type)
              << " offset: " << frame.offset;
  return kResultFrameError;
}

int V3Reader::ReadFrame(uint8_t type, void* buffer, int32_t length, int32_t offset) {
  const FrameInfo* frame = LastFrameOfType(type);
  if (frame == nullptr) {
    LLOG(ERROR) << "no frame found. type: " << static_cast<int>(type);
    return kResultFrameError;
  }
  return ReadPayload(*frame, buffer, length, offset, kReadFrame);
}

}  // namespace extra_info
