// The middle frame of a pattern moving at a known speed against the frame
// rendered at that moment, beside the ffmpeg tool's motion-compensated and
// blending interpolations of the same pair.
#include <filesystem>

#include <gtest/gtest.h>

#include "frame_interpolation/frame_interp.h"
#include "moving_pattern.h"

namespace ulv {
namespace {

using testing::MovingPattern;
using testing::Psnr;
using testing::RunFfmpegFilter;

TEST(FrameInterpQuality, MiddleFrameOfAMovingPatternBeatsABlendAndMatchesMotionCompensation) {
  const cv::Size size(320, 192);
  const MovingPattern scene(size);
  // 7 pixels right and 4 down per frame at the doubled rate; frames 0, 2, 4
  // and 6 are the recording, the pair is 2 and 4, the truth frame 3.
  auto at = [&](int k) { return scene.Frame(7.0 * k, 4.0 * k); };
  const cv::Mat a = at(2), truth = at(3), b = at(4);

  FrameInterp interp;
  interp.setFrame(a, b, 0);
  cv::Mat middle;
  interp.getInterpFrame(1, 0, middle);
  ASSERT_EQ(middle.size(), size);
  ASSERT_EQ(middle.type(), CV_8UC3);
  const double ours = Psnr(middle, truth);

  const std::string dir = std::string(SALVORA_TEST_TMP) + "/frame_interp_quality";
  std::filesystem::create_directories(dir);
  // The filter works on planar YUV: 4:4:4 keeps the colours whole. It needs
  // frames around the pair; output frame 3 lies half-way between inputs 1 and 2.
  const std::vector<cv::Mat> recording{at(0), a, b, at(6)};
  auto filter = [](const char* mode) {
    return std::string("format=yuv444p,minterpolate=fps=2:mi_mode=") + mode + ",format=bgr24";
  };
  const std::vector<cv::Mat> mci = RunFfmpegFilter(recording, filter("mci"), dir);
  const std::vector<cv::Mat> blend = RunFfmpegFilter(recording, filter("blend"), dir);
  std::filesystem::remove_all(dir);
  ASSERT_GE(mci.size(), 4u);
  ASSERT_GE(blend.size(), 4u);
  const double theirs = Psnr(mci[3], truth), blended = Psnr(blend[3], truth);
  RecordProperty("psnr_block_flow", std::to_string(ours));
  RecordProperty("psnr_mci", std::to_string(theirs));
  RecordProperty("psnr_blend", std::to_string(blended));
  std::cout << "middle frame PSNR: block flow " << ours << " dB, mci " << theirs << " dB, blend " << blended
            << " dB\n";
  EXPECT_GE(ours, 30.0);
  EXPECT_GE(ours, theirs - 3.0);
  EXPECT_GE(ours, blended + 3.0);
}

}  // namespace
}  // namespace ulv
