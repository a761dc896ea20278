// The BGR seamless blender's own image entries: colour frames turned grey
// for the seam update, the channel counts each entry takes, and the timing
// line a still image prints.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "SeamlessBlender/BlenderBGR/seamless_blender_bgr.h"
#include "SeamlessBlender/seamless_blender.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using testing::backToBackRig;

// The order of the members matters: colour is rendered from rig, and members are initialised in
// the order of their declaration.
struct Fixture {
  testing::DualFisheyeRig rig = backToBackRig(200, 21);
  cv::Mat colour = testing::renderDualFisheye(testing::texturedEquirect(400, 200, 5), rig, 1);
};

// The scene is rendered once, on first use, and shared by the tests, so nobody may write to its
// pixels; a copied cv::Mat header would still point at them.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// Through the facade, as the stitching driver builds and calls it.
std::unique_ptr<SeamlessBlender> initialised() {
  auto b = std::make_unique<SeamlessBlender>(BGR_CPU, 0);
  b->setMapSize(400, 200);
  b->setSpeed(0);
  EXPECT_EQ(b->init(fixture().rig.offsetText()).code, 0);
  return b;
}

// The cast to a reference throws std::bad_cast if the facade holds another kind of blender. The
// result does not keep the implementation alive, so it must not outlive the blender passed in.
const SeamlessBlenderBGR& bgr(const SeamlessBlender& b) {
  return dynamic_cast<const SeamlessBlenderBGR&>(*b.implementation());
}

// The two-channel frame is the grey image twice, a layout both entries refuse. Any count other
// than 1, 2 or 3 yields four channels. The three-channel case clones, so the result never shares
// pixels with the fixture.
cv::Mat withChannels(const cv::Mat& bgr, int channels) {
  cv::Mat out;
  switch (channels) {
    case 1: cv::cvtColor(bgr, out, cv::COLOR_BGR2GRAY); break;
    case 2: {
      cv::Mat grey;
      cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
      cv::merge(std::vector<cv::Mat>{grey, grey}, out);
      break;
    }
    case 3: out = bgr.clone(); break;
    default: cv::cvtColor(bgr, out, cv::COLOR_BGR2BGRA); break;
  }
  return out;
}

// setImage takes 1, 3 and 4 channels, setFrame only 1 and 3. Each accepted frame must give the
// same belts as its grey conversion handed in directly.
TEST(BgrSeamlessBlender, EntriesTakeTheirChannelCountsAndSampleTheGreyFrame) {
  cv::Mat grey;
  cv::cvtColor(fixture().colour, grey, cv::COLOR_BGR2GRAY);
  const struct {
    int channels;
    bool still;  // setImage, else setFrame
    int result;
    bool timingLine;
  } cases[] = {
      {3, true, 0, true},  {4, true, 0, true},   {1, true, 0, true},    {2, true, -1, false},
      {3, false, 0, false}, {1, false, 0, false}, {4, false, -1, false}, {2, false, -1, false},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.still ? "setImage " : "setFrame ") + std::to_string(c.channels);
    auto b = initialised();
    const cv::Mat frame = withChannels(fixture().colour, c.channels);
    const cv::Mat before = frame.clone();
    ::testing::internal::CaptureStdout();
    // Capture surrounds this call alone, so anything printed while the blender is set up cannot be
    // taken for the timing line.
    const int result = c.still ? b->setImage(frame) : b->setFrame(cv::InputArray(frame));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result) << what;
    EXPECT_EQ(cv::norm(frame, before, cv::NORM_INF), 0.0) << what << ": the caller's frame is not touched";
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // It works both ways: entries without a timing line must not print one.
    EXPECT_EQ(printed.rfind("cvn::stitcher::SeamlessBlenderBGR::setImage time:", 0) == 0, c.timingLine)
        << what << ": " << printed;
    // The prefix itself contains colons, so the number is looked for after the last one. std::stod
    // skips leading blanks and throws if no number follows.
    if (c.timingLine) EXPECT_GE(std::stod(printed.substr(printed.rfind(':') + 1)), 0.0) << what;
    if (result != 0) continue;
    // The belts are those of the grey frame.
    auto reference = initialised();
    // A fresh blender for each case keeps belts of earlier frames out of the comparison.
    ASSERT_EQ(reference->setImage(grey, false), 0);
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(cv::norm(bgr(*b).beltImages_[k], bgr(*reference).beltImages_[k], cv::NORM_INF), 0.0) << what;
    }
  }
}

}  // namespace
}  // namespace cvn::stitcher

namespace cvn::stitcher {
namespace {

// Each bad frame goes through both blendImage and blendFrame. Any non-zero code counts as a
// refusal, and the output must still hold its 5 in every channel.
TEST(SeamlessBlenderEntries, BadFramesAreRefusedAndLeaveTheOutput) {
  const cv::Mat& colour = fixture().colour;
  const struct {
    const char* what;
    cv::Mat frame;
    int outType;
  } cases[] = {
      {"16-bit frame", cv::Mat(colour.size(), CV_16UC3, cv::Scalar::all(9000)), CV_8UC3},
      {"grey frame into a colour output", cv::Mat(colour.size(), CV_8UC1, cv::Scalar(90)), CV_8UC3},
      {"four-channel frame and output", cv::Mat(colour.size(), CV_8UC4, cv::Scalar::all(90)), CV_8UC4},
      {"empty frame", cv::Mat(), CV_8UC3},
  };
  for (const auto& c : cases) {
    auto b = initialised();
    const cv::Mat before(200, 400, c.outType, cv::Scalar::all(5));
    cv::Mat out = before.clone();
    EXPECT_NE(b->blendImage(c.frame, out, false), 0) << c.what;
    EXPECT_NE(b->blendFrame(c.frame, out), 0) << c.what;
    EXPECT_EQ(cv::norm(out, before, cv::NORM_INF), 0.0) << c.what;
  }
  // The counterpart to the refusals: the same setup with a good frame succeeds and changes the
  // output, so the errors above come from the frames and not from the blender's preparation.
  auto b = initialised();
  cv::Mat out(200, 400, CV_8UC3, cv::Scalar::all(5));
  EXPECT_EQ(b->blendImage(colour, out, false), 0);
  EXPECT_NE(cv::norm(out, cv::Mat(200, 400, CV_8UC3, cv::Scalar::all(5)), cv::NORM_INF), 0.0);
  // Two lens images where one side-by-side frame is expected: an error, not
  // OpenCV's exception.
  EXPECT_EQ(b->setImage(colour, colour, false), -1);
  std::vector<cv::Mat> one = {colour}, other = {colour};
  // The overload taking one vector per lens has to refuse in the same way as the one taking two
  // matrices.
  EXPECT_EQ(b->setImage(one, other, true), -1);
}

}  // namespace
}  // namespace cvn::stitcher
