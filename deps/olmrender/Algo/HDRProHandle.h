// The compute half of the HDR-pro filter: a grid model through the model
// layer's pipeline and the six guide tables of the per-pixel guide. Every
// frame is copied into a ring of acceleration buffers, read back, shrunk to
// the model's 256 x 256 input and run; the output, a 3 x 8 x 16 x 16 x 4
// grid of affine colour coefficients, stays in CPU memory for the filter.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Algo/AlgoUtil.h"
#include "Engine/Render/RenderPassPool.h"
#include "Resource/Id.h"
#include "util/kernel/mnn/hdrnet_model.h"

namespace Kestrel {
class AppContext;
class Gfx;
}  // namespace Kestrel

namespace olmrender {

class AcclerationBufferQueue;

// The guide's colour matrix (four columns: three of the 3 x 3 table, then
// the bias with 1) and its per-channel curves, as the filter's uniforms take them.
struct HDRProGuideParams {
  std::array<std::array<float, 4>, 4> colorMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  std::array<std::array<float, 3>, 16> shifts{};
  std::array<std::array<float, 3>, 16> slopes{};
  std::array<float, 3> mixingWeights{};
  float mixingBias = 0.0f;
};

class HDRProHandle {
 public:
  explicit HDRProHandle(CopyMode copyMode = CopyMode::DOUBLEBUFFER_COPY);
  ~HDRProHandle();
  HDRProHandle(const HDRProHandle&) = delete;
  HDRProHandle& operator=(const HDRProHandle&) = delete;

  // Opens the model and reads the tables; true at once once opened.
  bool InitMNN();
  bool InitGPUResource(Kestrel::AppContext* appContext, int width, int height);
  bool Process(Kestrel::Gfx& gfx, const Kestrel::Id& inputTexture, const Kestrel::RenderPassItem& item);
  int RunModel(const cv::Mat& image, float* destination, size_t result_size);

  const std::vector<float>& CoefficientGrid() const { return grid_; }
  const HDRProGuideParams& GuideParams() const { return guide_; }
  const std::vector<int>& GridShape() const { return model_.GetGridShape(); }
  const Kestrel::Id& CurrentFrameTexture() const { return currentFrame_; }

  // The fields in one order; the filter writes and reads the public ones.
 private:
  std::vector<float> grid_;

 public:
  std::string gridModelFile_;
  std::string guideFolder_;

 private:
  HDRProGuideParams guide_;
  std::shared_ptr<ezo::util::MNNPipeline> pipeline_;
  ezo::hdrnet::HdrnetModel model_;
  bool modelOpened_ = false;

 public:
  bool gpuInitialised_ = false;

 private:
  int width_ = 0;
  int height_ = 0;
  cv::Mat workImage_;

 public:
  CopyMode copyMode_;

 private:
  Kestrel::Id currentFrame_;
  std::shared_ptr<AcclerationBufferQueue> bufferQueue_;
};

}  // namespace olmrender
