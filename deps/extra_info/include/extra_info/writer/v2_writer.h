// Writer of version-2 blocks: at most one gyro frame, then one metadata frame.
#pragma once

#include "extra_info/writer/iwriter.h"

namespace extra_info {

// A block whose list holds no metadata frame still ends in an empty 40-byte tail that
// the header does not count, so that the source keeps a readable block; the next
// metadata write takes its place.
class V2Writer : public IWriter {
 public:
  V2Writer(IOSource* source, ExtraInfoHeader* header);

  int Version() const override { return 2; }
  int Init() override;
  // Only metadata (1) and gyro (3) frames of at least one byte; a frame of a type the
  // block already holds replaces it in place.
  int WriteFrame(FrameInfo* frame, const uint8_t* data, int32_t length) override;
  int RemoveFrame(uint8_t type) override;

 private:
  int WriteMetadata(FrameInfo* frame, const uint8_t* data, int32_t length);
  int WriteGyro(FrameInfo* frame, const uint8_t* data, int32_t length);
};

}  // namespace extra_info
