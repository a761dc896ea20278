// The block flow as the block denoiser uses it: super frames made once per
// frame, raw whole-pixel vectors between any two, and the refusal of frames
// of another size or layout.
#include "block_flow/block_flow.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "search_fixtures.h"

namespace ulv {
namespace {

using block_flow::testing::InteriorShare;
using block_flow::testing::TranslatedPair;

// Both sides are multiples of 16, so blocks of 16 without overlap cover the frame exactly, 20 x 12
// of them.
const cv::Size kFrame(320, 192);

TEST(BlockFlow, RawVectorsFollowAWholePixelShiftBothWays) {
  const struct {
    int dx, dy;
  } shifts[] = {{2, 0}, {-3, 1}, {0, -4}, {5, 3}};
  for (const auto& s : shifts) {
    cv::Mat a, b;
    TranslatedPair(kFrame, 2 * s.dx, 2 * s.dy, a, b);  // b(p + d) = a(p)
    // With pel 1 a vector unit is one pixel, so the expected shifts need no scaling; recalculation
    // is off, so the plain analysis gives the vectors.
    BlockFlow flow(kFrame.width, kFrame.height, false, 16, 0, false, 0, 150, 1);
    std::vector<cv::Mat> superA, superB;
    flow.prepareFrame(a, superA);
    flow.prepareFrame(b, superB);
    // The overlap of 0 is also the super frame's padding, so its first matrix is as wide as the
    // frame.
    ASSERT_EQ(superA[0].cols, kFrame.width);
    cv::Mat forward, backward;
    flow.calcFromSuperFrames(superA, superB, forward, false, false);
    flow.calcFromSuperFrames(superB, superA, backward, false, false);
    ASSERT_EQ(forward.type(), CV_32SC3);
    EXPECT_EQ(forward.size(), cv::Size(kFrame.width / 16, kFrame.height / 16));
    EXPECT_GT(InteriorShare(forward, 16, 0, kFrame, s.dx, s.dy, 1), 0.95) << s.dx << "," << s.dy;
    // Swapping the super frames searches b's blocks in a, which negates the expected vector: (5,
    // 3) becomes (-5, -3).
    EXPECT_GT(InteriorShare(backward, 16, 0, kFrame, -s.dx, -s.dy, 1), 0.95) << s.dx << "," << s.dy;
    cv::Mat flowField;
    // The 20 x 12 block vectors become a float field that is resized to 320 x 192.
    flow.calcFromSuperFrames(superA, superB, flowField, true, true);
    ASSERT_EQ(flowField.type(), CV_32FC2);
    EXPECT_EQ(flowField.size(), kFrame);
  }
}

TEST(BlockFlow, FramesOfAnotherShapeLeaveTheSuperFrameAlone) {
  BlockFlow flow(kFrame.width, kFrame.height, false, 16, 0, false, 0, 150, 1);
  // In order: no data, three channels, two columns short, and 288 rows, the height that fits only
  // when yuv420 is set.
  const cv::Mat refused[] = {cv::Mat(), cv::Mat(kFrame, CV_8UC3), cv::Mat(kFrame.height, kFrame.width - 2, CV_8UC1),
                             cv::Mat(kFrame.height * 3 / 2, kFrame.width, CV_8UC1)};
  for (const cv::Mat& frame : refused) {
    // True means the frame is refused.
    EXPECT_TRUE(flow.InputValid(frame));
    std::vector<cv::Mat> super;
    flow.prepareFrame(frame, super);
    EXPECT_TRUE(super.empty());
  }
  EXPECT_FALSE(flow.InputValid(cv::Mat(kFrame, CV_8UC1)));
  EXPECT_THROW(BlockFlow(8, 8, false, 16, 0, false, 0, 150, 1), std::invalid_argument);
  EXPECT_THROW(BlockFlow(64, 64, false, 16, 8, false, 0, 150, 1), std::invalid_argument);
}

}  // namespace
}  // namespace ulv
