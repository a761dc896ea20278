#include "codec_sei.h"

namespace cvn::mp4repair {

namespace {

// The bytes of an escaped payload with its emulation-prevention bytes
// (the 03 of 00 00 03) dropped, read in place.
class RbspBytes {
 public:
  RbspBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool AtEnd() {
    DropEscape();
    return pos_ >= size_;
  }
  bool Next(uint8_t* byte) {
    DropEscape();
    if (pos_ >= size_) return false;
    *byte = data_[pos_++];
    zeros_ = *byte == 0 ? zeros_ + 1 : 0;
    return true;
  }
  // A type or size field: bytes of 255 summed up to and with the first other.
  bool Field(uint64_t* value) {
    *value = 0;
    uint8_t byte = 0xff;
    while (byte == 0xff) {
      if (!Next(&byte)) return false;
      *value += byte;
    }
    return true;
  }
  bool Skip(uint64_t count) {
    uint8_t byte = 0;
    for (uint64_t i = 0; i < count; ++i) {
      if (!Next(&byte)) return false;
    }
    return true;
  }

 private:
  void DropEscape() {
    if (zeros_ >= 2 && pos_ < size_ && data_[pos_] == 3) {
      ++pos_;
      zeros_ = 0;
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int zeros_ = 0;
};

}  // namespace

bool SeiMessagesFill(const uint8_t* payload, size_t size) {
  size_t end = size;
  while (end > 0 && payload[end - 1] == 0) --end;
  if (end == 0 || payload[end - 1] != 0x80) return false;
  RbspBytes bytes(payload, end - 1);
  bool any = false;
  while (!bytes.AtEnd()) {
    uint64_t type = 0;
    uint64_t length = 0;
    if (!bytes.Field(&type) || !bytes.Field(&length) || !bytes.Skip(length)) return false;
    any = true;
  }
  return any;
}

}  // namespace cvn::mp4repair
