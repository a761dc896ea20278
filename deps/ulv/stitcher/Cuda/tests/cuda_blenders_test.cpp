// The CUDA blenders on a machine whose CUDA runtime has no device: every
// step that needs the device fails, and says so, instead of answering
// success.
#include <memory>

#include <gtest/gtest.h>

#include "Cuda/SeamlessBlender/BlenderBase/cuda_seamless_blender_impl.h"
#include "Cuda/TemplateBlender/BlenderBase/cuda_template_blender_impl.h"
#include "SeamlessBlender/seamless_blender.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using testing::backToBackRig;

// This suite runs where the toolkit is installed but no driver answers.
bool deviceAbsent() { return !SeamlessBlender::isCudaAvailable(); }

TEST(CudaTemplateBlender, InitAnswersTheDevice) {
  CudaTemplateBlenderImpl oneLens;
  EXPECT_EQ(oneLens.init("1_1480_1520_1520_0_0_0_3040_3040_21").code, -10);
  EXPECT_TRUE(oneLens.gpuFish2SphereMap_.empty());
  if (!deviceAbsent()) GTEST_SKIP() << "a CUDA device answers here";
  CudaTemplateBlenderImpl b;
  b.setMapSize(400, 200);
  const ulv::aError status = b.init(backToBackRig(400, 21).offsetText());
  EXPECT_EQ(status.code, -70);
  EXPECT_EQ(status.module, "ulv");
  const cv::Mat frame(400, 800, CV_8UC3, cv::Scalar::all(90));
  cv::Mat out(200, 400, CV_8UC3, cv::Scalar::all(7));
  EXPECT_EQ(b.blendImage(frame, out), -1) << "nothing on the device: no blend";
  EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(7, 7, 7));
}

// The device for the blender's own maps is faked; the CUDA template blender
// it creates meets the real runtime.
struct MapsOnTheHost : CudaSeamlessBlenderImpl {
  ulv::aError uploadMaps() override { return ulv::aError::Ok(); }
};

TEST(CudaSeamlessBlender, AFailedTemplateBlenderFailsInit) {
  if (!deviceAbsent()) GTEST_SKIP() << "a CUDA device answers here";
  MapsOnTheHost b;
  b.setMapSize(400, 200);
  const ulv::aError status = b.init(backToBackRig(400, 21).offsetText());
  EXPECT_EQ(status.code, -70) << "the CUDA template blender could not upload its tables";
  // The whole road: the facade's CUDA blender fails at its own uploads.
  SeamlessBlender facade(5, 0);
  ASSERT_NE(dynamic_cast<CudaSeamlessBlenderImpl*>(facade.implementation().get()), nullptr);
  facade.setMapSize(400, 200);
  EXPECT_EQ(facade.init(backToBackRig(400, 21).offsetText()).code, -70);
}

}  // namespace
}  // namespace cvn::stitcher
