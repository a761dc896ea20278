// The frames that pass into and out of the cut-scene cache go through a
// mapper, which may convert them; the cache holds one by shared pointer.
#pragma once

#include <memory>

struct AVFrame;

namespace wek {

class CacheMapper2 {
 public:
  virtual ~CacheMapper2() = default;
  // A frame about to be cached: the frame to store.
  virtual std::shared_ptr<AVFrame> MapAVFrameCachePush(const std::shared_ptr<AVFrame>& frame) = 0;
  // A frame read back from the cache: the frame to hand on.
  virtual std::shared_ptr<AVFrame> MapAVFrameCachePop(const std::shared_ptr<AVFrame>& frame) = 0;
  // An independent frame object over the same picture.
  virtual std::shared_ptr<AVFrame> CloneAVFrame(const std::shared_ptr<AVFrame>& frame) = 0;
};

}  // namespace wek
