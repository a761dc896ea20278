// The cache mapper the exporter uses unless it is given one: frames pass
// as new frame objects over the same buffers; a change of pixel format,
// colour range or colour space among the pushed frames is logged.
#pragma once

#include <cstdint>
#include <string>

#include "Media/RenderExport/Cutscene/cache_mapper2.h"

namespace wek {

class DefaultCacheMapper : public CacheMapper2 {
 public:
  explicit DefaultCacheMapper(std::string name) : name_(std::move(name)) {}

  std::shared_ptr<AVFrame> MapAVFrameCachePush(const std::shared_ptr<AVFrame>& frame) override;
  std::shared_ptr<AVFrame> MapAVFrameCachePop(const std::shared_ptr<AVFrame>& frame) override;
  std::shared_ptr<AVFrame> CloneAVFrame(const std::shared_ptr<AVFrame>& frame) override;

 private:
  int32_t lastAVFrameFormat_ = -1;
  int32_t lastAVFrameColorRange_ = -1;
  int32_t lastAVFrameColorSpace_ = -1;
  std::string name_;
};

}  // namespace wek
