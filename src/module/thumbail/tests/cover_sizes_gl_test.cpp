// Covers of footage whose size the GL cannot draw as it is (strips, pictures
// past the largest texture), and renderers of sizes without pixels or past
// the GL's limit, on llvmpipe: a cover is either the picture, held to
// ffmpeg's frame scaled alike, or no file at all; never an abort, never a
// black cover reported as written.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Engine/Render/OffscreenEnv.h"
#include "Gfx/Gfx.h"
#include "RenderModel/plane_render_model.h"
#include "model/meta_data_helper.h"
#include "model/repair_file_info.h"
#include "model/single_file_video_repair_unit.h"
#include "thumbail/offscreen_process.h"
#include "thumbail/thumbail_server.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

// One picture of smooth colours at that size (chroma edges would measure
// the chroma filters, not the cover), encoded by the ffmpeg tool. The
// colours, the gradient's line and the seed are given: unset, any is drawn at random.
bool WriteClip(const QString& path, const std::string& size, const std::string& codec, const std::string& format) {
  const size_t x = size.find('x');
  const std::string w = size.substr(0, x), h = size.substr(x + 1);
  // The source needs a few pixels; a smaller clip is a scaled-down one.
  const bool tiny = size == "1x1";
  const std::string source = "gradients=seed=1:c0=0x3070c0:c1=0xe0a040:c2=0x40c060:nb_colors=3:x0=0:y0=0:x1=" +
                             (tiny ? std::string("15") : w) + ":y1=" + (tiny ? std::string("15") : h) +
                             ":rate=5:size=" + (tiny ? std::string("16x16") : size);
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i " + source + " -frames:v 1 -vf scale=" + w +
                              ":" + h + " -c:v " + codec + " -threads 1 -pix_fmt " + format + " '" +
                              path.toStdString() + "'";
  return std::system(command.c_str()) == 0 && QFileInfo(path).size() > 0;
}

// ffmpeg's first picture of the file at w x h (area scaling), RGB.
cv::Mat FfmpegFrame(const QString& path, int w, int h, const QString& dir) {
  const QString out = dir + "/oracle.rgb";
  const std::string command = "ffmpeg -nostdin -v error -y -i '" + path.toStdString() + "' -frames:v 1 -vf scale=" +
                              std::to_string(w) + ":" + std::to_string(h) +
                              ":flags=area+accurate_rnd+full_chroma_int -pix_fmt rgb24 -f rawvideo '" +
                              out.toStdString() + "'";
  if (std::system(command.c_str()) != 0) return {};
  QFile file(out);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  if (bytes.size() != w * h * 3) return {};
  return cv::Mat(h, w, CV_8UC3, const_cast<char*>(bytes.data())).clone();
}

cv::Mat ReadCover(const QString& path) {
  const cv::Mat bgr = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
  cv::Mat rgb;
  if (!bgr.empty()) cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

class CoverSizesTest : public ::testing::Test {
 protected:
  ThumbnailTask Task(const QString& path, const QString& output) {
    auto info = std::make_shared<RepairFileInfo>();
    const QFileInfo file(path);
    info->SetDir(file.absolutePath());
    info->SetFileName(file.fileName());
    info->SetRepairMeta(MetaDataHelper::CreateMetaData(path));
    ThumbnailTask task;
    task.output_path = output.toStdString();
    task.type = 1;
    task.unit = std::make_shared<SingleFileVideoRepairUnit>(info);
    ResolveMetaData(*task.unit, &task.primary, &task.secondary);
    return task;
  }

  testing::ScopedTestEnv env_;
};

TEST_F(CoverSizesTest, FootageTheGLCannotDrawAsItIsGetsItsPictureOrNoCover) {
  Kestrel::OffscreenEnv gl(true);
  ASSERT_TRUE(gl.gfx()->IsValid());
  const int largest = gl.gfx()->QueryCapability(Kestrel::GfxCapability::MaxTextureSize);
  ASSERT_EQ(largest, 16384) << "the sizes below are chosen around llvmpipe's limit";
  struct Case {
    const char* size;
    const char* codec;
    const char* format;
    int coverW, coverH;  // 0: no cover
  };
  const Case cases[] = {
      {"1x1", "libx264", "yuv444p", 720, 720},
      // 184320 x 720 at the usual 720 rows: the longer side brought to the limit.
      {"16384x64", "libx264", "yuv420p", 16384, 64},
      // Pictures wider than a texture cannot be uploaded: no cover, not a black one.
      {"20000x64", "mjpeg", "yuvj420p", 0, 0},
      {"16640x1040", "mjpeg", "yuvj420p", 0, 0},
      {"7680x4320", "libx264", "yuv420p", 1280, 720},
      // Beside the refused MJPEG pictures, one the GL takes.
      {"640x360", "mjpeg", "yuvj420p", 1280, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const QString clip = env_.Path(QString("clip-%1.mp4").arg(c.size));
    ASSERT_TRUE(WriteClip(clip, c.size, c.codec, c.format));
    const QString cover = env_.Path(QString("cover-%1.jpg").arg(c.size));
    const bool written = AsyncThumbnailService::RunTask(Task(clip, cover), gl.appContext);
    EXPECT_EQ(written, c.coverW != 0);
    EXPECT_EQ(QFileInfo::exists(cover), c.coverW != 0);
    EXPECT_FALSE(QFileInfo::exists(cover + ".tmp"));
    if (!written) continue;
    const cv::Mat got = ReadCover(cover);
    ASSERT_EQ(got.cols, c.coverW);
    ASSERT_EQ(got.rows, c.coverH);
    const cv::Mat want = FfmpegFrame(clip, c.coverW, c.coverH, env_.Root());
    ASSERT_FALSE(want.empty());
    const double psnr = cv::PSNR(got, want);
    std::printf("%s: cover %dx%d, %.1f dB against ffmpeg\n", c.size, got.cols, got.rows, psnr);
    EXPECT_GE(psnr, 30.0);
  }
}

TEST_F(CoverSizesTest, RenderersWithoutPixelsOrPastTheGLsLimitWriteNothing) {
  Kestrel::OffscreenEnv gl(true);
  ASSERT_TRUE(gl.gfx()->IsValid());
  const QString clip = env_.Path("clip.mp4");
  ASSERT_TRUE(WriteClip(clip, "320x180", "libx264", "yuv420p"));
  struct Case {
    int width, height;
    bool written;
  };
  for (const Case& c : {Case{0, 0, false}, Case{-4, 100, false}, Case{1, 1, true}, Case{40000, 40000, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const QString cover = env_.Path(QString("cover-%1x%2.jpg").arg(c.width).arg(c.height));
    VideoOffscreenProcess process(c.width, c.height, {clip.toStdString()}, cover.toStdString(), nullptr);
    process.Process(gl.appContext, std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(20)));
    EXPECT_EQ(QFileInfo::exists(cover), c.written);
  }
  // A task that keeps a size without pixels is refused before anything is drawn.
  ThumbnailTask task = Task(clip, env_.Path("kept.jpg"));
  task.keep_size = 1;
  task.width = -4;
  task.height = 100;
  EXPECT_FALSE(AsyncThumbnailService::RunTask(task, gl.appContext));
  EXPECT_FALSE(QFileInfo::exists(env_.Path("kept.jpg")));
}

}  // namespace
}  // namespace repair
