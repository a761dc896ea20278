// Bad feeds of the footage filters, one row each: the feed and the answer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "view_filters/footage/spline_smooth_filter.h"

namespace cvn {
namespace {

// The spline filter fed `count` frames 33 ms apart and then one at `last`:
// Filter's code and the size of its knot grid.
std::string SplineFed(int count, double last) {
  SplineSmoothFilter f;
  for (int i = 0; i < count; ++i) f.Feed(Eigen::Quaterniond::Identity(), i * 0.033, -1);
  f.Feed(Eigen::Quaterniond::Identity(), last, -1);
  const int32_t code = f.Filter();
  return std::to_string(code) + " " + (f.spline_->Knots().size() <= (1 << 17) ? "bounded" : "unbounded");
}

struct Row {
  const char* input;
  std::function<std::string()> answer;
  const char* expected;
};

TEST(FootageBadInput, EachFeedAnswers) {
  const Row rows[] = {
      // A wild frame time would spread the grid over 1.5·10⁸ knots, gigabytes
      // for the fit.
      {"spline filter: 100 frames and one at 10⁷ s", [] { return SplineFed(100, 1e7); }, "0 bounded"},
      {"spline filter: an hour of frames every 10 s", [] { return SplineFed(360, 3600); }, "0 bounded"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.answer(), row.expected) << row.input;
}

}  // namespace
}  // namespace cvn
