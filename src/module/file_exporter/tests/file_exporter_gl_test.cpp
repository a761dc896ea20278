// The repair job's factory over the real pipeline (GL on Mesa under a
// private Xvfb): a flat camera recording, a dual-fisheye one and a
// single-fisheye one it takes are exported and saved, the dual-fisheye one
// stitched into a panorama, the single-fisheye one a flat view of its lens.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "file_exporter/file_exporter.h"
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
  exporter->Export(QString(), [&](double p) { progress.push_back(p); }, [&](int c) { code = c; }).wait();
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

TEST(FileExporterRoad, TheFactoryExportsADualFisheyeRecordingStitched) {
  testing::ScopedTestEnv env;
  testing::CameraRecording recording;
  recording.width = 1920;
  recording.height = 960;
  recording.camera = "Corvana SOLO X2";
  recording.keys["offset"] = extra_info::MetadataValue(testing::LegacyOffset(2, 1920, 960, 41));
  const QString path = env.Path("dual.mp4");
  ASSERT_TRUE(testing::WriteCameraRecording(path, recording));
  auto unit = RepairedUnit(env, path);

  std::unique_ptr<RepairExporter> exporter = FileExporter::Factory()(unit, 1);
  ASSERT_NE(exporter, nullptr);
  int code = -1;
  exporter->Export(QString(), [](double) {}, [&](int c) { code = c; }).wait();
  EXPECT_EQ(code, 0);
  const QString output = unit->GetOutputFile();
  ASSERT_TRUE(QFileInfo::exists(output));
  EXPECT_EQ(Probe(output, "v:0", "width").toInt(), 2 * Probe(output, "v:0", "height").toInt());
  EXPECT_EQ(Probe(output, "v:0", "nb_read_frames"), Probe(path, "v:0", "nb_read_frames"));
  EXPECT_EQ(Probe(output, "v:0", "r_frame_rate"), Probe(path, "v:0", "r_frame_rate"));
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream_side_data=side_data_type",
                          "-of", "default=nw=1:nk=1", output});
  probe.waitForFinished(60000);
  EXPECT_TRUE(QString::fromUtf8(probe.readAllStandardOutput()).contains("Spherical"));
  EXPECT_EQ(Probe(output, "a:0", "codec_name"), "aac");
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
  exporter->Export(QString(), [](double) {}, [&](int c) { code = c; }).wait();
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

}  // namespace
}  // namespace repair
