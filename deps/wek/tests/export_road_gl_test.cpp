// Whole exports through the render road (GL on Mesa under a private Xvfb)
// with the repair driver's settings, on ffmpeg-made inputs: what ffprobe
// reads, every frame against its input, and the writer's failures.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "av_toolbox/frame_util.h"

#include "Media/RenderExport/default_frame_mapper.h"
#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/exporter_image_clip2.h"
#include "Media/RenderExport/render_exporter2.h"
#include "Render/DyrRender/RenderExport2/render_exporter2_render.h"
#include "RenderModel/plane_render_model.h"
#include "driver_export_settings.h"
#include "export_outcome.h"
#include "file_size_limit.h"
#include "llog/testing/log_capture.h"
#include "test_media.h"

namespace wek {
namespace {

using testing::Listen;
using testing::Outcome;
using cvn::mp4repair::testing::Media;
using cvn::mp4repair::testing::Run;
using cvn::mp4repair::testing::TestDir;

// The render notifiers of the repair driver for a flat recording.
void PlaneModels(RenderExporter2& exporter) {
  auto render = std::make_shared<RenderNotifier>();
  render->createRenderModel = [](int, RenderModelPtr& model) {
    model = std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(20));
  };
  exporter.SetRenderNotifier(render);
  auto plane = std::make_shared<PlaneRenderNotifier>();
  plane->clipRenderModelCallback = render->createRenderModel;
  exporter.SetPlaneRenderNotifier(plane);
}

std::map<std::string, std::string> Probe(const std::string& path, const std::string& stream,
                                         const std::string& entries) {
  std::string output;
  Run("ffprobe -v error -select_streams " + stream + " -count_frames -show_entries stream=" + entries +
          " -of default=nw=1 '" + path + "'",
      &output);
  std::map<std::string, std::string> values;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equal = line.find('=');
    if (equal != std::string::npos) values[line.substr(0, equal)] = line.substr(equal + 1);
  }
  return values;
}

// A file whose average rate is below its real one has holes the export fills.
std::shared_ptr<RenderExporterSource> OneClip(const std::string& input, double durationMs, double fps,
                                              double averageFps = 0) {
  auto source = std::make_shared<RenderExporterSource>();
  source->AddClip(std::make_shared<ExporterFileClip2>(
      input, 0, durationMs, durationMs, averageFps > 0 ? averageFps : fps,
      std::vector<ExporterTimeScale2>{ExporterTimeScale2(1.0, 0, durationMs)}, averageFps > 0 ? fps : 0));
  return source;
}

// Per-frame PSNR (average of the planes) of `output` against `input`,
// both as 4:2:0; the lowest and the mean, or -1 for a frame count mismatch.
struct Quality {
  double lowest = -1;
  double mean = -1;
  int frames = 0;
};

// Per-frame PSNR (average of the planes) of `output` against `input`.
std::vector<double> FramePsnrs(const std::string& output, const std::string& input) {
  const std::string stats = output + ".psnr.txt";
  std::filesystem::remove(stats);
  Run("ffmpeg -v error -i '" + output + "' -i '" + input +
      "' -lavfi \"[0:v]format=yuv420p,setpts=PTS-STARTPTS[a];[1:v]format=yuv420p,setpts=PTS-STARTPTS[b];[a][b]psnr=stats_file='" + stats +
      "'\" -f null -");
  std::ifstream file(stats);
  std::vector<double> values;
  std::string line;
  while (std::getline(file, line)) {
    const size_t at = line.find("psnr_avg:");
    if (at == std::string::npos) continue;
    const std::string value = line.substr(at + 9, line.find(' ', at) - at - 9);
    values.push_back(value == "inf" ? 99.0 : std::stod(value));
  }
  return values;
}

Quality Psnr(const std::string& output, const std::string& input) {
  const std::vector<double> values = FramePsnrs(output, input);
  if (values.empty()) return Quality{};
  Quality q;
  q.lowest = *std::min_element(values.begin(), values.end());
  q.mean = std::accumulate(values.begin(), values.end(), 0.0) / values.size();
  q.frames = static_cast<int>(values.size());
  return q;
}

// ffmpeg's own re-encode with the same x264 settings and bit rate through
// an RGBA round trip.
Quality FfmpegRoundTrip(const std::string& input, int bitrate) {
  const std::string output = input + ".ffmpeg-rgba.mp4";
  Run("ffmpeg -v error -y -i '" + input +
      "' -vf scale=in_color_matrix=bt709:out_color_matrix=bt709,format=rgba,scale=in_color_matrix=bt709:out_color_"
      "matrix=bt709,format=yuv420p -c:v libx264 -preset veryfast -tune zerolatency -profile:v baseline -b:v " +
      std::to_string(bitrate) + " -an '" + output + "'");
  return Psnr(output, input);
}

// `prepare` sets the exporter up further before the start; `exporter`, when
// given, exports in place of the program's own.
FErrorPtr ExportSource(const std::shared_ptr<RenderExporterSource>& source, const std::shared_ptr<ExporterInfo2>& info,
                       Outcome& outcome, const std::function<void(RenderExporter2&)>& prepare = nullptr,
                       std::shared_ptr<RenderExporter2> exporter = nullptr) {
  std::filesystem::remove(info->outputUrl);
  if (!exporter) exporter = std::make_shared<RenderExporter2>();
  exporter->SetNotifier(Listen(outcome));
  PlaneModels(*exporter);
  if (prepare) prepare(*exporter);
  if (FErrorPtr refused = exporter->Start(source, info)) return refused;
  EXPECT_TRUE(outcome.WaitEnding(std::chrono::seconds(600)));
  exporter->Release();
  return outcome.error;
}

FErrorPtr Export(const std::string& input, const std::string& output, const std::shared_ptr<ExporterInfo2>& info,
                 double durationMs, double fps, Outcome& outcome, double averageFps = 0) {
  EXPECT_EQ(info->outputUrl, output);
  return ExportSource(OneClip(input, durationMs, fps, averageFps), info, outcome);
}

TEST(ExportRoad, DriverSettingsKeepRateCountAndPicture) {
  struct Case {
    const char* name;
    const char* arguments;
    int width, height;
    double fps, seconds;
    const char* level;
    double averageFps = 0;  // holes: filled, so the output has the nominal count
    AVColorSpace colorSpace = AVCOL_SPC_SMPTE170M;  // the driver's: the recording's when BT.709
  };
  const Case cases[] = {
      {"1080p30 H.264 and AAC",
       "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=3 -f lavfi -i sine=frequency=1000:sample_rate=48000:"
       "duration=3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k",
       1920, 1080, 30, 3, "41"},
      {"4K 29.97 with B-frames",
       "-f lavfi -i testsrc2=size=3840x2160:rate=30000/1001:duration=1 -c:v libx264 -preset ultrafast -bf 2 "
       "-pix_fmt yuv420p",
       3840, 2160, 29.97, 1, "51"},
      {"25 fps", "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=2 -f lavfi -i sine=sample_rate=48000:duration=2 "
                 "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2",
       1280, 720, 25, 2, "41"},
      {"HEVC without audio", "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=2 -c:v libx265 -x265-params "
                             "log-level=error -pix_fmt yuv420p",
       1280, 720, 30, 2, "41"},
      {"x264 4:2:2", "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=2 -c:v libx264 -preset ultrafast "
                     "-pix_fmt yuv422p",
       1280, 720, 30, 2, "41"},
      {"dropped packets", "", 1280, 720, 30, 2, "41", 28},
      {"tagged BT.709", "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=2 -c:v libx264 -preset ultrafast "
                        "-pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709",
       1280, 720, 30, 2, "41", 0, AVCOL_SPC_BT709},
  };
  // Every 17th packet of an all-intra file dropped.
  const std::string intra = Media("-f lavfi -i testsrc2=size=1280x720:rate=30:duration=2 -c:v libx264 -preset "
                                  "ultrafast -g 1 -pix_fmt yuv420p", "mp4");
  const std::string dropped = TestDir() + "/export_road_dropped.mp4";
  ASSERT_EQ(cvn::mp4repair::testing::Run("ffmpeg -v error -y -i '" + intra + "' -c copy -bsf:v \"noise=drop='eq(mod(n\\,17)\\,5)'\" '" +
                dropped + "'"),
            0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = c.arguments[0] == '\0' ? dropped : Media(c.arguments, "mp4");
    const std::string output = TestDir() + "/export_road.mp4";
    const int bitrate = 20000000;
    Outcome outcome;
    const auto settings = testing::DriverExportSettings(output, c.width, c.height, c.fps, bitrate, c.colorSpace);
    ASSERT_EQ(Export(input, output, settings, c.seconds * 1000, c.fps, outcome, c.averageFps), kWekNoError);
    ASSERT_EQ(outcome.finished, 1);
    auto in = Probe(input, "v:0", "r_frame_rate,nb_read_frames,duration");
    auto out = Probe(output, "v:0", "profile,level,width,height,r_frame_rate,nb_read_frames,duration");
    EXPECT_EQ(out["profile"], "Constrained Baseline");
    EXPECT_EQ(out["level"], c.level);
    EXPECT_EQ(out["width"], std::to_string(c.width));
    EXPECT_EQ(out["height"], std::to_string(c.height));
    EXPECT_EQ(out["r_frame_rate"], in["r_frame_rate"]);
    const int frames = c.averageFps > 0 ? static_cast<int>(c.seconds * c.fps) : std::stoi(in["nb_read_frames"]);
    EXPECT_EQ(out["nb_read_frames"], std::to_string(frames));
    EXPECT_NEAR(std::stod(out["duration"]), std::stod(in["duration"]), 1.0 / c.fps + 1e-3);
    // A file without sound gets silence as long as its video.
    auto sound = Probe(output, "a:0", "codec_name,duration");
    EXPECT_EQ(sound["codec_name"], "aac");
    EXPECT_NEAR(std::stod(sound["duration"]), std::stod(out["duration"]), 0.05);
    const Quality ours = Psnr(output, input);
    EXPECT_EQ(ours.frames, frames);
    EXPECT_GE(ours.lowest, 35.0);
    const Quality theirs = FfmpegRoundTrip(input, bitrate);
    std::printf("%s: lowest %.2f dB, mean %.2f dB; ffmpeg through RGBA mean %.2f dB\n", c.name, ours.lowest,
                ours.mean, theirs.mean);
    EXPECT_GE(ours.mean, theirs.mean - 0.5);
  }
}

// Frame `n` of a file as RGB bytes, by ffmpeg.
cv::Mat FrameRgb(const std::string& path, int n, int width, int height) {
  const std::string raw = path + ".frame.rgb";
  std::filesystem::remove(raw);
  Run("ffmpeg -v error -y -i '" + path + "' -vf \"select=eq(n\\," + std::to_string(n) +
      ")\" -frames:v 1 -pix_fmt rgb24 -f rawvideo '" + raw + "'");
  std::ifstream file(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() != static_cast<size_t>(width) * height * 3) return {};
  return cv::Mat(height, width, CV_8UC3, bytes.data()).clone();
}

// The loudest sample of the audio between two times, in dB (ffmpeg's
// volumedetect); -91 is digital silence.
double MaxVolume(const std::string& path, double fromS, double toS) {
  std::string output;
  Run("ffmpeg -v info -i '" + path + "' -vn -af atrim=" + std::to_string(fromS) + ":" + std::to_string(toS) +
          ",volumedetect -f null - 2>&1",
      &output);
  const size_t at = output.find("max_volume:");
  return at == std::string::npos ? 0.0 : std::stod(output.substr(at + 11));
}

// A clip list holding a photo after a recording: the photo's clip shows the
// photo, as its file decodes, for its duration, in silence; a picture the
// caller gives turned a quarter is shown turned.
TEST(ExportRoad, APhotoAmongTheClipsShowsForItsDurationInSilence) {
  const std::string video = Media("-f lavfi -i testsrc2=size=640x360:rate=30:duration=1 -f lavfi -i "
                                  "sine=frequency=1000:sample_rate=48000:duration=1 -c:v libx264 -preset ultrafast "
                                  "-pix_fmt yuv420p -c:a aac -ac 2",
                                  "mp4");
  const std::string photo = TestDir() + "/export_road_photo.png";
  ASSERT_EQ(cvn::mp4repair::testing::Run("ffmpeg -v error -y -f lavfi -i \"smptehdbars=size=640x360,drawgrid=w=80:h=60:t=3:c=white\" "
                "-frames:v 1 '" + photo + "'"),
            0);
  const cv::Mat picture = FrameRgb(photo, 0, 640, 360);
  ASSERT_FALSE(picture.empty());
  struct Case {
    const char* name;
    bool callerTurnsIt;
  };
  for (const Case& c : {Case{"decoded by the export", false}, Case{"given turned by the caller", true}}) {
    SCOPED_TRACE(c.name);
    auto source = std::make_shared<RenderExporterSource>();
    source->AddClip(std::make_shared<ExporterFileClip2>(
        video, 0, 1000, 1000, 30, std::vector<ExporterTimeScale2>{ExporterTimeScale2(1.0, 0, 1000)}));
    source->AddClip(std::make_shared<ExporterImageClip2>(photo, 1000));
    const std::string output = TestDir() + "/export_road_photo.mp4";
    Outcome outcome;
    const auto settings = testing::DriverExportSettings(output, 640, 360, 30, 8000000);
    int asked = 0;
    ASSERT_EQ(ExportSource(source, settings, outcome,
                           [&](RenderExporter2& exporter) {
                             if (!c.callerTurnsIt) return;
                             exporter.SetOnGetImageClipMediaSample([&](const std::string& url, cvn::MediaSamplePtr& out) {
                               ++asked;
                               EXPECT_EQ(url, photo);
                               // The photo turned a quarter anticlockwise, to be shown turned back.
                               cv::Mat turned;
                               cv::rotate(picture, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
                               auto frame = cvn::NewVideoAVFrame(turned.cols, turned.rows, AV_PIX_FMT_RGB24, 1);
                               for (int r = 0; r < turned.rows; ++r)
                                 std::memcpy(frame->data[0] + r * frame->linesize[0], turned.ptr(r), turned.cols * 3);
                               out = std::make_shared<cvn::MediaSample>(frame);
                               out->GetMeta()->rotate = 90;
                               return kWekNoError;
                             });
                           }),
              kWekNoError);
    ASSERT_EQ(outcome.finished, 1);
    EXPECT_EQ(asked, c.callerTurnsIt ? 1 : 0);
    auto out = Probe(output, "v:0", "nb_read_frames,duration");
    EXPECT_EQ(out["nb_read_frames"], "60");
    EXPECT_NEAR(std::stod(out["duration"]), 2.0, 1.0 / 30 + 1e-3);
    for (int n : {30, 45, 59}) {
      const cv::Mat shown = FrameRgb(output, n, 640, 360);
      ASSERT_FALSE(shown.empty()) << n;
      const double psnr = cv::PSNR(shown, picture);
      std::printf("%s: frame %d against the photo %.2f dB\n", c.name, n, psnr);
      EXPECT_GE(psnr, 28.0) << n;
    }
    EXPECT_LT(cv::PSNR(FrameRgb(output, 15, 640, 360), picture), 20.0) << "the recording's frames come first";
    auto sound = Probe(output, "a:0", "duration");
    EXPECT_NEAR(std::stod(sound["duration"]), 2.0, 0.05);
    EXPECT_GT(MaxVolume(output, 0.2, 0.8), -30.0);
    EXPECT_LT(MaxVolume(output, 1.2, 1.9), -60.0);
  }
}

// A clip's frame count only counts: the units past it are logged, none is
// dropped.
TEST(ExportRoad, AClipsFrameCountIsCountedNotEnforced) {
  const std::string input = Media("-f lavfi -i testsrc2=size=320x240:rate=30:duration=1 -c:v libx264 -preset "
                                  "ultrafast -pix_fmt yuv420p",
                                  "mp4");
  auto source = OneClip(input, 1000, 30);
  source->GetClips().front()->frameCount_ = 20;
  const std::string output = TestDir() + "/export_road_frame_count.mp4";
  Outcome outcome;
  llog::testing::LogCapture log;
  ASSERT_EQ(ExportSource(source, testing::DriverExportSettings(output, 320, 240, 30, 4000000), outcome), kWekNoError);
  EXPECT_EQ(Probe(output, "v:0", "nb_read_frames")["nb_read_frames"], "30");
  const std::string text = log.Text();
  EXPECT_NE(text.find("discard: postFrameCntExceed clip index 0 cnt 21 clip->GetFrameCount() 20"), std::string::npos);
  EXPECT_EQ(text.find("cnt 20 clip->GetFrameCount()"), std::string::npos);
}

// The caller's frame-insert data is not consulted: every export road has a
// plane post-render stage, and the output frames keep their picture, in
// RGBA and in I420 matrices alike.
TEST(ExportRoad, CallerFrameInsertDataIsNotConsulted) {
  const int width = 320;
  const int height = 240;
  const std::string input = Media("-f lavfi -i testsrc2=size=320x240:rate=30:duration=1 -c:v libx264 -preset "
                                  "ultrafast -pix_fmt yuv420p",
                                  "mp4");
  const cv::Mat inputFrame = FrameRgb(input, 15, width, height);
  ASSERT_FALSE(inputFrame.empty());
  for (const int colorType : {0, 1}) {
    SCOPED_TRACE(colorType == 0 ? "RGBA matrices" : "I420 matrices");
    auto source = OneClip(input, 1000, 30);
    source->AddClip(std::make_shared<ExporterFileClip2>(
        input, 0, 1000, 1000, 30, std::vector<ExporterTimeScale2>{ExporterTimeScale2(1.0, 0, 1000)}));
    const std::string output = TestDir() + "/export_road_rgba_data.mp4";
    auto settings = testing::DriverExportSettings(output, width, height, 30, 4000000);
    settings->frameInsertColorType = colorType;
    std::atomic<int> asked{0};
    Outcome outcome;
    ASSERT_EQ(ExportSource(source, settings, outcome,
                           [&](RenderExporter2& exporter) {
                             exporter.SetFrameInsertDataCallback(
                                 [&](int, double, double, double, std::vector<uint8_t>& board) {
                                   ++asked;
                                   // Opaque magenta over the whole frame.
                                   board.assign(static_cast<size_t>(width) * height * 4, 255);
                                   return true;
                                 });
                           }),
              kWekNoError);
    ASSERT_EQ(outcome.finished, 1);
    ASSERT_EQ(Probe(output, "v:0", "nb_read_frames")["nb_read_frames"], "60");
    EXPECT_EQ(asked.load(), 0);
    for (const int frame : {15, 45}) {
      const cv::Mat out = FrameRgb(output, frame, width, height);
      ASSERT_FALSE(out.empty());
      EXPECT_GE(cv::PSNR(out, inputFrame), 28.0) << "frame " << frame << " keeps its picture";
    }
  }
}

// A clip whose sound follows the rendered view: every sound up to the last
// frame takes the view the render stage recorded for its time.
TEST(ExportRoad, SoundThatFollowsTheViewFindsTheViewOfItsTime) {
  const std::string input = Media("-f lavfi -i testsrc2=size=320x240:rate=30:duration=1 -f lavfi -i "
                                  "sine=sample_rate=48000:duration=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                                  "-c:a aac -ac 2",
                                  "mp4");
  auto source = OneClip(input, 1000, 30);
  source->GetClips().front()->audioMode_ = 1;
  const std::string output = TestDir() + "/export_road_spatial.mp4";
  auto settings = testing::DriverExportSettings(output, 320, 240, 30, 4000000);
  settings->beamforming = 1;
  Outcome outcome;
  llog::testing::LogCapture log;
  ASSERT_EQ(ExportSource(source, settings, outcome), kWekNoError);
  ASSERT_EQ(outcome.finished, 1);
  const std::string text = log.Text();
  EXPECT_NE(text.find("create beamformingAudioFilter success"), std::string::npos);
  EXPECT_EQ(text.find("onGetSpatialInfo_ null"), std::string::npos);
  // Only sound after the last frame (at 966.7 ms) finds no view.
  int withoutView = 0;
  const std::string missing = "audioSpatialInfo null for media time ";
  for (size_t at = text.find(missing); at != std::string::npos; at = text.find(missing, at + 1)) {
    ++withoutView;
    EXPECT_GT(std::stod(text.substr(at + missing.size())), 966.7);
  }
  EXPECT_LE(withoutView, 2);
  EXPECT_NEAR(std::stod(Probe(output, "a:0", "duration")["duration"]), 1.0, 0.05);
}

using cvn::mp4repair::testing::FileSizeLimit;

const char* const kFourSeconds =
    "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=4 -f lavfi -i sine=sample_rate=48000:duration=4 "
    "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2";

TEST(ExportRoad, AFullDiskEndsWithAnErrorNotAFinish) {
  const std::string input = Media(kFourSeconds, "mp4");
  const std::string output = TestDir() + "/export_road_limit.mp4";
  Outcome whole;
  const auto wholeBegin = std::chrono::steady_clock::now();
  ASSERT_EQ(Export(input, output, testing::DriverExportSettings(output, 1280, 720, 30, 8000000), 4000, 30, whole), kWekNoError);
  const auto wholeTook = std::chrono::steady_clock::now() - wholeBegin;
  const auto size = static_cast<rlim_t>(std::filesystem::file_size(output));
  struct Case {
    const char* name;
    rlim_t limit;
  };
  for (const Case& c : {Case{"mid mdat", size / 2}, Case{"at the trailer", size - 300}}) {
    SCOPED_TRACE(c.name);
    Outcome outcome;
    FErrorPtr error;
    std::chrono::steady_clock::duration took{};
    {
      FileSizeLimit limit(c.limit);
      const auto begin = std::chrono::steady_clock::now();
      error = Export(input, output, testing::DriverExportSettings(output, 1280, 720, 30, 8000000), 4000, 30, outcome);
      took = std::chrono::steady_clock::now() - begin;
    }
    EXPECT_NE(error, kWekNoError);
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.finished, 0);
    EXPECT_EQ(outcome.Endings(), 1);
    // The error may not wait longer than the whole export (with slack for a
    // loaded machine).
    EXPECT_LT(took, wholeTook * 2 + std::chrono::seconds(5));
    // The file cut short is no result.
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

// An output the GL cannot make a render target of ends the export with the
// render stage's error; the engine stopped the program at its first blit.
TEST(ExportRoad, AnOutputPastTheGLsLargestTextureEndsWithAnError) {
  const std::string input = Media(kFourSeconds, "mp4");
  const std::string output = TestDir() + "/export_road_oversize.mp4";
  for (auto [width, height] : {std::pair{20000, 16}, std::pair{65536, 2}}) {
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    Outcome outcome;
    const FErrorPtr error =
        Export(input, output, testing::DriverExportSettings(output, width, height, 30, 8000000), 1000, 30, outcome);
    ASSERT_NE(error, kWekNoError);
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.Endings(), 1);
    EXPECT_NE(error->desc.find("past the GL's largest texture"), std::string::npos) << error->desc;
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

TEST(ExportRoad, CancelAnywhereEndsWithOneCancel) {
  const std::string input = Media(kFourSeconds, "mp4");
  for (double at : {0.1, 0.5, 0.9}) {
    SCOPED_TRACE(at);
    Outcome outcome;
    auto exporter = std::make_shared<RenderExporter2>();
    RenderExporter2* raw = exporter.get();
    outcome.onProgress = [raw, at](double p) {
      if (p >= at) raw->Cancel();
    };
    exporter->SetNotifier(Listen(outcome));
    PlaneModels(*exporter);
    const std::string output = TestDir() + "/export_road_cancel.mp4";
    ASSERT_EQ(exporter->Start(OneClip(input, 4000, 30), testing::DriverExportSettings(output, 1280, 720, 30, 8000000)), kWekNoError);
    ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(120)));
    exporter->Release();
    EXPECT_EQ(outcome.cancels, 1);
    EXPECT_EQ(outcome.Endings(), 1);
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

// Inputs whose frame n is a flat grey of luma kLevelBase + kLevelStep *
// (n mod kLevels), so that every output frame tells which input frame it
// shows (modulo kLevels); the steps are wider than the RGBA round trip's
// error of up to 2.
constexpr int kLevelBase = 20;
constexpr int kLevelStep = 6;
constexpr int kLevels = 30;

std::string LevelInput(int rate, int seconds, int step = kLevelStep, int levels = kLevels) {
  return Media("-f lavfi -i nullsrc=size=320x240:rate=" + std::to_string(rate) + ":duration=" +
                   std::to_string(seconds) + ",geq=lum='" + std::to_string(kLevelBase) + "+" +
                   std::to_string(step) + "*mod(N\\," + std::to_string(levels) + ")':cb=128:cr=128 -f lavfi -i sine=sample_rate=48000:duration=" +
                   std::to_string(seconds) + " -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p -c:a aac -ac 2",
               "mp4");
}

// The input frame index (modulo kLevels) each decoded frame of `path` shows.
std::vector<int> ShownFrames(const std::string& path) {
  const std::string raw = path + ".levels.yuv";
  std::filesystem::remove(raw);
  // 8 x 8 4:2:0 frames keep the stored luma: 64 bytes of Y, then 32 of chroma.
  Run("ffmpeg -v error -i '" + path + "' -vf scale=8:8 -f rawvideo -pix_fmt yuv420p '" + raw + "'");
  const std::vector<uint8_t> bytes = cvn::mp4repair::testing::ReadBytes(raw);
  std::vector<int> shown;
  for (size_t at = 0; at + 96 <= bytes.size(); at += 96) {
    double sum = 0;
    for (size_t i = at; i < at + 64; ++i) sum += bytes[i];
    shown.push_back(static_cast<int>(std::lround((sum / 64 - kLevelBase) / kLevelStep)));
  }
  std::filesystem::remove(raw);
  return shown;
}

// Presentation times (s) of the decoded video frames of `path`.
std::vector<double> FrameTimes(const std::string& path) {
  std::string output;
  Run("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" + path + "'", &output);
  std::vector<double> times;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) times.push_back(std::stod(line));
  }
  return times;
}

// Frame times one output frame apart, and sound as long as the video.
void ExpectGridAndSound(const std::string& output, size_t frames) {
  const std::vector<double> times = FrameTimes(output);
  ASSERT_EQ(times.size(), frames);
  for (size_t i = 1; i < times.size(); ++i) {
    ASSERT_NEAR(times[i] - times[i - 1], 1.0 / 30, 1e-3) << " frame " << i;
  }
  auto video = Probe(output, "v:0", "r_frame_rate,duration");
  EXPECT_EQ(video["r_frame_rate"], "30/1");
  auto sound = Probe(output, "a:0", "codec_name,duration");
  EXPECT_EQ(sound["codec_name"], "aac");
  EXPECT_NEAR(std::stod(sound["duration"]), std::stod(video["duration"]), 0.05);
}

// 24 and 25 fps clips exported at 30: after every interval-th source frame
// (4 for 24, 5 for 25) a copy of it fills the next output slot, so slot k
// shows source frame k - floor((k + 1) / (interval + 1)).
TEST(ExportRoad, RaisedRatesRepeatEveryIntervalthFrame) {
  struct Case {
    int rate;
    int interval;
  };
  for (const Case& c : {Case{24, 4}, Case{25, 5}}) {
    SCOPED_TRACE(c.rate);
    const std::string input = LevelInput(c.rate, 2);
    const std::string output = TestDir() + "/export_road_repeat.mp4";
    Outcome outcome;
    ASSERT_EQ(ExportSource(OneClip(input, 2000, c.rate), testing::DriverExportSettings(output, 320, 240, 30, 8000000), outcome),
              kWekNoError);
    ASSERT_EQ(outcome.finished, 1);
    std::vector<int> expected;
    for (int k = 0; k < 60; ++k) expected.push_back((k - (k + 1) / (c.interval + 1)) % kLevels);
    EXPECT_EQ(ShownFrames(output), expected);
    ExpectGridAndSound(output, expected.size());
  }
}

// A clip played twice as fast shows every other frame. Its holes (frames
// 5, 22, 39 and 56 lost, the average rate below the real one) are filled with
// copies of the frame before them, and each copy is kept or dropped for its
// own slot: a copy of a dropped frame that falls on a kept slot is shown.
TEST(ExportRoad, HolesOfASpedUpClipAreFilledOnTheirOwnSlots) {
  const std::string intra = Media("-f lavfi -i nullsrc=size=320x240:rate=30:duration=2,geq=lum='" +
                                      std::to_string(kLevelBase) + "+" + std::to_string(kLevelStep) + "*mod(N\\," +
                                      std::to_string(kLevels) + ")':cb=128:cr=128 -f lavfi -i "
                                      "sine=sample_rate=48000:duration=2 -c:v libx264 -preset ultrafast -qp 0 -g 1 "
                                      "-pix_fmt yuv420p -c:a aac -ac 2",
                                  "mp4");
  const std::string input = TestDir() + "/export_road_sped_up_holes.mp4";
  ASSERT_EQ(cvn::mp4repair::testing::Run("ffmpeg -v error -y -i '" + intra + "' -c copy -bsf:v \"noise=drop='eq(mod(n\\,17)\\,5)'\" '" +
                                         input + "'"),
            0);
  auto source = std::make_shared<RenderExporterSource>();
  source->AddClip(std::make_shared<ExporterFileClip2>(
      input, 0, 2000, 2000, 28, std::vector<ExporterTimeScale2>{ExporterTimeScale2(0.5, 0, 2000)}, 30));
  const std::string output = TestDir() + "/export_road_sped_up.mp4";
  Outcome outcome;
  ASSERT_EQ(ExportSource(source, testing::DriverExportSettings(output, 320, 240, 30, 8000000), outcome), kWekNoError);
  ASSERT_EQ(outcome.finished, 1);
  // Slot k shows frame 2k + 1, or the copy of the frame before it where that
  // frame was lost.
  std::vector<int> expected;
  for (int k = 0; k < 30; ++k) {
    const int n = 2 * k + 1;
    expected.push_back((n % 17 == 5 ? n - 1 : n) % kLevels);
  }
  EXPECT_EQ(ShownFrames(output), expected);
  ExpectGridAndSound(output, expected.size());
}

// A one-frame stretch played 30 times slower: that frame holds for a second
// of output and the frames around it keep their places, also when the
// stretch ends the clip.
TEST(ExportRoad, ARepeatedSingleFrameHoldsForItsStretch) {
  const std::string input = LevelInput(30, 2);
  const double held = 1000.0, one = 1000.0 / 30;
  struct Case {
    const char* name;
    bool atTheEnd;
  };
  for (const Case& c : {Case{"inside the clip", false}, Case{"at the clip's end", true}}) {
    SCOPED_TRACE(c.name);
    std::vector<ExporterTimeScale2> segments{ExporterTimeScale2(1.0, 0, held),
                                             ExporterTimeScale2(30.0, held, held + one, 0, -1, 0, false, 4)};
    if (!c.atTheEnd) segments.emplace_back(1.0, held + one, 2000);
    auto source = std::make_shared<RenderExporterSource>();
    source->AddClip(std::make_shared<ExporterFileClip2>(input, 0, c.atTheEnd ? held + one : 2000, 2000, 30, segments));
    const std::string output = TestDir() + "/export_road_hold.mp4";
    Outcome outcome;
    ASSERT_EQ(ExportSource(source, testing::DriverExportSettings(output, 320, 240, 30, 8000000), outcome), kWekNoError);
    ASSERT_EQ(outcome.finished, 1);
    std::vector<int> expected;
    for (int n = 0; n < (c.atTheEnd ? 31 : 60); ++n) expected.insert(expected.end(), n == 30 ? 30 : 1, n % kLevels);
    EXPECT_EQ(ShownFrames(output), expected);
    ExpectGridAndSound(output, expected.size());
  }
}

// Mappers the caller hands in take the place of the stages' default ones,
// and the export comes out as with those.
TEST(ExportRoad, CallerFrameMappersTakeTheDefaultsPlace) {
  const std::string input = LevelInput(30, 2);
  const double held = 1000.0, one = 1000.0 / 30;
  auto source = std::make_shared<RenderExporterSource>();
  source->AddClip(std::make_shared<ExporterFileClip2>(
      input, 0, 2000, 2000, 30,
      std::vector<ExporterTimeScale2>{ExporterTimeScale2(1.0, 0, held),
                                      ExporterTimeScale2(30.0, held, held + one, 0, -1, 0, false, 4),
                                      ExporterTimeScale2(1.0, held + one, 2000)}));
  const std::string output = TestDir() + "/export_road_mappers.mp4";
  auto freeze = std::make_shared<DefaultFrameMapper>("CallerFreezeMapper");
  auto insert = std::make_shared<DefaultFrameMapper>("CallerInsertMapper");
  Outcome outcome;
  llog::testing::LogCapture log;
  ASSERT_EQ(ExportSource(source, testing::DriverExportSettings(output, 320, 240, 30, 8000000), outcome,
                         [&](RenderExporter2& exporter) {
                           exporter.SetFreezeFrameMapper(freeze);
                           exporter.SetFrameInsertFrameMapper(insert);
                         }),
            kWekNoError);
  ASSERT_EQ(outcome.finished, 1);
  std::vector<int> expected;
  for (int n = 0; n < 60; ++n) expected.insert(expected.end(), n == 30 ? 30 : 1, n % kLevels);
  EXPECT_EQ(ShownFrames(output), expected);
  const std::string text = log.Text();
  EXPECT_EQ(text.find(" use default freeze mapper"), std::string::npos);
  EXPECT_EQ(text.find(" use frame insert default mapper"), std::string::npos);
  EXPECT_NE(text.find(" SetFreezeFrameMapper "), std::string::npos);
  EXPECT_NE(text.find(" SetFrameInsertFrameMapper "), std::string::npos);
}

// The shown level of each decoded frame of `path`, in input frames of
// levels `step` apart: frames interpolated between two inputs show the level
// between theirs.
std::vector<double> ShownLevels(const std::string& path, int step) {
  const std::string raw = path + ".levels.yuv";
  std::filesystem::remove(raw);
  Run("ffmpeg -v error -i '" + path + "' -vf scale=8:8 -f rawvideo -pix_fmt yuv420p '" + raw + "'");
  const std::vector<uint8_t> bytes = cvn::mp4repair::testing::ReadBytes(raw);
  std::vector<double> shown;
  for (size_t at = 0; at + 96 <= bytes.size(); at += 96) {
    double sum = 0;
    for (size_t i = at; i < at + 64; ++i) sum += bytes[i];
    shown.push_back((sum / 64 - kLevelBase) / step);
  }
  std::filesystem::remove(raw);
  return shown;
}

// A stretch played twice slower, frozen by interpolation (kind 3) or with
// inserted frames (kind 1): each of its 15 input frames is followed by the
// frame half-way to the next, so the second second of input fills two
// seconds of output between the unchanged first and last thirds. Levels
// twice as far apart as elsewhere keep a copy (half a level off) apart from
// the encoder's error.
TEST(ExportRoad, SlowedStretchesAreFilledWithInterpolatedFrames) {
  constexpr int kStep = 2 * kLevelStep, kWide = 15;
  const std::string input = LevelInput(30, 2, kStep, kWide);
  struct Case {
    const char* name;
    int kind;
  };
  for (const Case& c : {Case{"frozen by interpolation", 3}, Case{"inserted frames", 1}}) {
    SCOPED_TRACE(c.name);
    auto source = std::make_shared<RenderExporterSource>();
    source->AddClip(std::make_shared<ExporterFileClip2>(
        input, 0, 2000, 2000, 30,
        std::vector<ExporterTimeScale2>{ExporterTimeScale2(1.0, 0, 1000),
                                        ExporterTimeScale2(2.0, 1000, 1500, 1, -1, 0, false, c.kind),
                                        ExporterTimeScale2(1.0, 1500, 2000)}));
    const std::string output = TestDir() + "/export_road_slowed.mp4";
    Outcome outcome;
    ASSERT_EQ(ExportSource(source, testing::DriverExportSettings(output, 320, 240, 30, 8000000), outcome), kWekNoError);
    ASSERT_EQ(outcome.finished, 1);
    std::vector<double> expected;
    for (int n = 0; n < 30; ++n) expected.push_back(n % kWide);
    for (int n = 30; n < 45; ++n) {
      expected.push_back(n % kWide);
      // Half-way to the next input, which wraps back to level 0 after the last.
      expected.push_back((n + 1) % kWide == 0 ? (kWide - 1) / 2.0 : n % kWide + 0.5);
    }
    for (int n = 45; n < 60; ++n) expected.push_back(n % kWide);
    const std::vector<double> shown = ShownLevels(output, kStep);
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(shown[i], expected[i], 0.25) << " frame " << i;
    ExpectGridAndSound(output, expected.size());
  }
}

// A texture panned 4 pixels a frame, recorded at 30 fps (the truth) and at
// 15 fps (8 pixels a frame), with two seconds of sound; lossless.
std::string PannedInput(int rate) {
  const std::string texture = TestDir() + "/pan_texture.png";
  if (!std::filesystem::exists(texture)) {
    Run("ffmpeg -v error -y -f lavfi -i color=c=gray:s=640x240:d=1 -vf "
        "noise=alls=100:allf=u,gblur=sigma=2,eq=contrast=4 -frames:v 1 '" + texture + "'");
  }
  return Media("-loop 1 -framerate " + std::to_string(rate) + " -i '" + texture +
                   "' -f lavfi -i sine=sample_rate=48000:duration=2 -vf crop=320:240:x='" + std::to_string(120 / rate) +
                   "*n':y=0,format=yuv420p -t 2 -c:v libx264 -preset ultrafast -qp 0 -c:a aac -ac 2",
               "mp4");
}

// A 15 fps clip exported at 30 fps: the time model inserts a frame after
// each of its own, which the render frame insert filter interpolates; the
// output has twice the frames on the 30 fps grid, the inserted ones close to
// the frames the 30 fps recording holds there, and sound as long as the video.
TEST(ExportRoad, AFifteenFpsClipAtThirtyGetsAnInterpolatedFrameAfterEachOfItsOwn) {
  const std::string fifteen = PannedInput(15), thirty = PannedInput(30);
  const std::string output = TestDir() + "/export_road_fifteen.mp4";
  Outcome outcome;
  ASSERT_EQ(ExportSource(OneClip(fifteen, 2000, 15), testing::DriverExportSettings(output, 320, 240, 30, 8000000),
                         outcome),
            kWekNoError);
  ASSERT_EQ(outcome.finished, 1);
  ExpectGridAndSound(output, 60);
  const std::vector<double> psnr = FramePsnrs(output, thirty);
  ASSERT_EQ(psnr.size(), 60u);
  double inserted = 0;
  // The last recorded frame has no later one: its repetition is a copy.
  for (size_t k = 0; k + 1 < psnr.size(); ++k) {
    EXPECT_GE(psnr[k], k % 2 == 0 ? 38.0 : 30.0) << " frame " << k;
    if (k % 2 == 1) inserted += psnr[k] / 29;
  }
  RecordProperty("inserted_psnr_mean", std::to_string(inserted));
  std::cout << "inserted frames against the 30 fps recording: " << inserted << " dB on average\n";
}

// The road the render stage takes for a model that draws its frame
// unchanged when it may not hand the decoded frame on: each unit drawn
// into a frame of the render format.
class DrawnRoadExporter : public RenderExporter2 {
 protected:
  FErrorPtr BuildRenderFilters(const ExporterInfo2& info, const RenderRoad& road,
                               const std::shared_ptr<MediaWriteFilter>& writeFilter) override {
    const FErrorPtr error = RenderExporter2::BuildRenderFilters(info, road, writeFilter);
    exportRender_->SetKeepUnchangedFormat(false);
    return error;
  }
};

std::string Photo(const std::string& name) { return "/usr/lib/python3/dist-packages/skimage/data/" + name; }

// The flat road hands the decoded frame on where it draws it unchanged:
// the saved file has the colour tags of the drawn road's and its pictures
// within the rounding of the drawn road's 8-bit RGBA round trip, on
// generated pictures and on photographs panned as a camera films them.
TEST(ExportRoad, TheDecodedFrameHandedOnSavesWhatTheDrawnFrameSaves) {
  struct Case {
    const char* name;
    std::string arguments;
    AVColorSpace colorSpace;  // the driver's for the recording
  };
  // The pictures are made in R'G'B' and taken to Y'CbCr with the matrix
  // and range their tags name, as a camera does.
  const std::string bt709 = " -colorspace bt709 -color_primaries bt709 -color_trc bt709";
  const std::string pan = ",scale=1920:-2,crop=1280:720:x='t*120':y=(ih-720)/2";
  const Case cases[] = {
      {"generated, untagged", "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=1 -pix_fmt yuv420p",
       AVCOL_SPC_SMPTE170M},
      {"generated, BT.709", "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=1 -vf \"format=rgb24,scale="
                            "out_color_matrix=bt709\" -pix_fmt yuv420p" + bt709,
       AVCOL_SPC_BT709},
      {"photograph, full-range BT.709", "-loop 1 -framerate 30 -i " + Photo("chelsea.png") +
                                            " -t 1 -vf \"format=rgb24" + pan +
                                            ",scale=out_color_matrix=bt709:out_range=pc\" -pix_fmt yuvj420p" +
                                            bt709 + " -color_range pc",
       AVCOL_SPC_BT709},
      {"photograph, untagged",
       "-loop 1 -framerate 30 -i " + Photo("coffee.png") + " -t 1 -vf \"format=rgb24" + pan + "\" -pix_fmt yuv420p",
       AVCOL_SPC_SMPTE170M},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = Media(c.arguments + " -c:v libx264 -preset veryfast -crf 10", "mp4");
    std::string outputs[2];
    for (int drawn = 0; drawn < 2; ++drawn) {
      outputs[drawn] = TestDir() + (drawn ? "/export_road_drawn.mp4" : "/export_road_handed_on.mp4");
      Outcome outcome;
      const auto settings = testing::DriverExportSettings(outputs[drawn], 1280, 720, 30, 20000000, c.colorSpace);
      std::shared_ptr<RenderExporter2> exporter;
      if (drawn) exporter = std::make_shared<DrawnRoadExporter>();
      llog::testing::LogCapture log;
      ASSERT_EQ(ExportSource(OneClip(input, 1000, 30), settings, outcome, nullptr, exporter), kWekNoError);
      EXPECT_TRUE(log.Contains(drawn ? "frames rendered into the render format" : "frames handed on as decoded"));
    }
    const std::string tags = "pix_fmt,color_range,color_space,color_transfer,color_primaries";
    EXPECT_EQ(Probe(outputs[0], "v:0", tags), Probe(outputs[1], "v:0", tags));
    const Quality between = Psnr(outputs[0], outputs[1]);
    const Quality handedOn = Psnr(outputs[0], input), drawnRoad = Psnr(outputs[1], input);
    std::printf("%s: handed on against drawn lowest %.2f dB mean %.2f dB; against the input handed on %.2f dB, "
                "drawn %.2f dB\n",
                c.name, between.lowest, between.mean, handedOn.mean, drawnRoad.mean);
    // 52.7 dB measured at the lowest: both roads encode the same pictures
    // up to the drawn road's rounding.
    EXPECT_EQ(between.frames, 30);
    EXPECT_GE(between.lowest, 50.0);
    EXPECT_GE(handedOn.mean, drawnRoad.mean - 0.2);
  }
}

}  // namespace
}  // namespace wek
