/*
 * Feeds CloseConcealedRuns lists of picture-to-picture turns and checks each turn it leaves behind
 * and how many runs it reports closed. All turns are about Z, so they add up like plain angles and
 * every case can be worked out in degrees. A run's drift is the turn measured across it less the
 * sum of its steps, the closing picture's own step included.
 */
#include "concealed_runs.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <vector>

namespace slam_stabilizer {
namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

Eigen::Matrix3d Turn(double deg) { return Eigen::AngleAxisd(deg * kDeg, Eigen::Vector3d::UnitZ()).toRotationMatrix(); }

// An angle-axis angle is never negative: a turn of -30 degrees comes out as 30 about -Z. The sign
// is taken back from the axis.
double Degrees(const Eigen::Matrix3d& r) {
  const Eigen::AngleAxisd a(r);
  return (a.axis().z() < 0 ? -1 : 1) * a.angle() / kDeg;
}

// The cases turn on these three: a turn across a run closes it with kWhole but not with
// kTwoMotions, where only 60 of 100 agree, and a step with kTooFewMatches counts as not measured.
const vslam::module::f2f_quality kWhole{true, 100, 95};
const vslam::module::f2f_quality kTwoMotions{true, 100, 60};
const vslam::module::f2f_quality kTooFewMatches{false, 26, 0};

// One picture: its turn from the one before, as measured.
PictureTurn Whole(double deg) {
  PictureTurn t;
  t.turn = Turn(deg);
  t.quality = kWhole;
  return t;
}

PictureTurn Concealed(double deg, const vslam::module::f2f_quality& quality = kTwoMotions) {
  PictureTurn t;
  t.turn = Turn(deg);
  t.quality = quality;
  t.concealed = true;
  return t;
}

// The first picture of a run, its turn refined on its whole part.
PictureTurn Refined(double deg) {
  PictureTurn t = Concealed(deg);
  t.refined = true;
  return t;
}

// The whole picture after a run, with its turn across the run.
PictureTurn Closing(double deg, double across, const vslam::module::f2f_quality& acrossQuality = kWhole,
                    const vslam::module::f2f_quality& own = kWhole) {
  PictureTurn t = Whole(deg);
  t.quality = own;
  t.measured_across = true;
  t.across = Turn(across);
  t.across_quality = acrossQuality;
  return t;
}

struct Case {
  const char* what;
  PictureTurns turns;
  // Expected degrees of each picture's turn after closing, one for each entry of turns.
  std::vector<double> after;
  size_t closed;
};

class ConcealedRuns : public ::testing::TestWithParam<Case> {};

TEST_P(ConcealedRuns, AreClosedByTheTurnMeasuredAcrossThem) {
  const Case& c = GetParam();
  // The runs are closed in place, so the test works on a copy of the constant parameter.
  PictureTurns turns = c.turns;
  EXPECT_EQ(CloseConcealedRuns(turns).size(), c.closed) << c.what;
  ASSERT_EQ(turns.size(), c.after.size());
  for (size_t k = 0; k < turns.size(); ++k) EXPECT_NEAR(Degrees(turns[k].turn), c.after[k], 1e-9) << c.what << " " << k;
}

// Steps 1.0, 1.0, 1.0 against 3.6 across drift by 0.6, so each gains 0.2. An unmeasured step takes
// the whole drift: 1.0, 0.0, 1.0 against 3.0 puts 1.0 on the middle one. A refined step keeps its
// value: with 1.0 refined, two more steps of 1.0 and 3.6 across, the other two become 1.3 each.
// Runs without a usable turn across them, or without a whole picture on both sides, stay as they
// were.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConcealedRuns,
    ::testing::Values(
        Case{"the drift is spread evenly and the closing picture reached exactly",
             {Whole(1.0), Concealed(1.0), Concealed(1.0), Closing(1.0, 3.6), Whole(1.0)},
             {1.0, 1.2, 1.2, 1.2, 1.0},
             1},
        Case{"a drift the wrong way round too",
             {Whole(1.0), Concealed(1.2), Concealed(1.2), Closing(1.2, 3.0), Whole(1.0)},
             {1.0, 1.0, 1.0, 1.0, 1.0},
             1},
        Case{"a picture too few matches reach takes the turn it lacks",
             {Whole(1.0), Concealed(1.0), Concealed(0.0, kTooFewMatches), Closing(1.0, 3.0), Whole(1.0)},
             {1.0, 1.0, 1.0, 1.0, 1.0},
             1},
        Case{"the closing picture's own step may be the one not measured",
             {Whole(1.0), Concealed(1.0), Closing(0.0, 2.0, kWhole, kTooFewMatches), Whole(1.0)},
             {1.0, 1.0, 1.0, 1.0},
             1},
        Case{"a turn refined on the whole part keeps it: the step measured through the concealed blocks takes the drift",
             {Whole(1.0), Refined(1.0), Closing(1.0, 2.4), Whole(1.0)},
             {1.0, 1.0, 1.4, 1.0},
             1},
        Case{"as do the run's later pictures",
             {Whole(1.0), Refined(1.0), Concealed(1.0), Closing(1.0, 3.6)},
             {1.0, 1.0, 1.3, 1.3},
             1},
        Case{"a step not measured still lacks the most",
             {Whole(1.0), Refined(1.0), Concealed(0.0, kTooFewMatches), Closing(1.0, 3.0)},
             {1.0, 1.0, 1.0, 1.0},
             1},
        Case{"every run closes by its own picture",
             {Whole(1.0), Concealed(0.8), Closing(0.8, 2.0), Concealed(1.4), Closing(1.4, 2.4)},
             {1.0, 1.0, 1.0, 1.2, 1.2},
             2},
        Case{"without a turn measured across it a run keeps its chain",
             {Whole(1.0), Concealed(0.5), Whole(1.0), Whole(1.0)},
             {1.0, 0.5, 1.0, 1.0},
             0},
        Case{"nor with one few matches agree with",
             {Whole(1.0), Concealed(0.5), Closing(1.0, 2.0, kTwoMotions)},
             {1.0, 0.5, 1.0},
             0},
        Case{"a run to the end has nothing to close it", {Whole(1.0), Whole(1.0), Concealed(0.0, kTooFewMatches)},
             {1.0, 1.0, 0.0}, 0},
        Case{"nor does one from the first picture", {Concealed(0.0), Closing(1.0, 2.0)}, {0.0, 1.0}, 0}));

}  // namespace
}  // namespace slam_stabilizer
