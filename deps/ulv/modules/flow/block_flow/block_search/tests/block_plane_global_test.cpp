// The global vector a level hands to the next finer one: twice the mean of
// the vectors within 5 of the per-component modes, searched here on one level
// whose blocks all have an exact match inside the frame.
#include <vector>

#include <gtest/gtest.h>

#include "block_search/block_plane.h"
#include "block_search/level_frame.h"
#include "search_fixtures.h"

namespace ulv::block_flow {
namespace {

using testing::Texture;

constexpr int kBlock = 16;
constexpr int kAcross = 8, kDown = 6;
// Beyond the block grid, so that every match of the moves below stays inside.
constexpr int kMargin = 12;
constexpr int kPadding = 16;

// One level of a padded frame, over its own buffer.
struct PaddedLevel {
  explicit PaddedLevel(const cv::Mat& image)
      : buffer(image.rows + 2 * kPadding, image.cols + 2 * kPadding, CV_8U),
        frame(image.cols, image.rows, 1, kPadding, kPadding, kPlaneY, 1, 1) {
    frame.attach(kPlaneY, buffer.data, static_cast<int32_t>(buffer.step), nullptr, 0, nullptr, 0);
    frame.copySource(image.data, static_cast<int32_t>(image.step), kPlaneY);
    frame.pad(kPlaneY);
  }
  cv::Mat buffer;
  LevelFrame frame;
};

// The bottom-right blocks, which reach the grid's last column and row.
constexpr int kCornerAcross = 4, kCornerDown = 3;

// Frame a: texture T, with texture U on the corner blocks. Frame
// b: T moved by `moved` and U moved by `cornerMoved`. Blocks above or left of
// the corner never reach the moved corner, so every block matches exactly.
void cornerPair(cv::Point moved, cv::Point cornerMoved, cv::Mat& a, cv::Mat& b) {
  const cv::Size size(kAcross * kBlock + kMargin, kDown * kBlock + kMargin);
  const cv::Mat t = Texture(size + cv::Size(32, 32), 2.0, 41);
  const cv::Mat u = Texture(size, 1.5, 42);
  const cv::Rect corner((kAcross - kCornerAcross) * kBlock, (kDown - kCornerDown) * kBlock,
                        kCornerAcross * kBlock, kCornerDown * kBlock);
  a = t(cv::Rect(cv::Point(16, 16), size)).clone();
  u(corner).copyTo(a(corner));
  b = t(cv::Rect(cv::Point(16, 16) - moved, size)).clone();
  u(corner).copyTo(b(corner + cornerMoved));
}

TEST(BlockPlaneGlobalVector, TwiceTheMeanOfTheVectorsNearTheModes) {
  const cv::Point moved(3, 2);
  static_assert(kAcross * kDown == 48 && kCornerAcross * kCornerDown == 12,
                "the expectations count 36 and 12 blocks");
  const int corner = kCornerAcross * kCornerDown;
  struct Case {
    const char* name;
    cv::Point cornerMoved;
    BlockVector expected;
  } cases[] = {
      // 2 x (36 x 3 + 12 x 5) / 48 and 2 x (36 x 2 + 12 x 6) / 48.
      {"corner inside the window", {5, 6}, {7, 6, 7}},
      {"corner 6 away in x", {9, 2}, {6, 2 * 2, 7}},
      {"corner 6 away in y", {3, 8}, {6, 2 * 2, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat a, b;
    cornerPair(moved, c.cornerMoved, a, b);
    PaddedLevel source(a), reference(b);
    BlockPlane plane(kAcross, kDown, kBlock, kBlock, 1, 0, kFlagSmallestPlane, 0, 0, 1, 1, 0);
    std::vector<int32_t> output(static_cast<size_t>(plane.arraySize()));
    plane.searchVectors(source.frame, reference.frame, kExhaustiveSearch, 10, 0, 0, 0, 0, 0,
                        output.data(), BlockVector{0, 0, 0}, 0, 0, 0, 1 << 30, 0);
    // The fixture holds: every block found its exact move.
    int inCorner = 0;
    for (const BlockVector& v : plane.vectorList()) {
      ASSERT_EQ(v.sad, 0);
      if (v.x == c.cornerMoved.x && v.y == c.cornerMoved.y) ++inCorner;
    }
    ASSERT_EQ(inCorner, corner);

    BlockVector global{0, 0, 7};
    plane.estimateGlobalVector(global);
    EXPECT_EQ(global.x, c.expected.x);
    EXPECT_EQ(global.y, c.expected.y);
    EXPECT_EQ(global.sad, 7) << "the estimate leaves the SAD";
  }
}

}  // namespace
}  // namespace ulv::block_flow
