/*
 * Tests a three-sample spike filter whose output lags its input by one record: the third call
 * returns the second record, with its gyro value replaced if it stands out from both neighbours.
 */
#include "smoothing/jitter_filter.h"

#include <gtest/gtest.h>

namespace cvn {
namespace {

ImuSample Sample(double gx, double t) {
  ImuSample s;
  s.acc[0] = t * 2;
  s.gyro[0] = gx;
  s.extra[2] = t;
  s.time = t;
  return s;
}

TEST(JitterFilterTest, SpikesAreReplacedByTheMeanOfTheirNeighbours) {
  struct Case {
    const char* name;
    double mid;
    bool replaced;
  };
  // The cases bracket the threshold: a jump of 30 passes and one of 40 does not.
  for (const Case c : {Case{"spike of 40", 40, true}, Case{"bump of 30", 30, false}, Case{"negative spike", -40, true}}) {
    JitterFilter f;
    ImuSample out;
    EXPECT_FALSE(f.Process(Sample(0, 1), out));
    EXPECT_EQ(out.time, 1);
    EXPECT_FALSE(f.Process(Sample(c.mid, 2), out));
    EXPECT_TRUE(f.Process(Sample(0, 3), out));
    EXPECT_EQ(out.time, 2) << c.name;
    EXPECT_EQ(out.gyro[0], c.replaced ? 0 : c.mid) << c.name;
    EXPECT_EQ(out.acc[0], c.replaced ? 4 : 4) << c.name;  // mean of 2 and 6, or the middle's own 4
    EXPECT_EQ(out.extra[2], 2) << c.name;
  }
}

TEST(JitterFilterTest, RampsPassAndTheRecordMayBeFilteredInPlace) {
  JitterFilter f;
  ImuSample s = Sample(0, 1);
  f.Process(s, s);
  s = Sample(40, 2);
  f.Process(s, s);
  s = Sample(80, 3);
  EXPECT_TRUE(f.Process(s, s));
  // 40 is the mean of 0 and 80, so a steep but even ramp is no spike.
  EXPECT_EQ(s.gyro[0], 40);
  EXPECT_EQ(s.time, 2);
  f.Reset();
  ImuSample out;
  EXPECT_FALSE(f.Process(Sample(1, 4), out));
}

}  // namespace
}  // namespace cvn
