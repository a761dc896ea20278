/*
 * Tests the variational refinement through calc, which takes a two-channel flow, and calcUV, which
 * takes the components as separate planes. The flow passed in is both the starting point and the
 * result, so the tests fill it with a known constant and then measure how far it moved. They cover
 * starts that must stay exactly as they are, progress toward a known shift, independence from the
 * thread count, and the text of each refused condition.
 */
#include "dis_flow/variational_refinement.h"

#include <gtest/gtest.h>

#include "flow_test_images.h"

namespace ulv::flow {
namespace {

TEST(VariationalRefinement, IdenticalImagesKeepZeroFlow) {
  const cv::Mat image = testing::texture(cv::Size(61, 40));
  // texture returns an image 64 pixels larger each way, hence the crop to the intended size.
  const cv::Mat cropped = image(cv::Rect(0, 0, 61, 40)).clone();
  auto vr = VariationalRefinement::create();
  cv::Mat flow(cropped.size(), CV_32FC2, cv::Scalar(0, 0));
  vr->calc(cropped, cropped, flow);
  // countNonZero takes a single channel, so reshape lays both components side by side. A NaN would
  // count as non-zero and fail here too.
  EXPECT_EQ(cv::countNonZero(flow.reshape(1)), 0);
}

TEST(VariationalRefinement, ZeroIterationsReturnTheInput) {
  cv::Mat first, second;
  testing::shiftedPair(cv::Size(64, 48), 1.0f, 0.5f, first, second);
  // Either count at zero must be enough to leave the flow alone, whatever the other one is.
  for (auto [outer, inner] : {std::pair{0, 5}, std::pair{5, 0}}) {
    auto vr = VariationalRefinement::create();
    vr->setOuterIterations(outer);
    vr->setInnerIterations(inner);
    cv::Mat flow(first.size(), CV_32FC2, cv::Scalar(0.25f, -0.5f));
    const cv::Mat before = flow.clone();
    vr->calc(first, second, flow);
    EXPECT_EQ(cv::norm(flow, before, cv::NORM_INF), 0.0) << outer << " " << inner;
  }
}

// Starting from zero, refinement moves toward the true shift (odd width too).
TEST(VariationalRefinement, ImprovesAZeroFlowOnBothDepths) {
  cv::Mat first, second;
  testing::shiftedPair(cv::Size(81, 60), 0.8f, -0.4f, first, second);
  cv::Mat first32, second32;
  // No scale is given, so the float images hold the same grey values as the 8-bit ones and the
  // same error bound applies to both.
  first.convertTo(first32, CV_32F);
  second.convertTo(second32, CV_32F);
  for (bool floats : {false, true}) {
    auto vr = VariationalRefinement::create();
    vr->setOuterIterations(10);
    vr->setInnerIterations(10);
    cv::Mat flow(first.size(), CV_32FC2, cv::Scalar(0, 0));
    if (floats)
      vr->calc(first32, second32, flow);
    else
      vr->calc(first, second, flow);
    // The zero start is off by 0.89 px.
    EXPECT_LT(testing::endpointError(flow, 0.8f, -0.4f, 6), 0.8) << floats;
  }
}

// Each pass's cells take their contributions from fixed cells, the colours
// one after the other: the stripes of any thread count give the same flow.
TEST(VariationalRefinement, ResultDoesNotDependOnTheThreadCount) {
  cv::Mat first, second;
  testing::shiftedPair(cv::Size(97, 61), 0.8f, -0.4f, first, second);
  // The thread count is global to OpenCV, so it is put back after the loop to keep this test from
  // affecting others.
  const int threads = cv::getNumThreads();
  cv::Mat flows[3];
  const int counts[3] = {1, 3, 8};
  for (int i = 0; i < 3; ++i) {
    cv::setNumThreads(counts[i]);
    auto vr = VariationalRefinement::create();
    flows[i] = cv::Mat(first.size(), CV_32FC2, cv::Scalar(0.5f, 0));
    vr->calc(first, second, flows[i]);
  }
  cv::setNumThreads(threads);
  EXPECT_EQ(cv::norm(flows[0], flows[1], cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(flows[0], flows[2], cv::NORM_INF), 0.0);
  // Three untouched flows would be equal as well; this bound shows that the refinement moved them.
  // The start misses by (0.3, 0.4), which is 0.5 long.
  EXPECT_LT(testing::endpointError(flows[0], 0.8f, -0.4f, 6), 0.48);  // the start is 0.5 off
}

// The expected texts are the checked conditions word for word, so rewording a condition means
// changing its text here. The order of the checks counts too: a flow_u of 9 rows differs from both
// I0 and flow_v, and the comparison with I0 has to be reported first.
TEST(VariationalRefinement, ChecksNameTheCondition) {
  auto vr = VariationalRefinement::create();
  const cv::Mat a(10, 12, CV_8U, cv::Scalar(1));
  const cv::Mat f(10, 12, CV_32F, cv::Scalar(0));
  struct Case {
    cv::Mat i0, i1, u, v;
    const char* text;
  } cases[] = {
      {cv::Mat(), a, f, f, "!I0.empty() && I0.channels() == 1"},
      {a, cv::Mat(10, 12, CV_8UC3), f, f, "!I1.empty() && I1.channels() == 1"},
      {a, cv::Mat(10, 11, CV_8U), f, f, "I0.sameSize(I1)"},
      {a, cv::Mat(10, 12, CV_32F), f, f,
       "(I0.depth() == CV_8U && I1.depth() == CV_8U) || (I0.depth() == CV_32F && I1.depth() == CV_32F)"},
      {a, a, cv::Mat(10, 12, CV_64F), f,
       "!flow_u.empty() && flow_u.depth() == CV_32F && flow_u.channels() == 1"},
      {a, a, f, cv::Mat(10, 12, CV_32FC2),
       "!flow_v.empty() && flow_v.depth() == CV_32F && flow_v.channels() == 1"},
      {a, a, cv::Mat(9, 12, CV_32F), f, "I0.sameSize(flow_u)"},
      {a, a, f, cv::Mat(9, 12, CV_32F), "flow_u.sameSize(flow_v)"},
  };
  for (Case& c : cases) {
    try {
      vr->calcUV(c.i0, c.i1, c.u, c.v);
      ADD_FAILURE() << c.text;
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert);
      EXPECT_EQ(e.err, c.text);
    }
  }
  // Size and depth are right, so only the channel count can be the reason for the refusal.
  cv::Mat oneChannel(10, 12, CV_32F);
  try {
    vr->calc(a, a, oneChannel);
    ADD_FAILURE();
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.err, "!flow.empty() && flow.depth() == CV_32F && flow.channels() == 2");
  }
}

}  // namespace
}  // namespace ulv::flow
