/*
 * Tests the facade's choice of implementation, the base class's band, mask and caching rules, and
 * the CPU remaps to BGR. The base tests skip the facade and write the region images directly, so
 * each threshold or cache decision follows from known pixel values. The remap tests use constant
 * planes and mostly constant maps, which makes the expected pixel computable by hand.
 */
#include "fisheye_image_fusion/fisheye_image_fusion.h"

#include <gtest/gtest.h>

#include "fisheye_image_fusion/fisheye_image_fusion_cpu.h"
#include "vulkan_layer/vulkan_feature.h"

namespace ulv {
namespace {

TEST(FisheyeImageFusion, OpenChoosesOnlyTheCpu) {
  FisheyeImageFusion a;
  // A refused algorithm leaves no implementation behind, so the Init calls below answer -11.
  EXPECT_EQ(a.Open(0, 1).code, -10);
  EXPECT_EQ(a.Open(2, 1).message, "ImageFusion2::Algo::ALGO_MGP != fusion_algo");
  EXPECT_EQ(a.Init(200, 100).code, -11);
  EXPECT_EQ(a.Init(200, 100).message, "!impl_");

  FisheyeImageFusion b;
  // The algorithm is accepted here but the compute type has no fusion, which gives -3 with an
  // empty message instead of -10.
  const aError vulkan = b.Open(1, 7);
  EXPECT_EQ(vulkan.code, -3);
  EXPECT_TRUE(vulkan.message.empty());
  // A failed Open leaves the reported compute type at the CPU's value.
  EXPECT_EQ(b.computeType(), 1);
#ifndef ULV_FISHEYE_FUSION_WITH_CUDA
  EXPECT_EQ(b.Open(1, 5).code, -3);  // built without the CUDA fusion
#endif

  FisheyeImageFusion c;
  EXPECT_EQ(c.Open(1, 1).code, 0);
  // Once open, a further Open succeeds but changes nothing; the compute type stays 1.
  EXPECT_EQ(c.Open(1, 5).code, 0);
  EXPECT_EQ(c.computeType(), 1);
  EXPECT_TRUE(FisheyeImageFusion::IsSupported(1));
  EXPECT_FALSE(FisheyeImageFusion::IsSupported(3));
  // Vulkan is the machine's answer (GL sharing and the YCbCr sampler), though Open has no Vulkan fusion.
  EXPECT_EQ(FisheyeImageFusion::IsSupported(7),
            vulkan_feature::VulkanSupportGlShare() && vulkan_feature::VulkanSupportYCrCbSampler());
}

TEST(FisheyeImageFusion, CallsBeforeOpenLeaveOutputs) {
  FisheyeImageFusion f;
  f.SetPixelFormat(2);
  // The 7 is a marker: if it survives GetFusionRegionImages, the call wrote nothing.
  cv::Mat left(2, 2, CV_8U, cv::Scalar(7)), right = left.clone();
  f.GetFusionRegionImages(left, right);
  EXPECT_EQ(left.at<uint8_t>(0, 0), 7);
  cv::Mat l, r;
  const std::vector<cv::Mat> leftPlanes{left}, rightPlanes{right};
  EXPECT_EQ(f.GetColorRatioMap(leftPlanes, rightPlanes, l, r).code, -11);
  ASSERT_EQ(f.Open(1, 1).code, 0);
  ASSERT_EQ(f.Init(200, 100).code, 0);
  // The format set before Open was not remembered.
  EXPECT_EQ(f.GetColorRatioMap(leftPlanes, rightPlanes, l, r).message,
            "PixelFormat was not set or incorrect");
}

// Algorithm 1 on compute type 1, giving the tests the shared steps without going through Open.
class Base : public FisheyeImageFusionBase {
 public:
  Base() : FisheyeImageFusionBase(1, 1) {}
};

TEST(FisheyeImageFusionBase, BandAndMapChecks) {
  Base base;
  const cv::Mat map(100, 200, CV_32FC2, cv::Scalar(0.5, 0.5));
  // Maps are refused until Init has set the size they are checked against.
  EXPECT_EQ(base.SetFish2SphereMap(map, map).code, -11);
  ASSERT_EQ(base.Init(200, 100).code, 0);
  // The band is 4 rows over the full width, centred on the map: (100 - 4) / 2 = 48.
  EXPECT_EQ(base.fusion_rect_, cv::Rect(0, 48, 200, 4));
  EXPECT_EQ(base.SetFish2SphereMap(cv::Mat(100, 199, CV_32FC2), map).message,
            "left_map.cols != map_width_");
  EXPECT_EQ(base.SetFish2SphereMap(map, cv::Mat(99, 200, CV_32FC2)).message,
            "right_map.rows != map_height_");
  EXPECT_EQ(base.SetFish2SphereMap(cv::Mat(90, 200, CV_32FC2, cv::Scalar(0.5, 0.5)),
                                   cv::Mat(100, 10, CV_32FC2, cv::Scalar(0.5, 0.5)))
                .code,
            0);
  Base small;
  // A map 3 rows high cannot hold the 4-row band.
  EXPECT_EQ(small.Init(200, 3).code, -10);
}

TEST(FisheyeImageFusionBase, InvalidMaskMarksOutsideAndKeepsMarks) {
  Base base;
  ASSERT_EQ(base.Init(200, 100).code, 0);
  // Positions exactly on the border, u = 1 and v = 0, still count as inside the lens.
  cv::Mat left(100, 200, CV_32FC2, cv::Scalar(1.0, 0.0));
  left(cv::Rect(0, 0, 200, 100)).setTo(cv::Scalar(1.0, 0.0));
  cv::Mat right(100, 200, CV_32FC2, cv::Scalar(0.5, 0.5));
  ASSERT_EQ(base.SetFish2SphereMap(left, right).code, 0);
  EXPECT_EQ(cv::countNonZero(base.invalid_mask_), 0);
  // u = 1.2 lies outside, and one lens being outside is enough to mark a pixel although the left
  // map is still valid.
  right.setTo(cv::Scalar(1.2, 0.5));
  ASSERT_EQ(base.SetFish2SphereMap(left, right).code, 0);
  EXPECT_EQ(cv::countNonZero(base.invalid_mask_), base.invalid_mask_.total());
  // Valid positions do not clear earlier marks: the mask accumulates over calls, so the count
  // stays at the total.
  right.setTo(cv::Scalar(0.5, 0.5));
  ASSERT_EQ(base.SetFish2SphereMap(left, right).code, 0);
  EXPECT_EQ(cv::countNonZero(base.invalid_mask_), base.invalid_mask_.total());
}

TEST(FisheyeImageFusionBase, ColourChangeThreshold) {
  for (int mapWidth : {200, 1000}) {  // 1000: wider than the 800-column region images
    Base base;
    ASSERT_EQ(base.Init(mapWidth, mapWidth / 2).code, 0);
    base.left_region_image_.setTo(cv::Scalar(100, 100, 100));
    base.right_region_image_.setTo(cv::Scalar(100, 100, 100));
    // The first call has no earlier means to compare with and reports a change; it also stores the
    // means that the second call finds equal.
    EXPECT_TRUE(base.IsRegionColorChanged());
    EXPECT_FALSE(base.IsRegionColorChanged());
    // A third of the map, or of the region images for maps wider than they hold.
    const int stripe = mapWidth <= 802 ? mapWidth / 3 : 800 / 3;
    // Raises blue by 3 over all 16 rows of the third stripe, so its mean moves from 100 to 103.
    base.left_region_image_(cv::Rect(stripe * 2, 0, stripe, 16)).setTo(cv::Scalar(103, 100, 100));
    EXPECT_FALSE(base.IsRegionColorChanged()) << mapWidth;  // exactly 3.0 does not count
    // Half the rows at 104 and half at 103 average 103.5. That is 3.5 from the stored 100, so the
    // unchanged answer just before must not have replaced the stored means; otherwise the
    // difference would be 0.5 and small drifts would never add up to a change.
    base.left_region_image_(cv::Rect(stripe * 2, 0, stripe, 8)).setTo(cv::Scalar(104, 100, 100));
    EXPECT_TRUE(base.IsRegionColorChanged()) << mapWidth;   // 3.5
    // Columns beyond the three stripes never count.
    base.left_region_image_.col(799).setTo(cv::Scalar(255, 255, 255));
    // The change reported above made 103.5 the new reference, so only column 799 differs, and
    // three stripes of 266 columns end at 797.
    EXPECT_FALSE(base.IsRegionColorChanged());
  }
}

TEST(FisheyeImageFusionBase, UnchangedRegionsReturnTheCachedMaps) {
  Base base;
  ASSERT_EQ(base.Init(200, 100).code, 0);
  base.left_region_image_.setTo(cv::Scalar(90, 100, 110));
  base.right_region_image_.setTo(cv::Scalar(95, 105, 115));
  cv::Mat l, r;
  ASSERT_EQ(base.UpdateRatioMaps(l, r).code, 0);
  ASSERT_EQ(l.size(), cv::Size(200, 100));
  // Plants a value in the cached map. Reading 3 back from the second call proves the cache was
  // returned, since a new engine run would have overwritten it.
  base.left_ratio_map_.setTo(cv::Scalar::all(3.0));
  cv::Mat l2, r2;
  ASSERT_EQ(base.UpdateRatioMaps(l2, r2).code, 0);
  EXPECT_EQ(l2.at<cv::Vec3f>(50, 50)[0], 3.0f);
}

TEST(FisheyeImageFusionBase, AFailedEngineRunIsAnsweredAndNotCached) {
  Base base;
  ASSERT_EQ(base.Init(200, 100).code, 0);
  base.left_region_image_.setTo(cv::Scalar(90, 100, 110));
  base.right_region_image_.setTo(cv::Scalar(95, 105, 115));
  // Keeps the working engine so that it can be put back after the failure.
  const std::shared_ptr<ImageFusion2> engine = base.fusion_;
  base.fusion_ = std::make_shared<ImageFusion2>(eComputeType::OPENCL, ImageFusion2::ALGO_MGP);  // no back-end
  cv::Mat l, r;
  EXPECT_EQ(base.UpdateRatioMaps(l, r).code, -11);
  // Empty means make the next call see a change. Had they been kept, identical regions would count
  // as unchanged and the failed maps would be returned as cached.
  EXPECT_TRUE(base.last_left_means_.empty());
  // The same regions run the engine again rather than hand out the failed maps.
  base.fusion_ = engine;
  ASSERT_EQ(base.UpdateRatioMaps(l, r).code, 0);
  EXPECT_FALSE(base.last_left_means_.empty());
  EXPECT_EQ(l.size(), cv::Size(200, 100));
}

TEST(InterpRemapToBGR, ChecksInOrder) {
  const cv::Mat map(4, 200, CV_32FC2, cv::Scalar(0.5, 0.5));
  cv::Mat dst(16, 800, CV_8UC3);
  // 801 is not twice 400, so these planes break the NV12 width rule.
  const cv::Mat y801(20, 801, CV_8UC1), uv400(10, 400, CV_8UC2);
  // Each remap runs while the array is built. The first two cases share the same bad planes, and
  // the second also has a wrong format: its message shows that the format is checked before the
  // plane sizes.
  struct Case {
    aError status;
    const char* text;
  } cases[] = {
      {InterpRemapToBGRNV12(8, 1, 0, {y801, uv400}, map, dst), "src[0].cols != 2 * src[1].cols"},
      {InterpRemapToBGRNV12(6, 1, 0, {y801, uv400}, map, dst), "ePixelFormat::NV12 != src_format"},
      {InterpRemapToBGRPacked(2, 1, 0, {cv::Mat(8, 8, CV_8UC3)}, map, *new cv::Mat(16, 800, CV_8UC4)),
       "CV_8UC3 != dst.type()"},
      {InterpRemapToBGRPacked(2, 1, 0, {cv::Mat(8, 8, CV_8UC1)}, map, dst),
       "CV_8UC3 != src[0].type() && CV_8UC4 != src[0].type()"},
      {InterpRemapToBGRYUV420(6, 1, 0, {cv::Mat(20, 40, CV_8UC1), cv::Mat(10, 20, CV_8UC1),
                                        cv::Mat(10, 21, CV_8UC1)},
                              map, dst),
       "src[1].size() != src[2].size()"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.code, -10);
    EXPECT_EQ(c.status.message, c.text);
  }
}

// A BGRA image read as BGR24 keeps blue, green, red; a zero u leaves the pixel.
TEST(InterpRemapToBGR, PackedChannelOrderAndUnwrittenPixels) {
  const cv::Mat bgra(8, 8, CV_8UC4, cv::Scalar(10, 20, 30, 40));
  cv::Mat map(4, 200, CV_32FC2, cv::Scalar(0.5, 0.5));
  // The map's 200 columns stretch over 800 in dst, so column 0 of dst draws on the map's left end.
  // With two columns at u = 0, interpolating between them still gives exactly 0.
  map.col(0).setTo(cv::Scalar(0.0, 0.5));
  map.col(1).setTo(cv::Scalar(0.0, 0.5));
  cv::Mat dst(16, 800, CV_8UC3, cv::Scalar(1, 2, 3));
  ASSERT_EQ(InterpRemapToBGRPacked(2, 1, 0, {bgra}, map, dst).code, 0);
  EXPECT_EQ(dst.at<cv::Vec3b>(5, 400), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(dst.at<cv::Vec3b>(5, 0), cv::Vec3b(1, 2, 3));
  // Format 1 swaps the first and third channels, so the same source pixel is stored as 30, 20, 10.
  // The alpha of 40 is dropped either way.
  ASSERT_EQ(InterpRemapToBGRPacked(1, 1, 0, {bgra}, map, dst).code, 0);
  EXPECT_EQ(dst.at<cv::Vec3b>(5, 400), cv::Vec3b(30, 20, 10));
}

}  // namespace
}  // namespace ulv

namespace ulv {
namespace {

TEST(InterpRemapToBGR, YuvSourcesConvertOnTheWay) {
  const cv::Mat map(4, 200, CV_32FC2, cv::Scalar(0.5, 0.5));
  // 235 is white in limited range; read as full range it would stay 235, so the expected 255 shows
  // that the range argument is applied.
  const cv::Mat y(20, 40, CV_8UC1, cv::Scalar(235));
  const cv::Mat uv(10, 20, CV_8UC2, cv::Scalar(128, 128));
  const cv::Mat u(10, 20, CV_8UC1, cv::Scalar(128)), v = u.clone();
  cv::Mat dst(16, 800, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(InterpRemapToBGRNV12(8, 1, 0, {y, uv}, map, dst).code, 0);
  EXPECT_EQ(dst.at<cv::Vec3b>(8, 400), cv::Vec3b(255, 255, 255));
  dst.setTo(0);
  // Full range with neutral chroma passes luma through unchanged. Limited range would turn 128
  // into 130, so this case tells the two apart.
  ASSERT_EQ(InterpRemapToBGRYUV420(6, 0, 1, {cv::Mat(20, 40, CV_8UC1, cv::Scalar(128)), u, v}, map, dst).code, 0);
  EXPECT_EQ(dst.at<cv::Vec3b>(8, 400), cv::Vec3b(128, 128, 128));
}

}  // namespace
}  // namespace ulv
