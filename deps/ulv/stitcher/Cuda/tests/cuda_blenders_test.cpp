// The CUDA blenders on a machine whose CUDA runtime has no device: every
// step that needs the device fails, and says so, instead of answering
// success.
#include <memory>

#include <gtest/gtest.h>

#include "Cuda/Device/cuda_availability.h"
#include "Cuda/Device/cuda_device.h"
#include "Cuda/SeamlessBlender/BlenderBase/cuda_seamless_blender_impl.h"
#include "Cuda/TemplateBlender/BlenderBase/cuda_template_blender_impl.h"
#include "Cuda/kernels/transform_kernels.h"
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

TEST(CudaSeamlessBlender, GlideLockMapWithoutADeviceChangesNothing) {
  if (!deviceAbsent()) GTEST_SKIP() << "a CUDA device answers here";
  CudaSeamlessBlenderImpl b;
  b.setFisheye2SphereMapForGlideLock(cv::Mat(8, 4, CV_32FC2, cv::Scalar(0.6, 0.3)));
  EXPECT_TRUE(b.gpuFish2SphereMap_.empty());
  CudaTemplateBlenderImpl t;
  t.setFisheye2SphereMapForGlideLock(cv::Mat(8, 4, CV_32FC2, cv::Scalar(0.6, 0.3)));
  EXPECT_TRUE(t.gpuFish2SphereMap_.empty());
}

TEST(CudaDevice, NoDeviceIsChosenWithoutOne) {
  EXPECT_EQ(cudaVersionLine(10020, 10000), "  CUDA Driver Version / Runtime Version          10.2 / 10.0\n");
  if (!deviceAbsent()) GTEST_SKIP() << "a CUDA device answers here";
  EXPECT_FALSE(CudaDevice::useDevice()) << "nothing saved yet";
  EXPECT_TRUE(CudaDevice::getValidDevices().empty());
  EXPECT_FALSE(CudaDevice::setDevice(0));
  EXPECT_FALSE(CudaDevice::useDevice());
  EXPECT_FALSE(cuda::selectCudaDevice());
}

TEST(CudaKernels, TheSideBySideRewriteReportsTheMissingDevice) {
  if (!deviceAbsent()) GTEST_SKIP() << "a CUDA device answers here";
  cuda::DeviceMat map;
  EXPECT_NE(cudaTransform::convertFisheye2SphereMap_57KTo4K(map), cudaSuccess) << "the wait reports the failure";
}

}  // namespace
}  // namespace cvn::stitcher
