// Walks ISO-BMFF boxes through a random-access byte source, checking every
// size against the bytes that can hold it before anything is read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVIOContext;

namespace cvn {

constexpr uint32_t FourCC(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
         (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}
std::string FourCCText(uint32_t type);

class BoxByteSource {
 public:
  virtual ~BoxByteSource() = default;
  // Reads exactly `size` bytes at `offset`: 0, or a negative FFmpeg error
  // (AVERROR_EOF when the data ends first).
  virtual int ReadAt(int64_t offset, uint8_t* buffer, int64_t size) = 0;
  virtual int64_t Size() = 0;
};

// Bytes in memory.
class MemoryBoxSource : public BoxByteSource {
 public:
  MemoryBoxSource(const uint8_t* data, int64_t size) : data_(data), size_(size) {}
  int ReadAt(int64_t offset, uint8_t* buffer, int64_t size) override;
  int64_t Size() override { return size_; }

 private:
  const uint8_t* data_;
  int64_t size_;
};

// An FFmpeg byte context; its read position is put back when this goes.
class AvioBoxSource : public BoxByteSource {
 public:
  explicit AvioBoxSource(AVIOContext* pb);
  ~AvioBoxSource() override;
  AvioBoxSource(const AvioBoxSource&) = delete;
  AvioBoxSource& operator=(const AvioBoxSource&) = delete;
  int ReadAt(int64_t offset, uint8_t* buffer, int64_t size) override;
  int64_t Size() override { return size_; }

 private:
  AVIOContext* pb_;
  int64_t start_;
  int64_t size_;
};

struct BoxHeader {
  uint32_t type = 0;
  int64_t offset = 0;      // first byte of the box
  int64_t headerSize = 0;  // 8, 16 with a 64-bit size, + 16 for a uuid type
  int64_t size = 0;        // the whole box as its header claims
  bool truncated = false;  // the claimed size runs past the enclosing range

  int64_t payloadOffset() const { return offset + headerSize; }
  int64_t payloadSize() const { return size - headerSize; }
  int64_t end() const { return offset + size; }
};

// Visits the boxes of [begin, end) in order. A box whose claimed size runs
// past `end` is visited with `truncated` set and ends the walk; so does a
// header that does not fit or claims less than itself. The visitor returns
// 0 to go on, 1 to stop, or a negative error, which is the walk's result.
int WalkBoxes(BoxByteSource& source, int64_t begin, int64_t end,
              const std::function<int(const BoxHeader&)>& visit);

// Reads a box's whole payload, refusing payloads above `limit` bytes.
int ReadPayload(BoxByteSource& source, const BoxHeader& box, int64_t limit,
                std::vector<uint8_t>* payload);

inline uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t ReadBE64(const uint8_t* p) {
  return (uint64_t(ReadBE32(p)) << 32) | ReadBE32(p + 4);
}
inline uint16_t ReadBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline void WriteBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline void WriteBE64(uint8_t* p, uint64_t v) {
  WriteBE32(p, uint32_t(v >> 32));
  WriteBE32(p + 4, uint32_t(v));
}
inline void WriteBE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

}  // namespace cvn
