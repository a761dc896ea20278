/*
 * Checks the stacked warp map of a multi-lens system against independent calculations of the same
 * lenses, and pins the status of calls that fail. A typical test builds a calibration text, runs
 * Init for a fixed map and image size, sets the readout time and asks for a map in which lens i
 * owns rows i * kRows up to (i + 1) * kRows. The orientation returned with it then drives a
 * single-lens renderer, whose map is compared with that band. Init has to succeed before a map
 * call, since a system without lenses answers −2.
 */
#include "GlidelockRender/multi_glidelock_system.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "lens_rig.h"

namespace glidelock {
namespace {

using testing::HandHeldStabilizer;
using testing::RigText;
using StabilizerPtr = MultiGlidelockSystem::StabilizerPtr;

// Size of one lens's band, not of the whole map: two lenses need a view of 162 × 160 cells.
constexpr int kCols = 160, kRows = 81;

// The view points into m's own memory, so m must outlive it. The last field counts cells, not
// floats: step1() of a two-channel row of 160 cells is 320, halved to 160.
WarpMapView ViewOf(cv::Mat& m) { return {m.ptr<float>(), m.rows, m.cols, static_cast<int64_t>(m.step1() / 2)}; }

// q and −q are the same rotation, so the smaller of the difference and the sum of the coefficients
// counts. For b = −a the difference has norm 2 but the sum is 0.
bool SameUpToSign(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b, double tolerance) {
  return std::min((a.coeffs() - b.coeffs()).norm(), (a.coeffs() + b.coeffs()).norm()) < tolerance;
}

// Every lens band of the system's map equals that lens rendered on its own
// against the returned orientation, in both modes, for one and two lenses.
TEST(MultiGlidelockSystemTest, EachBandIsTheSingleLensMap) {
  struct Case {
    const char* name;
    int lenses;
    bool perLens;
    std::vector<double> times;
  };
  const Case cases[] = {
      {"one lens", 1, false, {1.3}},
      {"two lenses, one stabiliser", 2, false, {1.3, 1.3}},
      {"two lenses, one stabiliser, apart in time", 2, false, {1.3, 1.318}},
      {"two lenses, a stabiliser each", 2, true, {1.3, 1.31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = RigText(c.lenses);
    // The two motions differ, so a band computed from the other lens's stabiliser would not match.
    // The shared mode uses the first one alone.
    std::vector<StabilizerPtr> stabilizers{HandHeldStabilizer(7), HandHeldStabilizer(11)};
    MultiGlidelockSystem system;
    ASSERT_EQ(c.perLens ? system.Init(text, kCols, kRows, testing::kLensImage, testing::kLensImage, stabilizers, true)
                        : system.Init(text, kCols, kRows, testing::kLensImage, testing::kLensImage,
                                      stabilizers[0], true),
              0);
    ASSERT_EQ(system.LensCount(), c.lenses);
    system.SetAlignQuat(Eigen::Quaterniond::Identity());
    system.SetReadoutTime(0.03);
    cv::Mat stacked(c.lenses * kRows, kCols, CV_32FC2, cv::Scalar(7, 7));
    // One flag per lens, the counterpart of the `true` given to the single renderer below.
    const std::vector<uint8_t> rows(c.times.size(), 1);
    // Starts at a value other than success, so the check for 0 also proves that the call wrote it.
    int status = 1;
    const Eigen::Quaterniond frame = c.perLens ? system.CalMapMultiStabilizer(c.times, rows, ViewOf(stacked), &status)
                                               : system.CalMap(c.times, rows, ViewOf(stacked), &status);
    ASSERT_EQ(status, 0);
    // The returned orientation can be looked up in one stabiliser only when the lenses share one
    // time. That holds for the first two cases; at 1.3 and 1.318, or with a stabiliser each, the
    // bands alone are checked.
    if (c.times.size() == 1 || c.times[0] == c.times[1]) {
      Eigen::Quaterniond q;
      stabilizers[0]->GetOrientation(q, c.times[0]);
      EXPECT_TRUE(SameUpToSign(frame, q, 1e-12));
    }
    for (int i = 0; i < c.lenses; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(system.LensQuat(i).isApprox(testing::MountingOf(text, i), 1e-15));
      auto single = testing::SingleLensRenderer(text, i, kCols, kRows, stabilizers[c.perLens ? i : 0]);
      cv::Mat alone(kRows, kCols, CV_32FC2, cv::Scalar(7, 7));
      // The two modes have different single-lens counterparts of one signature, so a member
      // pointer selects the method and the call below is written once.
      const auto render = c.perLens ? &GlidelockRender2::CalMapPerSample : &GlidelockRender2::CalMap;
      // The renderer takes the inverse of the orientation the system returns, hence the conjugate.
      // Mounting, time and the 0.03 readout must repeat what the system used, or the exact
      // comparison fails.
      ASSERT_EQ(((*single).*render)(ViewOf(alone), frame.conjugate(), testing::MountingOf(text, i), c.times[i],
                                    0.03, true, Eigen::Vector2d::Zero()),
                0);
      const cv::Mat band = stacked.rowRange(i * kRows, (i + 1) * kRows);
      EXPECT_EQ(cv::norm(band, alone, cv::NORM_INF), 0);
      // countNonZero accepts a single channel, so reshape(1) lays both coordinates of a cell side
      // by side and the count is of floats.
      EXPECT_GT(cv::countNonZero(band.reshape(1) != -1), kRows * kCols / 2);  // the lens sees half the sphere
    }
  }
}

// The sign of the mean orientation does not change the maps.
// Held still, each lens's map is the stitcher's fisheye-to-sphere map of
// that lens: the same positions over the lens image's size.
TEST(MultiGlidelockSystemTest, StillFrameIsTheFisheyeToSphereMap) {
  struct Case {
    int lenses, cols, rows, width, height;
  };
  // The images that are not square scale the two coordinates differently, so a mix-up of width and
  // height would show.
  const Case cases[] = {{1, 96, 48, 720, 720}, {2, 96, 48, 720, 720}, {2, 80, 41, 640, 480}, {2, 64, 33, 97, 61}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lenses << " lens(es), " << c.width << "x" << c.height);
    const std::string text = RigText(c.lenses);
    MultiGlidelockSystem system;
    ASSERT_EQ(system.Init(text, c.cols, c.rows, c.width, c.height, HandHeldStabilizer(7), true), 0);
    const testing::StillMapGap gap =
        testing::StillMapAgainstStaticMap(system, text, c.lenses, c.cols, c.rows, c.width, c.height);
    RecordProperty("worst_px_" + std::to_string(c.width), std::to_string(gap.worstPixels));
    // With no cell compared the worst distance would stay 0 and pass, so a minimum is required:
    // 3072 of the 9216 cells for two lenses at 96 × 48.
    EXPECT_GT(gap.compared, c.lenses * c.cols * c.rows / 3);
    EXPECT_LT(gap.worstPixels, 1e-3);
  }
}

TEST(MultiGlidelockSystemTest, SignOfTheFrameOrientationDoesNotMatter) {
  const std::string text = RigText(2);
  const StabilizerPtr s = HandHeldStabilizer(7);
  MultiGlidelockSystem system;
  ASSERT_EQ(system.Init(text, kCols, kRows, testing::kLensImage, testing::kLensImage, s, true), 0);
  cv::Mat stacked(2 * kRows, kCols, CV_32FC2);
  const Eigen::Quaterniond frame = system.CalMap({1.3, 1.3}, {1, 1}, ViewOf(stacked));
  for (int i = 0; i < 2; ++i) {
    auto single = testing::SingleLensRenderer(text, i, kCols, kRows, s);
    cv::Mat alone(kRows, kCols, CV_32FC2);
    const Eigen::Quaterniond flipped(-frame.coeffs());
    // The system's readout time was never set here, so 0.024 has to agree with the value it starts
    // with.
    ASSERT_EQ(single->CalMap(ViewOf(alone), flipped.conjugate(), testing::MountingOf(text, i), 1.3, 0.024,
                             true, Eigen::Vector2d::Zero()),
              0);
    // Positions are fractions of the image size, so 1e-6 is about 0.0007 pixels on a 720-pixel
    // image.
    EXPECT_LT(cv::norm(stacked.rowRange(i * kRows, (i + 1) * kRows), alone, cv::NORM_INF), 1e-6);
  }
}

// One lens on its own gives that lens's band; the alternating map reads lens
// 0 out backwards, lens 1 forwards.
TEST(MultiGlidelockSystemTest, LensMapAndAlternatingReadout) {
  const std::string text = RigText(2);
  const StabilizerPtr s = HandHeldStabilizer(7);
  MultiGlidelockSystem system;
  ASSERT_EQ(system.Init(text, kCols, kRows, testing::kLensImage, testing::kLensImage, s, true), 0);
  system.SetReadoutTime(0.03);
  const std::vector<double> times{1.3, 1.31};
  cv::Mat stacked(2 * kRows, kCols, CV_32FC2, cv::Scalar(7, 7)), alternating = stacked.clone();
  int status = 1;
  const Eigen::Quaterniond frame = system.CalMap(times, {1, 1}, ViewOf(stacked));
  // A tolerance of 0 demands the very same orientation: the readout direction changes the maps but
  // not the frame they refer to.
  EXPECT_TRUE(system.CalMapAlternating(times, {1, 1}, ViewOf(alternating), &status).isApprox(frame, 0));
  EXPECT_EQ(status, 0);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    cv::Mat lens(kRows, kCols, CV_32FC2, cv::Scalar(7, 7));
    ASSERT_EQ(system.CalLensMap(times[i], true, frame.conjugate(), ViewOf(lens), i), 0);
    EXPECT_EQ(cv::norm(stacked.rowRange(i * kRows, (i + 1) * kRows), lens, cv::NORM_INF), 0);

    auto single = testing::SingleLensRenderer(text, i, kCols, kRows, s);
    // Overwrites `lens` with the expected alternating map; the backward readout is expressed as a
    // negative readout time.
    ASSERT_EQ(single->CalMap(ViewOf(lens), frame.conjugate(), testing::MountingOf(text, i), times[i],
                             i == 0 ? -0.03 : 0.03, true, Eigen::Vector2d::Zero()),
              0);
    const cv::Mat band = alternating.rowRange(i * kRows, (i + 1) * kRows);
    EXPECT_EQ(cv::norm(band, lens, cv::NORM_INF), 0);
    // Lens 0 must differ from the ordinary map, which proves the reversal had an effect, while
    // lens 1 must equal it exactly.
    EXPECT_EQ(cv::norm(band, stacked.rowRange(i * kRows, (i + 1) * kRows), cv::NORM_INF) > 0, i == 0);
  }
  cv::Mat lens(kRows, kCols, CV_32FC2);
  // Index 2 is one past the last lens, and the stacked view below has 162 rows where a single lens
  // wants 81. Both are refused with −2.
  EXPECT_EQ(system.CalLensMap(1.3, true, frame.conjugate(), ViewOf(lens), 2), -2);
  EXPECT_EQ(system.CalLensMap(1.3, true, frame.conjugate(), ViewOf(stacked), 0), -2);
}

// Every failure reaches the caller as its status, with the identity and an
// untouched view.
TEST(MultiGlidelockSystemTest, FailuresReachTheCaller) {
  const std::string text = RigText(2);
  const StabilizerPtr moving = HandHeldStabilizer(7), empty = HandHeldStabilizer(0);
  struct Case {
    const char* name;
    bool perLens;
    std::vector<StabilizerPtr> stabilizers;
    std::vector<double> times;
    int rows, cols;
    int status;
  };
  // −1 stands for a stabiliser that gives no orientation, −2 for a view or a list of times that
  // does not fit the system. One bad stabiliser of two fails the whole call, so the good lens's
  // band is not written either.
  const Case cases[] = {
      {"stabiliser without orientations", false, {empty}, {1.3, 1.3}, 2 * kRows, kCols, -1},
      {"no stabiliser", false, {nullptr}, {1.3, 1.3}, 2 * kRows, kCols, -1},
      {"one lens's stabiliser without orientations", true, {moving, empty}, {1.3, 1.3}, 2 * kRows, kCols, -1},
      {"one lens without stabiliser", true, {nullptr, moving}, {1.3, 1.3}, 2 * kRows, kCols, -1},
      {"view a row short", false, {moving}, {1.3, 1.3}, 2 * kRows - 1, kCols, -2},
      {"view a column wide", true, {moving, moving}, {1.3, 1.3}, 2 * kRows, kCols + 1, -2},
      {"more times than lenses", false, {moving}, {1.3, 1.3, 1.3}, 2 * kRows, kCols, -2},
      {"no times", true, {moving, moving}, {}, 2 * kRows, kCols, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MultiGlidelockSystem system;
    // A turn other than the identity, so that the identity expected on failure cannot be this
    // setting handed back.
    system.SetAlignQuat(Eigen::Quaterniond(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitX())));
    // Init accepts a null or empty stabiliser; the failure appears only when a map is asked for.
    ASSERT_EQ(c.perLens ? system.Init(text, kCols, kRows, testing::kLensImage, testing::kLensImage, c.stabilizers,
                                      true)
                        : system.Init(text, kCols, kRows, testing::kLensImage, testing::kLensImage,
                                      c.stabilizers[0], true),
              0);
    cv::Mat view(c.rows, c.cols, CV_32FC2, cv::Scalar(7, 7));
    int status = 0;
    const std::vector<uint8_t> flags(c.times.size(), 1);
    const Eigen::Quaterniond q = c.perLens ? system.CalMapMultiStabilizer(c.times, flags, ViewOf(view), &status)
                                           : system.CalMap(c.times, flags, ViewOf(view), &status);
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(q.coeffs().isApprox(Eigen::Quaterniond::Identity().coeffs()));
    EXPECT_EQ(cv::norm(view, cv::Mat(c.rows, c.cols, CV_32FC2, cv::Scalar(7, 7)), cv::NORM_INF), 0);
  }
}

TEST(MultiGlidelockSystemTest, InitRefusesWhatItCannotMap) {
  const StabilizerPtr s = HandHeldStabilizer(7);
  MultiGlidelockSystem system;
  // A good set-up comes first, so that the first refused Init has two lenses to drop.
  ASSERT_EQ(system.Init(RigText(2), kCols, kRows, testing::kLensImage, testing::kLensImage, s, true), 0);
  struct Case {
    const char* name;
    std::string text;
    std::vector<StabilizerPtr> perLens;  // empty: one stabiliser
  };
  const Case cases[] = {
      {"text without lenses", "", {}},
      {"unparsable text", "2_1_2_3", {}},
      {"fewer stabilisers than lenses", RigText(2), {s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty list selects the overload with one shared stabiliser; the last case passes one
    // stabiliser for two lenses and is refused here, not at the map call.
    EXPECT_EQ(c.perLens.empty()
                  ? system.Init(c.text, kCols, kRows, testing::kLensImage, testing::kLensImage, s, true)
                  : system.Init(c.text, kCols, kRows, testing::kLensImage, testing::kLensImage, c.perLens, true),
              -1);
    EXPECT_EQ(system.LensCount(), 0);  // the previous lenses are gone too
    cv::Mat view(2 * kRows, kCols, CV_32FC2, cv::Scalar(7, 7));
    int status = 0;
    system.CalMap({1.3, 1.3}, {1, 1}, ViewOf(view), &status);
    EXPECT_EQ(status, -2);
  }
}

// A compute type a lens's renderer cannot take fails the set-up: the system
// stays empty, and the caller keeps its static maps.
TEST(MultiGlidelockSystemTest, ComputeTypeALensCannotTakeFailsTheSetUp) {
  MultiGlidelockSystem metal;
  // Set before Init, because Init is where the type is put to the lens renderers and where a
  // refusal is reported.
  metal.SetComputeType(METAL);
  EXPECT_EQ(metal.Init(RigText(2), kCols, kRows, testing::kLensImage, testing::kLensImage, HandHeldStabilizer(7), true),
            -1);
  EXPECT_EQ(metal.LensCount(), 0);
  cv::Mat view(2 * kRows, kCols, CV_32FC2, cv::Scalar(7, 7));
  int status = 0;
  metal.CalMap({1.3, 1.31}, {1, 1}, ViewOf(view), &status);
  EXPECT_EQ(status, -2);
}

TEST(MultiGlidelockSystemTest, TableValueIsInterpolatedAndHeld) {
  MultiGlidelockSystem system;
  // An empty table gives 0, and the table works without Init or a stabiliser.
  EXPECT_EQ(system.GetTableValue(1.0), 0);
  system.SetTimeValueTable({{1.0, 0.002}, {2.0, 0.004}, {4.0, -0.002}});
  struct Case {
    double t, expected;
  };
  // Each expected value is 500 times the interpolated entry. At t = 3, halfway between 0.004 and
  // −0.002, the entry is 0.001 and the result 0.5; before 1.0 and after 4.0 the end entries hold.
  for (const Case& c : {Case{0.0, 1.0}, Case{1.0, 1.0}, Case{1.5, 1.5}, Case{2.0, 2.0}, Case{3.0, 0.5},
                        Case{4.0, -1.0}, Case{9.0, -1.0}}) {
    EXPECT_NEAR(system.GetTableValue(c.t), c.expected, 1e-12) << c.t;
  }
}

}  // namespace
}  // namespace glidelock
