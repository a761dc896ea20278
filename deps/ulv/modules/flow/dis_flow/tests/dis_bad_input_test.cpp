// Settings and inputs the dense inverse search cannot compute with: each is
// refused with an OpenCV error before the caller's flow is written, and the
// kernels take a NaN candidate without reading outside the bordered image.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "dis_flow/dis_optical_flow.h"
#include "dis_flow/patch_kernels.h"
#include "dis_flow/variational_refinement.h"
#include "flow_test_images.h"

namespace ulv::flow {
namespace {

// NaN compares false with every number, so a check that only refuses x < 0 lets it through, and
// positive infinity passes such a check too. That is why both stand beside the negative values in
// the cases below.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One refused setup. set changes a freshly created object, and code is the error expected from
// calc; it also decides whether the flow is compared afterwards.
struct DisCase {
  const char* name;
  std::function<void(DISOpticalFlow&)> set;
  bool nanFlow;  // the initial flow holds one NaN
  int code;
};

// Every case gets its own object and its own flow, so neither a setting nor a damaged flow reaches
// the next one. The setters run outside the try block: the refusal has to come from calc, and an
// exception from a setter would fail the test.
TEST(DISOpticalFlowBadInput, RefusedBeforeTheFlowIsWritten) {
  // Apart from the NaN flow, each case spoils a setting of preset 1, whose patch size is 8. A
  // stride of 9 is therefore the smallest that exceeds the patch.
  const DisCase cases[] = {
      {"nan initial flow", [](DISOpticalFlow&) {}, true, cv::Error::StsAssert},
      {"patch stride 0", [](DISOpticalFlow& d) { d.setPatchStride(0); }, false, cv::Error::StsAssert},
      {"negative patch stride", [](DISOpticalFlow& d) { d.setPatchStride(-4); }, false, cv::Error::StsAssert},
      {"stride above patch", [](DISOpticalFlow& d) { d.setPatchStride(9); }, false, cv::Error::StsAssert},
      {"patch size 0", [](DISOpticalFlow& d) { d.setPatchSize(0); }, false, cv::Error::StsAssert},
      {"finest scale -1", [](DISOpticalFlow& d) { d.setFinestScale(-1); }, false, cv::Error::StsAssert},
      {"negative descent iterations", [](DISOpticalFlow& d) { d.setGradientDescentIterations(-1); }, false,
       cv::Error::StsAssert},
      {"negative refinement iterations", [](DISOpticalFlow& d) { d.setVariationalRefinementIterations(-2); },
       false, cv::Error::StsAssert},
      {"nan alpha", [](DISOpticalFlow& d) { d.setVariationalRefinementAlpha(kNaN); }, false, cv::Error::StsAssert},
      {"infinite delta", [](DISOpticalFlow& d) { d.setVariationalRefinementDelta(kInf); }, false,
       cv::Error::StsAssert},
      {"negative gamma", [](DISOpticalFlow& d) { d.setVariationalRefinementGamma(-1.0f); }, false,
       cv::Error::StsAssert},
      {"median aperture 4", [](DISOpticalFlow& d) { d.setSparseMedianSize(4); }, false, cv::Error::StsAssert},
      {"nan flow limit", [](DISOpticalFlow& d) { d.setFlowLimit(kNaN, 1.0f); }, false, cv::Error::StsAssert},
      {"negative flow limit", [](DISOpticalFlow& d) { d.setFlowLimit(1.0f, -1.0f); }, false,
       cv::Error::StsAssert},
      // The border only grows: a huge patch leaves it behind for later calls.
      {"border of a huge patch", [](DISOpticalFlow& d) {
         // The second call brings the patch size back to 8, a size calc accepts, so what gets
         // refused is the border left behind by the size of 1048576.
         d.setPatchSize(1 << 20);
         d.setPatchSize(8);
       }, false, cv::Error::StsAssert},
      {"patch wider than the frame", [](DISOpticalFlow& d) { d.setPatchSize(200); }, false, cv::Error::StsBadSize},
  };
  // One pair serves all cases, as calc only reads it. Its 96 x 64 pixels are smaller than the
  // patch of 200 in both directions, which is the one case that expects StsBadSize.
  cv::Mat first, second;
  testing::shiftedPair(cv::Size(96, 64), 2.0f, 1.0f, first, second);
  for (const DisCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto dis = DISOpticalFlow::create(1);
    c.set(*dis);
    // A flow that already has the frame's size and type serves as the initial flow, and its
    // constant value gives the comparison below known bytes.
    cv::Mat flow(first.size(), CV_32FC2, cv::Scalar(0.5f, -0.5f));
    if (c.nanFlow) flow.at<cv::Vec2f>(10, 20)[0] = kNaN;
    // The clone has to be a deep copy: plain assignment would share the pixels, and the comparison
    // would hold whatever calc wrote.
    const cv::Mat before = flow.clone();
    try {
      dis->calc(first, second, flow);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, c.code) << e.err;
    }
    // The StsBadSize case is checked for its code only. Bytes are compared rather than values
    // because the first case holds a NaN, which is unequal even to itself.
    if (c.code == cv::Error::StsAssert)
      EXPECT_EQ(std::memcmp(before.data, flow.data, before.total() * before.elemSize()), 0);
  }
}

// A finite, well-formed pair still gives a finite flow after a refused call.
TEST(DISOpticalFlowBadInput, ObjectStillUsableAfterARefusal) {
  cv::Mat first, second;
  testing::shiftedPair(cv::Size(96, 64), 2.0f, 1.0f, first, second);
  auto dis = DISOpticalFlow::create(1);
  // The setter stores the 0 without complaint; the refusal comes from calc.
  dis->setPatchStride(0);
  cv::Mat flow;
  EXPECT_THROW(dis->calc(first, second, flow), cv::Exception);
  // The refused stride stays in the object until it is replaced, so a valid one must be set before
  // the next call.
  dis->setPatchStride(4);
  dis->calc(first, second, flow);
  // checkRange fails on a NaN or an infinity, in either component.
  EXPECT_TRUE(cv::checkRange(flow));
  // A flow left at zero would be off by sqrt(5), about 2.24, so the bound shows that the search
  // really ran. The margin of 12 leaves 72 x 40 pixels to average.
  EXPECT_LT(testing::endpointError(flow, 2.0f, 1.0f, 12), 0.5);
}

// 12 x 51 chooses its levels from the width: level 1 is 6 rows high, lower
// than a patch, and keeps its first guess instead of being searched.
TEST(DISOpticalFlowBadInput, LevelLowerThanAPatchIsNotSearched) {
  cv::Mat first, second;
  // cv::Size takes the width first: 51 columns, 12 rows.
  testing::shiftedPair(cv::Size(51, 12), 1.0f, 0.0f, first, second);
  auto dis = DISOpticalFlow::create(1);
  cv::Mat flow;
  dis->calc(first, second, flow);
  // Only size and finiteness are checked: with 12 rows, endpointError's default margin of 16 would
  // leave no pixel to average.
  EXPECT_EQ(flow.size(), first.size());
  EXPECT_TRUE(cv::checkRange(flow));
}

// A NaN candidate lands on the lower clamp edge: an origin inside the border.
TEST(DISOpticalFlowBadInput, WarpOriginOfNanCandidateStaysInBorder) {
  // These values allow rows 9 to 45 and columns 9 to 55. An 8 x 8 patch blends 9 x 9 pixels, so
  // from row 45 it reads up to row 53, inside the 62 rows of an image with 16 border rows on each
  // side.
  const int border = 16, patch = 8, w = 40, h = 30;
  // u moves the column, while the row's candidate is NaN in every round. 1e30f is finite but far
  // outside int, where converting a float is undefined, so the clamp has to come before the
  // conversion.
  for (float u : {kNaN, kInf, -kInf, 1e30f}) {
    const WarpOrigin o = warpOrigin(3, 5, u, kNaN, border, patch, w, h);
    EXPECT_GE(o.row, border - patch + 1);
    EXPECT_LE(o.row, border + h - 1);
    EXPECT_GE(o.col, border - patch + 1);
    EXPECT_LE(o.col, border + w - 1);
    // One NaN or infinite weight makes the whole sum non-finite, so a single check covers all
    // four.
    EXPECT_TRUE(std::isfinite(o.w00 + o.w01 + o.w10 + o.w11));
  }
}

// Like DisCase, but without a code: every refusal here is expected as StsAssert.
struct RefinementCase {
  const char* name;
  std::function<void(VariationalRefinement&)> set;
  bool nanFlow;
};

TEST(VariationalRefinementBadInput, RefusedAndFlowLeftAsItWas) {
  const RefinementCase cases[] = {
      {"nan smoothness", [](VariationalRefinement& v) { v.setSmoothnessWeight(kNaN); }, false},
      {"nan brightness", [](VariationalRefinement& v) { v.setBrightnessWeight(kNaN); }, false},
      {"infinite gradient", [](VariationalRefinement& v) { v.setGradientWeight(kInf); }, false},
      {"negative smoothness", [](VariationalRefinement& v) { v.setSmoothnessWeight(-20.0f); }, false},
      {"relaxation 0", [](VariationalRefinement& v) { v.setRelaxation(0.0f); }, false},
      {"relaxation 2", [](VariationalRefinement& v) { v.setRelaxation(2.0f); }, false},
      {"nan relaxation", [](VariationalRefinement& v) { v.setRelaxation(kNaN); }, false},
      {"nan flow", [](VariationalRefinement&) {}, true},
      // Finite weights that overflow the system: refused after the solve.
      {"weights beyond float", [](VariationalRefinement& v) {
         // 3e38 lies just below the largest float, about 3.4e38, so each weight passes a check for
         // finite values, yet adding two of them already gives infinity.
         v.setSmoothnessWeight(3e38f);
         v.setBrightnessWeight(3e38f);
         v.setGradientWeight(3e38f);
       }, false},
  };
  cv::Mat first, second;
  testing::shiftedPair(cv::Size(48, 40), 1.0f, 0.5f, first, second);
  for (const RefinementCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto refinement = VariationalRefinement::create();
    c.set(*refinement);
    cv::Mat u(first.size(), CV_32F, cv::Scalar(0.7f)), v(first.size(), CV_32F, cv::Scalar(0.2f));
    // The NaN goes into v, so u stays finite in every case and can be compared by norm below.
    if (c.nanFlow) v.at<float>(5, 5) = kNaN;
    const cv::Mat u0 = u.clone();
    try {
      refinement->calcUV(first, second, u, v);
      ADD_FAILURE() << "accepted";
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert) << e.err;
    }
    // In the overflow case the solve has already run, so this also shows that its result did not
    // reach u before the refusal.
    EXPECT_EQ(cv::norm(u, u0, cv::NORM_INF), 0.0);
  }
}

}  // namespace
}  // namespace ulv::flow
