// Configurations the block search cannot run with: each is logged, the
// object says it is unusable, and its calls leave the caller's output alone.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "block_flow/block_flow.h"
#include "log_capture.h"

namespace ulv {
namespace {

using block_flow::testing::LogOf;

// Runs each configuration inside a log capture and hands the calls outputs whose sizes are known
// beforehand, so a write by a refused object shows as a changed size.
TEST(BlockFlowBadInput, UnusableConfigurationsComputeNothing) {
  struct Case {
    const char* name;
    int32_t width, height, blockSize, overlap;
    bool recalculate;
    int32_t recalcOverlap, pel;
    // Looked for anywhere in the captured log, so a fragment with the telling numbers is enough.
    const char* logged;
  };
  // The constructor checks block size, overlap, frame size and block count in that order, so a row
  // has to pass the earlier checks to reach its own. Blocks of 2 on 8192 x 8192 just meet the
  // pixel limit of 2^26, but give 4096 * 4096 = 16777216 blocks against a limit of 2097152.
  const Case cases[] = {
      {"overlap -8", 96, 64, 16, -8, false, 8, 2, "blockflow: overlap -8"},
      {"recalculation overlap -1", 96, 64, 16, 0, true, -1, 2, "blockflow: overlap 0 (recalculation -1)"},
      {"recalculation overlap of the block", 96, 64, 16, 0, true, 16, 2, "(recalculation 16)"},
      {"block size 0", 96, 64, 0, 0, false, 8, 2, "blockflow: block size 0"},
      {"100000 x 100000", 100000, 100000, 16, 8, false, 8, 2, "blockflow: frame size 100000 x 100000"},
      {"taller than 16 bits", 64, 70000, 16, 0, false, 8, 2, "blockflow: frame size 64 x 70000"},
      {"width 0", 0, 480, 16, 8, false, 8, 2, "blockflow: frame size 0 x 480"},
      {"negative height", 96, -64, 16, 8, false, 8, 2, "blockflow: frame size 96 x -64"},
      {"pel 3", 96, 64, 16, 0, false, 8, 3, "pel has to be 1 or 2"},
      {"blocks of 2 on 8K x 8K", 8192, 8192, 2, 0, false, 8, 2, "blockflow: blocks of 2 on 8192 x 8192"},
      {"recalculation grid of one-pixel steps", 4096, 4096, 16, 0, true, 15, 2, "blockflow: blocks of 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = LogOf([&] {
      BlockFlow flow(c.width, c.height, false, c.blockSize, c.overlap, c.recalculate, c.recalcOverlap, 150,
                     c.pel);
      EXPECT_FALSE(flow.usable());
      // Matches the rows configured as 96 x 64, so there the calls cannot be turned down for the
      // frame's shape.
      const cv::Mat frame(64, 96, CV_8UC1, cv::Scalar(40));
      cv::Mat out(3, 3, CV_32FC2, cv::Scalar(5, 5));
      flow.calc(frame, frame, out, true, true);
      EXPECT_EQ(out.size(), cv::Size(3, 3));
      std::vector<cv::Mat> super{cv::Mat(2, 2, CV_8UC1, cv::Scalar(1))};
      flow.prepareFrame(frame, super);
      // Stops here if the vector was emptied, before super[0] is read.
      ASSERT_EQ(super.size(), 1u);
      EXPECT_EQ(super[0].size(), cv::Size(2, 2));
    });
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace ulv
