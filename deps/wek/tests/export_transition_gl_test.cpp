// Two clips joined by a cross-fade, exported end to end through the
// exporter (GL on Mesa under a private Xvfb) on ffmpeg-made inputs: the
// output's frame count, duration and timestamps, every transition frame
// against a CPU blend of the two inputs' frames, the audio across the
// joins; a damaged cut-scene cache and a cancel inside the transition.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>

#include <opencv2/core.hpp>

#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/render_exporter2.h"
#include "Render/DyrRender/RenderExport2/dyr_composite_rendermodel.h"
#include "Render/DyrRender/WEKFilter/Filters/lottie_filter.h"
#include "RenderModel/plane_render_model.h"
#include "export_outcome.h"
#include "llog/testing/log_capture.h"
#include "test_media.h"

namespace wek {
namespace {

using testing::Listen;
using testing::Outcome;
using cvn::mp4repair::testing::Media;
using cvn::mp4repair::testing::Run;
using cvn::mp4repair::testing::ScratchPath;
using frender::DYRCompositeRenderModel;

constexpr int kW = 320, kH = 240;
constexpr double kFps = 30.0;
constexpr double kFrameMs = 1000.0 / kFps;
constexpr double kCutMs = 1000.0;

// Each input: 3 s at 30 fps of a moving test picture and a sine.
std::string InputA() {
  return Media("-f lavfi -i testsrc2=size=320x240:rate=30:duration=3 -f lavfi -i "
               "sine=frequency=440:sample_rate=48000:duration=3 -pix_fmt yuv420p -c:v libx264 -crf 8 -g 30 "
               "-c:a aac -b:a 192k",
               ".mp4");
}
std::string InputB() {
  return Media("-f lavfi -i testsrc=size=320x240:rate=30:duration=3 -f lavfi -i "
               "sine=frequency=660:sample_rate=48000:duration=3 -pix_fmt yuv420p -c:v libx264 -crf 8 -g 30 "
               "-c:a aac -b:a 192k",
               ".mp4");
}

// B at 25 fps: exported at 30, every fifth frame shows twice.
std::string InputB25() {
  return Media("-f lavfi -i testsrc=size=320x240:rate=25:duration=3 -f lavfi -i "
               "sine=frequency=660:sample_rate=48000:duration=3 -pix_fmt yuv420p -c:v libx264 -crf 8 -g 25 "
               "-c:a aac -b:a 192k",
               ".mp4");
}

std::shared_ptr<olmrender::RenderModel> Plane() {
  return std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(20));
}

// The cross-fade: a composite whose Lottie merge takes the previous clip
// (sub-model 0, texture 1 of a transition group) where the mask is clear
// and the next clip (sub-model 1, texture 0) where it is opaque; the mask
// is one alpha, the transition's progress, over the whole frame.
std::shared_ptr<DYRCompositeRenderModel> CrossFadeModel() {
  olmrender::CompositeRenderModel::Setup setup;
  setup.mode = olmrender::CompositeRenderModel::kMergeFilter;
  setup.mergeFilter = std::make_shared<frender::LottieFilter>();
  using Indices = std::vector<std::vector<size_t>>;
  setup.subModels.emplace_back(Plane(), olmrender::SubModelLayout(), "", Indices{{1}});
  setup.subModels.emplace_back(Plane(), olmrender::SubModelLayout(), "", Indices{{0}});
  auto model = std::make_shared<DYRCompositeRenderModel>(setup);
  model->SetStrategy(DYRCompositeRenderModel::BLOTTIE_MERGE);
  return model;
}

// The mask alpha (0..255) of a transition frame at a media time.
int FadeAlpha(double mediaMs, double startMs, double endMs) {
  const double a = std::clamp((mediaMs - startMs) / (endMs - startMs), 0.0, 1.0);
  return static_cast<int>(std::lround(a * 255.0));
}

struct Hooks {
  // Called on the render thread at each clip's start and each transition frame.
  std::function<void(int clip)> onClipModel;
  std::function<void(double mediaMs)> onTransitionFrame;
  bool transitionModel = true;
  std::atomic<int> planeUnits{0};  // units the plane post-render stage drew
};

void CrossFadeModels(RenderExporter2& exporter, const std::shared_ptr<Hooks>& hooks) {
  auto render = std::make_shared<RenderNotifier>();
  render->createRenderModel = [hooks](int clip, RenderModelPtr& model) {
    if (hooks->onClipModel) hooks->onClipModel(clip);
    model = Plane();
  };
  render->createCutsceneRenderModel = [hooks](int, int, RenderModelPtr& model) {
    if (hooks->transitionModel) model = CrossFadeModel();
  };
  auto mask = std::make_shared<cv::Mat>();
  render->updateLottie = [hooks, mask](int, int, double media, double start, double end,
                                               std::shared_ptr<LottieUpdateInfo>& info) {
    if (hooks->onTransitionFrame) hooks->onTransitionFrame(media);
    *mask = cv::Mat(kH, kW, CV_8UC4, cv::Scalar(0, 0, 0, FadeAlpha(media, start, end)));
    info = std::make_shared<LottieUpdateInfo>();
    info->mask = std::make_shared<LottieUpdateInfo::MaskImage>();
    *info->mask = {mask->data, kW, kH};
  };
  exporter.SetRenderNotifier(render);
  auto plane = std::make_shared<PlaneRenderNotifier>();
  plane->clipRenderModelCallback = [](int, RenderModelPtr& model) { model = Plane(); };
  plane->frameUpdateCallback = [hooks](int, double, double, double, double) { ++hooks->planeUnits; };
  exporter.SetPlaneRenderNotifier(plane);
}

std::shared_ptr<ExporterInfo2> Info(const std::string& output, const std::string& cacheRoot) {
  auto info = std::make_shared<ExporterInfo2>();
  info->outputUrl = output;
  info->cutsceneCacheUrl = cacheRoot;
  info->disableHardwareDecode = true;
  info->audioEncodeOption = std::make_shared<AudioEncodeOption>();
  info->audioEncodeOption->audioBitrate = 192000;
  info->audioEncodeOption->sampleRate = 48000;
  info->audioEncodeOption->nbSample = 1024;
  info->audioEncodeOption->channelLayout = 2;
  info->clearColor = std::array<float, 4>{0, 0, 0, 1};
  auto video = std::make_shared<VideoEncodeOption>();
  video->videoFormat = AV_PIX_FMT_YUV420P;
  video->width = kW;
  video->height = kH;
  video->bitrate = 8000000;
  video->fps = kFps;
  video->colorRange = AVCOL_RANGE_MPEG;
  // The clips are not tagged BT.709: their matrix, as the driver takes it.
  video->colorSpace = AVCOL_SPC_SMPTE170M;
  video->x264EncodeOption = std::make_shared<X264EncodeOption>();
  video->x264EncodeOption->x264Preset = "veryfast";
  video->x264EncodeOption->videoEncoderProfile = "high";
  video->x264EncodeOption->videoLevel = 41;
  info->videoEncodeOption = video;
  return info;
}

struct ClipRange {
  std::string url;
  double from, to;
  double volume = 1.0;
  double fps = kFps;
};

// The clips in order, each joined to the next by a transition of kCutMs.
std::shared_ptr<RenderExporterSource> Clips(const std::vector<ClipRange>& ranges) {
  auto source = std::make_shared<RenderExporterSource>();
  for (size_t i = 0; i < ranges.size(); ++i) {
    const ClipRange& r = ranges[i];
    auto clip = std::make_shared<ExporterFileClip2>(
        r.url, r.from, r.to, 3000.0, r.fps,
        std::vector<ExporterTimeScale2>{ExporterTimeScale2(1.0, r.from, r.to)}, r.fps);
    if (i + 1 < ranges.size()) clip->SetCutDurationMediaMs(kCutMs);
    clip->volume_ = r.volume;
    source->AddClip(clip);
  }
  return source;
}

// Clip 0 shows A's source range [a0, a1), clip 1 B's [b0, b1).
std::shared_ptr<RenderExporterSource> TwoClips(double a0, double a1, double b0, double b1) {
  return Clips({{InputA(), a0, a1}, {InputB(), b0, b1}});
}

class TransitionExport : public ::testing::Test {
 protected:
  void SetUp() override {
    output_ = ScratchPath("transition", ".mp4");
    cache_ = ScratchPath("transition-cache", "");
    std::filesystem::create_directories(cache_);
  }
  void TearDown() override {
    std::filesystem::remove(output_);
    std::filesystem::remove_all(cache_);
  }

  // Starts the export; `during` runs on this thread while it runs.
  void Export(const std::shared_ptr<RenderExporterSource>& source, Outcome& outcome,
              const std::function<void(RenderExporter2&)>& during = nullptr,
              const std::function<void(ExporterInfo2&)>& settings = nullptr) {
    auto exporter = std::make_shared<RenderExporter2>();
    exporter->SetNotifier(Listen(outcome));
    CrossFadeModels(*exporter, hooks_);
    auto info = Info(output_, cache_);
    if (settings) settings(*info);
    ASSERT_EQ(exporter->Start(source, info), kWekNoError);
    if (during) during(*exporter);
    EXPECT_TRUE(outcome.WaitEnding(std::chrono::seconds(300)));
    exporter->Release();
  }

  std::string output_;
  std::string cache_;
  std::shared_ptr<Hooks> hooks_ = std::make_shared<Hooks>();
};

// Every decoded frame of a file as its 4:2:0 planes, one under the other,
// as the road test compares them: the blend of two frames is the same
// weighted sum in Y'CbCr as in R'G'B', with no matrix in between.
std::vector<cv::Mat> Frames(const std::string& path) {
  // Per process: the inputs are shared with the other tests' processes.
  const std::string raw = ScratchPath("transition-frames", ".yuv");
  Run("ffmpeg -v error -y -i '" + path + "' -pix_fmt yuv420p -f rawvideo '" + raw + "'");
  std::ifstream file(raw, std::ios::binary);
  std::vector<cv::Mat> frames;
  for (;;) {
    cv::Mat frame(kH * 3 / 2, kW, CV_8UC1);
    if (!file.read(reinterpret_cast<char*>(frame.data), static_cast<std::streamsize>(frame.total()))) break;
    frames.push_back(frame);
  }
  std::filesystem::remove(raw);
  return frames;
}

double Psnr(const cv::Mat& a, const cv::Mat& b) {
  const double mse = cv::norm(a, b, cv::NORM_L2SQR) / static_cast<double>(a.total() * a.channels());
  return mse <= 1e-10 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

cv::Mat Blend(const cv::Mat& prev, const cv::Mat& next, int alpha) {
  cv::Mat out;
  cv::addWeighted(prev, 1.0 - alpha / 255.0, next, alpha / 255.0, 0.0, out);
  return out;
}

std::vector<double> StreamValues(const std::string& path, const std::string& stream, const std::string& entry) {
  std::string text;
  Run("ffprobe -v error -select_streams " + stream + " -show_entries " + entry + " -of csv=p=0 '" + path + "'", &text);
  std::vector<double> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line != "N/A") values.push_back(std::stod(line));
  }
  return values;
}

// Mono float samples of a file's audio.
std::vector<float> Audio(const std::string& path) {
  const std::string raw = ScratchPath("transition-audio", ".f32");
  Run("ffmpeg -v error -y -i '" + path + "' -vn -ac 1 -ar 48000 -f f32le '" + raw + "'");
  std::ifstream file(raw, std::ios::binary);
  std::vector<float> samples;
  float s = 0;
  while (file.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
  std::filesystem::remove(raw);
  return samples;
}

float LargestStep(const std::vector<float>& samples, size_t from, size_t to) {
  float largest = 0;
  for (size_t i = std::max<size_t>(from, 1); i < std::min(to, samples.size()); ++i) {
    largest = std::max(largest, std::fabs(samples[i] - samples[i - 1]));
  }
  return largest;
}

// The level of a sine of `hz` around `atMs` (40 ms, Hann window), in the
// sine's own amplitude.
double SineLevel(const std::vector<float>& pcm, double hz, double atMs) {
  constexpr size_t kWindow = 1920;
  const size_t from = static_cast<size_t>(atMs * 48) - kWindow / 2;
  double re = 0, im = 0, weights = 0;
  for (size_t i = 0; i < kWindow && from + i < pcm.size(); ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / (kWindow - 1));
    const double phase = 2 * M_PI * hz * static_cast<double>(from + i) / 48000.0;
    re += w * pcm[from + i] * std::cos(phase);
    im += w * pcm[from + i] * std::sin(phase);
    weights += w;
  }
  return 2 * std::hypot(re, im) / weights;
}

// Audio packet times in samples of 48 kHz.
std::vector<int64_t> AudioPacketTimes(const std::string& path) {
  std::vector<int64_t> times;
  for (const double pts : StreamValues(path, "a:0", "packet=pts")) times.push_back(static_cast<int64_t>(pts));
  return times;
}

// `frames` frames at 30 fps with strictly rising timestamps one frame
// apart, and audio as long as the video within one frame of each.
void CheckTimeline(const std::string& output, size_t frames) {
  const std::vector<double> pts = StreamValues(output, "v:0", "frame=best_effort_timestamp_time");
  ASSERT_EQ(pts.size(), frames);
  for (size_t i = 1; i < pts.size(); ++i) {
    ASSERT_GT(pts[i], pts[i - 1]) << "frame " << i;
    EXPECT_NEAR(pts[i] - pts[i - 1], kFrameMs / 1000.0, 0.002) << "frame " << i;
  }
  const std::vector<double> videoDuration = StreamValues(output, "v:0", "stream=duration");
  const std::vector<double> audioDuration = StreamValues(output, "a:0", "stream=duration");
  ASSERT_EQ(videoDuration.size(), 1u);
  ASSERT_EQ(audioDuration.size(), 1u);
  EXPECT_NEAR(videoDuration[0], frames * kFrameMs / 1000.0, kFrameMs / 1000.0);
  EXPECT_NEAR(audioDuration[0], videoDuration[0], 1024.0 / 48000.0 + kFrameMs / 1000.0);
}

// Sound everywhere (but within one audio frame after `quietAtMs`, or -1)
// and no step larger than the two sines' own steps allow.
void CheckAudio(const std::string& output, double quietAtMs) {
  const std::vector<float> pcm = Audio(output);
  const std::vector<double> audioDuration = StreamValues(output, "a:0", "stream=duration");
  ASSERT_EQ(audioDuration.size(), 1u);
  ASSERT_NEAR(pcm.size() / 48000.0, audioDuration[0], 0.03);
  const std::vector<float> pcmA = Audio(InputA()), pcmB = Audio(InputB());
  const float own = LargestStep(pcmA, 4800, pcmA.size() - 4800) + LargestStep(pcmB, 4800, pcmB.size() - 4800);
  const float steps = LargestStep(pcm, 2400, pcm.size() - 2400);
  std::printf("largest audio step %.4f, the inputs' own together %.4f\n", steps, own);
  EXPECT_LE(steps, 1.5f * own);
  const size_t window = 480;
  for (size_t at = 2 * window; at + 3 * window < pcm.size(); at += window) {
    const double atMs = at / 48.0;
    if (quietAtMs >= 0 && atMs + 10.0 > quietAtMs && atMs < quietAtMs + 1024 / 48.0) continue;
    double energy = 0;
    for (size_t i = at; i < at + window; ++i) energy += pcm[i] * pcm[i];
    ASSERT_GT(std::sqrt(energy / window), 0.01) << "silent audio at " << atMs << " ms";
  }
}

// The output of an export of A [a0, a0 + 2 s) and B [b0, b0 + 2 s) against
// the time model: 4 s at 30 fps; frames 45..74 (media 1500..2466 ms) are
// the transition, each the blend of the A frame `prevOf(j)` and the B
// frame `nextOf(j)` at the alpha of its media time. `quietAtMs` (or -1):
// where B's audio starts from the file's start, whose first decoded frame
// is the encoder's near-silent priming (the reader does not trim it).
void CheckOutput(const std::string& output, const std::function<int(int)>& prevOf,
                 const std::function<int(int)>& nextOf, int firstOwnA, int firstOwnB, double quietAtMs = -1) {
  CheckTimeline(output, 120);

  const std::vector<cv::Mat> out = Frames(output), a = Frames(InputA()), b = Frames(InputB());
  ASSERT_EQ(out.size(), 120u);
  ASSERT_EQ(a.size(), 90u);
  ASSERT_EQ(b.size(), 90u);
  // Outside the transition each frame is its input frame; the road's
  // RGBA round trip and re-encode keep those at >= 35 dB.
  double plainLowest = 99.0;
  for (int j = 0; j < 45; ++j) plainLowest = std::min(plainLowest, Psnr(out[j], a[firstOwnA + j]));
  for (int j = 75; j < 120; ++j) plainLowest = std::min(plainLowest, Psnr(out[j], b[firstOwnB + j - 75]));
  EXPECT_GE(plainLowest, 35.0);
  // The previous clip's frames come back from the cut-scene cache's JPEG
  // files and both pictures pass the composite's passes and the 8-bit mix:
  // the transition frames stay above 32 dB (34.4 measured), the frames of
  // either input alone fall far below that mid-way.
  double blendLowest = 99.0;
  for (int j = 45; j < 75; ++j) {
    const int alpha = FadeAlpha(j * kFrameMs, 1500.0, 2500.0);
    const double psnr = Psnr(out[j], Blend(a[prevOf(j)], b[nextOf(j)], alpha));
    blendLowest = std::min(blendLowest, psnr);
    if (j == 60) {
      EXPECT_LT(Psnr(out[j], a[prevOf(j)]), 25.0);
      EXPECT_LT(Psnr(out[j], b[nextOf(j)]), 25.0);
    }
  }
  std::printf("plain frames >= %.1f dB, transition frames >= %.1f dB\n", plainLowest, blendLowest);
  EXPECT_GE(blendLowest, 32.0);

  CheckAudio(output, quietAtMs);
}

TEST_F(TransitionExport, ACrossFadeBlendsTheTailAndTheHeadOnTheTimeModel) {
  llog::testing::LogCapture log;
  Outcome outcome;
  // Clip 0 has A's frames up to 2.5 s for its tail, clip 1 B's from 0.5 s.
  Export(TwoClips(0, 2000, 1000, 3000), outcome);
  ASSERT_EQ(outcome.finished, 1) << (outcome.error ? outcome.error->desc : "");
  EXPECT_EQ(outcome.Endings(), 1);
  CheckOutput(output_, [](int j) { return j; }, [](int j) { return j - 30; }, 0, 45);
  // The transition's frames come out of its render ready for the writer;
  // only the 90 others pass the plane post-render stage.
  EXPECT_EQ(hooks_->planeUnits.load(), 90);
  // B's sound frames start 9.33 ms before the transition, inside A's last
  // written frame: none of the transition's sound may come too early for
  // the writer.
  EXPECT_EQ(log.Text().find("too less audio writer interval"), std::string::npos);

  // Over the transition (media 1500..2500 ms) A's sine fades out and B's
  // fades in with its progress.
  const std::vector<float> pcm = Audio(output_);
  const double a = SineLevel(pcm, 440, 1000), b = SineLevel(pcm, 660, 3000);
  for (const double at : {1750.0, 2000.0, 2250.0}) {
    SCOPED_TRACE(at);
    const double progress = (at - 1500.0) / 1000.0;
    EXPECT_NEAR(SineLevel(pcm, 440, at) / a, 1.0 - progress, 0.1);
    EXPECT_NEAR(SineLevel(pcm, 660, at) / b, progress, 0.1);
  }
  // After the transition clip 1's sound keeps its own frame times: B's
  // frames, 1000 ms later.
  const std::vector<int64_t> own = AudioPacketTimes(InputB()), out = AudioPacketTimes(output_);
  ASSERT_FALSE(own.empty());
  const int64_t grid = ((own.front() + 48000) % 1024 + 1024) % 1024;
  size_t after = 0, offGrid = 0;
  for (const int64_t t : out) {
    if (t < 2600 * 48) continue;
    ++after;
    if ((t % 1024 + 1024) % 1024 != grid) ++offGrid;
  }
  EXPECT_GT(after, 40u);
  EXPECT_EQ(offGrid, 0u);
}

TEST_F(TransitionExport, RepeatedHeadAndTailFramesFillATransitionPastTheFiles) {
  Outcome outcome;
  // Clip 0 ends at A's end, so its last frame repeats over the second half
  // of its tail; clip 1 starts at B's start, so its first frame repeats
  // over the first half of its head.
  Export(TwoClips(1000, 3000, 0, 2000), outcome);
  ASSERT_EQ(outcome.finished, 1) << (outcome.error ? outcome.error->desc : "");
  EXPECT_EQ(outcome.Endings(), 1);
  CheckOutput(output_, [](int j) { return std::min(j + 30, 89); }, [](int j) { return std::max(j - 60, 0); }, 30, 15,
              2000.0);
}

TEST_F(TransitionExport, AClipBetweenTwoTransitionsHandsItsTailOn) {
  Outcome outcome;
  // 2 s + 1.3 s + 2 s; the middle clip has a head and a tail.
  // The middle clip plays at half volume: its level holds on both sides of
  // its transitions.
  Export(Clips({{InputA(), 0, 2000}, {InputB(), 700, 2000, 0.5}, {InputA(), 500, 2500}}), outcome);
  ASSERT_EQ(outcome.finished, 1) << (outcome.error ? outcome.error->desc : "");
  EXPECT_EQ(outcome.Endings(), 1);
  CheckTimeline(output_, 159);
  CheckAudio(output_, -1);
  const std::vector<float> pcm = Audio(output_), pcmB = Audio(InputB());
  auto rms = [](const std::vector<float>& x, double fromMs, double toMs) {
    double energy = 0;
    const size_t a = static_cast<size_t>(fromMs * 48), b = static_cast<size_t>(toMs * 48);
    for (size_t i = a; i < b; ++i) energy += x[i] * x[i];
    return std::sqrt(energy / (b - a));
  };
  // Media 2500..2800 ms holds the middle clip alone, between its head and tail.
  EXPECT_NEAR(rms(pcm, 2520, 2780), 0.5 * rms(pcmB, 1000, 2000), 0.05 * rms(pcmB, 1000, 2000));
}

TEST_F(TransitionExport, ARaisedRateClipRepeatsItsHeadOnTheRepeatGrid) {
  Outcome outcome;
  // The 25 fps clip starts at its file's start: its first frame fills the
  // first half of the head on the 30 fps grid of the repeat stage.
  Export(Clips({{InputA(), 0, 2000}, {InputB25(), 0, 2000, 1.0, 25.0}}), outcome);
  ASSERT_EQ(outcome.finished, 1) << (outcome.error ? outcome.error->desc : "");
  EXPECT_EQ(outcome.Endings(), 1);
  CheckTimeline(output_, 120);
  CheckAudio(output_, 2000.0);
}

// B without its frames 20..29 (their time left empty): clip 1's head has
// fewer frames than the cached tail of clip 0 (30). The cached frames the
// head does not reach are drawn with the frames after it, which the
// catch-up switch also counts as the transition's; either way no cached
// frame is left and the output keeps its frames.
TEST_F(TransitionExport, CachedFramesAHeadRunsShortOfAreDrawnAfterIt) {
  const std::string gapped = Media("-f lavfi -i testsrc=size=320x240:rate=30:duration=3 -f lavfi -i "
                                   "sine=frequency=660:sample_rate=48000:duration=3 -vf "
                                   "\"select='not(between(n,20,29))'\" -fps_mode passthrough -pix_fmt yuv420p "
                                   "-c:v libx264 -crf 8 -g 30 -c:a aac -b:a 192k",
                                   ".mp4");
  size_t outputFrames = 0;
  size_t headFrames = 0;
  for (const bool catchUp : {false, true}) {
    SCOPED_TRACE(catchUp ? "with the catch-up" : "without the catch-up");
    llog::testing::LogCapture log;
    Outcome outcome;
    std::mutex mutex;
    size_t transitionFrames = 0;
    hooks_->onTransitionFrame = [&](double) {
      std::lock_guard<std::mutex> lock(mutex);
      ++transitionFrames;
    };
    Export(Clips({{InputA(), 0, 2000}, {gapped, 1000, 3000}}), outcome, nullptr,
           [&](ExporterInfo2& info) { info.enableCutsceneWorkaround = catchUp; });
    ASSERT_EQ(outcome.finished, 1) << (outcome.error ? outcome.error->desc : "");
    const std::string text = log.Text();
    size_t caughtUp = 0;
    for (size_t at = text.find("workaround to render cut"); at != std::string::npos;
         at = text.find("workaround to render cut", at + 1)) {
      ++caughtUp;
    }
    // The frames counted as the transition's when the head is over.
    std::smatch counted;
    ASSERT_TRUE(std::regex_search(text, counted, std::regex("renderCutFrame_ ([0-9]+) tag SetPrevCutsceneRenderOut")));
    const size_t frames = StreamValues(output_, "v:0", "frame=best_effort_timestamp_time").size();
    std::printf("transition frames %zu, counted %s, caught up %zu, output frames %zu\n", transitionFrames,
                counted[1].str().c_str(), caughtUp, frames);
    EXPECT_EQ(transitionFrames, 30u);
    EXPECT_EQ(text.find("had video cut rest"), std::string::npos);
    if (!catchUp) {
      headFrames = std::stoul(counted[1]);
      outputFrames = frames;
      ASSERT_LT(headFrames, 30u);
      EXPECT_EQ(caughtUp, 0u);
    } else {
      EXPECT_EQ(std::stoul(counted[1]), 30u);
      EXPECT_EQ(caughtUp, 30u - headFrames);
      EXPECT_EQ(frames, outputFrames);
    }
  }
}

// B's sound ends at 0.3 s, before clip 1's head (B 0.5..1.5 s): the head
// mixes none of clip 0's cached tail sound, which is left when clip 1 ends
// (it has no tail transition of its own). Each left sample goes into the
// transition as both of its halves, so clip 0's tail plays on at its own
// level over the transition; mixed with silence it faded out.
TEST_F(TransitionExport, TheTailSoundAHeadLeavesPlaysOnAtItsLevel) {
  const std::string shortSound = Media("-f lavfi -i testsrc=size=320x240:rate=30:duration=3 -f lavfi -i "
                                       "sine=frequency=660:sample_rate=48000:duration=0.3 -pix_fmt yuv420p "
                                       "-c:v libx264 -crf 8 -g 30 -c:a aac -b:a 192k",
                                       ".mp4");
  llog::testing::LogCapture log;
  Outcome outcome;
  Export(Clips({{InputA(), 0, 2000}, {shortSound, 1000, 3000}}), outcome);
  ASSERT_EQ(outcome.finished, 1) << (outcome.error ? outcome.error->desc : "");
  EXPECT_EQ(outcome.Endings(), 1);
  EXPECT_NE(log.Text().find(" clip index 1 has not cut but had audio cut rest "), std::string::npos);
  const std::vector<float> pcm = Audio(output_), pcmA = Audio(InputA());
  auto rms = [](const std::vector<float>& x, double fromMs, double toMs) {
    double energy = 0;
    const size_t a = static_cast<size_t>(fromMs * 48), b = std::min(x.size(), static_cast<size_t>(toMs * 48));
    for (size_t i = a; i < b; ++i) energy += x[i] * x[i];
    return b > a ? std::sqrt(energy / (b - a)) : 0.0;
  };
  const double own = rms(pcmA, 1000, 2000);
  // Media 1500..2500 ms is the transition; faded out, A fell to a fifth of
  // its level by 2200..2400 ms.
  for (const double from : {1600.0, 2000.0, 2200.0}) {
    SCOPED_TRACE(from);
    EXPECT_NEAR(rms(pcm, from, from + 200), own, 0.1 * own);
  }
}

TEST_F(TransitionExport, ATruncatedCacheFileIsAnErrorNotAStaleFrame) {
  hooks_->onClipModel = [this](int clip) {
    if (clip != 1) return;
    // Every cached tail frame is in the cache when the next clip starts.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cache_)) {
      if (entry.is_regular_file()) std::filesystem::resize_file(entry.path(), entry.file_size() / 2);
    }
  };
  Outcome outcome;
  Export(TwoClips(0, 2000, 1000, 3000), outcome);
  EXPECT_EQ(outcome.errors, 1);
  EXPECT_EQ(outcome.Endings(), 1);
  ASSERT_NE(outcome.error, nullptr);
  // The cache's own read error: the file is shorter than its head says.
  EXPECT_EQ(outcome.error->domain, "CutsceneCache");
  EXPECT_EQ(outcome.error->code, 2);
}

// The render side waits for a transition's frames; a transition the stage
// cannot draw must not leave it waiting.
TEST_F(TransitionExport, ATransitionWithoutAModelEndsWithOneError) {
  hooks_->transitionModel = false;
  Outcome outcome;
  Export(TwoClips(0, 2000, 1000, 3000), outcome);
  EXPECT_EQ(outcome.errors, 1);
  EXPECT_EQ(outcome.Endings(), 1);
}

TEST_F(TransitionExport, ACancelDuringTheTransitionEndsWithOneCancel) {
  std::mutex mutex;
  std::condition_variable seen;
  bool inTransition = false;
  hooks_->onTransitionFrame = [&](double) {
    std::lock_guard<std::mutex> lock(mutex);
    inTransition = true;
    seen.notify_all();
  };
  Outcome outcome;
  Export(TwoClips(0, 2000, 1000, 3000), outcome, [&](RenderExporter2& exporter) {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(seen.wait_for(lock, std::chrono::seconds(120), [&] { return inTransition; }));
    lock.unlock();
    exporter.Cancel();
  });
  EXPECT_EQ(outcome.cancels, 1);
  EXPECT_EQ(outcome.Endings(), 1);
}

}  // namespace
}  // namespace wek
