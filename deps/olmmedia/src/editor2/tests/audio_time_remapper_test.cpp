/*
 * Checks how AudioTimeRemapper turns a list of time scales into a lookup table and maps source
 * intervals through it. The first test builds three tables and passes each to a shared helper with
 * hand-computed answers; the second covers lists that Build must refuse. Build has to succeed
 * before MapSrcTime is asked anything.
 */
#include "editor2/utils/AudioTimeRemapper.h"

#include <gtest/gtest.h>

#include "llog/testing/log_capture.h"

namespace cvn {
namespace {

// One query: the source interval starts at t and lasts d, and mapped is the output time of t.
// Piece durations are in source time, so they add up to d.
struct MapCase {
  double t, d;
  double mapped;
  std::vector<std::pair<double, double>> pieces;  // duration, scale
};

void ExpectMaps(AudioTimeRemapper& remapper, const std::vector<MapCase>& cases) {
  for (const MapCase& c : cases) {
    double mapped = -1;
    std::vector<AudioScalePiece> pieces;
    ASSERT_TRUE(remapper.MapSrcTime(c.t, c.d, &mapped, &pieces)) << c.t;
    EXPECT_NEAR(mapped, c.mapped, 1e-6) << c.t;
    ASSERT_EQ(pieces.size(), c.pieces.size()) << c.t;
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_NEAR(pieces[i].duration, c.pieces[i].first, 1e-6) << c.t << " " << i;
      EXPECT_NEAR(pieces[i].scale, c.pieces[i].second, 1e-9) << c.t << " " << i;
    }
  }
}

TEST(AudioTimeRemapper, MapsIntervalsToPieces) {
  AudioTimeRemapper doubled;
  std::string error;
  ASSERT_TRUE(doubled.Build({AudioTimeScale(0, 1000, 2)}, &error));
  EXPECT_TRUE(doubled.needs_scaling());
  // With 0 to 1000 doubled, 1500 lands on 2000 + 500 = 2500. The interval from 950 crosses the end
  // of the scale, so it splits into 50 at scale 2 and 50 at scale 1.
  ExpectMaps(doubled, {{500, 100, 1000, {{100, 2}}}, {1500, 100, 2500, {{100, 1}}},
                       {950, 100, 1900, {{50, 2}, {50, 1}}}});

  AudioTimeRemapper halved;
  ASSERT_TRUE(halved.Build({AudioTimeScale(1000, 2000, 0.5)}, &error));
  ASSERT_EQ(halved.table().size(), 2u);  // with the filler {0, 1000, 1}
  EXPECT_DOUBLE_EQ(halved.table()[1].outputStart, 1000);
  ExpectMaps(halved, {{900, 200, 900, {{100, 1}, {100, 0.5}}}, {2100, 10, 1600, {{10, 1}}},
                      {1500, 100, 1250, {{100, 0.5}}}});

  AudioTimeRemapper identity;
  // The scale of 3 covers an empty range, 1000 to 1000, so it does not make the remapper need
  // scaling.
  ASSERT_TRUE(identity.Build({AudioTimeScale(0, 1000, 1), AudioTimeScale(1000, 1000, 3)}, &error));
  EXPECT_FALSE(identity.needs_scaling());
  ExpectMaps(identity, {{123, 10, 123, {{10, 1}}}});
}

TEST(AudioTimeRemapper, RefusesInvalidAndOverlappingScales) {
  AudioTimeRemapper remapper;
  std::string error;
  llog::testing::LogCapture log;
  EXPECT_FALSE(remapper.Build({AudioTimeScale(0, 1000, 1), AudioTimeScale(500, 1500, 2)}, &error));
  EXPECT_EQ(error, " idx 1 met invalid timescale: 500.000000~1500.000000@2.000000 prevEnd 1000.000000");
  EXPECT_TRUE(remapper.table().empty());
  EXPECT_FALSE(remapper.Build({AudioTimeScale(0, 1000, 0)}, &error));
  EXPECT_EQ(error, " idx 0 met invalid timescale: 0.000000~1000.000000@0.000000");
  EXPECT_FALSE(remapper.Build({AudioTimeScale(2000, 1000, 1)}, &error));
  PwTimeScale muted(0, 1000, 2, 30.0, true);
  EXPECT_EQ(muted.ToString(), "0.000000~1000.000000@2.000000,K");
}

}  // namespace
}  // namespace cvn
