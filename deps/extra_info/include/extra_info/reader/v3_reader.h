// Reader of a version-3 block: frames each closed by a 6-byte footer, then a 72-byte tail.
#pragma once

#include "extra_info/reader/ireader.h"

namespace extra_info {

class V3Reader : public IReader {
 public:
  V3Reader(IOSource* source, ExtraInfoHeader* header);

  // 0 when the source ends in a version-3 tail, else -50000 or the source's code.
  static int Probe(IOSource* source);

  int Version() const override { return 3; }
  int Parse() override;
  int ReadFrame(uint8_t type, std::istream* stream) override;
  // The first frame with both the type and the offset given.
  int ReadFrame(const FrameInfo& frame, void* buffer, int32_t length, int32_t offset) override;
  int ReadFrame(uint8_t type, void* buffer, int32_t length, int32_t offset) override;
};

}  // namespace extra_info
