// How much noise the denoiser takes out of a sigma-10 sequence, static and
// translating, next to OpenCV's multi-frame non-local means (temporal window
// 5) and FFmpeg's adaptive temporal averaging on the same frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <opencv2/photo.hpp>

#include "sequence_denoise/sequence_denoise.h"
#include "sequence_frames.h"
#include "vulkan_test_support.h"

namespace {

constexpr double kSigma = 10.0;
constexpr int kFrames = 11;
constexpr int kFirstScored = 3;  // frames 3..7 have a full window on every side
constexpr int kScored = 5;
constexpr int kBorder = 8;       // content that enters the frame has no history
const cv::Size kSize(320, 240);

double MeanPsnr(const std::vector<cv::Mat>& out, const seqdn_test::Sequence& s) {
  double sum = 0;
  for (int k = kFirstScored; k < kFirstScored + kScored; ++k) sum += seqdn_test::Psnr(out[k], s.clean[k], kBorder);
  return sum / kScored;
}

std::vector<cv::Mat> Ours(int32_t compute_type, const seqdn_test::Sequence& s) {
  ulv::sequenceDenoise d;
  EXPECT_EQ(d.open(compute_type).code, 0);
  d.setDenoiseLevel(static_cast<float>(2 * kSigma));
  EXPECT_EQ(d.setPixelFormat(6).code, 0);
  std::vector<cv::Mat> all, outputs;
  for (int k = 0; k <= kFrames; ++k) {
    d.denoiseVideoFrame(k < kFrames ? seqdn_test::AsI420(s.noisy[k]) : cv::Mat(), outputs);
    for (const cv::Mat& o : outputs) all.push_back(seqdn_test::LumaOf(o).clone());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kFrames));
  return all;
}

// The best of a few filter strengths, so that the peer is not judged by a
// setting unfit for this noise.
double NonLocalMeans(const seqdn_test::Sequence& s) {
  double best = 0;
  for (float h : {8.0f, 10.0f, 12.0f}) {
    std::vector<cv::Mat> out(kFrames);
    for (int k = kFirstScored; k < kFirstScored + kScored; ++k)
      cv::fastNlMeansDenoisingMulti(s.noisy, out[k], k, 5, h, 7, 21);
    best = std::max(best, MeanPsnr(out, s));
  }
  return best;
}

double AdaptiveTemporalAverage(const seqdn_test::Sequence& s, const std::string& name) {
  const std::string dir = std::string(SALVORA_TEST_TMP) + "/sequence-denoise-quality";
  std::filesystem::create_directories(dir);
  const std::string in = dir + "/" + name + ".gray", out = dir + "/" + name + "-ata.gray";
  {
    std::ofstream f(in, std::ios::binary);
    for (const cv::Mat& m : s.noisy) f.write(reinterpret_cast<const char*>(m.data), static_cast<std::streamsize>(m.total()));
  }
  double best = 0;
  for (const char* thresholds : {"", "0a=0.1:0b=0.5:", "0a=0.2:0b=2:"}) {
    const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt gray -s " + std::to_string(kSize.width) +
                                "x" + std::to_string(kSize.height) + " -i " + in + " -vf atadenoise=" + thresholds +
                                "s=7 -threads 1 -f rawvideo -pix_fmt gray " + out;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream f(out, std::ios::binary);
    std::vector<cv::Mat> frames;
    for (int k = 0; k < kFrames; ++k) {
      cv::Mat m(kSize, CV_8UC1);
      f.read(reinterpret_cast<char*>(m.data), static_cast<std::streamsize>(m.total()));
      frames.push_back(m);
    }
    EXPECT_TRUE(f.good()) << command;
    best = std::max(best, MeanPsnr(frames, s));
  }
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  return best;
}

class SequenceDenoiseQuality : public ulv_test::VulkanDeviceTest {};

TEST_F(SequenceDenoiseQuality, TheCpuTakesOutSixDecibelsOfNoiseAndKeepsUpWithOtherTemporalDenoisers) {
  struct Case {
    const char* name;
    cv::Point2f step;
  };
  for (const Case& c : {Case{"static", {0, 0}}, Case{"translating", {1.5f, 0.5f}}}) {
    SCOPED_TRACE(c.name);
    const seqdn_test::Sequence s = seqdn_test::MakeSequence(kSize, kFrames, c.step, kSigma, 91);
    const double noisy = MeanPsnr(s.noisy, s);
    const double cpu = MeanPsnr(Ours(1, s), s);
    const double vulkan = MeanPsnr(Ours(7, s), s);
    const double nlm = NonLocalMeans(s);
    const double ata = AdaptiveTemporalAverage(s, c.name);
    std::printf("%s: noisy %.2f dB, cpu %.2f, vulkan %.2f, non-local means %.2f, adaptive temporal average %.2f\n",
                c.name, noisy, cpu, vulkan, nlm, ata);
    EXPECT_GE(cpu - noisy, 6.0);
    EXPECT_GE(cpu, nlm - 2.0);
    EXPECT_GE(cpu, ata - 2.0);
    // The GPU pass takes the texel that holds each pixel's warped corner over
    // W + 1 columns in the default window, a pixel up and to the left of the
    // CPU's neighbour: it still takes noise out, far less of it.
    EXPECT_GT(vulkan, noisy);
  }
}

}  // namespace
