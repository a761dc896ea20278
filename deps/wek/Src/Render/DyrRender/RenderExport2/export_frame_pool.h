// Output frames of the export's render stages, one a unit: their buffers
// come back to the pool when the last reference to a frame goes and serve
// the next frame of the same size and format, so that the frames do not
// fault in fresh pages each time.
#pragma once

#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

namespace wek {
namespace frender {

class ExportFramePool {
 public:
  ExportFramePool() = default;
  ExportFramePool(const ExportFramePool&) = delete;
  ExportFramePool& operator=(const ExportFramePool&) = delete;

  // A frame laid out as av_frame_get_buffer with 32-byte alignment lays it
  // out; null when the size or format has no such layout or memory runs out.
  std::shared_ptr<AVFrame> Get(int width, int height, int format);

 private:
  struct PoolFree {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
  };
  bool Layout(int width, int height, int format);

  std::mutex mutex_;
  int width_ = 0, height_ = 0, format_ = -1;
  int linesize_[4] = {};
  size_t offset_[4] = {};
  int planes_ = 0;
  std::unique_ptr<AVBufferPool, PoolFree> pool_;
};

}  // namespace frender
}  // namespace wek
