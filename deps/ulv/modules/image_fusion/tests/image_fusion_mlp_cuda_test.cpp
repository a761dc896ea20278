// The MLP fusion on CUDA through the engine, on a machine whose runtime has
// no device: the engine builds it for compute type CUDA, Init fails for want
// of device memory, and the inputs are checked before anything runs.
#include <cuda_runtime_api.h>

#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core/cuda.hpp>

#include "image_fusion/image_fusion2.h"

namespace ulv {
namespace {

bool deviceAbsent() {
  int count = 0;
  return cudaGetDeviceCount(&count) != cudaSuccess || count == 0;
}

// A GPU matrix header over host bytes: only its size and type are read.
struct Header {
  Header(int rows, int cols, int type) : bytes(static_cast<size_t>(rows) * cols * CV_ELEM_SIZE(type)) {
    gpu = cv::cuda::GpuMat(rows, cols, type, bytes.data());
  }
  std::vector<unsigned char> bytes;
  cv::cuda::GpuMat gpu;
};

TEST(MLPFusionMLPCUDA, WithoutADeviceNothingRunsAndNothingSucceeds) {
  for (int algorithm : {ImageFusion2::ALGO_MLP, ImageFusion2::ALGO_MGP}) {
    ImageFusion2 engine(eComputeType::CUDA, algorithm);
    EXPECT_TRUE(engine.HasImplementation()) << "whatever the algorithm number";
  }
  ImageFusion2 engine(eComputeType::CUDA, ImageFusion2::ALGO_MLP);
  const struct {
    int width, height, code;
  } sizes[] = {{200, 101, -10}, {8, 4, -10}, {0, 100, -10}};
  for (const auto& s : sizes) EXPECT_EQ(engine.Init(s.width, s.height).code, s.code) << s.width << "x" << s.height;
  if (!deviceAbsent()) GTEST_SKIP() << "a CUDA device answers here";
  EXPECT_EQ(engine.Init(200, 100).code, -70);

  Header good(100, 200, CV_8UC3), grey(100, 200, CV_8UC1), narrow(100, 199, CV_8UC3);
  cv::cuda::GpuMat out1, out2;
  cv::Mat host(100, 200, CV_8UC3), hostOut;
  const struct {
    cv::_InputArray a, b;
    cv::_OutputArray r1;
    const char* message;
    int code;
  } cases[] = {
      {good.gpu, grey.gpu, out1, "input image channel invalid", -10},
      {narrow.gpu, good.gpu, out1, "input image size invalid", -10},
      {good.gpu, cv::cuda::GpuMat(), out1, "input image empty", -10},
      {host, good.gpu, out1, "input not a GPU matrix", -10},
      {good.gpu, good.gpu, hostOut, "output not a GPU matrix", -10},
      {good.gpu, good.gpu, out1, "!ready_", -11},
  };
  for (const auto& c : cases) {
    const aError status = engine.GetRatioMap(c.a, c.b, c.r1, out2);
    EXPECT_EQ(status.code, c.code) << c.message;
    EXPECT_EQ(status.message, c.message);
    EXPECT_TRUE(out1.empty());
  }
}

}  // namespace
}  // namespace ulv
