/*
 * Checks two functions on hand-made data: the one that gives a distrusted picture-to-picture turn
 * the mean of its neighbours' turns, and the one that tells whether a time lies on a list of
 * frames. Each table row is built into a run of pictures, passed once through the repair, then
 * compared by the indices reported and by the angles left in the run. The frame check needs no
 * pictures, just times and a rate.
 */
#include "untrusted_turns.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <vector>

namespace slam_stabilizer {
namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

Eigen::Matrix3d Turn(double deg) { return Eigen::AngleAxisd(deg * kDeg, Eigen::Vector3d::UnitZ()).toRotationMatrix(); }

// The angle comes back without its sign, from 0 to 180 degrees, so the table keeps to turns that
// are not negative.
double Degrees(const Eigen::Matrix3d& r) { return Eigen::AngleAxisd(r).angle() / kDeg; }

// The braces take matches before inliers, the reverse of the parameters: Agreeing(60) becomes
// {true, 100, 60}.
vslam::module::f2f_quality Agreeing(unsigned inliers, unsigned matches = 100) { return {true, matches, inliers}; }

const vslam::module::f2f_quality kUnmeasured{};
// Too few matches for a turn: the tracking reports none.
const vslam::module::f2f_quality kTooFewMatches{false, 26, 0};

// The degrees, quality and after lists run in parallel, one entry per picture, while replaced,
// concealed and closing hold picture indices. The last two default to empty, so a row with just a
// closing picture must pass an empty concealed list before it.
struct Case {
  const char* what;
  std::vector<double> degrees;  // the turns measured
  std::vector<vslam::module::f2f_quality> quality;
  std::vector<size_t> replaced;
  std::vector<double> after;
  std::vector<size_t> concealed = {};  // pictures drawn from lost references
  std::vector<size_t> closing = {};    // pictures measured across such a run
};

class UntrustedTurns : public ::testing::TestWithParam<Case> {};

TEST_P(UntrustedTurns, TakeTheirNeighboursMeanOnlyInsideMotion) {
  const Case& c = GetParam();
  PictureTurns turns;
  for (size_t k = 0; k < c.degrees.size(); ++k) {
    PictureTurn t;
    t.turn = Turn(c.degrees[k]);
    t.quality = c.quality[k];
    t.concealed = std::count(c.concealed.begin(), c.concealed.end(), k) > 0;
    t.measured_across = std::count(c.closing.begin(), c.closing.end(), k) > 0;
    turns.push_back(t);
  }
  // The call reports the replaced indices and changes the turns in place, so both are checked.
  // With 60 of 100 agreeing, 0.2 between 1.0 and 1.4 becomes (1.0 + 1.4) / 2 = 1.2; after a still
  // picture, 2.1 stays and does not become 0.5.
  EXPECT_EQ(TakeUntrustedTurnsFromNeighbours(turns), c.replaced) << c.what;
  for (size_t k = 0; k < turns.size(); ++k) EXPECT_NEAR(Degrees(turns[k].turn), c.after[k], 1e-9) << c.what << " " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UntrustedTurns,
    ::testing::Values(
        Case{"a blend of two motions inside continuous motion",
             {1.0, 0.2, 1.4},
             {Agreeing(95), Agreeing(60), Agreeing(92)},
             {1},
             {1.0, 1.2, 1.4}},
        Case{"80 of 100 agreeing is trusted", {1.0, 0.2, 1.4}, {Agreeing(95), Agreeing(80), Agreeing(92)}, {},
             {1.0, 0.2, 1.4}},
        Case{"the catch-up after a held picture keeps its turn",
             {0.0, 2.1, 1.0},
             {Agreeing(99), Agreeing(70), Agreeing(95)},
             {},
             {0.0, 2.1, 1.0}},
        Case{"two untrusted in a row keep theirs",
             {1.0, 0.2, 0.3, 1.4},
             {Agreeing(95), Agreeing(60), Agreeing(60), Agreeing(92)},
             {},
             {1.0, 0.2, 0.3, 1.4}},
        Case{"a turn too few matches reach is no turn of the camera's",
             {1.0, 0.0, 1.4},
             {Agreeing(95), kTooFewMatches, Agreeing(92)},
             {1},
             {1.0, 1.2, 1.4}},
        Case{"an unmeasured turn beside an untrusted one stays, and vouches for nothing",
             {1.0, 0.0, 0.2, 1.4},
             {Agreeing(95), kUnmeasured, Agreeing(60), Agreeing(92)},
             {},
             {1.0, 0.0, 0.2, 1.4}},
        Case{"a concealed picture is left to its run",
             {1.0, 0.2, 1.4},
             {Agreeing(95), Agreeing(60), Agreeing(92)},
             {},
             {1.0, 0.2, 1.4},
             {1}},
        Case{"so is the picture that closes one",
             {1.0, 0.2, 1.4},
             {Agreeing(95), kTooFewMatches, Agreeing(92)},
             {},
             {1.0, 0.2, 1.4},
             {},
             {1}},
        Case{"nor vouch for a neighbour",
             {1.0, 0.2, 1.4},
             {Agreeing(95), Agreeing(60), Agreeing(92)},
             {},
             {1.0, 0.2, 1.4},
             {2}},
        Case{"the first and the last have one side", {0.2, 1.0, 0.2}, {Agreeing(50), Agreeing(95), Agreeing(50)}, {},
             {0.2, 1.0, 0.2}}));

TEST(ListedFrames, WithinHalfAFrame) {
  const std::vector<double> listed{1.0, 2.0};
  const struct {
    // At 30 frames a second half a frame is 1/60 s, about 0.0167: an offset of 0.49/30 (0.0163)
    // falls inside it and 0.51/30 (0.0170) outside.
    double seconds;
    bool listed;
  } cases[] = {{1.0, true}, {1.0 + 0.49 / 30, true}, {1.0 - 0.49 / 30, true}, {1.0 + 0.51 / 30, false},
               {1.5, false}, {2.0, true}, {2.1, false}, {0.0, false}};
  for (const auto& c : cases) EXPECT_EQ(IsListed(listed, c.seconds, 30.0), c.listed) << c.seconds;
  EXPECT_FALSE(IsListed({}, 1.0, 30.0));
  // A rate of 0 gives no frame length to measure by, so even an exact match is not listed.
  EXPECT_FALSE(IsListed(listed, 1.0, 0.0));
}

}  // namespace
}  // namespace slam_stabilizer
