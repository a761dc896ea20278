#include "extra_info/writer/v3_writer.h"

#include <limits>
#include <vector>

#include "extra_info/frame_type.h"
#include "extra_info/result_code.h"
#include "trailer_layout.h"

namespace extra_info {
namespace {

void AppendBytes(std::vector<uint8_t>* out, const uint8_t* data, size_t length) {
  if (length > 0) out->insert(out->end(), data, data + length);
}

}  // namespace

V3Writer::V3Writer(IOSource* source, ExtraInfoHeader* header) : IWriter(source, header) {}

int V3Writer::Init() {
  FrameInfo metadata;
  metadata.type = FrameTypeMetadata;
  metadata.version = 1;
  return WriteFrame(&metadata, nullptr, 0);
}

int V3Writer::WriteFrame(FrameInfo* frame, const uint8_t* data, int32_t length) {
  if (length < 0 || (length > 0 && data == nullptr)) return kResultFrameError;
  if (header_->size != 0 && header_->size < layout::kV3TailSize) return kResultFrameError;
  // The new frame takes the old tail's place.
  const int64_t frameOffset = header_->size > 0 ? header_->size - layout::kV3TailSize : 0;
  const int64_t newSize =
      frameOffset + length + layout::kV3FooterSize + layout::kV3TailSize;
  if (newSize > std::numeric_limits<int32_t>::max()) return kResultFrameError;

  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(length) + layout::kV3FooterSize + layout::kV3TailSize);
  AppendBytes(&bytes, data, static_cast<size_t>(length));
  const auto footer = layout::MakeV3Footer(frame->version, frame->type, length);
  AppendBytes(&bytes, footer.data(), footer.size());
  const auto tail = layout::MakeV3Tail(static_cast<uint32_t>(newSize));
  AppendBytes(&bytes, tail.data(), tail.size());
  if (int r = layout::ReplaceFrom(source_, static_cast<uint64_t>(header_->offset + frameOffset),
                                  bytes)) {
    return r;
  }

  frame->offset = static_cast<int32_t>(frameOffset);
  frame->size = length;
  header_->frames.push_back(*frame);
  header_->size = static_cast<int32_t>(newSize);
  return 0;
}

int V3Writer::RemoveFrame(uint8_t type) {
  const int index = FirstFrameOfType(type);
  if (index < 0) return 0;
  auto& frames = header_->frames;
  const FrameInfo removed = frames[index];

  // The frames after the removed one, footers included, move down to its offset.
  std::vector<uint8_t> bytes;
  if (static_cast<size_t>(index) + 1 < frames.size()) {
    const FrameInfo& next = frames[index + 1];
    const FrameInfo& last = frames.back();
    const int64_t moved =
        static_cast<int64_t>(last.offset) + last.size + layout::kV3FooterSize - next.offset;
    if (moved < 0 || next.offset < 0 ||
        static_cast<int64_t>(next.offset) + moved > header_->size) {
      return kResultFrameError;
    }
    bytes.resize(static_cast<size_t>(moved));
    if (int r = source_->Read(bytes.data(), static_cast<int32_t>(moved),
                              static_cast<uint64_t>(header_->offset + next.offset))) {
      return r;
    }
  }
  const int64_t newSize = static_cast<int64_t>(removed.offset) +
                          static_cast<int64_t>(bytes.size()) + layout::kV3TailSize;
  const auto tail = layout::MakeV3Tail(static_cast<uint32_t>(newSize));
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  if (int r = layout::ReplaceFrom(source_, static_cast<uint64_t>(header_->offset + removed.offset),
                                  bytes)) {
    return r;
  }

  frames.erase(frames.begin() + index);
  for (size_t i = static_cast<size_t>(index); i < frames.size(); ++i) {
    frames[i].offset -= removed.size + layout::kV3FooterSize;
  }
  header_->size = static_cast<int32_t>(newSize);
  return 0;
}

}  // namespace extra_info
