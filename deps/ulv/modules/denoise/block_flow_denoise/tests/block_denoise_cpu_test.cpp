// The CPU back-end on a noisy moving texture, against the clean frames it
// was made from.
#include <gtest/gtest.h>

#include <vector>

#include "Utils/cvt_color.h"
#include "block_flow_denoise/block_denoise.h"
#include "denoise_frames.h"

namespace ulv {
namespace {

using block_denoise_test::AddNoise;
using block_denoise_test::MovingFrame;
using block_denoise_test::Psnr;
using block_denoise_test::Texture;

const cv::Size kSize(320, 248);  // 15 block rows: luma rows 240..247 are a strip

// Index k is the same moment in both vectors, so clean[k] is the truth for noisy[k] and for the
// k-th output. The frames are single-channel I420.
struct Clip {
  std::vector<cv::Mat> clean;
  std::vector<cv::Mat> noisy;
};

Clip MakeClip(int frames, double sigma) {
  // The texture must contain the last frame's window, or taking its Rect throws. With 12 frames it
  // is 484 x 400, and the window of frame 11 runs from (97, 86) to (417, 334).
  const cv::Mat texture = Texture(cv::Size(kSize.width + 128 + 3 * frames, kSize.height + 128 + 2 * frames), 7);
  Clip clip;
  for (int k = 0; k < frames; ++k) {
    clip.clean.push_back(MovingFrame(texture, kSize, k, 3, 2));
    // A seed per frame keeps the noise independent between frames; the same noise in each would
    // survive the averaging.
    clip.noisy.push_back(AddNoise(clip.clean.back(), sigma, 100 + k));
  }
  return clip;
}

// Runs one stream through a fresh two-sided facade of radius 3 and gathers the output of its
// calls, which append to `out`. The checks are EXPECT because ASSERT needs a function returning
// void.
std::vector<cv::Mat> DenoiseStream(const std::vector<cv::Mat>& frames, int format, int ref_num, int th_sad = 400) {
  BlockDenoise denoise;
  EXPECT_EQ(denoise.Open(1, kSize.width, kSize.height, 1, 3).code, 0);
  EXPECT_EQ(denoise.SetPixelFormat(format).code, 0);
  std::vector<cv::Mat> out;
  for (const cv::Mat& frame : frames) {
    const int code = denoise.DenoiseVideoFrame(frame, out, ref_num, th_sad).code;
    // -20 is no failure: the window of 2 * 3 + 1 = 7 frames is still filling.
    EXPECT_TRUE(code == 0 || code == -20) << code;
  }
  // The empty frame ends the stream and brings out the last three frames, which were waiting for
  // later neighbours.
  EXPECT_EQ(denoise.DenoiseVideoFrame(cv::Mat(), out, 3, 400).code, 0);
  return out;
}

// The block SAD threshold that suits noise of sigma 10.
constexpr int kSigma10Strength = 1200;

cv::Rect Merged() { return cv::Rect(0, 0, kSize.width, 240); }

TEST(BlockDenoiseCpu, NoisyMovingTextureComesCloserToTheClean) {
  const Clip clip = MakeClip(12, 10.0);
  const std::vector<cv::Mat> out = DenoiseStream(clip.noisy, YUV420, 3, kSigma10Strength);
  ASSERT_EQ(out.size(), clip.noisy.size());
  double gain = 0;
  for (size_t k = 0; k < out.size(); ++k) {
    const cv::Mat luma = out[k](Merged());
    gain += Psnr(luma, clip.clean[k](Merged())) - Psnr(clip.noisy[k](Merged()), clip.clean[k](Merged()));
    // The strip below the block grid is the frame's own.
    EXPECT_EQ(cv::norm(out[k](cv::Rect(0, 240, kSize.width, 8)), clip.noisy[k](cv::Rect(0, 240, kSize.width, 8)),
                       cv::NORM_INF),
              0);
  }
  // The mean is tested, not each frame: those at the ends of the stream have as few as three
  // references instead of six. An ideal average of seven independent samples would gain about 8.5
  // dB.
  gain /= static_cast<double>(out.size());
  EXPECT_GT(gain, 4.0);
}

TEST(BlockDenoiseCpu, NoReferencesLeaveTheFrameAsItCame) {
  const Clip clip = MakeClip(8, 10.0);
  // Open refuses a radius of 0, so the facade is opened with 3 and the zero is passed with each
  // frame call.
  const std::vector<cv::Mat> out = DenoiseStream(clip.noisy, YUV420, 0);
  ASSERT_EQ(out.size(), clip.noisy.size());
  for (size_t k = 0; k < out.size(); ++k) EXPECT_EQ(cv::norm(out[k], clip.noisy[k], cv::NORM_INF), 0) << k;
}

TEST(BlockDenoiseCpu, FourChannelFramesComeBackInTheirFormat) {
  const Clip clip = MakeClip(8, 10.0);
  std::vector<cv::Mat> bgra;
  for (const cv::Mat& frame : clip.noisy) {
    // Declared inside the loop so that each entry owns its pixels; a Mat reused across rounds
    // could leave the whole vector sharing one buffer.
    cv::Mat converted;
    ASSERT_EQ(ConvertImageFormat(frame, YUV420, BGRA32, converted, true, 1, 0).code, 0);
    bgra.push_back(converted);
  }
  const std::vector<cv::Mat> out = DenoiseStream(bgra, BGRA32, 3, kSigma10Strength);
  ASSERT_EQ(out.size(), bgra.size());
  for (size_t k = 0; k < out.size(); ++k) {
    ASSERT_EQ(out[k].type(), CV_8UC4);
    cv::Mat back;
    ASSERT_EQ(ConvertImageFormat(out[k], BGRA32, YUV420, back, true, 1, 0).code, 0);
    // The output is measured after a trip back to I420, while the noisy side is the frame from
    // before any conversion. The margin of 3 dB has to hold for every frame, not just on average.
    EXPECT_GT(Psnr(back(Merged()), clip.clean[k](Merged())), Psnr(clip.noisy[k](Merged()), clip.clean[k](Merged())) + 3)
        << k;
  }
}

TEST(BlockDenoiseCpu, BurstDenoisesItsMiddleImageAgainAndAgain) {
  const Clip clip = MakeClip(7, 10.0);
  BlockDenoise denoise;
  ASSERT_EQ(denoise.Open(1, kSize.width, kSize.height, 1, 3).code, 0);
  cv::Mat first, second;
  // Six images where the radius of 3 needs seven. The calls below run on the same facade, so this
  // refusal must leave it usable.
  EXPECT_EQ(denoise.DenoiseImages(std::vector<cv::Mat>(clip.noisy.begin(), clip.noisy.end() - 1), first, 400).message,
            "noise_frames.size() != stack_count_");
  ASSERT_EQ(denoise.DenoiseImages(clip.noisy, first, kSigma10Strength).code, 0);
  ASSERT_EQ(denoise.DenoiseImages(clip.noisy, second, kSigma10Strength).code, 0);
  // An exact match shows that the first burst leaves nothing behind that changes the second.
  EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0);
  EXPECT_GT(Psnr(first(Merged()), clip.clean[3](Merged())), Psnr(clip.noisy[3](Merged()), clip.clean[3](Merged())) + 4);
  std::vector<cv::Mat> with_empty = clip.noisy;
  // The count is still seven, so the call gets past the size check and is refused for the empty
  // image. Only this vector's entry is replaced; clip.noisy keeps its own.
  with_empty[2] = cv::Mat();
  EXPECT_EQ(denoise.DenoiseImages(with_empty, first, 400).message, "src.empty()");
}

}  // namespace
}  // namespace ulv
