// The CUDA fisheye fusion where it is built, on a machine whose CUDA runtime
// has no device: its checks before any device work, and its answer when the
// device takes nothing.
#include <gtest/gtest.h>

#include "fisheye_image_fusion/fisheye_image_fusion.h"
#include "fisheye_image_fusion/fisheye_image_fusion_cuda.h"

namespace ulv {
namespace {

// Non-null, but Create is never called on it, which is enough for checks that look at counts and
// pointers.
std::shared_ptr<cud::CudBuffer2D> plane() { return std::make_shared<cud::CudBuffer2D>(); }

TEST(FisheyeImageFusionCuda, ChecksBeforeTheDevice) {
  FisheyeImageFusionCuda f(1, eComputeType::CUDA);
  cv::Mat left, right;
  EXPECT_EQ(f.GetColorRatioMap(CudaFrame{plane(), plane()}, left, right).message, "!initialized_");
  // Set by hand because a real Init would need the device; the call now gets as far as the format
  // check.
  f.initialized_ = true;
  f.pixel_format_ = 7;
  EXPECT_EQ(f.GetColorRatioMap(CudaFrame{plane(), plane()}, left, right).message,
            "ePixelFormat::NV12 != pixel_format_");
  struct Case {
    CudaFrame left, right;
    const char* message;
  };
  // The messages also pin the order of the checks: with a null second plane on both sides, the
  // right one is reported.
  const Case cases[] = {
      {{plane()}, {plane(), plane(), plane()}, "Only support nv12"},
      {{plane()}, {plane(), plane()}, "Only support nv12"},
      {{plane(), nullptr}, {plane(), nullptr}, "right 1 nullptr"},
      {{nullptr, plane()}, {plane(), plane()}, "left 0 nullptr"},
  };
  for (const Case& c : cases) {
    // Called directly, so neither initialized_ nor the pixel format plays a part.
    const aError status = f.RunCudaRemap(c.left, c.right);
    EXPECT_EQ(status.code, -10) << c.message;
    EXPECT_EQ(status.message, c.message);
  }
}

TEST(FisheyeImageFusionCuda, FacadeFormsAskForTheirComputeType) {
  FisheyeImageFusion f;
  cv::Mat left, right;
  EXPECT_EQ(f.GetColorRatioMap(CudaFrame{plane(), plane()}, left, right).message, "!impl_");
  ASSERT_EQ(f.Open(1, eComputeType::CPU).code, 0);
  // The second Open answers 0 without replacing the implementation, which is why the CUDA form
  // below is refused with -3.
  ASSERT_EQ(f.Open(1, eComputeType::CUDA).code, 0);  // the CPU fusion stays
  const aError status = f.GetColorRatioMap(CudaFrame{plane(), plane()}, CudaFrame{plane(), plane()}, left, right);
  EXPECT_EQ(status.code, -3);
  EXPECT_EQ(status.message, "eComputeType::CUDA != compute_type_");
}

TEST(FisheyeImageFusionCuda, TheFacadeOpensItAndInitAnswersTheDevice) {
  FisheyeImageFusion f;
  ASSERT_EQ(f.Open(1, eComputeType::CUDA).code, 0);
  EXPECT_EQ(f.computeType(), eComputeType::CUDA);
  // With a device the buffers could be created, so the failure expected below holds only without
  // one.
  if (FisheyeImageFusion::IsSupported(eComputeType::CUDA)) GTEST_SKIP() << "a CUDA device answers here";
  // The size passes the base's own checks, so -70 can only come from creating the device buffers.
  const aError status = f.Init(400, 200);
  EXPECT_EQ(status.code, -70);
  EXPECT_EQ(status.message, "Out of memory");
}

}  // namespace
}  // namespace ulv
