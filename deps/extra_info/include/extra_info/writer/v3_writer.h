// Writer of version-3 blocks: frames are appended before the tail and removed by
// moving the frames after them down.
#pragma once

#include "extra_info/writer/iwriter.h"

namespace extra_info {

class V3Writer : public IWriter {
 public:
  V3Writer(IOSource* source, ExtraInfoHeader* header);

  int Version() const override { return 3; }
  // An empty metadata frame (frame version 1) and the tail: 78 bytes.
  int Init() override;
  int WriteFrame(FrameInfo* frame, const uint8_t* data, int32_t length) override;
  int RemoveFrame(uint8_t type) override;
};

}  // namespace extra_info
