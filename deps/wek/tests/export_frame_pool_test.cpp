/*
 * Compares the pool's frames with ones FFmpeg allocates itself, then follows buffers through
 * release and reuse. A frame's buffer returns to the pool when its last shared_ptr goes, so the
 * tests steer reuse by holding or resetting those pointers.
 */
#include <gtest/gtest.h>

#include "Render/DyrRender/RenderExport2/export_frame_pool.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace wek {
namespace frender {
namespace {

// Pool frames have the rows av_frame_get_buffer gives, planes that do not
// overlap, and a released buffer serves the next frame of the same kind.
TEST(ExportFramePool, FramesAreLaidOutAsAllocatedFramesAndReuseReleasedBuffers) {
  struct Case {
    int width, height, format;
  };
  // The sizes include awkward ones: 37 x 21 has chroma planes rounded up to 19 x 11, and UYVY
  // packs 6 pixels into 12 bytes of a single plane.
  const Case cases[] = {{1920, 960, AV_PIX_FMT_RGBA},  {1920, 960, AV_PIX_FMT_YUV420P}, {1002, 500, AV_PIX_FMT_YUV420P},
                        {37, 21, AV_PIX_FMT_YUVJ420P}, {640, 480, AV_PIX_FMT_NV12},    {6, 2, AV_PIX_FMT_UYVY422}};
  ExportFramePool pool;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " format " << c.format);
    AVFrame* reference = av_frame_alloc();
    reference->width = c.width;
    reference->height = c.height;
    reference->format = c.format;
    ASSERT_EQ(av_frame_get_buffer(reference, 32), 0);
    std::shared_ptr<AVFrame> frame = pool.Get(c.width, c.height, c.format);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, c.width);
    EXPECT_EQ(frame->height, c.height);
    EXPECT_EQ(frame->format, c.format);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(frame->linesize[i], reference->linesize[i]) << "plane " << i;
      EXPECT_EQ(frame->data[i] == nullptr, reference->data[i] == nullptr) << "plane " << i;
      if (i > 0 && frame->data[i]) {
        // This is a distance in bytes between plane starts, taken as the least room the previous
        // plane needs.
        const ptrdiff_t rows = reference->data[i] - reference->data[i - 1];
        EXPECT_GE(frame->data[i] - frame->data[i - 1], rows) << "plane " << i;
      }
      // Unused planes are null and pass as well, since 0 % 32 is 0.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(frame->data[i]) % 32, 0u) << "plane " << i;
    }
    av_frame_free(&reference);
    const uint8_t* first = frame->data[0];
    const std::shared_ptr<AVFrame> second = pool.Get(c.width, c.height, c.format);
    ASSERT_NE(second, nullptr);
    // The first frame is still held, so its buffer must not be handed out again.
    EXPECT_NE(second->data[0], first);
    // Drops the only reference to the first frame; second stays alive, so the next Get can match
    // only the released buffer.
    frame.reset();
    const std::shared_ptr<AVFrame> third = pool.Get(c.width, c.height, c.format);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->data[0], first);
  }
}

// A frame outlives its pool, and sizes without a layout are refused.
TEST(ExportFramePool, FramesOutliveThePoolAndBadSizesAreRefused) {
  // Declared outside the block so that it survives the pool's destruction at the closing brace.
  std::shared_ptr<AVFrame> kept;
  {
    ExportFramePool pool;
    kept = pool.Get(64, 32, AV_PIX_FMT_RGBA);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(pool.Get(0, 32, AV_PIX_FMT_RGBA), nullptr);
    EXPECT_EQ(pool.Get(64, -2, AV_PIX_FMT_YUV420P), nullptr);
    EXPECT_EQ(pool.Get(64, 32, AV_PIX_FMT_NONE), nullptr);
  }
  // Row 31, byte 255 is the last byte of a 64 x 32 RGBA picture (64 * 4 - 1 = 255), so the write
  // reaches its far end.
  kept->data[0][kept->linesize[0] * 31 + 255] = 7;  // still owned
  EXPECT_EQ(kept->data[0][kept->linesize[0] * 31 + 255], 7);
}

}  // namespace
}  // namespace frender
}  // namespace wek
