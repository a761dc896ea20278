/*
 * Checks that whole insert and discard counts average out to a fractional ratio over successive
 * calls. The manager carries the unspent fraction from call to call, so the order of calls
 * matters, and each table row starts with a new manager.
 */
#include "Foundation/Util/frame_scale_manager.h"

#include <gtest/gtest.h>

#include <vector>

namespace wek {
namespace {

struct Case {
  double ratio;
  std::vector<int> inserts;   // per call; -1 none
  std::vector<int> discards;  // per call; -1 none
};

TEST(FrameScaleManager, CountsAverageOutToTheRatio) {
  // For 2.5 the rest of 0.5 turns every second 2 into a 3. Below 1 the count follows the inverse:
  // 1 / 0.8 = 1.25, so the rest reaches a whole frame on the fourth call. A count of 1 leaves -1.
  const Case cases[] = {
      {2.5, {2, 3, 2, 3}, {-1, -1, -1, -1}},
      {1.5, {-1, 2, -1, 2}, {-1, -1, -1, -1}},
      {2.0, {2, 2, 2, 2}, {-1, -1, -1, -1}},
      {3.0, {3, 3, 3, 3}, {-1, -1, -1, -1}},
      {0.4, {-1, -1, -1, -1}, {2, 3, 2, 3}},
      {0.5, {-1, -1, -1, -1}, {2, 2, 2, 2}},
      {0.8, {-1, -1, -1, -1}, {-1, -1, -1, 2}},
      {1.0000005, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    FrameScaleManager manager;
    for (size_t i = 0; i < c.inserts.size(); ++i) {
      int insert = -1;
      int discard = -1;
      manager.HandleFrameScale(c.ratio, insert, discard);
      EXPECT_EQ(insert, c.inserts[i]) << "call " << i;
      EXPECT_EQ(discard, c.discards[i]) << "call " << i;
    }
  }
}

TEST(FrameScaleManager, ModeChangeAndResetClearTheRest) {
  FrameScaleManager manager;
  int insert = -1;
  int discard = -1;
  manager.HandleFrameScale(0.4, insert, discard);  // discard rest 0.5
  insert = discard = -1;
  manager.HandleFrameScale(1.5, insert, discard);  // the rest is dropped, insert rest 0.5
  EXPECT_EQ(insert, -1);
  insert = discard = -1;
  manager.HandleFrameScale(1.5, insert, discard);
  EXPECT_EQ(insert, 2);

  manager.HandleFrameScale(2.5, insert, discard);  // insert rest 0.5
  // Without the reset the rest of 0.5 would make the next count 3.
  manager.Reset(0, 0.0);
  insert = -1;
  manager.HandleFrameScale(2.5, insert, discard);
  EXPECT_EQ(insert, 2);
}

}  // namespace
}  // namespace wek
