// Model bytes as a damaged or foreign model file gives them: the inference
// layer's reading of the graph and its session, the pipeline's match of the
// HDRNet description's inputs, and raw values written into what it found.
// No crash, no exception out, and every accepted model has its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <opencv2/core.hpp>

#include "util/kernel/mnn/hdrnet_model.h"
#include "util/kernel/mnn/mnn_pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ezo::hdrnet::HdrnetModel model;
  ezo::util::MNNPipeline pipeline(data, size, model.GetModelDescription(), model.GetRuntimeOption());
  const int code = pipeline.GetErrorCode();
  if (code != 0) {
    if (code != ezo::util::kNoInterpreter && code != ezo::util::kNoSession && code != ezo::util::kNoInputTensor)
      std::abort();
    return 0;
  }
  if (pipeline.GetInputTensor("lowres_input:0") == nullptr) std::abort();
  const cv::Mat values(1, 64, CV_32F, cv::Scalar(0.5));
  if (pipeline.SetInputTensorData(values, "lowres_input:0", MNN::Tensor::CAFFE) != 0) std::abort();
  if (pipeline.SetInputTensorsData({{0.25f, 0.75f}}, {"lowres_input:0"}, MNN::Tensor::TENSORFLOW) != 0) std::abort();
  return 0;
}
