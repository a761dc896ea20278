// The frame mapper a CPU-side filter converts frames with.
#pragma once

#include <memory>

#include "Media/RenderExport/frame_mapper2.h"

namespace wek {

class FrameMapperManager {
 public:
  virtual ~FrameMapperManager() = default;
  virtual void SetFrameMapper(const std::shared_ptr<FrameMapper2>& mapper) { frameMapper_ = mapper; }

 protected:
  std::shared_ptr<FrameMapper2> frameMapper_;
};

}  // namespace wek
