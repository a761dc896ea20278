/*
 * Loads a grid model and its guide tables, then computes a grid of colour coefficients for each
 * frame. InitMNN and InitGPUResource must both have succeeded before Process gives a result; the
 * one supplies pipeline_, guide_ and grid_, the other the buffer queue and workImage_. Process
 * takes a frame from texture to queue buffer to workImage_, and RunModel takes it on to grid_,
 * which the filter reads together with guide_.
 */
#include "Algo/HDRProHandle.h"

#include <opencv2/imgproc.hpp>

#include "Algo/AccelerationBuffer.h"
#include "Algo/AcclerationBufferQueue.h"
#include "llog/llog.h"
#include "util/binary_file.h"

namespace olmrender {

namespace {

constexpr int kImageEmpty = 2;
constexpr int kGridSizeError = 54;

}  // namespace

HDRProHandle::HDRProHandle(CopyMode copyMode) : copyMode_(copyMode) {}

// The members go in reverse order: the queue first, the grid last.
HDRProHandle::~HDRProHandle() = default;

// A failure at some step leaves modelOpened_ false and pipeline_ unset, so a later call starts
// over from the beginning.
bool HDRProHandle::InitMNN() {
  if (modelOpened_) return true;
  ezo::util::MNNRuntimeOption option;
  option.deviceType = 0;
  option.numThread = 4;
  option.mode = 1;
  LLOG(INFO) << "Device Type:" << option.deviceType;
  auto pipeline = std::make_shared<ezo::util::MNNPipeline>(gridModelFile_, model_.GetModelDescription(), option);
  if (pipeline->GetErrorCode() != 0) {
    LLOG(VERBOSE) << "MNNPipeline open failed. << gridModelFile:" << gridModelFile_
                  << " errorCode:" << pipeline->GetErrorCode();
    return false;
  }
  const float unit = 1.0f / 255.0f;
  if (pipeline->InitImageProcess({0.0f, 0.0f, 0.0f}, {unit, unit, unit}, "RGBA", "RGBA", "NEAREST") != 0) {
    LLOG(VERBOSE) << "MNNPipeline InitImageProcess failed.";
    return false;
  }
  std::vector<float> ccm(9), bias(3), shifts(48), slopes(48), weights(3), mixingBias(1);
  const std::pair<const char*, std::vector<float>*> tables[] = {
      {"ccm_float32_3x3.bin", &ccm},
      {"ccm_bias_float32_3.bin", &bias},
      {"shifts_float32_1x1x3x16.bin", &shifts},
      {"slopes_float32_1x1x1x3x16.bin", &slopes},
      {"mixing_weight_float32_1x1x3x1.bin", &weights},
      {"mixing_bias_float32_1.bin", &mixingBias},
  };
  for (const auto& table : tables) {
    // The names are appended without a separator, so guideFolder_ has to end in one.
    const std::string path = guideFolder_ + table.first;
    if (ezo::util::ReadBinaryFile(path, table.second->data(), static_cast<int32_t>(table.second->size())) != 0) {
      LLOG(VERBOSE) << "Load Guide Bin File failed. path:" << path;
      return false;
    }
  }
  for (int c = 0; c < 3; ++c) guide_.colorMatrix[c] = {ccm[3 * c], ccm[3 * c + 1], ccm[3 * c + 2], 0.0f};
  guide_.colorMatrix[3] = {bias[0], bias[1], bias[2], 1.0f};
  for (int k = 0; k < 16; ++k) {
    // Each file holds 16 values for one channel, then 16 for the next; k = 2 gathers items 2, 18
    // and 34 into one entry.
    guide_.shifts[k] = {shifts[k], shifts[16 + k], shifts[32 + k]};
    guide_.slopes[k] = {slopes[k], slopes[16 + k], slopes[32 + k]};
  }
  guide_.mixingWeights = {weights[0], weights[1], weights[2]};
  guide_.mixingBias = mixingBias[0];
  size_t cells = 1;
  for (int e : model_.GetGridShape()) cells *= static_cast<size_t>(e);
  // Evaluated from the left, the factors cancel: 3 x 8 x 16 x 16 x 4 = 24576 cells give 98304,
  // 32768, 98304 and again 24576 floats. RunModel compares the model's output with this size.
  grid_.assign(cells * 4 / 3 * 3 / 4, 0.0f);
  pipeline_ = pipeline;
  modelOpened_ = true;
  return true;
}

bool HDRProHandle::InitGPUResource(Kestrel::AppContext* appContext, int width, int height) {
  if (gpuInitialised_ && width == width_ && height == height_) return true;
  width_ = width;
  height_ = height;
  workImage_ = cv::Mat::zeros(height, width, CV_8UC4);
  if (copyMode_ == CopyMode::DOUBLEBUFFER_COPY) bufferQueue_ = std::make_shared<AcclerationBufferQueue>(2);
  if (copyMode_ == CopyMode::DIRECTLY_COPY) bufferQueue_ = std::make_shared<AcclerationBufferQueue>(1);
  if (!bufferQueue_ || !bufferQueue_->Init(width, height, BufferUsage::CPU_READ | BufferUsage::GPU_RENDER,
                                           AccelerationBuffer::OPENGL, appContext, 0)) {
    LLOG(VERBOSE) << "bufferQueue_ init failed.";
    return false;
  }
  gpuInitialised_ = true;
  return true;
}

bool HDRProHandle::Process(Kestrel::Gfx& gfx, const Kestrel::Id& inputTexture, const Kestrel::RenderPassItem& item) {
  // Without a model there is no grid to compute.
  if (!modelOpened_ || !bufferQueue_) return false;
  // Fills the free buffers with the current input; a failed blit ends the loop, and a frame filled
  // before can still be acquired.
  while (bufferQueue_->GetFreeCount() > 0) {
    if (!bufferQueue_->Blit(inputTexture, item.pass, gfx, false, nullptr)) break;
  }
  const std::shared_ptr<BufferItem> acquired = bufferQueue_->AcquireFilled();
  if (!acquired) return false;
  currentFrame_ = acquired->buffer->GetKestrelID();
  acquired->buffer->MakeToShaderSampled();
  const bool downloaded = acquired->buffer->DownloadData(workImage_.data, width_ * height_ * 4);
  // Given back before the download result is looked at, so that a failed read does not keep a
  // buffer out of the ring.
  bufferQueue_->Release(acquired);
  if (!downloaded) return false;
  const int status = RunModel(workImage_, grid_.data(), grid_.size());
  if (status != 0) {
    LLOG(VERBOSE) << "HDR process error. errorNo:" << status;
    return false;
  }
  return true;
}

// Needs the pipeline InitMNN opened, which Process checks beforehand. destination is written only
// in the last step, so a failure leaves the earlier grid there.
int HDRProHandle::RunModel(const cv::Mat& image, float* destination, size_t result_size) {
  if (image.data == nullptr || image.total() == 0) {
    LLOG(VERBOSE) << "image is empty.";
    return kImageEmpty;
  }
  const ezo::util::ModelDescriptionData& description = model_.GetModelDescription()->GetDescription();
  const std::vector<int>& input = description.input_shapes.front();
  cv::Mat small;
  // The shape has the height at index 2 and the width at index 3, while cv::Size takes the width
  // first.
  cv::resize(image, small, cv::Size(input[3], input[2]), 0, 0, cv::INTER_NEAREST);
  int code = pipeline_->ProcessImage(small, description.input_names.front());
  if (code != 0) {
    LLOG(VERBOSE) << "RunImageProcess error. errorCode:" << code;
    return code;
  }
  code = pipeline_->Run();
  if (code != 0) {
    LLOG(VERBOSE) << "RunSession error. errorCode:" << code;
    return code;
  }
  MNN::Tensor* output = pipeline_->GetOutputTensor(description.output_names.front());
  if (output == nullptr) {
    LLOG(VERBOSE) << "grid size error.";
    return kGridSizeError;
  }
  // The output may live in the backend's own memory and layout, so it is copied to a host tensor
  // before its floats are read.
  MNN::Tensor host(output, output->getDimensionType());
  output->copyToHostTensor(&host);
  const auto outputSize = static_cast<size_t>(host.elementSize());
  if (outputSize != grid_.size()) {
    LLOG(VERBOSE) << "grid size error.";
    return kGridSizeError;
  }
  CHECK(outputSize == result_size);
  std::copy(host.host<float>(), host.host<float>() + outputSize, destination);
  return 0;
}

}  // namespace olmrender
