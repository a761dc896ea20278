// Fields the owner wrote that the FDS search cannot compute with: each is
// refused with an OpenCV assertion before the caller's flow is written.
#include <cstring>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "fds_flow/fds_flow.h"
#include "flow_test_images.h"

namespace ulv::flow {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One refused input: set spoils a setting of a fresh FDS object, and nanFlow puts a NaN into the
// initial flow instead. The name labels the failures through SCOPED_TRACE.
struct FdsCase {
  const char* name;
  std::function<void(FDSFlow&)> set;
  bool nanFlow;
};

TEST(FDSFlowBadInput, RefusedBeforeTheFlowIsWritten) {
  const FdsCase cases[] = {
      {"nan initial flow", [](FDSFlow&) {}, true},
      {"patch stride 0", [](FDSFlow& f) { f.patch_stride = 0; }, false},
      {"negative patch stride", [](FDSFlow& f) { f.patch_stride = -3; }, false},
      {"patch size 0", [](FDSFlow& f) { f.patch_size = 0; }, false},
      {"finest scale -1", [](FDSFlow& f) { f.finest_scale = -1; }, false},
      {"negative descent iterations", [](FDSFlow& f) { f.grad_descent_iter = -16; }, false},
      {"negative refinement iterations", [](FDSFlow& f) { f.variational_refinement_iter = -1; }, false},
      {"nan refinement alpha", [](FDSFlow& f) { f.variational_refinement_alpha = kNaN; }, false},
      {"median aperture 7", [](FDSFlow& f) { f.sparse_median_size = 7; }, false},
      {"nan flow bound", [](FDSFlow& f) {
         // The bounds test is switched on as well, because the search compares against the bounds
         // only then.
         f.use_flow_bounds = true;
         f.flow_bounds[2] = kNaN;
       }, false},
      {"nan low-texture threshold", [](FDSFlow& f) { f.low_texture_threshold = kNaN; }, false},
      {"border below the patch", [](FDSFlow& f) { f.border_size = 4; }, false},
      {"negative border", [](FDSFlow& f) { f.border_size = -16; }, false},
      {"border beyond any frame", [](FDSFlow& f) { f.border_size = 1 << 20; }, false},
      // Bounds 2e9 pixels apart: over a billion bins a cell at level 2.
      {"temporal histogram too large", [](FDSFlow& f) {
         f.use_flow_bounds = true;
         f.flow_bounds[0] = -1e9f;
         f.flow_bounds[2] = 1e9f;
         f.use_temporal_filter = true;
       }, false},
  };
  cv::Mat first, second;
  testing::shiftedPair(cv::Size(96, 64), 2.0f, 1.0f, first, second);
  for (const FdsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case keeps one spoiled setting from leaking into the next and starts
    // call_count at 0.
    auto fds = FDSFlow::create(1);
    c.set(*fds);
    // The flow starts out nonzero, so that even a reset to zero would show up in the comparison
    // below.
    cv::Mat flow(first.size(), CV_32FC2, cv::Scalar(0.5f, -0.5f));
    if (c.nanFlow) flow.at<cv::Vec2f>(30, 40)[1] = kNaN;
    const cv::Mat before = flow.clone();
    try {
      fds->calc(first, second, flow);
      ADD_FAILURE() << "accepted";
    } catch (const cv::Exception& e) {
      // The code tells a refused argument from an OpenCV error raised for another reason, such as
      // a bad size.
      EXPECT_EQ(e.code, cv::Error::StsAssert) << e.err;
    }
    // Compared as bytes, because the NaN case would differ from its own copy under a comparison of
    // floats.
    EXPECT_EQ(std::memcmp(before.data, flow.data, before.total() * before.elemSize()), 0);
    // A refused call must not count: call_count decides which calls are due for a descent and
    // marks the first one for cost gating.
    EXPECT_EQ(fds->call_count, 0);
  }
}

// 12 x 51 chooses its levels from the width: level 1 is lower than a patch.
TEST(FDSFlowBadInput, LevelLowerThanAPatchIsNotSearched) {
  cv::Mat first, second;
  testing::shiftedPair(cv::Size(51, 12), 1.0f, 0.0f, first, second);
  auto fds = FDSFlow::create(1);
  // Texture weights bring the weighted patch sums into play on these small levels too.
  fds->use_texture_weights = true;
  cv::Mat flow;
  // The flow goes in empty, so calc() has to allocate it; checkRange() then fails on a NaN or an
  // infinity left in the result.
  fds->calc(first, second, flow);
  EXPECT_EQ(flow.size(), first.size());
  EXPECT_TRUE(cv::checkRange(flow));
}

}  // namespace
}  // namespace ulv::flow
