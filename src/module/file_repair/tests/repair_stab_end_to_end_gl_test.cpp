// The repair job end to end with the program's own data folder: a damaged
// dual-fisheye recording with the camera's trailer and lens offsets, shaken
// by known turns, stabilisation on, repaired through FileRepair with the real
// container engine, export driver and SLAM stabiliser (GL on Mesa under a
// private Xvfb). The stabiliser's assets are the build's enciphered files,
// decrypted with the key of the program's setting.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "dual_fisheye_scene.h"
#include "file_repair/decrypt_manager.h"
#include "file_repair/file_repair.h"
#include "model/global_settings.h"
#include "pano_turns.h"
#include "shaken_pano_recording.h"
#include "stab_job_run.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

constexpr int kSide = 480;  // one lens; both side by side make a 960 x 480 picture
constexpr int kFps = 30;
constexpr int kFrames = 60;

using testing::Degrees;
using testing::ExportDirection;
using testing::TurnBetween;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

QString Ffprobe(const QString& path, const QStringList& args) {
  QProcess probe;
  probe.start("ffprobe", QStringList{"-v", "error"} + args + QStringList{"-of", "default=nw=1:nk=1", path});
  probe.waitForFinished(120000);
  return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

bool Ffmpeg(const QStringList& args) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
  return ffmpeg.waitForFinished(600000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// The sound of a file as 48 kHz mono samples.
std::vector<float> Sound(const QString& path) {
  const QString raw = path + ".f32";
  if (!Ffmpeg({"-i", path, "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f", "f32le", raw})) return {};
  QFile file(raw);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  file.remove();
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
  return samples;
}

// The lag (in samples) at which b's loudness follows a's best, within +-window.
int SoundLag(const std::vector<float>& a, const std::vector<float>& b, int window) {
  const auto envelope = [](const std::vector<float>& s) {
    std::vector<float> e(s.size() / 48);
    for (size_t i = 0; i < e.size(); ++i) {
      float sum = 0;
      for (int j = 0; j < 48; ++j) sum += std::abs(s[i * 48 + j]);
      e[i] = sum;
    }
    return e;
  };
  const std::vector<float> ea = envelope(a), eb = envelope(b);
  int best = 0;
  double bestScore = -1;
  for (int lag = -window / 48; lag <= window / 48; ++lag) {
    double score = 0;
    for (size_t i = 0; i < ea.size(); ++i) {
      const long j = static_cast<long>(i) + lag;
      if (j >= 0 && j < static_cast<long>(eb.size())) score += ea[i] * eb[j];
    }
    if (score > bestScore) bestScore = score, best = lag * 48;
  }
  return best;
}

// The estimator itself, on two turns of the scene it will measure.
TEST(RepairStabEndToEnd, TheTurnMeasureReadsAKnownTurn) {
  const cv::Mat scene = cvn::stitcher::testing::texturedEquirect(960, 480, 23);
  using testing::About;
  using testing::SceneDirection;
  using testing::Turned;
  const Eigen::Matrix3d turn = About(Eigen::Vector3d(0.3, -0.5, 1.0), 3.0);
  EXPECT_NEAR(TurnBetween(scene, Turned(scene, turn), SceneDirection), 3.0, 0.02);
  EXPECT_NEAR(TurnBetween(scene, Turned(scene, About(Eigen::Vector3d(1.0, 0.2, 0.1), 20.0)), SceneDirection), 20.0,
              0.02);
  EXPECT_LT(TurnBetween(scene, scene, SceneDirection), 0.01);
}

TEST(RepairStabEndToEnd, ADamagedShakenDualFisheyeRecordingComesBackStitchedStabilisedAndWithItsSound) {
  testing::ScopedTestEnv env;
  const QString dir = env.Path("card");
  const testing::ShakenPanoRecording rec = testing::MakeShakenPanoRecording(dir, {kSide, kFps, kFrames, 1});
  ASSERT_FALSE(rec.damaged.isEmpty());
  FileRepair::SetTmpDir(env.Path("work"));

  // The program's data folder, as the build made it, opened with the setting's key.
  GlobalSettings settings(env.Path("settings"));
  const QString data = QStringLiteral(SALVORA_PROGRAM_DATA_DIR);
  ASSERT_TRUE(QFileInfo::exists(data + "/9496ed45") && QFileInfo::exists(data + "/019e11ca"));
  DecryptManager::SetInstances(std::make_shared<DecryptManager>(data + "/9496ed45", settings.GetAssetDecryptionKey()),
                               std::make_shared<DecryptManager>(data + "/019e11ca", settings.GetAssetDecryptionKey()));

  auto unit = testing::StabUnit(dir, QFileInfo(rec.damaged).fileName(), rec.reference);
  ASSERT_TRUE(FileRepair::CanRepairStab(unit));

  std::vector<bool> finished;
  auto job = std::make_unique<FileRepair>();
  QObject receiver;
  QObject::connect(job.get(), &FileRepair::repairFinished, &receiver, [&](bool r) { finished.push_back(r); });
  job->Repair(unit, 1);
  ASSERT_TRUE(testing::WaitFor([&] { return !finished.empty(); }, 900000));
  EXPECT_EQ(job->GetRepairError(), 0);
  std::printf("repair: %.1f s (container %.1f s, export %.1f s, stabilisation %.1f s)\n", job->GetTotalDuration(),
              job->GetMp4Duration(), job->GetExportDuration(), job->GetStabDuration());
  job.reset();
  QCoreApplication::processEvents();
  DecryptManager::SetInstances(nullptr, nullptr);
  ASSERT_EQ(finished, std::vector<bool>{true});

  // One stitched equirectangular H.264 + AAC file with spherical side data, the source's length.
  const QString output = unit->GetOutputFile();
  ASSERT_TRUE(output.endsWith(".stab.mp4")) << output.toStdString();
  EXPECT_EQ(Ffprobe(output, {"-show_entries", "stream=codec_type"}), "video\naudio");
  EXPECT_EQ(Ffprobe(output, {"-select_streams", "v:0", "-show_entries", "stream=codec_name"}), "h264");
  const int width = Ffprobe(output, {"-select_streams", "v:0", "-show_entries", "stream=width"}).toInt();
  const int height = Ffprobe(output, {"-select_streams", "v:0", "-show_entries", "stream=height"}).toInt();
  EXPECT_EQ(width, 2 * height);
  EXPECT_TRUE(Ffprobe(output, {"-select_streams", "v:0", "-show_entries", "stream_side_data=side_data_type"})
                  .contains("Spherical"));
  EXPECT_EQ(Ffprobe(output, {"-select_streams", "a:0", "-show_entries", "stream=codec_name"}), "aac");
  EXPECT_EQ(Ffprobe(output, {"-select_streams", "v:0", "-count_frames", "-show_entries", "stream=nb_read_frames"}),
            QString::number(kFrames));
  const double duration = Ffprobe(output, {"-show_entries", "format=duration"}).toDouble();
  EXPECT_NEAR(duration, Ffprobe(rec.clip, {"-show_entries", "format=duration"}).toDouble(), 1.0 / kFps);

  // Every stretch of sound is there, where it was.
  const std::vector<float> source = Sound(rec.clip), repaired = Sound(output);
  ASSERT_FALSE(source.empty() || repaired.empty());
  EXPECT_NEAR(static_cast<double>(repaired.size()), static_cast<double>(source.size()), 1024.0 + 1);
  const int lag = SoundLag(source, repaired, 4800);
  std::printf("sound: %zu samples against the source's %zu, %d samples late\n", repaired.size(), source.size(), lag);
  EXPECT_LE(std::abs(lag), 48);

  // Stabilised: every frame turned back to the view of the first, against the camera's true turns.
  cv::VideoCapture reader(output.toStdString());
  std::vector<cv::Mat> frames;
  for (cv::Mat frame; reader.read(frame);) frames.push_back(frame.clone());
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  std::vector<double> residual, shaken;
  for (int k = 5; k < kFrames; k += 5) {
    residual.push_back(TurnBetween(frames[0], frames[k], ExportDirection));
    shaken.push_back(Degrees(rec.turns[0].transpose() * rec.turns[k]));
    std::printf("frame %d: turned %.3f deg in the recording, %.3f deg repaired\n", k, shaken.back(), residual.back());
    EXPECT_GE(residual.back(), 0) << "frame " << k;
  }
  std::printf("turn against the first frame: %.3f deg median in the recording, %.3f deg median (%.3f max) repaired\n",
              Median(shaken), Median(residual), *std::max_element(residual.begin(), residual.end()));
  EXPECT_GT(Median(shaken), 3.0);
  EXPECT_LE(Median(residual), 0.1);

  // And from each frame to the next: what is left of the camera's turn between them.
  double left = 0, turned = 0;
  for (int k = 1; k < kFrames; ++k) {
    const double turn = TurnBetween(frames[k - 1], frames[k], ExportDirection);
    EXPECT_GE(turn, 0) << "frames " << k - 1 << " and " << k;
    left += turn / (kFrames - 1);
    turned += Degrees(rec.turns[k - 1].transpose() * rec.turns[k]) / (kFrames - 1);
  }
  std::printf("turn a frame: %.3f deg mean in the recording, %.4f deg mean repaired\n", turned, left);
  EXPECT_LE(left, 0.02);
}

}  // namespace
}  // namespace repair
