// Bad input to the render stabilisation's entries, one row each: the input
// and the answer it gets.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "Stabilization/exposure_raw_data.h"

namespace olmrender {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Row {
  const char* input;
  std::function<std::string()> answer;
  const char* expected;
};

TEST(StabilizationBadInput, EachEntryAnswers) {
  const Row rows[] = {
      {"frame index of 1 s at 30 fps (NTSC)", [] { return std::to_string(FrameIndexFromMs(1000, 30)); }, "30"},
      {"frame index of a time that is not a number", [] { return std::to_string(FrameIndexFromMs(kNaN, 30)); }, "-1"},
      {"frame index at a rate that is not a number", [] { return std::to_string(FrameIndexFromMs(1000, kNaN)); },
       "-1"},
      {"frame index past int", [] { return std::to_string(FrameIndexFromMs(1e300, 30)); }, "-1"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.answer(), row.expected) << row.input;
}

}  // namespace
}  // namespace olmrender
