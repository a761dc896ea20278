// The cover writer and the picture conversion before the texture loaders,
// fed what a caller could hand them: each refuses what it cannot read rather
// than reading outside the caller's buffer, stopping in the scaler, or
// writing a broken cover and answering success.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "av_toolbox/frame_util.h"
#include "thumbail/cover_file.h"
#include "thumbail/loadable_picture.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

TEST(CoverFile, PicturesTheEncodersCannotReadWriteNothing) {
  testing::ScopedTestEnv env;
  std::vector<uint8_t> rgba(64 * 64 * 4, 128);
  struct Case {
    const char* name;
    const char* extension;
    const uint8_t* pixels;
    int width, height, stride;
    bool written;
  };
  const Case cases[] = {
      {"a picture", "jpg", rgba.data(), 64, 64, 256, true},
      {"rows with a gap", "png", rgba.data(), 32, 32, 256, true},
      // The rows went backwards from the buffer's start: read before it.
      {"a negative stride", "jpg", rgba.data(), 64, 64, -256, false},
      {"a negative stride as png", "png", rgba.data(), 64, 64, -256, false},
      {"a negative stride as bmp", "bmp", rgba.data(), 64, 64, -256, false},
      {"rows closer than a row", "jpg", rgba.data(), 64, 64, 16, false},
      {"no pixels", "jpg", nullptr, 64, 64, 256, false},
      // An empty PNG and BMP were written and answered success.
      {"0 x 0 as png", "png", rgba.data(), 0, 0, 0, false},
      {"0 x 0 as bmp", "bmp", rgba.data(), 0, 0, 0, false},
      // A negative side threw out of the writer.
      {"a negative width", "jpg", rgba.data(), -5, 10, 256, false},
      {"a negative height as bmp", "bmp", rgba.data(), 10, -5, 40, false},
      // The JPEG header cannot hold the side: a broken file answered success.
      {"a JPEG side past 65535", "jpg", rgba.data(), 70000, 1, 280000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = env.Path(QString("cover.%1").arg(c.extension)).toStdString();
    EXPECT_EQ(WriteCoverByExtension(path, c.pixels, c.width, c.height, c.stride), c.written);
    EXPECT_EQ(QFileInfo::exists(QString::fromStdString(path)), c.written);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path + ".tmp")));
    std::remove(path.c_str());
  }
  const std::string jpeg = env.Path("cover.jpg").toStdString();
  EXPECT_FALSE(WriteCoverJpeg(jpeg, rgba.data(), 64, 64, -256));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(jpeg)));
}

TEST(LoadablePicture, FormatsTheScalerDoesNotKnowAreRefused) {
  struct Case {
    const char* name;
    int format;
    bool planes;
  };
  // The scaler's own check ended the program on the first two.
  const Case cases[] = {
      {"no pixel format", -1, true},
      {"an unknown pixel format", 9999, true},
      {"a device format", AV_PIX_FMT_CUDA, true},
      {"grey without planes", AV_PIX_FMT_GRAY8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<AVFrame> frame =
        c.planes ? cvn::NewVideoAVFrame(64, 64, AV_PIX_FMT_YUV420P, 1)
                 : std::shared_ptr<AVFrame>(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    frame->width = frame->height = 64;
    frame->format = c.format;
    EXPECT_EQ(LoadablePicture(frame), nullptr);
  }
  // A format the loaders lack is still converted.
  const std::shared_ptr<AVFrame> gray = cvn::NewVideoAVFrame(64, 64, AV_PIX_FMT_GRAY8, 1);
  const std::shared_ptr<AVFrame> converted = LoadablePicture(gray);
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(converted->format, AV_PIX_FMT_YUV420P);
}

}  // namespace
}  // namespace repair
