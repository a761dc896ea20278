/*
 * Hands out video frames whose planes sit one after another in a single pooled buffer. Get
 * compares the request with the cached layout; on a change it drops the pool and has Layout work
 * out line sizes, plane offsets and a new pool, then wraps one buffer in a fresh AVFrame. One
 * mutex covers both steps, so the layout fields and the pool change together.
 */
#include "Render/DyrRender/RenderExport2/export_frame_pool.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
}

namespace wek {
namespace frender {
namespace {

constexpr int kAlign = 32;

}  // namespace

bool ExportFramePool::Layout(int width, int height, int format) {
  if (width <= 0 || height <= 0 || av_image_check_size(width, height, 0, nullptr) < 0) return false;
  int linesize[4] = {};
  // The narrowest padding that aligns every row, as av_frame_get_buffer finds it.
  for (int pad = 1; pad <= kAlign; pad += pad) {
    if (av_image_fill_linesizes(linesize, static_cast<AVPixelFormat>(format), FFALIGN(width, pad)) < 0) return false;
    bool aligned = true;
    for (int i = 0; i < 4; ++i) aligned = aligned && linesize[i] % kAlign == 0;
    if (aligned) break;
  }
  ptrdiff_t strides[4];
  for (int i = 0; i < 4; ++i) strides[i] = linesize[i];
  size_t sizes[4] = {};
  if (av_image_fill_plane_sizes(sizes, static_cast<AVPixelFormat>(format), FFALIGN(height, 32), strides) < 0)
    return false;
  // Spare bytes follow every plane, 32 of them here. For 1920x1080 YUV420P the height is rounded
  // to 1088, so luma takes 2088960 bytes and the second plane starts at 2088992.
  const size_t padding = FFMAX(16 + 16 - 1, kAlign);
  size_t total = 0;
  planes_ = 0;
  for (int i = 0; i < 4 && sizes[i] > 0; ++i, ++planes_) {
    offset_[i] = total;
    total += sizes[i] + padding;
  }
  if (planes_ == 0 || total > static_cast<size_t>(INT32_MAX)) return false;
  pool_.reset(av_buffer_pool_init(total, av_buffer_alloc));
  if (!pool_) return false;
  std::copy(linesize, linesize + 4, linesize_);
  width_ = width;
  height_ = height;
  format_ = format;
  return true;
}

std::shared_ptr<AVFrame> ExportFramePool::Get(int width, int height, int format) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pool_ || width != width_ || height != height_ || format != format_) {
    // Frames still out keep their buffers: libavutil frees an uninitialised pool only once its
    // last buffer has come back.
    pool_.reset();
    format_ = -1;
    if (!Layout(width, height, format)) return nullptr;
  }
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  if (!frame) return nullptr;
  frame->buf[0] = av_buffer_pool_get(pool_.get());
  if (!frame->buf[0]) return nullptr;
  frame->width = width;
  frame->height = height;
  frame->format = format;
  for (int i = 0; i < planes_; ++i) {
    frame->data[i] = frame->buf[0]->data + offset_[i];
    frame->linesize[i] = linesize_[i];
  }
  frame->extended_data = frame->data;
  return frame;
}

}  // namespace frender
}  // namespace wek
