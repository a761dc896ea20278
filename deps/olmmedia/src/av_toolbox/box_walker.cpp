/*
 * Box headers are parsed from any byte source that can read at an offset, either memory or an
 * FFmpeg context. WalkBoxes reads only headers and hands each to a visitor, which can call
 * ReadPayload or start a nested walk over the box's payload range. Damaged sizes end a walk
 * quietly with 0, while read errors other than end of data at a box's start, and a visitor's
 * negative result, reach the caller.
 */
#include "av_toolbox/box_walker.h"

#include <cstring>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace cvn {

std::string FourCCText(uint32_t type) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
    // Bytes outside printable ASCII become '?', so a damaged type can still be logged as four
    // characters.
    text[i] = (c >= 32 && c < 127) ? c : '?';
  }
  return text;
}

int MemoryBoxSource::ReadAt(int64_t offset, uint8_t* buffer, int64_t size) {
  if (offset < 0 || size < 0) return AVERROR(EINVAL);
  // Comparing with the space left avoids the overflow that offset + size could hit: 20 bytes at
  // offset 90 of 100 fail because 20 > 10.
  if (offset > size_ || size > size_ - offset) return AVERROR_EOF;
  if (size > 0) std::memcpy(buffer, data_ + offset, static_cast<size_t>(size));
  return 0;
}

AvioBoxSource::AvioBoxSource(AVIOContext* pb)
    : pb_(pb), start_(avio_tell(pb)), size_(avio_size(pb)) {}

AvioBoxSource::~AvioBoxSource() { avio_seek(pb_, start_, SEEK_SET); }

int AvioBoxSource::ReadAt(int64_t offset, uint8_t* buffer, int64_t size) {
  if (offset < 0 || size < 0) return AVERROR(EINVAL);
  // A negative size_ means the context can't tell its length; the end then shows only when a read
  // comes up short.
  if (size_ >= 0 && (offset > size_ || size > size_ - offset)) return AVERROR_EOF;
  const int64_t at = avio_seek(pb_, offset, SEEK_SET);
  if (at < 0) return static_cast<int>(at);
  int64_t done = 0;
  while (done < size) {
    // avio_read takes an int count and may return fewer bytes than asked, hence pieces of at most
    // 1 MiB in a loop.
    const int chunk = static_cast<int>(std::min<int64_t>(size - done, 1 << 20));
    const int n = avio_read(pb_, buffer + done, chunk);
    if (n < 0) return n;
    if (n == 0) return AVERROR_EOF;
    done += n;
  }
  return 0;
}

int WalkBoxes(BoxByteSource& source, int64_t begin, int64_t end,
              const std::function<int(const BoxHeader&)>& visit) {
  int64_t at = begin;
  while (at + 8 <= end) {
    uint8_t head[16];
    int ret = source.ReadAt(at, head, 8);
    if (ret < 0) return ret == AVERROR_EOF ? 0 : ret;
    BoxHeader box;
    box.offset = at;
    box.type = ReadBE32(head + 4);
    box.headerSize = 8;
    uint64_t size = ReadBE32(head);
    if (size == 1) {
      if (at + 16 > end || source.ReadAt(at + 8, head + 8, 8) < 0) return 0;
      size = ReadBE64(head + 8);
      box.headerSize = 16;
    } else if (size == 0) {
      // Size 0 means the box runs to the end of the enclosing range.
      size = static_cast<uint64_t>(end - at);
    }
    if (box.type == FourCC("uuid")) box.headerSize += 16;
    // Refusing a size below the header also guarantees progress: each step moves on by at least 8
    // bytes.
    if (size < static_cast<uint64_t>(box.headerSize) || size > static_cast<uint64_t>(INT64_MAX)) {
      return 0;
    }
    box.size = static_cast<int64_t>(size);
    box.truncated = box.size > end - at;
    ret = visit(box);
    if (ret != 0) return ret < 0 ? ret : 0;
    if (box.truncated) return 0;
    at += box.size;
  }
  return 0;
}

int ReadPayload(BoxByteSource& source, const BoxHeader& box, int64_t limit,
                std::vector<uint8_t>* payload) {
  // The limit is checked before the resize, so a huge claimed size can't cause a huge allocation.
  if (box.truncated || box.payloadSize() > limit) return AVERROR_INVALIDDATA;
  payload->resize(static_cast<size_t>(box.payloadSize()));
  return source.ReadAt(box.payloadOffset(), payload->data(), box.payloadSize());
}

}  // namespace cvn
