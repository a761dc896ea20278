// The level search runs its block rows on worker threads: the vectors must
// not depend on how many there are or on the order the rows run in.
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "search_fixtures.h"

// In the ThreadSanitizer tree: a history long enough that the reads it pairs
// with the planes' destruction can be traced to oneTBB's workers (whose
// hand-over it cannot see, and which its suppressions name); with the default
// history those stacks are lost and the reports cannot be matched.
extern "C" const char* __tsan_default_options() { return "history_size=7"; }

namespace ulv::block_flow {
namespace {

using testing::LumaSuper;
using testing::Texture;

// Two textures moving apart, with noise on the second frame, so that the
// neighbours' predictions matter and the bad-vector re-search often runs.
void twoMotions(cv::Size size, cv::Mat& a, cv::Mat& b) {
  const cv::Mat left = Texture(size + cv::Size(64, 64), 2.0, 21);
  const cv::Mat right = Texture(size + cv::Size(64, 64), 3.0, 22);
  const int half = size.width / 2;
  a.create(size, CV_8U);
  b.create(size, CV_8U);
  left(cv::Rect(32, 32, half, size.height)).copyTo(a(cv::Rect(0, 0, half, size.height)));
  right(cv::Rect(32 + half, 32, size.width - half, size.height))
      .copyTo(a(cv::Rect(half, 0, size.width - half, size.height)));
  left(cv::Rect(32 - 7, 32 + 4, half, size.height)).copyTo(b(cv::Rect(0, 0, half, size.height)));
  right(cv::Rect(32 + half + 11, 32 - 9, size.width - half, size.height))
      .copyTo(b(cv::Rect(half, 0, size.width - half, size.height)));
  cv::Mat noise(size, CV_8S);
  cv::RNG(5).fill(noise, cv::RNG::NORMAL, 0, 6);
  cv::add(b, noise, b, cv::noArray(), CV_8U);
}

TEST(BlockSearchThreads, VectorsDoNotDependOnTheThreadCount) {
  const cv::Size size(640, 360);
  cv::Mat a, b;
  twoMotions(size, a, b);
  for (const int overlap : {0, 8}) {
    auto super = LumaSuper(size, overlap, 2);
    std::vector<cv::Mat> superA, superB;
    super->GetFrame(a, superA);
    super->GetFrame(b, superB);
    // A low bad-vector threshold, so that re-searches are counted in every band.
    Analyse analysis(super, 16, 16, overlap, overlap, false, 0, false, 0, 4, 2, 0, 1000, 1200, 1,
                     true, 50, 50, 0, 400, 24);
    auto run = [&](int threads) {
      cv::Mat vectors;
      tbb::task_arena(threads).execute(
          [&] { analysis.analyseSupers(superA, superB, vectors); });
      return vectors;
    };
    const cv::Mat one = run(1);
    ASSERT_FALSE(one.empty());
    for (int threads : {2, 8, 8}) {
      const cv::Mat many = run(threads);
      ASSERT_EQ(many.size(), one.size());
      EXPECT_EQ(cv::countNonZero(many.reshape(1) != one.reshape(1)), 0)
          << threads << " threads, overlap " << overlap;
    }
    EXPECT_GT(analysis.pyramid().plane(0).badVectorCount(), 0);
  }
}

}  // namespace
}  // namespace ulv::block_flow
