// Reader of a version-2 block: an optional gyro part, the metadata payload, a 40-byte tail.
#pragma once

#include "extra_info/reader/ireader.h"

namespace extra_info {

class V2Reader : public IReader {
 public:
  V2Reader(IOSource* source, ExtraInfoHeader* header);

  // 0 when the source ends in a version-2 tail, else -50000 or the source's size code.
  static int Probe(IOSource* source);

  int Version() const override { return 2; }
  int Parse() override;
  int ReadFrame(uint8_t type, std::istream* stream) override;
  // Looks only at the frame's type.
  int ReadFrame(const FrameInfo& frame, void* buffer, int32_t length, int32_t offset) override;
  int ReadFrame(uint8_t type, void* buffer, int32_t length, int32_t offset) override;
};

}  // namespace extra_info
