// The thumbnail service on llvmpipe: covers of ffmpeg-made recordings match
// ffmpeg's first frame scaled alike; kinds without a model keep their
// placeholder; a stale cover never survives a failed render; the worker
// draws from the snapshot taken when the task was queued.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <atomic>
#include <chrono>
#include <thread>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Engine/Render/OffscreenEnv.h"
#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/muxer.h"
#include "av_toolbox/stream_util.h"
#include "model/testing/camera_recording.h"
#include "model/meta_data_helper.h"
#include "model/repair_file_info.h"
#include "model/single_file_video_repair_unit.h"
#include "RenderModel/plane_render_model.h"
#include "RenderModel/sphere_render_model.h"
#include "Source/image_asset.h"
#include "TemplateBlender/template_blender.h"
#include "render/render_model/render_model_helper.h"
#include "thumbail/cover_file.h"
#include "thumbail/offscreen_process.h"
#include "thumbail/thumbail_server.h"
#include "thumbail/thumbnail_task.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

using cvn::AVDemuxer;
using cvn::Muxer;
using cvn::NewOutputAVFormatContext;
using cvn::OLMPacket;

// ffmpeg's first picture of the file at w x h (area scaling), RGB.
cv::Mat FfmpegFrame(const QString& path, int w, int h, const QString& dir) {
  // The raw file holds bare pixels without a header, so its length is the one sign of a picture of
  // the right size: at 1280x720 it must be 1280 * 720 * 3 = 2764800 bytes. A failure at any step
  // gives an empty Mat, which the callers assert against.
  const QString out = dir + "/oracle.rgb";
  const std::string command = "ffmpeg -v error -y -i '" + path.toStdString() + "' -frames:v 1 -vf scale=" +
                              std::to_string(w) + ":" + std::to_string(h) +
                              ":flags=area+accurate_rnd+full_chroma_int -pix_fmt rgb24 -f rawvideo '" +
                              out.toStdString() + "'";
  if (std::system(command.c_str()) != 0) return {};
  QFile file(out);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  if (bytes.size() != w * h * 3) return {};
  // The Mat borrows the QByteArray's memory, which goes when this function returns; without
  // clone() the caller would read freed bytes.
  return cv::Mat(h, w, CV_8UC3, const_cast<char*>(bytes.data())).clone();
}

// An ffmpeg-made panorama remuxed by our muxer with the equirectangular
// spherical side data; `source` is the lavfi picture under the grid.
bool WriteEquirectangularRecording(const QString& path, const QString& dir,
                                   const std::string& source = "gradients=seed=1:size=1440x720:rate=5:c0=0x3070c0:"
                                                               "c1=0xe0a040:c2=0x40c060:nb_colors=3:x0=0:y0=0:"
                                                               "x1=1439:y1=500") {
  const std::string plain = (dir + "/equi-plain.mp4").toStdString();
  // The source goes into the shell command unquoted, so one with parentheses or asterisks must
  // bring its own quotes, as the sphere test's geq expression does.
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i " + source + " -frames:v 3 "
                           "-vf drawgrid=w=90:h=90:t=2:c=white -pix_fmt yuv420p -c:v libx264 -threads 1 '" +
                           plain + "'";
  if (std::system(make.c_str()) != 0) return false;
  AVDemuxer demuxer(plain);
  if (demuxer.Open(nullptr, nullptr) != 0) return false;
  Muxer muxer(NewOutputAVFormatContext("mp4", path.toStdString()));
  std::shared_ptr<AVStream> out = muxer.NewStream();
  avcodec_parameters_copy(out->codecpar, demuxer.GetStream(0)->codecpar);
  // A zero tag lets the output container choose its own for the codec instead of taking over the
  // one copied from the input.
  out->codecpar->codec_tag = 0;
  out->time_base = demuxer.GetStream(0)->time_base;
  // The projection is put on the stream before Open, ahead of the first packet. It is all that
  // sets this file apart from the plain one, since the packets are copied without encoding them
  // again.
  muxer.set_panorama_video_metadata(out, "equirectangular", "mono");
  if (muxer.Open(nullptr) != 0) return false;
  for (;;) {
    std::shared_ptr<OLMPacket> packet;
    if (demuxer.NextPacket(&packet) != 0) break;
    if (muxer.WritePacket(packet, demuxer.GetStream(0)->time_base) != 0) return false;
  }
  return muxer.Close() == 0;
}

// ffmpeg's v360 view of the panorama's first picture at the cover's
// parameters: equirectangular, not turned, nearest samples, at the cover's
// size (area scaling), RGB.
cv::Mat V360Frame(const QString& path, int w, int h, const QString& dir) {
  // The remap comes before the scale in the filter chain, so it works on the full picture and the
  // area scale does all the averaging, as in FfmpegFrame. Failures give an empty Mat here too.
  const QString out = dir + "/v360.rgb";
  const std::string command = "ffmpeg -v error -y -i '" + path.toStdString() +
                              "' -frames:v 1 -vf v360=input=e:output=e:yaw=0:pitch=0:roll=0:interp=nearest,scale=" +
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

// Gives the cover in RGB, the order of the rgb24 oracles, since imread decodes to BGR. A missing
// or undecodable file gives an empty Mat, so a test can also use it to ask whether a real picture
// was written.
cv::Mat ReadCover(const std::string& path) {
  cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  cv::Mat rgb;
  if (!bgr.empty()) cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

// Runs the service's steps without its thread: Unit wraps a file as the application's repair list
// would hold it, Task turns the unit into a task, and the tests hand that to RunTask. gtest builds
// a new fixture for each test, so each has its own env_.
class ThumbnailServiceTest : public ::testing::Test {
 protected:
  std::shared_ptr<BaseRepairUnit> Unit(const QString& path) {
    auto info = std::make_shared<RepairFileInfo>();
    QFileInfo file(path);
    info->SetDir(file.absolutePath());
    info->SetFileName(file.fileName());
    info->SetThumbnailId("cover-" + file.baseName());
    info->SetRepairMeta(MetaDataHelper::CreateMetaData(path));
    return std::make_shared<SingleFileVideoRepairUnit>(info);
  }
  // RunTask draws from primary and secondary and does not look at the unit. AddTask normally fills
  // them in, so a test that calls RunTask directly has to resolve them here. The type is 1, the
  // flat cover; the sphere tests set 2 afterwards.
  ThumbnailTask Task(const std::shared_ptr<BaseRepairUnit>& unit, const QString& output) {
    ThumbnailTask task;
    task.thumbnail_id = unit->GetRepairInfo()->GetThumbnailId();
    task.output_path = output.toStdString();
    task.type = 1;
    task.unit = unit;
    ResolveMetaData(*unit, &task.primary, &task.secondary);
    return task;
  }

  testing::ScopedTestEnv env_;
};

TEST_F(ThumbnailServiceTest, CoversMatchFfmpegsFirstFrameScaledAlike) {
  Kestrel::OffscreenEnv gl(false);
  ASSERT_TRUE(gl.gfx()->IsValid());
  struct Case {
    const char* name;
    testing::CameraRecording recording;
    int coverW, coverH;
  };
  testing::CameraRecording phone;
  phone.width = 1280;
  phone.height = 720;
  phone.trailer = false;
  testing::CameraRecording camera;  // a camera's flat recording, with its metadata trailer
  camera.width = 1920;
  camera.height = 1080;
  camera.camera = "Corvana Dart 3";
  // Both covers come out at 1280x720, because without a size asked for the shorter side becomes
  // 720: 1920 * 720 / 1080 = 1280 for the camera and 1280 * 720 / 720 = 1280 for the phone.
  const Case cases[] = {{"phone.mp4", phone, 1280, 720}, {"camera.mp4", camera, 1280, 720}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = env_.Path(c.name);
    ASSERT_TRUE(testing::WriteCameraRecording(path, c.recording));
    const QString cover = env_.Path(QString(c.name) + ".jpg");
    ASSERT_TRUE(AsyncThumbnailService::RunTask(Task(Unit(path), cover), gl.appContext));
    const cv::Mat got = ReadCover(cover.toStdString());
    ASSERT_EQ(got.cols, c.coverW);
    ASSERT_EQ(got.rows, c.coverH);
    const cv::Mat want = FfmpegFrame(path, c.coverW, c.coverH, env_.Root());
    ASSERT_FALSE(want.empty());
    const double psnr = cv::PSNR(got, want);
    std::printf("%s: cover %dx%d, %.1f dB against ffmpeg\n", c.name, got.cols, got.rows, psnr);
    // 30 dB means a mean squared error of 255 * 255 / 1000 = 65, about 8 levels of 255. That
    // leaves room for JPEG loss and for two different scalers, but not for a wrong frame, a shift
    // or swapped channels.
    EXPECT_GE(psnr, 30.0);
    // A finished cover leaves no temporary file beside it.
    EXPECT_FALSE(QFileInfo::exists(cover + ".tmp"));
  }
}

TEST_F(ThumbnailServiceTest, EquirectangularRecordingsGetAPanoramaCoverAsV360Draws) {
  Kestrel::OffscreenEnv gl(false);
  ASSERT_TRUE(gl.gfx()->IsValid());
  const QString path = env_.Path("equi.mp4");
  ASSERT_TRUE(WriteEquirectangularRecording(path, env_.Root()));
  const std::shared_ptr<BaseRepairUnit> unit = Unit(path);
  const QString cover = env_.Path("equi.jpg");
  ASSERT_TRUE(AsyncThumbnailService::RunTask(Task(unit, cover), gl.appContext));
  // Asks for the kind with the same call CreateThumbnailModel makes. A type 1 task flattens the
  // stitching kinds alone, so an equirectangular panorama keeps this model.
  EXPECT_EQ(RenderModelHelper::BuildRenderModelOption(unit->GetRepairInfo()->GetRepairMeta(), false).GetType(),
            olmrender::RenderModelType::PLANE_EQUIRECTANGULAR);
  const cv::Mat got = ReadCover(cover.toStdString());
  // The panorama's own shape is kept: 1440 * 720 / 720 = 1440 wide at a height of 720.
  ASSERT_EQ(got.cols, 1440);
  ASSERT_EQ(got.rows, 720);
  const cv::Mat want = V360Frame(path, got.cols, got.rows, env_.Root());
  ASSERT_FALSE(want.empty());
  const double psnr = cv::PSNR(got, want);
  std::printf("equi.mp4: type-12 cover %dx%d, %.1f dB against v360\n", got.cols, got.rows, psnr);
  EXPECT_GE(psnr, 30.0);
}

// What a camera outside the unit sphere at `distance` (looking along -z,
// turned by the facing F) sees of the panorama on the sphere's inside, in
// double: the far intersection of each ray, looked up in the panorama, k x k
// rays per pixel averaged (the far side is seen shrunk); `mask` marks the
// pixels whose centre ray meets the sphere well inside its outline.
cv::Mat OutsideSphereView(const cv::Mat& panorama, int n, double fov, double distance, const glm::dquat& facing,
                          cv::Mat* mask) {
  // Each pixel is the mean of 6 x 6 = 36 rays; a 720 pixel view therefore traces 4320 x 4320 of
  // them.
  constexpr int k = 6;
  const int m = n * k;
  // Rays that miss the sphere keep -1, which the wrapping remap still turns into some colour. The
  // mask is what keeps such pixels out of the comparison.
  cv::Mat mapX(m, m, CV_32F, cv::Scalar(-1)), mapY(m, m, CV_32F, cv::Scalar(-1));
  *mask = cv::Mat::zeros(n, n, CV_8U);
  // The camera sits on its own +z axis and looks back at the origin; turning both its place and
  // its rays by the facing carries it round the sphere.
  const glm::dvec3 c = facing * glm::dvec3(0, 0, distance);
  for (int row = 0; row < m; ++row)
    for (int col = 0; col < m; ++col) {
      // The picture plane is one unit wide with y upwards, and its depth follows from the view
      // angle: at 1.1780972 radians it is 0.5 / tan(33.75 degrees), about 0.748.
      const glm::dvec3 q((col + 0.5) / m - 0.5, 0.5 - (row + 0.5) / m, -0.5 / std::tan(fov / 2));
      const glm::dvec3 d = facing * glm::normalize(q);
      // tc is how far along the ray its closest point to the sphere's centre lies, and m2 is that
      // point's squared distance from the centre. Above 1 the ray passes the unit sphere by. The
      // middle ray at distance 1.8 has tc = 1.8 and m2 = 0.
      const double tc = -glm::dot(c, d);
      const double m2 = glm::dot(c, c) - tc * tc;
      if (m2 > 1.0) continue;
      // Of the two crossings the plus sign takes the far one, where the ray meets the inside of
      // the sphere. The middle ray goes 1.8 + 1 = 2.8 and ends on the side opposite the camera.
      const glm::dvec3 p = c + (tc + std::sqrt(1.0 - m2)) * d;
      // The longitude runs from +z towards -x. atan2 gives -pi to pi, and the shift brings it to
      // above 0 and up to 2 pi, so that it grows along the panorama's columns without a jump in
      // the middle.
      double theta = std::atan2(-p.x, p.z);
      if (theta <= 0.0) theta += 2.0 * M_PI;
      // The angle from the +y pole: 0 is the panorama's top row, pi its bottom one. hypot is not
      // negative, so the result cannot leave that range.
      const double phi = std::atan2(std::hypot(p.x, p.z), p.y);
      // remap counts pixel centres as whole numbers, hence the half taken off. A point at -z has
      // theta = pi and lands on 0.5 * 1440 - 0.5 = 719.5, between the two middle columns.
      mapX.at<float>(row, col) = static_cast<float>(theta / (2.0 * M_PI) * panorama.cols - 0.5);
      mapY.at<float>(row, col) = static_cast<float>(phi / M_PI * panorama.rows - 0.5);
      // One ray near the pixel's middle decides for the whole pixel. The bound of 0.9 ends the
      // mask at about 95 percent of the sphere's radius (the root of 0.9 is 0.949), leaving out
      // the rim, where the surface is seen edge-on and small differences in angle move the lookup
      // far.
      if (row % k == k / 2 && col % k == k / 2 && m2 < 0.9) mask->at<uint8_t>(row / k, col / k) = 255;
    }
  cv::Mat fine, out;
  // Wrapping lets samples at the panorama's left and right edges blend across the seam, where the
  // two columns are neighbours on the sphere.
  cv::remap(panorama, fine, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
  cv::resize(fine, out, cv::Size(n, n), 0, 0, cv::INTER_AREA);
  return out;
}

// PSNR over the marked pixels, averaged over the three channels. The small term keeps the result
// finite: equal pictures give about 168 dB instead of a division by zero. The mask has to mark
// something, since over no pixels the mean is 0 and reads as a perfect match.
double MaskedPsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  // Squaring has to happen in floating point; in 8 bits any difference above 15 would be cut off
  // at 255.
  diff.convertTo(diff, CV_64F);
  const cv::Scalar mse = cv::mean(diff.mul(diff), mask);
  return 10.0 * std::log10(255.0 * 255.0 / ((mse[0] + mse[1] + mse[2]) / 3.0 + 1e-12));
}

// Compares a type 2 cover with a sphere traced on the CPU, after checking that the model's camera
// has the angle and distance the tracing assumes. The panorama itself comes from ffmpeg, so the
// expected picture does not depend on the renderer.
TEST_F(ThumbnailServiceTest, APanoramasSphereCoverIsTheOutsideViewOfItsSphere) {
  Kestrel::OffscreenEnv gl(false);
  ASSERT_TRUE(gl.gfx()->IsValid());
  const QString path = env_.Path("equi-sphere.mp4");
  // Smooth colours that are the same on every run.
  ASSERT_TRUE(WriteEquirectangularRecording(
      path, env_.Root(),
      "color=size=1440x720:rate=5,geq=r='128+90*sin(X/70)':g='128+90*cos(Y/45)':b='128+90*sin((X+Y)/110)'"));
  const std::shared_ptr<BaseRepairUnit> unit = Unit(path);
  const QString cover = env_.Path("equi-sphere.jpg");
  ThumbnailTask task = Task(unit, cover);
  task.type = 2;
  // RunTask builds a model of its own; this one comes from the same call with the same task, so
  // its camera and facing stand for those of the cover.
  const std::shared_ptr<olmrender::RenderModel> model = AsyncThumbnailService::CreateThumbnailModel(task);
  auto* sphere = dynamic_cast<olmrender::SphereRenderModel*>(model.get());
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->GetRenderModelType().GetType(), olmrender::RenderModelType::SPHERE_EQUIRECTANGULAR);
  EXPECT_FLOAT_EQ(sphere->GetCameraController()->GetFov(), 1.1780972f);
  EXPECT_FLOAT_EQ(sphere->GetCameraController()->GetDistance(), 1.8f);
  const int facing = sphere->GetFacing();

  ASSERT_TRUE(AsyncThumbnailService::RunTask(task, gl.appContext));
  const cv::Mat got = ReadCover(cover.toStdString());
  // A sphere cover is square: the width is set to the footage's height before scaling, so 1440x720
  // gives 720x720.
  ASSERT_EQ(got.cols, got.rows);
  const cv::Mat panorama = FfmpegFrame(path, 1440, 720, env_.Root());
  ASSERT_FALSE(panorama.empty());
  // The traced camera is turned by the model's own facing, or the two pictures would show
  // different sides of the sphere.
  const glm::quat f = olmrender::RenderModelType::DefaultFacingToQuat(facing);
  cv::Mat mask;
  const cv::Mat want = OutsideSphereView(panorama, got.cols, 1.1780972, 1.8, glm::dquat(f), &mask);
  const double psnr = MaskedPsnr(got, want, mask);
  cv::Mat mirrored;
  // A left-right flip would still look like a plausible ball. The flipped picture must therefore
  // do at least 5 dB worse, about 3.2 times the squared error, which shows that the direction was
  // really tested. The round mask serves both.
  cv::flip(want, mirrored, 1);
  const double wrong = MaskedPsnr(got, mirrored, mask);
  std::printf("equi-sphere.mp4: type-3 cover %dx%d, %.1f dB against the outside view in double, %.1f dB mirrored\n",
              got.cols, got.rows, psnr, wrong);
  EXPECT_GE(psnr, 30.0);
  EXPECT_LT(wrong, psnr - 5.0);
}

TEST_F(ThumbnailServiceTest, AFailedRenderLeavesNoStaleCover) {
  Kestrel::OffscreenEnv gl(false);
  const QString path = env_.Path("broken.mp4");
  // The file exists and yields metadata, so the task gets past RunTask's first check, but no
  // picture can be decoded from 4096 equal bytes. The older cover is removed before the render,
  // and nothing takes its place.
  ASSERT_TRUE(testing::WriteFile(path, QByteArray(4096, '\x5a')));
  const QString cover = env_.Path("broken.jpg");
  ASSERT_TRUE(testing::WriteFile(cover, QByteArray("an older cover")));
  testing::LogCapture log;
  EXPECT_FALSE(AsyncThumbnailService::RunTask(Task(Unit(path), cover), gl.appContext));
  EXPECT_FALSE(QFileInfo::exists(cover));
  // The renderer says why, the service which cover.
  EXPECT_EQ(log.Count("asset is invalid!!!"), 1u);
  EXPECT_EQ(log.Count("failed to create thumb : " + cover.toStdString()), 1u);
}

// The recording is not written at all, so RunTask returns at its first check. That check stands
// ahead of the removal of the old cover and of any logging, hence the surviving file and the count
// of 0.
TEST_F(ThumbnailServiceTest, ATaskWithoutMetadataIsDroppedAndKeepsThePreviousCover) {
  Kestrel::OffscreenEnv gl(false);
  const QString cover = env_.Path("missing.jpg");
  ASSERT_TRUE(testing::WriteFile(cover, QByteArray("the previous cover")));
  testing::LogCapture log;
  EXPECT_FALSE(AsyncThumbnailService::RunTask(Task(Unit(env_.Path("missing.mp4")), cover), gl.appContext));
  EXPECT_TRUE(QFileInfo::exists(cover));
  EXPECT_EQ(log.Count("failed to create thumb : " + cover.toStdString()), 0u);
}

TEST_F(ThumbnailServiceTest, FisheyeKindsReplaceTheOlderCover) {
  Kestrel::OffscreenEnv gl(false);
  testing::CameraRecording fisheye;
  fisheye.width = 1920;
  fisheye.height = 1080;
  fisheye.camera = "Corvana SOLO X2";
  fisheye.keys["offset"] = extra_info::MetadataValue(testing::LegacyOffset(1, 1920, 1080, 41));
  const QString path = env_.Path("fisheye.cvnv");
  ASSERT_TRUE(testing::WriteCameraRecording(path, fisheye));
  const QString cover = env_.Path("fisheye.jpg");
  // The older cover is plain text that imread cannot decode, so a picture read back below can only
  // come from this render.
  ASSERT_TRUE(testing::WriteFile(cover, QByteArray("an older cover")));
  ASSERT_TRUE(AsyncThumbnailService::RunTask(Task(Unit(path), cover), gl.appContext));
  EXPECT_FALSE(ReadCover(cover.toStdString()).empty());
}

TEST_F(ThumbnailServiceTest, CoverFilesReplaceTheOldOneOnlyWhenComplete) {
  const std::string path = env_.Path("c.jpg").toStdString();
  ASSERT_TRUE(testing::WriteFile(env_.Path("c.jpg"), QByteArray("old")));
  // Rows of 16 * 4 = 64 bytes with 8 of padding make 72 bytes, and 8 rows make 576, the size
  // allocated here. A writer that ignored the stride would slant the picture or run on into the
  // padding.
  std::vector<uint8_t> rgba(16 * 8 * 4 + 64, 200);
  ASSERT_TRUE(WriteCoverJpeg(path, rgba.data(), 16, 8, 16 * 4 + 8));
  EXPECT_EQ(ReadCover(path).cols, 16);
  EXPECT_FALSE(QFileInfo::exists(env_.Path("c.jpg.tmp")));
  // A folder that cannot hold the file: nothing is left, not even the old one.
  const std::string missing = env_.Path("no/such/dir/c.jpg").toStdString();
  EXPECT_FALSE(WriteCoverJpeg(missing, rgba.data(), 16, 8, 16 * 4));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(missing)));
}

// A recording whose first pictures' data are destroyed still gets a cover:
// the decoder goes on past the packets it refuses.
TEST_F(ThumbnailServiceTest, DamagedPicturesStillGiveACover) {
  Kestrel::OffscreenEnv gl(false);
  testing::CameraRecording phone;
  phone.width = 640;
  phone.height = 360;
  phone.trailer = false;
  const QString path = env_.Path("damaged.mp4");
  ASSERT_TRUE(testing::WriteCameraRecording(path, phone));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  const int mdat = bytes.indexOf("mdat");
  ASSERT_GT(mdat, 0);
  // Starts after the four letters of the box name, so the box header survives while up to 40000
  // bytes of picture data become a repeating pattern. Overwriting in place leaves the length
  // unchanged, and with it the offsets by which samples are found.
  for (int i = mdat + 4; i < mdat + 4 + 40000 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  // readAll left the position at the end, so without the seek the damaged copy would be appended
  // behind the good data. The close then flushes it before the renderer opens the file.
  file.seek(0);
  file.write(bytes);
  file.close();
  const QString cover = env_.Path("damaged.jpg");
  ASSERT_TRUE(AsyncThumbnailService::RunTask(Task(Unit(path), cover), gl.appContext));
  // Small footage is scaled up: 640x360 gives a 1280x720 cover.
  EXPECT_EQ(ReadCover(cover.toStdString()).rows, 720);
}

// A photo drawn through the plane road; the file type follows the output
// path's extension, and an unknown one (or a mixed-case one) writes nothing.
TEST_F(ThumbnailServiceTest, PhotosAreWrittenByTheirExtension) {
  Kestrel::OffscreenEnv gl(false);
  const QString photo = env_.Path("photo.jpg");
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360 -frames:v 1 -q:v 1 '" +
                         photo.toStdString() + "'").c_str()),
            0);
  const cv::Mat want = FfmpegFrame(photo, 640, 360, env_.Root());
  for (const char* name : {"cover.jpeg", "cover.PNG", "cover.bmp", "cover.Jpg", "cover.gif"}) {
    SCOPED_TRACE(name);
    const std::string out = env_.Path(name).toStdString();
    // Built directly, without the service, so the size is given outright and no default applies.
    // The photo is its own reference: want was read from the same file at the same size.
    ImageOffscreenProcess process(640, 360, {photo.toStdString()}, out,
                                  std::make_shared<olmrender::ImageAsset>(photo.toStdString(), -2147483648LL));
    const bool known = std::string(name) != "cover.Jpg" && std::string(name) != "cover.gif";
    ::testing::internal::CaptureStdout();
    // The captured text is fetched right after this in every round, because gtest allows one
    // stdout capture at a time.
    process.Process(gl.appContext, std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(20)));
    // The ten renders' mean time, whatever the extension.
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("RenderToRGBAImage "), std::string::npos);
    EXPECT_EQ(QFileInfo::exists(QString::fromStdString(out)), known);
    if (known) EXPECT_GE(cv::PSNR(ReadCover(out), want), 30.0);
  }
}

// The unit changes on the GUI thread after the task was queued: the worker
// draws what the unit was when queued.
TEST_F(ThumbnailServiceTest, TheWorkerDrawsTheSnapshotTakenWhenQueued) {
  testing::CameraRecording phone;
  phone.width = 640;
  phone.height = 360;
  phone.trailer = false;
  const QString path = env_.Path("snap.mp4");
  ASSERT_TRUE(testing::WriteCameraRecording(path, phone));
  auto unit = Unit(path);
  auto task = std::make_shared<ThumbnailTask>();
  task->thumbnail_id = "snap";
  task->output_path = env_.Path("snap.jpg").toStdString();
  task->type = 1;
  task->unit = unit;
  // Atomic because the slot runs on the worker thread while this one polls.
  std::atomic<int> ready{0};
  AsyncThumbnailService* service = AsyncThumbnailService::Instance();
  // A direct connection runs the slot where the signal is emitted. A queued one would wait for an
  // event loop, which this test does not run.
  QObject::connect(service, &AsyncThumbnailService::coverReady, service,
                   [&](QString file, QString id) { ready += (id == "snap" && file.endsWith("snap.jpg")) ? 1 : 100; },
                   Qt::DirectConnection);
  service->AddTask(task);
  // Repaired without a result record: live metadata would give nothing to draw.
  unit->SetStatus(BaseRepairUnit::Status::RepairSuccess);
  // Started after both the queueing and the status change, so the worker cannot have drawn before
  // the unit changed.
  service->start();
  // Waits at most 600 * 50 ms = 30 seconds.
  for (int i = 0; i < 600 && ready.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Stop joins the worker, so ready cannot change after this line.
  service->Stop();
  EXPECT_EQ(ready.load(), 1);
  EXPECT_EQ(ReadCover(task->output_path).rows, 720);
}

// A repaired dual-lens recording's cover is its stitched sphere seen from
// outside: the video stitch (optical-flow seams) gives the maps and the
// stitch fusion the lens gains. Held to the outside view of the CPU
// template blend of the same frame.
TEST_F(ThumbnailServiceTest, ADualLensSphereCoverIsTheOutsideViewOfItsStitchedPanorama) {
  Kestrel::OffscreenEnv gl(false);
  testing::CameraRecording dual;
  dual.width = 1920;
  dual.height = 960;
  dual.camera = "Corvana SOLO X2";
  // The recording and the CPU blender below get the same string, so both stitch with the same lens
  // data.
  const std::string offset = testing::LegacyOffset(2, 1920, 960, 41);
  dual.keys["offset"] = extra_info::MetadataValue(offset);
  const QString path = env_.Path("dual.cvnv");
  ASSERT_TRUE(testing::WriteCameraRecording(path, dual));
  const QString cover = env_.Path("dual.jpg");
  ThumbnailTask task = Task(Unit(path), cover);
  task.type = 2;
  const std::shared_ptr<olmrender::RenderModel> model = AsyncThumbnailService::CreateThumbnailModel(task);
  auto* sphere = dynamic_cast<olmrender::SphereRenderModel*>(model.get());
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->GetRenderModelType().GetType(), olmrender::RenderModelType::SPHERE_STITCHING);
  EXPECT_EQ(sphere->GetRenderModelType().GetDynamicStitchType(), 2);
  const int facing = sphere->GetFacing();

  testing::LogCapture log;
  ASSERT_TRUE(AsyncThumbnailService::RunTask(task, gl.appContext));
  // These messages tell a stitched cover from one drawn after the stitcher gave up.
  EXPECT_EQ(log.Count("blender set yPlane frame fail"), 0u);
  EXPECT_EQ(log.Count("blender init DynamicStitcher fail"), 0u);
  EXPECT_EQ(log.Count("Stitch Fusion accel type:cpu"), 1u);
  const cv::Mat got = ReadCover(cover.toStdString());
  ASSERT_EQ(got.cols, got.rows);

  const cv::Mat frame = FfmpegFrame(path, 1920, 960, env_.Root());
  ASSERT_FALSE(frame.empty());
  cvn::stitcher::TemplateBlender blender(cvn::stitcher::BGR_CPU, 0);
  blender.setMapSize(1920, 960);
  ASSERT_EQ(blender.init(offset).code, 0);
  // Mat takes rows first, setMapSize width first; both describe 1920x960.
  cv::Mat stitched(960, 1920, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(blender.blendImage(frame, stitched), 0);
  const glm::dquat f(olmrender::RenderModelType::DefaultFacingToQuat(facing));
  // The sphere object puts the panorama's first column, not its centre, in
  // front of the camera: the blend half a turn round.
  cv::Mat turned;
  // Column 960 moves to column 0, and the old first column follows in the middle.
  cv::hconcat(stitched.colRange(960, 1920), stitched.colRange(0, 960), turned);
  cv::Mat mask, rawMask;
  // MaskedPsnr takes the mask by reference and reads it in its body, when OutsideSphereView has
  // already filled it, whatever order the arguments are evaluated in.
  const double psnr = MaskedPsnr(got, OutsideSphereView(turned, got.cols, 1.1780972, 1.8, f, &mask), mask);
  // The unstitched picture on the sphere: what a cover without maps shows.
  const double raw =
      MaskedPsnr(got, OutsideSphereView(frame, got.cols, 1.1780972, 1.8, f, &rawMask), rawMask);
  std::printf("dual.cvnv: stitched sphere cover %dx%d, %.1f dB against the CPU template blend's outside view, "
              "%.1f dB against the unstitched picture's\n",
              got.cols, got.rows, psnr, raw);
  // 25 dB is about 14 levels of 255, looser than elsewhere because the two sides stitch by
  // different methods. The next check keeps it meaningful: the unstitched frame must do at least 5
  // dB worse.
  EXPECT_GE(psnr, 25.0);
  EXPECT_LT(raw, psnr - 5.0);
}

// A repaired card's cover comes from the file the unit gives back: its
// export when the repair re-exported it, else its rebuilt files, also when
// the stabilisation was asked for and left out.
TEST(ThumbnailMetaData, TheCoverOfARepairedUnitIsDrawnFromItsResult) {
  // Init does nothing, so the paths need not exist; the cases below compare which object is
  // chosen, not what is in it.
  struct Meta : BaseMetaData {
    using BaseMetaData::BaseMetaData;
    void Init() override {}
  };
  std::shared_ptr<BaseMetaData> own = std::make_shared<Meta>("/card/VID_1.mp4");
  std::shared_ptr<BaseMetaData> rebuilt = std::make_shared<Meta>("/work/VID_1.mp40.mp4");
  std::shared_ptr<BaseMetaData> exported = std::make_shared<Meta>("/work/VID_1.stab.mp4");
  // All three metadata objects are set in every case, so the status and the two flags alone
  // decide. The third case has the stabilisation switched on but no exported result, and must fall
  // back to the rebuilt file.
  const struct {
    const char* name;
    BaseRepairUnit::Status status;
    bool stab, result_exported;
    std::shared_ptr<BaseMetaData> want;
  } cases[] = {{"listed", BaseRepairUnit::Status::UnRepair, true, false, own},
               {"rebuilt, stabilisation off", BaseRepairUnit::Status::RepairSuccess, false, false, rebuilt},
               {"rebuilt, stabilisation left out", BaseRepairUnit::Status::RepairSuccess, true, false, rebuilt},
               {"stabilised", BaseRepairUnit::Status::RepairSuccess, true, true, exported}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = std::make_shared<RepairFileInfo>();
    info->SetRepairMeta(own);
    info->SetRepairFinishMeta(rebuilt);
    SingleFileVideoRepairUnit unit(info);
    unit.SetRepairFinishstableMeta(exported);
    unit.SetEnableStab(c.stab);
    unit.SetResultExported(c.result_exported);
    unit.SetStatus(c.status);
    std::shared_ptr<BaseMetaData> primary, secondary;
    ResolveMetaData(unit, &primary, &secondary);
    // Compares pointers: the very object must come back, and a single-file unit has no second one.
    EXPECT_EQ(primary, c.want);
    EXPECT_EQ(secondary, nullptr);
  }
}

}  // namespace
}  // namespace repair
