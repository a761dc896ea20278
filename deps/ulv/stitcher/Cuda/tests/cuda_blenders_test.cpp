// The CUDA blenders on a machine whose CUDA runtime has no device: every
// step that needs the device fails, and says so, instead of answering
// success.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Cuda/Device/cuda_availability.h"
#include "Cuda/Device/cuda_device.h"
#include "Cuda/SeamlessBlender/BlenderBase/cuda_seamless_blender_impl.h"
#include "Cuda/TemplateBlender/BlenderBase/cuda_template_blender_impl.h"
#include "Cuda/kernels/transform_kernels.h"
#include "SeamlessBlender/async_map_updater.h"
#include "SeamlessBlender/seamless_blender.h"
#include "TemplateBlender/template_blender.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using testing::backToBackRig;

// This suite runs where the toolkit is installed but no driver answers.
bool deviceAbsent() { return !SeamlessBlender::isCudaAvailable(); }

// A GPU matrix header over host bytes: the update's checks read only its
// size and type.
struct Header {
  Header(int rows, int cols, int type) : bytes(static_cast<size_t>(rows) * cols * CV_ELEM_SIZE(type)) {
    gpu = cv::cuda::GpuMat(rows, cols, type, bytes.data());
  }
  std::vector<unsigned char> bytes;
  cv::cuda::GpuMat gpu;
};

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
  Header frame(400, 800, CV_8UC3), out(200, 400, CV_8UC3);
  EXPECT_EQ(b.blendImage(frame.gpu, out.gpu), -1) << "nothing on the device: no blend";
  EXPECT_EQ(b.blendImage(frame.gpu, frame.gpu, out.gpu), -1);
}

// The CUDA template blender prepares only the templates the kernel draws
// with: no seam finder, no lens gain maps, whatever the device answers.
TEST(CudaTemplateBlender, PreparesOnlyTheTemplates) {
  CudaTemplateBlenderImpl b;
  b.setMapSize(400, 200);
  b.setUseSeamFinder(true);
  b.init(backToBackRig(400, 27).offsetText());
  EXPECT_EQ(b.getFisheye2SphereMap().size(), cv::Size(400, 400));
  EXPECT_FALSE(b.alphaTemplates_.empty());
  EXPECT_EQ(b.seamFinder_, nullptr);
  EXPECT_EQ(b.colorAdjust_, nullptr);
  EXPECT_TRUE(b.lensGainMaps_.empty());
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

TEST(CudaSeamlessBlender, TheSeamUpdateRefusesWhatItCannotUse) {
  CudaSeamlessBlenderImpl b;
  b.setMapSize(400, 200);
  Header map(400, 400, CV_32FC2), smallMap(200, 400, CV_32FC2), grey(300, 600, CV_8UC1), colour(300, 600, CV_8UC3);
  const std::vector<cuda::DeviceMat> one = {cuda::DeviceMat::wrap(grey.gpu)};
  const std::vector<cuda::DeviceMat> two = {one[0], one[0]};
  const std::vector<cuda::DeviceMat> inColour = {cuda::DeviceMat::wrap(colour.gpu)};
  const struct {
    const char* name;
    int seamMode, twoStream;
    const std::vector<cuda::DeviceMat>& images;
    bool paired;
    const cv::cuda::GpuMat& map;
    bool lensRects;
    int code;
  } cases[] = {
      {"seam mode 4 before initDynamicStitcher", 4, 0, one, false, map.gpu, true, -11},
      {"a map of one lens's height", 5, 0, one, false, smallMap.gpu, true, -4},
      {"a pair for one side-by-side image", 5, 0, two, true, map.gpu, true, -10},
      {"one image for two streams", 5, 1, one, false, map.gpu, true, -10},
      {"a pair of one image for two streams", 5, 1, one, true, map.gpu, true, -10},
      {"a colour image", 5, 0, inColour, false, map.gpu, true, -10},
      {"no lens regions", 5, 0, one, false, map.gpu, false, -11},
  };
  for (const auto& c : cases) {
    b.seamMode_ = c.seamMode;
    b.twoStreamInput_ = c.twoStream;
    b.lensMapRects_.clear();
    if (c.lensRects) b.lensMapRects_ = {cv::Rect(0, 0, 400, 200), cv::Rect(0, 200, 400, 200)};
    cuda::DeviceMat m = cuda::DeviceMat::wrap(c.map);
    const ulv::aError status = b.updateSeamMapGpu(c.images, c.paired, m, false);
    EXPECT_EQ(status.code, c.code) << c.name;
    EXPECT_EQ(status.module, "ulv");
  }
  // Host frames are no input of this blender; colour frames need the device for their grey.
  b.seamMode_ = 5;
  b.twoStreamInput_ = 0;
  EXPECT_EQ(b.setImage(cv::Mat(300, 600, CV_8UC1, cv::Scalar(9)), true), -1);
  EXPECT_EQ(b.setFrame(grey.gpu, grey.gpu), -1) << "a pair for one side-by-side image";
  if (!deviceAbsent()) GTEST_SKIP() << "a CUDA device answers here";
  EXPECT_EQ(b.setImage(colour.gpu, true), -1);
  EXPECT_TRUE(b.gpuGreyImages_[0].empty());
  Header out(200, 400, CV_8UC3);
  out.bytes.assign(out.bytes.size(), 7);
  EXPECT_EQ(b.blendImage(colour.gpu, out.gpu, true), -1) << "no update, no blend";
  EXPECT_EQ(out.bytes[0], 7);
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

TEST(CudaTemplateBlender, TheFacadeBuildsItForTheCudaTypes) {
  for (const int type : {BGR_CUDA, NV12_CUDA, YUV420P_CUDA}) {
    TemplateBlender facade(type, 0);
    auto impl = std::dynamic_pointer_cast<CudaTemplateBlenderImpl>(facade.implementation());
    ASSERT_NE(impl, nullptr) << type;
    EXPECT_EQ(impl->blenderType_, type);
  }
  if (!deviceAbsent()) GTEST_SKIP() << "a CUDA device answers here";
  EXPECT_FALSE(TemplateBlender::isCudaAvailable());
}

TEST(CudaSeamlessBlender, GettersHandOutNothingTheDeviceDoesNotHold) {
  CudaSeamlessBlenderImpl b;
  b.lensMapRects_ = {cv::Rect(0, 0, 4, 2), cv::Rect(0, 2, 4, 2)};
  // Nothing on the device yet: GPU outputs become empty, host outputs stay.
  Header kept(2, 4, CV_32FC2);
  cv::cuda::GpuMat gpu = kept.gpu;
  b.getLeftMap(gpu);
  EXPECT_TRUE(gpu.empty());
  const cv::Mat before(2, 4, CV_32FC2, cv::Scalar(0.25, 0.5));
  cv::Mat host = before.clone();
  b.getRightMap(host);
  b.getFlow(host, host);
  EXPECT_EQ(cv::norm(host, before, cv::NORM_INF), 0.0);
  gpu = kept.gpu;
  b.getLeftMap(gpu, 1);
  EXPECT_EQ(gpu.data, kept.gpu.data) << "a set flag gives nothing";
  std::vector<cv::cuda::GpuMat> sets(3, kept.gpu);
  b.getRightTemplateAlpha(sets, 1);
  EXPECT_EQ(sets.size(), 3u);
  b.getLeftTemplateAlpha(sets, 0);
  EXPECT_TRUE(sets.empty()) << "one entry per template set, of which there are none";
}

TEST(CudaAsyncMapUpdater, TheCudaFormWithoutADevice) {
  AsyncMapUpdater updater(2);
  ASSERT_TRUE(updater.HasImplementation());
  EXPECT_EQ(updater.UpdateFromBlender(nullptr), -1);
  if (!deviceAbsent()) GTEST_SKIP() << "a CUDA device answers here";
  // A CPU blender's geometry cannot reach the device.
  SeamlessBlender cpu(NV12_CPU, 0);
  cpu.setMapSize(400, 200);
  ASSERT_EQ(cpu.init(backToBackRig(400, 21).offsetText()).code, 0);
  EXPECT_EQ(updater.UpdateFromBlender(&cpu), -1);
  cv::Mat flow0, flow1, map;
  cpu.getFlow(flow0, flow1);
  cpu.getFish2SphereMap(map);
  const cv::Mat before = map.clone();
  updater.SetSeamFlows(flow0, flow1);
  cv::Mat lens0 = map.rowRange(0, 200), lens1 = map.rowRange(200, 400);
  updater.GetMaps(lens0, lens1);
  EXPECT_EQ(cv::norm(map, before, cv::NORM_INF), 0.0) << "host maps stay as they were";
}

// A host rotation is uploaded for the kernel, which reads it on the device.
// Where it cannot get there the blend is refused rather than left unturned.
void expectRotationOnDevice(const CudaTemplateBlenderImpl& b, const cv::Mat& rotation) {
  if (deviceAbsent()) {
    EXPECT_TRUE(b.rotationRefused_);
    EXPECT_TRUE(b.gpuRotation_.empty());
    return;
  }
  EXPECT_FALSE(b.rotationRefused_);
  cv::Mat back;
  ASSERT_TRUE(b.gpuRotation_.download(back).ok());
  EXPECT_EQ(cv::norm(back, rotation, cv::NORM_INF), 0.0);
}

TEST(CudaTemplateBlender, InputKindsOfTheBlendAndTheTemplateImage) {
  CudaTemplateBlenderImpl b;
  const cv::Mat rotation = cv::Mat::eye(3, 3, CV_32F);
  b.setRotation(rotation);
  expectRotationOnDevice(b, rotation);
  // The launch reads nine floats: any other matrix is refused and blends nothing.
  for (const cv::Mat& bad : {cv::Mat(cv::Mat::eye(3, 3, CV_64F)), cv::Mat(cv::Mat::eye(2, 2, CV_32F)),
                             cv::Mat(3, 3, CV_32F, cv::Scalar(std::nan("")))}) {
    b.setRotation(bad);
    EXPECT_TRUE(b.rotationRefused_);
    EXPECT_TRUE(b.gpuRotation_.empty());
  }
  b.setRotation(rotation);
  EXPECT_EQ(b.rotationRefused_, deviceAbsent());
  // Neither a GPU nor a host image: the one-image form has nothing to blend,
  // the two-image form says the input is wrong.
  std::vector<cv::Mat> frames(1, cv::Mat(4, 8, CV_8UC3, cv::Scalar::all(1)));
  std::vector<cv::Mat> outs(1, cv::Mat(2, 4, CV_8UC3, cv::Scalar::all(7)));
  EXPECT_EQ(b.blendImage(frames, outs), 0);
  EXPECT_EQ(b.blendImage(frames, frames, outs), -1);
  EXPECT_EQ(b.blendImage(frames[0], frames[0], outs[0]), -1) << "host frames are no input";
  EXPECT_EQ(b.blendImage(frames[0], outs[0]), 0);
  EXPECT_EQ(outs[0].at<cv::Vec3b>(0, 0), cv::Vec3b(7, 7, 7));
  // GPU frames into a host output: no blend.
  Header frame(4, 8, CV_8UC3);
  cv::Mat host(2, 4, CV_8UC3, cv::Scalar::all(7));
  EXPECT_EQ(b.blendImage(frame.gpu, host), -1);
  EXPECT_EQ(b.blendImage(frame.gpu, frame.gpu, host), -1);
  // Before init a GPU getter output gets the empty device alpha; a host one the CPU's.
  cv::cuda::GpuMat alpha = frame.gpu;
  b.getLeftAlpha(alpha);
  EXPECT_TRUE(alpha.empty());
  if (!deviceAbsent()) GTEST_SKIP() << "a CUDA device answers here";
  Header gpuRotation(3, 3, CV_32F);
  b.setRotation(gpuRotation.gpu);
  EXPECT_TRUE(b.gpuRotation_.empty()) << "a GPU rotation the device cannot give back: none";
  Header map(4, 4, CV_32FC2);
  b.setFisheye2SphereMap(map.gpu);
  EXPECT_TRUE(b.gpuFish2SphereMap_.empty()) << "a GPU map is copied on the device: none here";
}

TEST(CudaSeamlessBlender, TheTemplateImageGoesToTheCudaTemplateBlender) {
  CudaSeamlessBlenderImpl b;
  b.setTemplateImage(cv::Mat::eye(3, 3, CV_32F));  // before init: nothing to forward to
  b.cudaTemplateBlender_ = std::make_shared<CudaTemplateBlenderImpl>();
  const cv::Mat rotation = cv::Mat::eye(3, 3, CV_32F) * 2.0;
  b.setTemplateImage(rotation);
  expectRotationOnDevice(*b.cudaTemplateBlender_, rotation);
}

}  // namespace
}  // namespace cvn::stitcher
