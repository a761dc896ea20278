// What the CPU seamless blender hands out and takes in beside the blend: the
// texture-ready lens maps and template alphas, a new fish2sphere map from the
// glidelock stabiliser, the forwards to the template blender, and the
// per-frame entries' refusals, dumps and wrap blending.
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SeamlessBlender/BlenderNV12/seamless_blender_nv12.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using testing::backToBackRig;

// The input mode is set before init, as init configures the template blender with it. EXPECT is
// used because an ASSERT cannot stand in a function that returns a value.
std::shared_ptr<SeamlessBlenderNV12> initialised(int twoStreams = 0) {
  auto b = std::make_shared<SeamlessBlenderNV12>();
  b->setMapSize(400, 200);
  b->setTwoStreamInput(twoStreams);
  EXPECT_EQ(b->init(backToBackRig(200, 21).offsetText()).code, 0);
  return b;
}

// A texture-ready map has an extra column that repeats the first, so interpolation between the
// last and the first column needs no wrap. Its coordinates are moved by half a texel of the input
// image.
TEST(SeamlessBlenderMaps, TextureReadyLensMapsCarryTheWrapColumnAndHalfATexel) {
  auto b = initialised();
  // The half texel follows this input size, not the rig's frame: 0.5 / 800 across and 0.5 / 400
  // down.
  b->setInputSize(800, 400);
  const float hx = 0.5f / 800.0f, hy = 0.5f / 400.0f;
  cv::Mat plain, ready;
  b->getLeftMap(plain);
  b->getLeftMap(ready, 1);
  ASSERT_EQ(plain.size(), cv::Size(400, 200));
  ASSERT_EQ(ready.size(), cv::Size(401, 200));
  EXPECT_EQ(plain.data, b->fish2SphereMap_.data) << "the plain getter shares the map";
  int valid = 0, invalid = 0;
  for (int y = 0; y < 200; ++y) {
    ASSERT_EQ(ready.at<cv::Vec2f>(y, 400), ready.at<cv::Vec2f>(y, 0)) << y;
    for (int x = 0; x < 400; ++x) {
      const cv::Vec2f p = plain.at<cv::Vec2f>(y, x), q = ready.at<cv::Vec2f>(y, x);
      // An x above zero marks an element with data. Shifting the others too would turn an empty
      // element into a small but valid-looking coordinate.
      if (p[0] > 0.0f) {
        ++valid;
        ASSERT_FLOAT_EQ(q[0], p[0] + hx);
        ASSERT_FLOAT_EQ(q[1], p[1] + hy);
      } else {
        ++invalid;
        ASSERT_EQ(q, p) << "elements without data keep their values";
      }
    }
  }
  // Both kinds must occur, or one branch of the loop would have gone untested.
  EXPECT_GT(valid, 0);
  EXPECT_GT(invalid, 0);
  // Mode 2: the side-by-side coordinate of lens 1 in its own image.
  cv::Mat right, own;
  b->getRightMap(right);
  b->getRightMap(own, 2);
  for (int y = 0; y < 200; y += 7) {
    for (int x = 0; x < 400; x += 7) {
      const cv::Vec2f p = right.at<cv::Vec2f>(y, x);
      if (!(p[0] > 0.0f)) continue;
      // In the joined frame lens 1 has x from 0.5 to 1. Taking off 0.5 and doubling maps 0.75 to
      // 0.5 in its own image, and the half texel is added after that.
      ASSERT_FLOAT_EQ(own.at<cv::Vec2f>(y, x)[0], 2.0f * (p[0] - 0.5f) + hx);
    }
  }
}

TEST(SeamlessBlenderMaps, TemplateAlphasIntoAVectorOrAMatrix) {
  auto b = initialised();
  std::vector<cv::Mat> alphas;
  b->getLeftTemplateAlpha(alphas, 1);
  // Even with no alpha sets stored, the vector gets one entry.
  ASSERT_EQ(alphas.size(), std::max<size_t>(1, b->templateAlphaSets_.size()));
  for (const cv::Mat& a : alphas) {
    ASSERT_EQ(a.size(), cv::Size(401, 200));
    for (int y = 0; y < 200; y += 11) EXPECT_EQ(a.at<float>(y, 400), a.at<float>(y, 0));
  }
  // A texture-ready entry the caller already holds is refilled in place.
  cv::Mat held = alphas[0];
  // The marker value shows whether the refill really writes: no -1 may be left when the pixels are
  // compared with the template alpha.
  held.setTo(-1.0f);
  b->getLeftTemplateAlpha(alphas, 2);
  // Keeping the buffer means that headers the caller made earlier, such as held, see the new
  // values.
  EXPECT_EQ(alphas[0].data, held.data);
  EXPECT_EQ(held.at<float>(100, 400), b->leftTemplateAlpha_.at<float>(100, 0));
  EXPECT_EQ(cv::norm(held.colRange(0, 400), b->leftTemplateAlpha_, cv::NORM_INF), 0.0);
  cv::Mat left, right;
  b->getLeftTemplateAlpha(left, 0);
  // Mode 0 hands out the blender's own pixels without the extra column, so writing to the result
  // would change the blender.
  EXPECT_EQ(left.data, b->leftTemplateAlpha_.data);
  b->getRightTemplateAlpha(right, 2);
  EXPECT_EQ(right.size(), cv::Size(401, 200));
}

// The map arrives with x from 0 to 1 within each lens. For a single joined frame it is rewritten
// in place to side-by-side coordinates; with two streams each lens has its own image and the
// values stay as they are.
TEST(SeamlessBlenderMaps, GlidelockMapBecomesSideBySideAndReachesTheTemplateBlender) {
  for (const int twoStreams : {0, 1}) {
    auto b = initialised(twoStreams);
    // Rows 0 to 199 belong to lens 0 and the rest to lens 1. The element at row 10 has both
    // coordinates zero, which marks it as empty, and must stay so.
    cv::Mat map(400, 400, CV_32FC2, cv::Scalar(0.4f, 0.6f));
    map.at<cv::Vec2f>(10, 10) = cv::Vec2f(0.0f, 0.0f);
    map.at<cv::Vec2f>(300, 20) = cv::Vec2f(0.8f, 0.3f);
    map.at<cv::Vec2f>(301, 20) = cv::Vec2f(0.0f, 0.3f);
    b->setFisheye2SphereMapForGlideLock(map);
    EXPECT_EQ(b->fish2SphereMap_.data, map.data) << "taken as it is, not copied";
    EXPECT_EQ(b->templateBlender_->getFisheye2SphereMap().data, map.data);
    EXPECT_EQ(map.at<cv::Vec2f>(10, 10), cv::Vec2f(0.0f, 0.0f));
    if (twoStreams == 1) {
      EXPECT_EQ(map.at<cv::Vec2f>(300, 20), cv::Vec2f(0.8f, 0.3f));
      EXPECT_EQ(map.at<cv::Vec2f>(20, 20), cv::Vec2f(0.4f, 0.6f));
      continue;
    }
    // Lens 1 goes to the right half: 0.8 / 2 + 0.5 = 0.9. Lens 0 is only halved, from 0.4 to 0.2,
    // and y is unchanged for both.
    EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(300, 20)[0], 0.9f);
    EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(300, 20)[1], 0.3f);
    EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(301, 20)[0], 0.5f) << "y alone marks data";
    EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(20, 20)[0], 0.2f);
    // The belt maps are derived anew from the map handed in.
    EXPECT_FLOAT_EQ(b->fisheye2LineMaps_[0].at<cv::Vec2f>(1620, 90)[0], 0.2f);
  }
}

TEST(SeamlessBlenderMaps, TemplateStateAndTemplateImageGoToTheTemplateBlender) {
  auto b = std::make_shared<SeamlessBlenderNV12>();
  b->resetTemplateState();  // before init there is no template blender: nothing
  b->setMapSize(400, 200);
  ASSERT_EQ(b->init(backToBackRig(200, 21).offsetText()).code, 0);
  EXPECT_EQ(b->templateBlender_->cancel_.load(), 0);
  const cv::Mat rotation = cv::Mat::eye(3, 3, CV_32F);
  b->setTemplateImage(rotation);
  // The matrix is shared, so a later write to the caller's rotation would also reach the template
  // blender.
  EXPECT_EQ(b->templateBlender_->rotation_.data, rotation.data) << "the template blender shares it";
  b->resetTemplateState();
  // The reset is seen as the value -1 in the atomic cancel_, which was 0 after init.
  EXPECT_EQ(b->templateBlender_->cancel_.load(), -1);
}

TEST(SeamlessBlenderEntries, SideBySideFrameEntryNeedsOneImageMode) {
  const cv::Mat lens(200, 200, CV_8UC1, cv::Scalar(90));
  for (const int twoStreams : {0, 1}) {
    auto b = initialised(twoStreams);
    std::vector<cv::Mat> left{lens}, right{lens};
    // cv::_InputArray only refers to the vectors it wraps, so left and right must stay alive as
    // long as the pair is used.
    std::vector<cv::_InputArray> pair{cv::_InputArray(left), cv::_InputArray(right)};
    EXPECT_EQ(b->setFrame(pair), twoStreams == 0 ? 0 : -1) << twoStreams;
    const cv::Mat joined(200, 400, CV_8UC1, cv::Scalar(90));
    // The joined image is accepted where one image is expected. With two streams the seam update
    // needs a pair and refuses it with -10, while the frame entry above answers -1.
    EXPECT_EQ(b->updateSeamMap(joined, b->fish2SphereMap_, true).code, twoStreams == 0 ? 0 : -10)
        << "a single image is no pair, whatever its rows";
  }
}

TEST(SeamlessBlenderEntries, BeltDumpsNameTheFrameOrOneFile) {
  // The process id in the name keeps test runs that go on at the same time from seeing each
  // other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("seamless_dump_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const cv::Mat frame(200, 400, CV_8UC1, cv::Scalar(90));
  for (const bool single : {false, true}) {
    auto b = initialised();
    b->dumpBeltImages_ = true;
    b->dumpSingleFile_ = single;
    // The path is a prefix for file names, not a directory: the first frame gives one_0L.jpg and
    // one_0R.jpg.
    b->debugDumpPath_ = (dir / (single ? "one_" : "each_")).string();
    ASSERT_EQ(b->setImage(frame, true), 0);
    // The second frame decides between the modes. With one file it must not create files numbered
    // 1; otherwise it must.
    ASSERT_EQ(b->setImage(frame, true), 0);
    const std::string prefix = b->debugDumpPath_;
    EXPECT_TRUE(std::filesystem::exists(prefix + "0L.jpg"));
    EXPECT_TRUE(std::filesystem::exists(prefix + "0R.jpg"));
    EXPECT_EQ(std::filesystem::exists(prefix + "1L.jpg"), !single);
    EXPECT_EQ(std::filesystem::exists(prefix + "1R.jpg"), !single);
  }
  std::filesystem::remove_all(dir);
}

// The belt covers 400 degrees, so rows near -180 and near 180 show the same direction. After the
// blend both must hold the same flow, or the seam would break at the wrap.
TEST(SeamlessBlenderEntries, FlowIsOneAcrossTheBeltWrap) {
  SeamlessBlenderNV12 b;
  // No init is needed here: the belt width is the one member the test has to set by hand.
  b.beltWidth_ = 4;
  const int rows = 4001;  // a tenth of a degree per row over -200..200
  cv::Mat flow(rows, 4, CV_32FC2);
  // The first channel holds the row number, so any mixing of rows shows. The second is constant
  // and must stay -1, which holds only if the blend weights add up to one.
  for (int r = 0; r < rows; ++r) flow.row(r).setTo(cv::Scalar(static_cast<float>(r), -1.0f));
  b.blendFlowAcrossWrap(flow, 2.0f);
  const float step = 400.0f / (rows - 1);
  // Row i and its partner a full turn later carry one flow; where float
  // truncation gives two rows one partner, the later row's blend stays.
  std::map<int, int> partnerOf;
  for (int i = 0; i < rows; ++i) {
    const float g = static_cast<float>(i) * step + -200.0f;
    // A width of 2 covers one degree on each side of -180. The small margin leaves out rows at the
    // very edge, where rounding decides whether they belong.
    if (g < -181.0f + 1e-3f || g > -179.0f - 1e-3f) continue;
    // Row 200 is at -180 degrees and its partner at 180 is row 3800. Since i rises, a partner met
    // twice keeps the later row, in line with the order of the blend.
    partnerOf[static_cast<int>((g + 360.0f - -200.0f) / step)] = i;
  }
  int blended = 0;
  for (const auto& [h, i] : partnerOf) {
    ++blended;
    for (int j = 0; j < 4; ++j) {
      ASSERT_EQ(flow.at<cv::Vec2f>(i, j), flow.at<cv::Vec2f>(h, j)) << i << " " << h;
    }
    EXPECT_FLOAT_EQ(flow.at<cv::Vec2f>(i, 0)[1], -1.0f);
  }
  // About 19 rows lie inside the range; the lower bound leaves room for rows that share a partner.
  EXPECT_GE(blended, 10);
  // Far from the wrap nothing moves.
  EXPECT_EQ(flow.at<cv::Vec2f>(2000, 0)[0], 2000.0f);
}

// Beyond a jump of x along a row, the elements are cut up to the belt's edge: to the right for
// lens 0 and to the left for lens 1.
TEST(SeamGeometry, BeltMapsAreCutWhereTheFisheyeCoordinateJumps) {
  cv::Mat map0(2, 8, CV_32FC2), map1(2, 8, CV_32FC2);
  for (int i = 0; i < 8; ++i) {
    map0.at<cv::Vec2f>(0, i) = cv::Vec2f(0.1f + 0.001f * i, 0.5f);
    map1.at<cv::Vec2f>(0, i) = cv::Vec2f(0.6f + 0.001f * i, 0.5f);
    // Row 1 copies the smooth values before the jumps are put into row 0, so it shows that each
    // row is judged by itself.
    map0.at<cv::Vec2f>(1, i) = map0.at<cv::Vec2f>(0, i);
    map1.at<cv::Vec2f>(1, i) = map1.at<cv::Vec2f>(0, i);
  }
  map0.at<cv::Vec2f>(0, 6)[0] = 0.9f;  // jump between columns 5 and 6
  map1.at<cv::Vec2f>(0, 2)[0] = 0.2f;  // jump between columns 2 and 3
  SeamlessBlenderImpl::cutBeltMapsAtJump(map0, map1);
  const cv::Vec2f cut(-20.0f, -20.0f);
  for (int i = 0; i < 8; ++i) {
    // Column 7 is cut too, although its own value is an ordinary 0.107, because it lies past the
    // jump. In the second map columns 0 and 1 go in the same way along with column 2.
    EXPECT_EQ(map0.at<cv::Vec2f>(0, i) == cut, i >= 6) << i;
    EXPECT_EQ(map1.at<cv::Vec2f>(0, i) == cut, i <= 2) << i;
    EXPECT_NE(map0.at<cv::Vec2f>(1, i), cut) << "a row without a jump stays whole";
    EXPECT_NE(map1.at<cv::Vec2f>(1, i), cut);
  }
}

}  // namespace
}  // namespace cvn::stitcher
