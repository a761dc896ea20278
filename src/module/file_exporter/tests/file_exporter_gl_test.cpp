// The repair job's factory over the real pipeline (GL on Mesa under a
// private Xvfb): a flat camera recording, a dual-fisheye one and a
// single-fisheye one it takes are exported and saved, the dual-fisheye one
// stitched into a panorama (against the panorama its frames were rendered
// from), the single-fisheye one a flat view of its lens; a dual-fisheye one
// it cannot stitch it does not take; an export that comes out black where
// its input shows a picture is an error.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "dual_fisheye_scene.h"
#include "Media/RenderExport/render_exporter2.h"
#include "file_exporter/file_exporter.h"
#include "scoped_hardware_encoder.h"
#include "lens_offset/offset_convert.h"
#include "model/meta_data_helper.h"
#include "render/render_model/render_model_helper.h"
#include "model/single_file_video_repair_unit.h"
#include "testing/camera_recording.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

QString Probe(const QString& path, const QString& stream, const QString& entry) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", stream, "-count_frames", "-show_entries",
                          "stream=" + entry, "-of", "default=nw=1:nk=1", path});
  probe.waitForFinished(120000);
  return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

// The mean luma of the video's first frame, 0..255.
double MeanLuma(const QString& path) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  ffmpeg.waitForFinished(60000);
  const QByteArray bytes = ffmpeg.readAllStandardOutput();
  if (bytes.isEmpty()) return -1.0;
  double sum = 0;
  for (const char byte : bytes) sum += static_cast<unsigned char>(byte);
  return sum / bytes.size();
}

// A unit whose repair gave the recording at path, exported to export.mp4.
std::shared_ptr<SingleFileVideoRepairUnit> RepairedUnit(const testing::ScopedTestEnv& env, const QString& path) {
  auto info = std::make_shared<RepairFileInfo>();
  info->SetDir(env.Root());
  info->SetFileName("VID_1.mp4");
  info->SetReferFile(path);
  info->SetOutputFile(path);
  info->SetRepairReferMeta(MetaDataHelper::CreateMetaData(path));
  auto unit = std::make_shared<SingleFileVideoRepairUnit>(info);
  unit->SetOutputFile(env.Path("export.mp4"));
  return unit;
}

TEST(FileExporterRoad, TheFactoryExportsAFlatRecording) {
  testing::ScopedTestEnv env;
  testing::CameraRecording recording;
  recording.camera = "Corvana Dart 3";
  const QString path = env.Path("rec.mp4");
  ASSERT_TRUE(testing::WriteCameraRecording(path, recording));
  auto unit = RepairedUnit(env, path);

  std::unique_ptr<RepairExporter> exporter = FileExporter::Factory()(unit, 1);
  ASSERT_NE(exporter, nullptr);
  int code = -1;
  std::vector<double> progress;
  exporter->Export({QString(), [&](double p) { progress.push_back(p); }, [&](int c) { code = c; }}).wait();
  EXPECT_EQ(code, 0);
  ASSERT_FALSE(progress.empty());
  const QString output = unit->GetOutputFile();
  ASSERT_TRUE(QFileInfo::exists(output));
  EXPECT_EQ(Probe(output, "v:0", "profile"), "Constrained Baseline");
  EXPECT_EQ(Probe(output, "v:0", "width"), Probe(path, "v:0", "width"));
  EXPECT_EQ(Probe(output, "v:0", "nb_read_frames"), Probe(path, "v:0", "nb_read_frames"));
  EXPECT_EQ(Probe(output, "v:0", "r_frame_rate"), Probe(path, "v:0", "r_frame_rate"));
  EXPECT_EQ(Probe(output, "a:0", "codec_name"), "aac");
}

// The real pipeline, keeping the pixel format each attempt encodes.
class FormatRecordingExporter : public wek::RenderExporter2 {
 public:
  explicit FormatRecordingExporter(std::vector<int>* formats) : formats_(formats) {}

 protected:
  wek::FErrorPtr BuildRenderFilters(const wek::ExporterInfo2& info, const RenderRoad& road,
                                    const std::shared_ptr<wek::MediaWriteFilter>& writeFilter) override {
    formats_->push_back(info.videoEncodeOption->videoFormat);
    return RenderExporter2::BuildRenderFilters(info, road, writeFilter);
  }

 private:
  std::vector<int>* formats_;
};

// The formats come from the render's read-back on a GL of its own: NV12 for
// the hardware attempt (whose encoder is not here), 4:2:0 planes for the
// software one that follows.
TEST(FileExporterRoad, EachAttemptEncodesAFormatTheRenderReadsBackInto) {
  const testing::ScopedHardwareEncoder encoder;
  testing::ScopedTestEnv env;
  testing::CameraRecording recording;
  recording.camera = "Corvana Dart 3";
  const QString path = env.Path("rec.mp4");
  ASSERT_TRUE(testing::WriteCameraRecording(path, recording));
  auto unit = RepairedUnit(env, path);
  std::vector<int> formats;
  FileExporter exporter(unit, 1, [&formats] { return std::make_shared<FormatRecordingExporter>(&formats); });
  int code = -1;
  exporter.Export({QString(), [](double) {}, [&](int c) { code = c; }}).wait();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(formats, (std::vector<int>{AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P}));
}

// The recording's first three frames as BGR pictures of w x h.
std::vector<cv::Mat> Frames(const QString& path, int w, int h) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "3", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
  ffmpeg.waitForFinished(120000);
  const QByteArray bytes = ffmpeg.readAllStandardOutput();
  std::vector<cv::Mat> frames;
  const int size = w * h * 3;
  for (int at = 0; at + size <= bytes.size(); at += size) {
    frames.push_back(cv::Mat(h, w, CV_8UC3, const_cast<char*>(bytes.constData() + at)).clone());
  }
  return frames;
}

bool HasSphericalSideData(const QString& path) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream_side_data=side_data_type",
                          "-of", "default=nw=1:nk=1", path});
  probe.waitForFinished(60000);
  return QString::fromUtf8(probe.readAllStandardOutput()).contains("Spherical");
}

// Two back-to-back lenses of type 41 as the legacy offset fixture describes
// them over a 1920 x 960 frame.
cvn::stitcher::testing::DualFisheyeRig LegacyRig() {
  cvn::stitcher::testing::DualFisheyeRig rig = cvn::stitcher::testing::backToBackRig(960, 41);
  for (auto& lens : rig.lenses) lens.radius = 480.0f;
  rig.lensType = (12 << 8) | 41;
  return rig;
}

// A known panorama seen by the two lenses, recorded, repaired and exported:
// the stitched frames against the panorama, for the offset in each format the
// cameras write (the legacy text alone, or with its version-2 or version-3
// form beside it).
TEST(FileExporterRoad, TheFactoryExportsADualFisheyeRecordingStitched) {
  const cvn::stitcher::testing::DualFisheyeRig rig = LegacyRig();
  // The fixture's offset is the rig that renders the frames.
  ASSERT_EQ(rig.offsetText(), testing::LegacyOffset(2, 1920, 960, 41));
  const cv::Mat panorama = cvn::stitcher::testing::texturedEquirect(1920, 960, 7);
  const cv::Mat away = cvn::stitcher::testing::latitudeMask(1920, 960, 70.0);
  testing::ScopedTestEnv env;
  const QString picture = env.Path("dual.png");
  ASSERT_TRUE(cv::imwrite(picture.toStdString(), cvn::stitcher::testing::renderDualFisheye(panorama, rig, 2)));
  const std::string legacy = rig.offsetText();
  std::string v2, v3;
  ASSERT_EQ(cvn::OffsetConvert::ConvertToV2(legacy, v2), 0);
  ASSERT_EQ(cvn::OffsetConvert::ConvertToOmni(legacy, v3, 1.7f), 0);
  struct Format {
    const char* name;
    const char* key;  // the second offset beside the legacy one; none: the legacy one alone
    std::string text;
  };
  for (const Format& f : {Format{"legacy", nullptr, ""}, Format{"version 2", "offset_v2", v2},
                          Format{"version 3", "offset_v3", v3}}) {
    SCOPED_TRACE(f.name);
    testing::CameraRecording recording;
    recording.width = 1920;
    recording.height = 960;
    recording.camera = "Corvana SOLO X2";
    recording.picture = picture;
    recording.keys["offset"] = extra_info::MetadataValue(legacy);
    if (f.key) recording.keys[f.key] = extra_info::MetadataValue(f.text);
    const QString path = env.Path(QString("dual_%1.mp4").arg(f.key ? f.key : "legacy"));
    ASSERT_TRUE(testing::WriteCameraRecording(path, recording));
    auto unit = RepairedUnit(env, path);

    std::unique_ptr<RepairExporter> exporter = FileExporter::Factory()(unit, 1);
    ASSERT_NE(exporter, nullptr);
    int code = -1;
    exporter->Export({QString(), [](double) {}, [&](int c) { code = c; }}).wait();
    EXPECT_EQ(code, 0);
    const QString output = unit->GetOutputFile();
    ASSERT_TRUE(QFileInfo::exists(output));
    const int w = Probe(output, "v:0", "width").toInt(), h = Probe(output, "v:0", "height").toInt();
    EXPECT_EQ(w, 2 * h);
    EXPECT_EQ(Probe(output, "v:0", "nb_read_frames"), Probe(path, "v:0", "nb_read_frames"));
    EXPECT_EQ(Probe(output, "v:0", "r_frame_rate"), Probe(path, "v:0", "r_frame_rate"));
    EXPECT_TRUE(HasSphericalSideData(output));
    EXPECT_EQ(Probe(output, "a:0", "codec_name"), "aac");
    cv::Mat truth = panorama, mask = away;
    if (w != panorama.cols) {
      cv::resize(panorama, truth, cv::Size(w, h), 0, 0, cv::INTER_AREA);
      cv::resize(away, mask, cv::Size(w, h), 0, 0, cv::INTER_NEAREST);
    }
    const std::vector<cv::Mat> frames = Frames(output, w, h);
    ASSERT_FALSE(frames.empty());
    for (size_t i = 0; i < frames.size(); ++i) {
      const double psnr = cvn::stitcher::testing::maskedPsnr(frames[i], truth, mask);
      std::printf("%s offset, frame %zu: %.2f dB against the panorama\n", f.name, i, psnr);
      EXPECT_GE(psnr, 26.0) << "frame " << i;
    }
  }
}

// Two lenses of an offset the render configuration has no entry for (lens
// version 0 of type 21): the render model cannot stitch them, so the driver
// does not take the unit; an export would be the raw two-lens picture.
TEST(FileExporterRoad, AnOffsetTheRenderConfigurationDoesNotKnowIsNotExportedRaw) {
  testing::ScopedTestEnv env;
  testing::CameraRecording recording;
  recording.width = 1920;
  recording.height = 960;
  recording.camera = "Corvana SOLO X2";
  recording.keys["offset"] =
      extra_info::MetadataValue(cvn::stitcher::testing::backToBackRig(960, 21).offsetText());
  const QString path = env.Path("unknown.mp4");
  ASSERT_TRUE(testing::WriteCameraRecording(path, recording));
  auto unit = RepairedUnit(env, path);
  ASSERT_TRUE(MetaDataHelper::IsPanorama(unit->GetReferMeta()));
  QString why;
  EXPECT_FALSE(FileExporter::CanExport(unit, &why));
  EXPECT_TRUE(why.contains("offset")) << why.toStdString();
  EXPECT_EQ(FileExporter::Factory()(unit, 1), nullptr);
}

// One lens seen through the sphere model's camera: a flat picture of the
// recording's size, no spherical side data.
TEST(FileExporterRoad, TheFactoryExportsASingleFisheyeRecordingThroughTheSphereCamera) {
  testing::ScopedTestEnv env;
  testing::CameraRecording recording;
  recording.width = 960;
  recording.height = 960;
  recording.camera = "Corvana SOLO X2";
  recording.keys["offset"] = extra_info::MetadataValue(testing::LegacyOffset(1, 960, 960, 41));
  const QString path = env.Path("lens.mp4");
  ASSERT_TRUE(testing::WriteCameraRecording(path, recording));
  auto unit = RepairedUnit(env, path);
  ASSERT_EQ(RenderModelHelper::BuildRenderModelOption(unit->GetReferMeta(), true).GetType(),
            olmrender::RenderModelType::SPHERE_FISHEYE_DEWARP);

  std::unique_ptr<RepairExporter> exporter = FileExporter::Factory()(unit, 1);
  ASSERT_NE(exporter, nullptr);
  int code = -1;
  exporter->Export({QString(), [](double) {}, [&](int c) { code = c; }}).wait();
  EXPECT_EQ(code, 0);
  const QString output = unit->GetOutputFile();
  ASSERT_TRUE(QFileInfo::exists(output));
  EXPECT_EQ(Probe(output, "v:0", "width"), "960");
  EXPECT_EQ(Probe(output, "v:0", "height"), "960");
  EXPECT_EQ(Probe(output, "v:0", "nb_read_frames"), Probe(path, "v:0", "nb_read_frames"));
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream_side_data=side_data_type",
                          "-of", "default=nw=1:nk=1", output});
  probe.waitForFinished(60000);
  EXPECT_FALSE(QString::fromUtf8(probe.readAllStandardOutput()).contains("Spherical"));
  EXPECT_EQ(Probe(output, "a:0", "codec_name"), "aac");
  // The lens is drawn, not the clear colour: the view's mean brightness is
  // near the recording's.
  EXPECT_NEAR(MeanLuma(output), MeanLuma(path), 40.0);
  EXPECT_GT(MeanLuma(output), 20.0);
}

// An export whose every frame is black while its input shows a picture is
// an error, and its file is not left behind: a two-lens strip of 4000 x 16,
// whose stitched panorama (2:1) the strip-sized output holds in a 32 x 16
// middle with black to both sides. A recording that is black itself is
// exported as it is.
TEST(FileExporterRoad, AnExportThatComesOutBlackIsAnError) {
  testing::ScopedTestEnv env;
  const QString black = env.Path("black.png");
  ASSERT_TRUE(cv::imwrite(black.toStdString(), cv::Mat(960, 1920, CV_8UC3, cv::Scalar::all(0))));
  struct Case {
    const char* name;
    int width, height;
    bool blackPicture;
    int code;
  };
  const Case cases[] = {
      {"a two-lens strip", 4000, 16, false, FileExporter::BlackResult},
      {"a black recording", 1920, 960, true, FileExporter::Success},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CameraRecording recording;
    recording.width = c.width;
    recording.height = c.height;
    recording.camera = "Corvana SOLO X2";
    if (c.blackPicture) recording.picture = black;
    recording.keys["offset"] = extra_info::MetadataValue(testing::LegacyOffset(2, c.width, c.height, 41));
    const QString path = env.Path(QString("%1x%2.mp4").arg(c.width).arg(c.height));
    ASSERT_TRUE(testing::WriteCameraRecording(path, recording));
    ASSERT_EQ(c.blackPicture, MeanLuma(path) < 20.0);
    auto unit = RepairedUnit(env, path);
    std::unique_ptr<RepairExporter> exporter = FileExporter::Factory()(unit, 1);
    ASSERT_NE(exporter, nullptr);
    int code = -1;
    exporter->Export({QString(), [](double) {}, [&](int result) { code = result; }}).wait();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(QFileInfo::exists(unit->GetOutputFile()), c.code == FileExporter::Success);
  }
}

}  // namespace
}  // namespace repair
