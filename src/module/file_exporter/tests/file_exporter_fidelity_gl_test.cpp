// The repair job's export driver (its own factory, the real pipeline on
// Mesa under a private Xvfb) judged against ffmpeg's decode of what it
// exports. Rebuilt recordings as a repair hands them on (lost packets, a
// lost first key frame, a zeroed stretch, and the rates, codecs and sizes
// cameras record), on the output's time grid: the nominal frame count and
// duration, every frame, and the sound on its time line from its first
// sample. And a panorama, exported as it is.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "audio_signal.h"
#include "file_exporter/file_exporter.h"
#include "model/meta_data_helper.h"
#include "model/single_file_video_repair_unit.h"
#include "packet_damage.h"
#include "render/render_model/render_model_helper.h"
#include "test_media.h"
#include "testing/camera_recording.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

namespace media = cvn::mp4repair::testing;

std::string ProbeValue(const std::string& path, const std::string& stream, const std::string& entry) {
  std::string output;
  media::Run("ffprobe -v error -select_streams " + stream + " -count_frames -show_entries stream=" + entry +
                 " -of default=nw=1:nk=1 '" + path + "'",
             &output);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

// A sine on the left (its level shows a lost start), a chirp on the right
// (it matches itself at one lag only).
std::string Sound(const std::string& seconds) {
  return "-f lavfi -i \"aevalsrc=sin(2*PI*1000*t)*0.5|0.4*sin(2*PI*(200+300*t)*t):s=48000:d=" + seconds +
         "\" -c:a aac -ac 2 -b:a 128k ";
}

// The recordings, encoded once: testsrc2 at a quality the export's bit
// rate (the source's) keeps well.
std::string Recording(const std::string& size, const std::string& rate, const std::string& seconds,
                      const std::string& video, bool sound) {
  return media::Media("-f lavfi -i testsrc2=size=" + size + ":rate=" + rate + ":duration=" + seconds + " " +
                          (sound ? Sound(seconds) : std::string()) + video + " -pix_fmt yuv420p",
                      "mp4");
}

const char* const kH264 = "-c:v libx264 -preset superfast -qp 16 -g 30 -bf 2";

// `source` copied with ffmpeg's packet filters (packets left out).
std::string WithoutPackets(const std::string& source, const std::string& filters) {
  return media::Media("-i '" + source + "' -map 0 -c copy " + filters, "mp4");
}

struct Case {
  const char* name;
  std::string healthy;  // the recording as the camera wrote it
  std::string rebuilt;  // what the repair handed on
  int width, height;
  std::string rate;     // as ffmpeg reads it
  bool sound;
};

std::vector<Case> Cases() {
  const std::string flat = Recording("320x240", "30", "4", kH264, true);
  // Pictures after a lost one decode with its errors up to the next key
  // frame: short groups keep that stretch within what the export's bit
  // rate reproduces. Without B-frames, as action cameras record: with
  // them the decoder can hand a picture out after a later one past such a
  // loss, which the export drops and ffmpeg's grid keeps in the later slot.
  const std::string shortGop = Recording("320x240", "30", "4", "-c:v libx264 -preset superfast -qp 10 -g 10 -bf 0", true);
  const std::string longGop = Recording("320x240", "30", "4", "-c:v libx264 -preset superfast -qp 16 -g 60 -bf 2", true);
  const std::string ntsc = Recording("320x240", "30000/1001", "3", "-c:v libx264 -preset superfast -qp 16 -bf 3", true);
  const std::string hevc = Recording("320x240", "30", "3", "-c:v libx265 -crf 12 -x265-params log-level=error", true);
  const std::string uhd = Recording("3840x2160", "30", "0.4", kH264, true);
  const std::string mute = Recording("320x240", "30", "3", kH264, false);
  return {
      {"dropped packets", flat,
       WithoutPackets(flat, "-bsf:v \"noise=drop='eq(mod(n\\,30)\\,29)'\" -bsf:a \"noise=drop='eq(mod(n\\,40)\\,39)'\""),
       320, 240, "30", true},
      {"lost first key frame", longGop, WithoutPackets(longGop, "-bsf:v \"noise=drop='eq(n\\,0)'\""), 320, 240, "30",
       true},
      {"zeroed stretch", shortGop, wek::testing::WithZeroedStretch(shortGop, 0.45, 20000), 320, 240, "30", true},
      {"29.97 with B-frames", ntsc, ntsc, 320, 240, "30000/1001", true},
      {"HEVC", hevc, hevc, 320, 240, "30", true},
      {"4K", uhd, uhd, 3840, 2160, "30", true},
      {"no audio", mute, mute, 320, 240, "30", false},
  };
}

// A flat camera recording with the frames of `clip`.
QString CameraFile(const testing::ScopedTestEnv& env, const QString& name, const std::string& clip, const Case& c) {
  testing::CameraRecording recording;
  recording.camera = "Corvana Dart 3";
  recording.width = c.width;
  recording.height = c.height;
  recording.rate = QString::fromStdString(c.rate);
  recording.clip = QString::fromStdString(clip);
  const QString path = env.Path(name);
  EXPECT_TRUE(testing::WriteCameraRecording(path, recording));
  return path;
}

// A unit whose repair rebuilt `rebuilt` from the reference `healthy`.
std::shared_ptr<SingleFileVideoRepairUnit> RepairedUnit(const testing::ScopedTestEnv& env, const QString& healthy,
                                                        const QString& rebuilt, const QString& output) {
  auto info = std::make_shared<RepairFileInfo>();
  info->SetDir(env.Root());
  info->SetFileName("VID_1.mp4");
  info->SetReferFile(healthy);
  info->SetOutputFile(rebuilt);
  info->SetRepairReferMeta(MetaDataHelper::CreateMetaData(healthy));
  auto unit = std::make_shared<SingleFileVideoRepairUnit>(info);
  unit->SetOutputFile(output);
  return unit;
}

int ExportThroughTheFactory(const std::shared_ptr<BaseRepairUnit>& unit) {
  std::unique_ptr<RepairExporter> exporter = FileExporter::Factory()(unit, 1);
  EXPECT_NE(exporter, nullptr);
  if (!exporter) return -1;
  int code = -1;
  exporter->Export({QString(), [](double) {}, [&](int c) { code = c; }}).wait();
  return code;
}

struct GridQuality {
  double lowest = 0;
  int frames = 0;
};

// Per-frame PSNR (the planes' average) of `output` against ffmpeg's decode
// of `input` laid on the output's grid: holes hold the frame before them,
// a late start holds the first frame, as the fps filter lays them.
GridQuality AgainstFfmpegsGrid(const std::string& output, const std::string& input, const std::string& rate) {
  const std::string stats = media::ScratchPath("grid_psnr", "txt");
  media::Run("ffmpeg -nostdin -v error -i '" + output + "' -i '" + input + "' -lavfi \"[1:v]fps=" + rate +
             ":start_time=0,format=yuv420p,setpts=PTS-STARTPTS[b];[0:v]format=yuv420p,setpts=PTS-STARTPTS[a];"
             "[a][b]psnr=shortest=1:stats_file='" + stats + "'\" -f null -");
  std::ifstream file(stats);
  GridQuality q;
  q.lowest = 1e9;
  std::string line;
  while (std::getline(file, line)) {
    const size_t at = line.find("psnr_avg:");
    if (at == std::string::npos) continue;
    const std::string value = line.substr(at + 9, line.find(' ', at) - at - 9);
    q.lowest = std::min(q.lowest, value == "inf" ? 99.0 : std::stod(value));
    ++q.frames;
  }
  std::filesystem::remove(stats);
  return q;
}

// The written sound against ffmpeg's decode of the rebuilt file with its
// holes filled by silence at their times: the first 10 ms at their level,
// the chirp at lag 0 near the start, in the middle and near the end, and
// nothing missing up to the end of the video (which the sound follows).
void ExpectSoundOnItsTimeLine(const std::string& output, const std::string& input, double videoSeconds) {
  const wek::testing::Planes reference =
      wek::testing::DecodeWithFfmpeg(input, "-af aresample=48000:async=1:min_hard_comp=0.01:first_pts=0");
  const wek::testing::Planes written = wek::testing::DecodeWithFfmpeg(output, "");
  const size_t window = 8192;
  ASSERT_GE(reference[0].size(), window + 2 * 4096 + 2048);
  const size_t expected = std::min(reference[0].size(), static_cast<size_t>(videoSeconds * 48000));
  EXPECT_GE(written[0].size() + 1024, expected) << "sound missing at the end";
  const size_t head = 480, level = 1008;
  EXPECT_NEAR(wek::testing::Rms(written[0], 0, head), wek::testing::Rms(reference[0], 0, head),
              0.1 * wek::testing::Rms(reference[0], reference[0].size() / 2, level))
      << "the first 10 ms";
  const size_t end = std::min(reference[1].size(), written[1].size());
  for (size_t from : {size_t{4096}, end / 2, end - window - 4096}) {
    EXPECT_EQ(wek::testing::BestLag(reference[1], written[1], from, window, 2048), 0) << "at sample " << from;
  }
}

TEST(FileExporterFidelity, RebuiltRecordingsKeepTheNominalTimeLineAndEveryFrame) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    testing::ScopedTestEnv env;
    const QString healthy = CameraFile(env, "healthy.mp4", c.healthy, c);
    const QString rebuilt = CameraFile(env, "rebuilt.mp4", c.rebuilt, c);
    auto unit = RepairedUnit(env, healthy, rebuilt, env.Path("export.mp4"));
    ASSERT_EQ(ExportThroughTheFactory(unit), 0);
    const std::string output = unit->GetOutputFile().toStdString();
    ASSERT_TRUE(QFileInfo::exists(unit->GetOutputFile()));

    const double fps = c.rate == "30000/1001" ? 30000.0 / 1001 : std::stod(c.rate);
    const int nominal = std::stoi(ProbeValue(c.healthy, "v:0", "nb_read_frames"));
    const int frames = std::stoi(ProbeValue(output, "v:0", "nb_read_frames"));
    EXPECT_NEAR(frames, nominal, 1);
    EXPECT_NEAR(std::stod(ProbeValue(output, "v:0", "duration")), std::stod(ProbeValue(c.healthy, "v:0", "duration")),
                1.0 / fps + 1e-3);
    EXPECT_EQ(ProbeValue(output, "v:0", "width"), std::to_string(c.width));
    EXPECT_EQ(ProbeValue(output, "v:0", "r_frame_rate"), c.rate == "30" ? "30/1" : c.rate);

    const GridQuality quality = AgainstFfmpegsGrid(output, c.rebuilt, c.rate);
    EXPECT_GE(quality.frames, frames - 1);
    EXPECT_GE(quality.lowest, 35.0);
    std::printf("%s: %d frames (nominal %d), lowest %.2f dB against ffmpeg's grid\n", c.name, frames, nominal,
                quality.lowest);

    const double videoSeconds = std::stod(ProbeValue(output, "v:0", "duration"));
    EXPECT_NEAR(std::stod(ProbeValue(output, "a:0", "duration")), videoSeconds, 0.05);
    if (c.sound) ExpectSoundOnItsTimeLine(output, c.rebuilt, videoSeconds);
  }
}

// A panorama the driver draws through the equirectangular plane, unturned:
// the frames come out as they went in, handed through the render stage as
// decoded instead of being drawn, and labelled spherical.
TEST(FileExporterFidelity, AnEquirectangularRecordingIsExportedAsItIs) {
  testing::ScopedTestEnv env;
  testing::CameraRecording recording;
  recording.width = 640;
  recording.height = 320;
  recording.camera = "Corvana SOLO X2";
  const QString path = env.Path("pano.mp4");
  ASSERT_TRUE(testing::WriteCameraRecording(path, recording));
  auto unit = RepairedUnit(env, path, path, env.Path("export.mp4"));
  ASSERT_EQ(RenderModelHelper::BuildRenderModelOption(unit->GetReferMeta(), true).GetType(),
            olmrender::RenderModelType::PLANE_EQUIRECTANGULAR);
  int code = -1;
  {
    testing::LogCapture log;
    code = ExportThroughTheFactory(unit);
    EXPECT_TRUE(log.Contains("frames handed on as decoded"));
  }
  ASSERT_EQ(code, 0);
  const std::string output = unit->GetOutputFile().toStdString();
  EXPECT_EQ(ProbeValue(output, "v:0", "width"), "640");
  EXPECT_EQ(ProbeValue(output, "v:0", "height"), "320");
  const std::string frames = ProbeValue(output, "v:0", "nb_read_frames");
  EXPECT_EQ(frames, ProbeValue(path.toStdString(), "v:0", "nb_read_frames"));
  const GridQuality quality = AgainstFfmpegsGrid(output, path.toStdString(), "30");
  EXPECT_EQ(quality.frames, std::stoi(frames));
  EXPECT_GE(quality.lowest, 35.0);
  std::string sideData;
  media::Run("ffprobe -v error -select_streams v:0 -show_entries stream_side_data=side_data_type -of "
             "default=nw=1:nk=1 '" + output + "'",
             &sideData);
  EXPECT_NE(sideData.find("Spherical"), std::string::npos);
}

}  // namespace
}  // namespace repair
