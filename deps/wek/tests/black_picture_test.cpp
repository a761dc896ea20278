// What counts as a black frame: luma at the black level or a dark grey over
// all but less than 1 in 50 of the frame, in 8-bit and 10-bit, planar and
// semi-planar, limited and full range; frames whose luma cannot be read on
// the CPU have no answer.
#include "Media/black_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace wek {
namespace {

std::shared_ptr<AVFrame> Frame(int w, int h, AVPixelFormat format) {
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  frame->width = w;
  frame->height = h;
  frame->format = format;
  EXPECT_EQ(av_frame_get_buffer(frame.get(), 32), 0);
  return frame;
}

// Luma `lit` (8-bit scale) inside the first `columns` columns of every row,
// `dark` elsewhere.
void Paint(AVFrame& frame, int columns, int dark, int lit) {
  const AVComponentDescriptor& luma = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format))->comp[0];
  for (int y = 0; y < frame.height; ++y) {
    uint8_t* row = frame.data[luma.plane] + static_cast<ptrdiff_t>(y) * frame.linesize[luma.plane] + luma.offset;
    for (int x = 0; x < frame.width; ++x) {
      const int value = (x < columns ? lit : dark) << (luma.depth - 8);
      uint8_t* at = row + static_cast<ptrdiff_t>(x) * luma.step;
      if (luma.depth > 8) {
        const uint16_t stored = static_cast<uint16_t>(value << luma.shift);
        std::memcpy(at, &stored, 2);
      } else {
        *at = static_cast<uint8_t>(value);
      }
    }
  }
}

TEST(BlackPicture, ALitShareOfOneInFiftyIsAPicture) {
  const struct {
    AVPixelFormat format;
    int black;
  } formats[] = {{AV_PIX_FMT_YUV420P, 16}, {AV_PIX_FMT_YUVJ420P, 0},     {AV_PIX_FMT_NV12, 16},
                 {AV_PIX_FMT_GRAY8, 0},    {AV_PIX_FMT_YUV420P10LE, 16}, {AV_PIX_FMT_P010LE, 16}};
  const struct {
    const char* name;
    int columns;  // lit columns of 400
    int dark, lit;
    bool picture;
  } cases[] = {
      {"black", 0, -1, 200, false},
      {"dark grey", 0, 40, 200, false},
      {"a lit stripe of 1 in 100", 4, -1, 200, false},
      {"a lit stripe of 1 in 25", 16, -1, 200, true},
      {"grey", 400, -1, 128, true},
      {"just above dark grey", 400, -1, 42, true},
  };
  for (const auto& f : formats) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << av_get_pix_fmt_name(f.format) << ", " << c.name);
      const std::shared_ptr<AVFrame> frame = Frame(400, 100, f.format);
      Paint(*frame, c.columns, c.dark < 0 ? f.black : c.dark, c.lit);
      EXPECT_EQ(ShowsPicture(*frame), std::optional<bool>(c.picture));
    }
  }
  // A strip of the shape the export met, lit only in its 32 x 16 middle.
  const std::shared_ptr<AVFrame> strip = Frame(4000, 16, AV_PIX_FMT_YUV420P);
  Paint(*strip, 0, 16, 16);
  for (int y = 0; y < 16; ++y) std::memset(strip->data[0] + y * strip->linesize[0] + 1984, 200, 32);
  EXPECT_EQ(ShowsPicture(*strip), std::optional<bool>(false));
}

TEST(BlackPicture, FramesWithoutReadableLumaHaveNoAnswer) {
  EXPECT_EQ(ShowsPicture(*Frame(64, 32, AV_PIX_FMT_RGBA)), std::nullopt);
  std::shared_ptr<AVFrame> hardware(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  hardware->width = 64;
  hardware->height = 32;
  hardware->format = AV_PIX_FMT_CUDA;
  EXPECT_EQ(ShowsPicture(*hardware), std::nullopt);
  std::shared_ptr<AVFrame> empty(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  EXPECT_EQ(ShowsPicture(*empty), std::nullopt);
}

}  // namespace
}  // namespace wek
