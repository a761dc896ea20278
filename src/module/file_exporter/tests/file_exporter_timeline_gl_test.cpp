// The driver's exports of rebuilt recordings whose pictures a zeroed stretch
// took (its own factory, the real pipeline on Mesa under a private Xvfb):
// a dual-fisheye recording of both lenses in one picture (its pictures and
// sound lost, or only sound) and a recording of one file a lens, their
// surviving samples at their original times across the gap as ffmpeg's
// packet filter leaves them (the lenses losing different pictures), and a
// recording rebuilt by the repair engine after 64 KiB of its media were
// zeroed. Against the export of the healthy recording on the
// same time grid: the frame count, every surviving picture in its own slot,
// every lost slot holding the picture before it, the sound at lag 0. And two
// exports of one damaged recording are the same.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "audio_signal.h"
#include "file_exporter/file_exporter.h"
#include "file_repair/mp4_engine.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/meta_data_helper.h"
#include "model/single_file_video_repair_unit.h"
#include "test_media.h"
#include "testing/camera_recording.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

namespace media = cvn::mp4repair::testing;

constexpr int kFrames = 90;  // 3 s at 30 fps
constexpr int kGrayWidth = 480, kGrayHeight = 240;

// A sine on the left, a chirp on the right (it matches itself at one lag).
const char* const kSound =
    "-f lavfi -i \"aevalsrc=sin(2*PI*1000*t)*0.5|0.4*sin(2*PI*(200+300*t)*t):s=48000:d=3\" -c:a aac -ac 2 -b:a 128k ";

// 3 s of a moving pattern: no B-frames and a key frame after each stretch
// the tests lose (frames 40-42 and 50-52), so that every surviving picture
// decodes whole.
std::string Clip(const std::string& pattern, int width, int height, bool sound) {
  std::ostringstream args;
  args << "-f lavfi -i " << pattern << "=size=" << width << "x" << height << ":rate=30:duration=3 "
       << (sound ? kSound : "")
       << "-c:v libx264 -preset superfast -crf 18 -bf 0 -g 30 -force_key_frames \"expr:eq(n,43)+eq(n,53)\" "
          "-threads 4 -pix_fmt yuv420p";
  return media::Media(args.str(), "mp4");
}

// The clip without the given video frames and audio frames (packet numbers,
// decode order), the others keeping their times: a rebuilt file whose
// samples carry their original times across the gaps.
std::string WithoutFrames(const std::string& clip, const std::string& video, const std::string& audio) {
  std::string filters;
  if (!video.empty()) filters += " -bsf:v \"noise=drop='" + video + "'\"";
  if (!audio.empty()) filters += " -bsf:a \"noise=drop='" + audio + "'\"";
  return media::Media("-i '" + clip + "' -map 0 -c copy" + filters, "mp4");
}

testing::CameraRecording Recording(const std::string& clip, int width, int height) {
  testing::CameraRecording recording;
  recording.width = width;
  recording.height = height;
  recording.camera = "Corvana SOLO X2";
  recording.clip = QString::fromStdString(clip);
  recording.keys["offset"] = extra_info::MetadataValue(testing::LegacyOffset(2, 1920, 960, 41));
  return recording;
}

QString CameraFile(const QString& path, const std::string& clip, int width, int height) {
  EXPECT_TRUE(testing::WriteCameraRecording(path, Recording(clip, width, height)));
  return path;
}

std::shared_ptr<RepairFileInfo> FileInfo(const QString& dir, const QString& name, const QString& healthy,
                                         const QString& rebuilt) {
  auto info = std::make_shared<RepairFileInfo>();
  info->SetDir(dir);
  info->SetFileName(name);
  info->SetReferFile(healthy);
  info->SetOutputFile(rebuilt);
  info->SetRepairReferMeta(MetaDataHelper::CreateMetaData(healthy));
  return info;
}

// The unit over `rebuilt` (one file, or the two lens files) with their
// healthy files as references, exported to `output`.
std::shared_ptr<BaseRepairUnit> Unit(const QString& dir, const std::vector<QString>& healthy,
                                     const std::vector<QString>& rebuilt, const QString& output) {
  std::shared_ptr<BaseRepairUnit> unit;
  if (healthy.size() == 1) {
    unit = std::make_shared<SingleFileVideoRepairUnit>(
        FileInfo(dir, "VID_20240101_120000_00_001.cvnv", healthy[0], rebuilt[0]));
  } else {
    unit = std::make_shared<DualFileVideoRepairUnit>(
        FileInfo(dir, "VID_20240101_120000_00_001.cvnv", healthy[0], rebuilt[0]),
        FileInfo(dir, "VID_20240101_120000_10_001.cvnv", healthy[1], rebuilt[1]));
  }
  unit->SetOutputFile(output);
  return unit;
}

// The export through the repair job's factory; its code, -1 when not taken.
int Export(const std::shared_ptr<BaseRepairUnit>& unit) {
  std::unique_ptr<RepairExporter> exporter = FileExporter::Factory()(unit, 1);
  if (!exporter) return -1;
  int code = -1;
  exporter->Export({QString(), [](double) {}, [&](int c) { code = c; }}).wait();
  return code;
}

// Every frame of the video as a small grey picture.
std::vector<cv::Mat> GrayFrames(const std::string& path) {
  std::string bytes;
  media::Run("ffmpeg -nostdin -v error -i '" + path + "' -vf scale=" + std::to_string(kGrayWidth) + ":" +
                 std::to_string(kGrayHeight) + " -f rawvideo -pix_fmt gray -",
             &bytes);
  const size_t size = static_cast<size_t>(kGrayWidth) * kGrayHeight;
  std::vector<cv::Mat> frames;
  for (size_t at = 0; at + size <= bytes.size(); at += size) {
    frames.push_back(cv::Mat(kGrayHeight, kGrayWidth, CV_8UC1, bytes.data() + at).clone());
  }
  return frames;
}

// The decoded pictures' digests by slot (frame number at 30 fps).
std::map<int, std::string> DigestsBySlot(const std::string& path) {
  std::string text;
  media::Run("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:0 -f framemd5 -", &text);
  std::map<int, std::string> digests;
  std::istringstream lines(text);
  std::string line;
  double tick = 0;  // seconds
  while (std::getline(lines, line)) {
    int num = 0, den = 0;
    if (std::sscanf(line.c_str(), "#tb 0: %d/%d", &num, &den) == 2 && den > 0) tick = static_cast<double>(num) / den;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream row(line);
    std::string field;
    while (std::getline(row, field, ',')) fields.push_back(field);
    if (fields.size() < 6) continue;
    std::string digest = fields[5];
    digest.erase(std::remove(digest.begin(), digest.end(), ' '), digest.end());
    digests[static_cast<int>(std::lround(std::stol(fields[2]) * tick * 30))] = digest;
  }
  return digests;
}

// The slots whose pictures `rebuilt` decodes as `healthy` does at the same
// time: the pictures that survived whole.
std::set<int> WholeSlots(const std::string& healthy, const std::string& rebuilt) {
  const std::map<int, std::string> a = DigestsBySlot(healthy);
  std::set<int> whole;
  for (const auto& [slot, digest] : DigestsBySlot(rebuilt)) {
    const auto found = a.find(slot);
    if (found != a.end() && found->second == digest) whole.insert(slot);
  }
  return whole;
}

struct Case {
  const char* name;
  std::vector<QString> healthy;
  std::vector<QString> rebuilt;
  std::set<int> whole;  // slots whose pictures survived whole in every file
  std::set<int> lost;   // slots no file (or not every lens file) has a picture for
  double gapEndS;       // where the sound is whole again
};

// The healthy export's frame k against the damaged export's frames: each
// whole slot shows its own picture (closer to it than to its neighbours),
// each lost slot the picture before it.
void ExpectEverySlot(const Case& c, const std::vector<cv::Mat>& healthy, const std::vector<cv::Mat>& damaged) {
  ASSERT_EQ(damaged.size(), healthy.size());
  for (int k = 0; k < static_cast<int>(damaged.size()); ++k) {
    if (c.whole.count(k)) {
      const double own = cv::PSNR(damaged[k], healthy[k]);
      EXPECT_GE(own, 38.0) << "slot " << k;
      for (int n : {k - 1, k + 1}) {
        if (n >= 0 && n < static_cast<int>(healthy.size())) {
          EXPECT_GT(own, cv::PSNR(damaged[k], healthy[n]) + 3.0) << "slot " << k << " against " << n;
        }
      }
    } else if (c.lost.count(k)) {
      ASSERT_GT(k, 0);
      EXPECT_GE(cv::PSNR(damaged[k], damaged[k - 1]), 45.0) << "lost slot " << k << " holds the picture before";
    }
  }
}

// The chirp at lag 0 before the gap and after it, and sound up to the end.
void ExpectSoundOnTime(const std::string& healthy, const std::string& damaged, double gapEndS) {
  const wek::testing::Planes a = wek::testing::DecodeWithFfmpeg(healthy, "");
  const wek::testing::Planes b = wek::testing::DecodeWithFfmpeg(damaged, "");
  ASSERT_FALSE(a[1].empty());
  EXPECT_NEAR(static_cast<double>(b[1].size()), static_cast<double>(a[1].size()), 1024);
  const size_t window = 4096;
  for (const size_t from : {size_t{24000}, static_cast<size_t>((gapEndS + 0.1) * 48000), size_t{2 * 48000},
                            a[1].size() - window - 4096}) {
    EXPECT_EQ(wek::testing::BestLag(a[1], b[1], from, window, 4000), 0) << "at sample " << from;
  }
}

std::string Probe(const std::string& path, const std::string& entry) {
  std::string output;
  media::Run("ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=" + entry +
                 " -of default=nw=1:nk=1 '" + path + "'",
             &output);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

std::set<int> Slots(int from, int to, const std::set<int>& without = {}) {
  std::set<int> found;
  for (int k = from; k <= to; ++k) {
    if (!without.count(k)) found.insert(k);
  }
  return found;
}

// The damaged recordings, their files in the test's folder.
std::vector<Case> Cases(const testing::ScopedTestEnv& env) {
  std::vector<Case> cases;
  {
    // Both lenses in one picture: pictures 40-42 and the sound beside them lost.
    const std::string clip = Clip("testsrc2", 1920, 960, true);
    const QString healthy = CameraFile(env.Path("VID_20240101_115500_00_001.cvnv"), clip, 1920, 960);
    const QString rebuilt =
        CameraFile(env.Path("one.mp4"), WithoutFrames(clip, "between(n,40,42)", "between(n,63,66)"), 1920, 960);
    cases.push_back({"both lenses in one picture", {healthy}, {rebuilt}, Slots(0, kFrames - 1, Slots(40, 42)),
                     Slots(40, 42), 1.45});
  }
  {
    // Only sound lost: the pictures are whole, the sound after the hole on time.
    const std::string clip = Clip("testsrc2", 1920, 960, true);
    const QString healthy = CameraFile(env.Path("VID_20240101_115503_00_001.cvnv"), clip, 1920, 960);
    const QString rebuilt =
        CameraFile(env.Path("sound.mp4"), WithoutFrames(clip, "", "between(n,63,66)"), 1920, 960);
    cases.push_back({"only sound lost", {healthy}, {rebuilt}, Slots(0, kFrames - 1), {}, 1.45});
  }
  {
    // A file a lens: the second lens loses pictures 40-42, the first (with
    // the sound) 50-52 and the sound beside them.
    const std::string first = Clip("testsrc2", 960, 960, true);
    const std::string second = Clip("testsrc", 960, 960, false);
    const QString healthy0 = CameraFile(env.Path("VID_20240101_115501_00_001.cvnv"), first, 960, 960);
    const QString healthy1 = CameraFile(env.Path("VID_20240101_115501_10_001.cvnv"), second, 960, 960);
    const QString rebuilt0 =
        CameraFile(env.Path("lens0.mp4"), WithoutFrames(first, "between(n,50,52)", "between(n,78,81)"), 960, 960);
    const QString rebuilt1 = CameraFile(env.Path("lens1.mp4"), WithoutFrames(second, "between(n,40,42)", ""), 960, 960);
    std::set<int> lost = Slots(40, 42);
    for (int k : Slots(50, 52)) lost.insert(k);
    cases.push_back({"a file a lens", {healthy0, healthy1}, {rebuilt0, rebuilt1}, Slots(0, kFrames - 1, lost), lost,
                     1.78});
  }
  {
    // The repair engine's rebuild of the recording with 64 KiB of its media
    // zeroed: what it kept whole is judged, whatever it lost.
    const std::string clip = Clip("testsrc2", 1920, 960, true);
    const QString healthy = CameraFile(env.Path("VID_20240101_115502_00_001.cvnv"), clip, 1920, 960);
    testing::CameraRecording recording = Recording(clip, 1920, 960);
    recording.damaged = true;
    const QString damaged = env.Path("VID_20240101_120002_00_001.cvnv");
    EXPECT_TRUE(testing::WriteCameraRecording(damaged, recording));
    {
      QFile file(damaged);
      EXPECT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(file.size() * 45 / 100));
      file.write(QByteArray(65536, '\0'));
    }
    const QString rebuilt = env.Path("engine.mp4");
    EXPECT_EQ(Mp4Engine().Repair(damaged.toStdString(), healthy.toStdString(), rebuilt.toStdString()), 0);
    const std::set<int> whole = WholeSlots(clip, rebuilt.toStdString());
    std::set<int> present;
    for (const auto& [slot, digest] : DigestsBySlot(rebuilt.toStdString())) present.insert(slot);
    const std::set<int> lost = Slots(0, kFrames - 1, present);
    EXPECT_FALSE(lost.empty()) << "the zeroed stretch took no picture";
    if (!lost.empty()) {
      std::printf("engine: %zu whole pictures, %zu lost, from slot %d\n", whole.size(), lost.size(), *lost.begin());
      cases.push_back({"rebuilt by the engine", {healthy}, {rebuilt}, whole, lost, (*lost.rbegin() + 2) / 30.0});
    }
  }
  return cases;
}

TEST(FileExporterTimeline, LostPicturesKeepTheirSlotsAndTheSoundItsTime) {
  testing::ScopedTestEnv env;
  const QString dir = env.Root();
  const std::vector<Case> cases = Cases(env);
  ASSERT_EQ(cases.size(), 4u);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString healthyOut = env.Path(QString("healthy-%1.mp4").arg(c.healthy.size()));
    const QString damagedOut = env.Path("damaged.mp4");
    QFile::remove(healthyOut);
    QFile::remove(damagedOut);
    ASSERT_EQ(Export(Unit(dir, c.healthy, c.healthy, healthyOut)), 0);
    ASSERT_EQ(Export(Unit(dir, c.healthy, c.rebuilt, damagedOut)), 0);
    const std::string a = healthyOut.toStdString(), b = damagedOut.toStdString();
    EXPECT_EQ(Probe(b, "nb_read_frames"), std::to_string(kFrames));
    EXPECT_EQ(Probe(b, "nb_read_frames"), Probe(a, "nb_read_frames"));
    EXPECT_EQ(Probe(b, "duration"), Probe(a, "duration"));
    ExpectEverySlot(c, GrayFrames(a), GrayFrames(b));
    ExpectSoundOnTime(a, b, c.gapEndS);
  }
}

// Every decoded picture and sound frame of a file, as ffmpeg's framemd5 lists them.
std::string Decoded(const std::string& path) {
  std::string text;
  media::Run("ffmpeg -nostdin -v error -i '" + path + "' -map 0 -f framemd5 -", &text);
  return text;
}

// Nothing of an export hangs on thread timing: the frames filled in, the
// lens pairs and the sound come out the same in every run.
TEST(FileExporterTimeline, TwoExportsOfOneDamagedRecordingAreTheSame) {
  testing::ScopedTestEnv env;
  const QString dir = env.Root();
  for (const Case& c : Cases(env)) {
    if (c.healthy.size() == 1 && std::string(c.name) != "rebuilt by the engine") continue;
    SCOPED_TRACE(c.name);
    std::string first;
    for (const char* name : {"first.mp4", "second.mp4"}) {
      ASSERT_EQ(Export(Unit(dir, c.healthy, c.rebuilt, env.Path(name))), 0);
      const std::string decoded = Decoded(env.Path(name).toStdString());
      ASSERT_FALSE(decoded.empty());
      if (first.empty()) {
        first = decoded;
      } else {
        EXPECT_TRUE(decoded == first) << "the second export differs from the first";
      }
    }
  }
}

}  // namespace
}  // namespace repair
