// Whole exports with the denoise stage on (GL on Mesa under a private Xvfb):
// a noisy moving texture comes out with the same frames, duration and sound
// as with the stage off, closer to the clean texture it was made from, and
// as close as FFmpeg's own temporal denoisers bring it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/render_exporter2.h"
#include "RenderModel/plane_render_model.h"
#include "driver_export_settings.h"
#include "export_outcome.h"
#include "test_media.h"

namespace wek {
namespace {

using cvn::mp4repair::testing::Run;
using cvn::mp4repair::testing::TestDir;
using testing::Listen;
using testing::Outcome;

constexpr int kW = 640, kH = 352, kFrames = 45;
constexpr double kFps = 30;
// 45 frames at 30 per second give 1500 ms, the length of the sine tone the test muxes in.
constexpr double kDurationMs = kFrames * 1000.0 / kFps;

// A detailed texture panned 3 pixels right and 2 down per frame, written as
// raw I420; the noisy copy adds Gaussian noise of sigma 10 to every plane.
void WriteClips(const std::string& clean, const std::string& noisy) {
  // The fixed seed gives the same texture and noise sequence on every run, which keeps the PSNR
  // figures comparable.
  cv::RNG rng(5);
  // The 200-pixel margin holds the whole pan: the last frame, k = 44, starts 132 pixels across and
  // 88 down. A longer clip or a faster pan needs a larger margin, or the crop below leaves the
  // texture.
  cv::Mat seed(kH + 200, kW + 200, CV_32F);
  rng.fill(seed, cv::RNG::UNIFORM, 0.0, 1.0);
  cv::Mat coarse, fine;
  cv::GaussianBlur(seed, coarse, cv::Size(), 6.0);
  cv::GaussianBlur(seed, fine, cv::Size(), 1.5);
  cv::Mat sum = coarse * 3.0 + fine;
  // Staying within 30..220 leaves at least three sigma of the noise on either side, so few luma
  // samples clip at 0 or 255.
  cv::normalize(sum, sum, 30, 220, cv::NORM_MINMAX);
  cv::Mat texture;
  sum.convertTo(texture, CV_8U);
  std::ofstream cleanFile(clean, std::ios::binary), noisyFile(noisy, std::ios::binary);
  for (int k = 0; k < kFrames; ++k) {
    // One 8-bit matrix holds a whole I420 frame: 352 rows of luma, then 176 rows' worth of bytes
    // for the two chroma planes.
    cv::Mat i420(kH * 3 / 2, kW, CV_8UC1);
    const cv::Mat window = texture(cv::Rect(3 * k, 2 * k, kW, kH));
    window.copyTo(i420(cv::Rect(0, 0, kW, kH)));
    cv::Mat chroma;
    cv::resize(window, chroma, cv::Size(kW / 2, kH / 2), 0, 0, cv::INTER_AREA);
    chroma = chroma / 4 + 96;  // a muted colour
    // The temporary Mat is only a header over the frame's memory, so copyTo writes in place. Each
    // chroma plane is 320 x 176 = 56320 bytes without padding, which is where the second one
    // starts after the first.
    chroma.copyTo(cv::Mat(kH / 2, kW / 2, CV_8UC1, i420.ptr(kH)));
    cv::Mat(255 - chroma).copyTo(cv::Mat(kH / 2, kW / 2, CV_8UC1, i420.ptr(kH) + kW / 2 * kH / 2));
    cv::Mat noise(i420.size(), CV_32F);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 10.0);
    cv::Mat wide, dirty;
    i420.convertTo(wide, CV_32F);
    wide += noise;
    // The sum is kept in float until here; convertTo rounds and saturates, so noise past 0 or 255
    // clamps instead of wrapping.
    wide.convertTo(dirty, CV_8U);
    cleanFile.write(reinterpret_cast<const char*>(i420.data), static_cast<std::streamsize>(i420.total()));
    noisyFile.write(reinterpret_cast<const char*>(dirty.data), static_cast<std::streamsize>(dirty.total()));
  }
}

// Raw video has no header, so these options must stand before -i and match what WriteClips wrote.
// The rate is spelled out here and has to follow kFps.
std::string RawInput(const std::string& path) {
  return "-f rawvideo -pix_fmt yuv420p -s " + std::to_string(kW) + "x" + std::to_string(kH) + " -r 30 -i '" + path +
         "'";
}

// Mean PSNR over the frames (average of the planes) of a video against the
// raw clean clip; 0 when the frame counts differ.
double MeanPsnr(const std::string& video, const std::string& clean) {
  const std::string stats = video + ".psnr.txt";
  // Without this, a failed ffmpeg run could leave an older stats file to be read as its result;
  // with it, no frames are counted and the function returns 0.
  std::filesystem::remove(stats);
  // Both streams are shifted to start at time zero because the psnr filter pairs frames by
  // timestamp; a start offset would compare a frame with its neighbour in the pan.
  Run("ffmpeg -v error -i '" + video + "' " + RawInput(clean) +
      " -lavfi \"[0:v]format=yuv420p,setpts=PTS-STARTPTS[a];[1:v]setpts=PTS-STARTPTS[b];[a][b]psnr=stats_file='" +
      stats + "'\" -f null -");
  std::ifstream file(stats);
  std::string line;
  double sum = 0;
  int frames = 0;
  while (std::getline(file, line)) {
    const size_t at = line.find("psnr_avg:");
    if (at == std::string::npos) continue;
    // The label is 9 characters long. In "psnr_avg:38.52 psnr_y:..." with at = 0, the space is at
    // 14, so 14 - 0 - 9 = 5 characters are parsed.
    sum += std::stod(line.substr(at + 9, line.find(' ', at) - at - 9));
    ++frames;
  }
  std::filesystem::remove(stats);
  return frames == kFrames ? sum / frames : 0;
}

// Returns the key=value lines of ffprobe as a map. -count_frames decodes the stream, so
// nb_read_frames is what really came out and not a number from the container. A key that was not
// printed is absent, and at() on it throws.
std::map<std::string, std::string> Probe(const std::string& path, const std::string& stream) {
  std::string output;
  Run("ffprobe -v error -select_streams " + stream +
          " -count_frames -show_entries stream=nb_read_frames,duration -of default=nw=1 '" + path + "'",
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

// Hashes the audio packets as stored, without decoding, so equal digests mean the same encoded
// sound and not merely a similar one.
std::string AudioDigest(const std::string& path) {
  std::string output;
  Run("ffmpeg -v error -i '" + path + "' -map 0:a -c copy -f md5 -", &output);
  return output;
}

// The repair driver's road for a flat recording, with the denoise switch and
// one strength for the whole clip when `denoise` is set.
void ExportClip(const std::string& input, const std::string& output, bool denoise) {
  // An output left by an earlier run must not pass for this export's result.
  std::filesystem::remove(output);
  auto info = testing::DriverExportSettings(output, kW, kH, kFps, 20000000);
  info->blockDenoise = denoise;
  auto source = std::make_shared<RenderExporterSource>();
  source->AddClip(std::make_shared<ExporterFileClip2>(input, 0, kDurationMs, kDurationMs, kFps,
                                                      std::vector<ExporterTimeScale2>{
                                                          ExporterTimeScale2(1.0, 0, kDurationMs)},
                                                      0));
  auto exporter = std::make_shared<RenderExporter2>();
  Outcome outcome;
  exporter->SetNotifier(Listen(outcome));
  auto render = std::make_shared<RenderNotifier>();
  render->createRenderModel = [](int, RenderModelPtr& model) {
    model = std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(20));
  };
  exporter->SetRenderNotifier(render);
  auto plane = std::make_shared<PlaneRenderNotifier>();
  plane->clipRenderModelCallback = render->createRenderModel;
  exporter->SetPlaneRenderNotifier(plane);
  // Set whether or not denoising is on, so the two exports differ only in blockDenoise and the
  // output path.
  exporter->SetOnGetBlockDenoiseData([](int) {
    auto data = std::make_shared<ClipBlockDenoiseData>();
    data->levelCurve = {{0.0, 1.0}};
    data->strengthTable = {{1.0, 3, 1200}};  // all three references a side, the strength for sigma 10
    return data;
  });
  // ASSERT macros return from the function they stand in, which is why ExportClip returns void.
  ASSERT_EQ(exporter->Start(source, info), kWekNoError);
  ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(600)));
  exporter->Release();
  ASSERT_EQ(outcome.error, kWekNoError);
  ASSERT_EQ(outcome.finished, 1);
}

// Exports one noisy clip twice, with the stage off and on. The plain export is the baseline: it
// passes through the same encoder settings, so the difference in PSNR is the stage's own.
TEST(ExportDenoise, NoisyClipComesOutCleanerWithEveryFrameAndItsSound) {
  const std::string dir = TestDir();
  const std::string clean = dir + "/denoise_clean.yuv";
  const std::string noisyRaw = dir + "/denoise_noisy.yuv";
  WriteClips(clean, noisyRaw);
  const std::string input = dir + "/denoise_noisy.mp4";
  // -qp 0 makes x264 lossless here, so the exporter receives the noise as it was generated. The
  // tone lasts 1.5 s like the picture.
  ASSERT_EQ(cvn::mp4repair::testing::Run("ffmpeg -v error -y " + RawInput(noisyRaw) +
                " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1.5 -c:v libx264 -preset ultrafast -qp 0 "
                "-threads 1 -c:a aac -ac 2 -b:a 128k -shortest '" + input + "'"),
            0);
  const std::string plain = dir + "/denoise_off.mp4";
  const std::string denoised = dir + "/denoise_on.mp4";
  ExportClip(input, plain, false);
  ExportClip(input, denoised, true);

  const auto off = Probe(plain, "v:0");
  const auto on = Probe(denoised, "v:0");
  EXPECT_EQ(on.at("nb_read_frames"), std::to_string(kFrames));
  EXPECT_EQ(on.at("nb_read_frames"), off.at("nb_read_frames"));
  EXPECT_EQ(on.at("duration"), off.at("duration"));
  EXPECT_EQ(AudioDigest(denoised), AudioDigest(plain));

  const double noisy = MeanPsnr(plain, clean);
  const double ours = MeanPsnr(denoised, clean);
  // FFmpeg's temporal denoisers at their defaults and set for noise of this
  // strength.
  const struct {
    const char* name;
    const char* filter;
  } oracles[] = {{"hqdn3d", "hqdn3d"},
                 {"atadenoise", "atadenoise"},
                 {"hqdn3d=8:6:12:9", "hqdn3d=8:6:12:9"},
                 {"atadenoise s=9, thresholds 0.1/0.2", "atadenoise=0a=0.1:0b=0.2:1a=0.1:1b=0.2:2a=0.1:2b=0.2:s=9"}};
  std::printf("PSNR against the clean clip: input %.2f dB, stage off %.2f dB, on %.2f dB\n", MeanPsnr(input, clean),
              noisy, ours);
  // Noise of sigma 10 alone gives about 20 log10(255 / 10) = 28.1 dB. A gain of 4 dB means the
  // mean squared error falls by a factor of about 2.5, from 100 to roughly 40.
  EXPECT_GE(ours - noisy, 4.0);
  const std::string theirs = dir + "/denoise_ffmpeg.mp4";
  for (const auto& oracle : oracles) {
    // Encoded losslessly, so the score shows the filter and no coding loss. Every pass overwrites
    // the same file, hence -y.
    ASSERT_EQ(cvn::mp4repair::testing::Run("ffmpeg -v error -y -i '" + input + "' -vf '" + oracle.filter +
                                           "' -c:v libx264 -qp 0 -threads 1 -an '" + theirs + "'"),
              0);
    const double psnr = MeanPsnr(theirs, clean);
    std::printf("  ffmpeg %s: %.2f dB\n", oracle.name, psnr);
    // The stage may fall at most 2 dB behind each reference, so the best of them sets the bar.
    EXPECT_GE(ours, psnr - 2.0) << oracle.name;
  }
  for (const std::string& path : {clean, noisyRaw, input, plain, denoised, theirs})
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace wek
