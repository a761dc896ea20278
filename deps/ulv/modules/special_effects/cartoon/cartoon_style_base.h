// What both cartoon back-ends share: the parameters, the tables built by
// Init, the stage and scratch images of the three-stage pipeline, and the
// colour look-up that ends every frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"

namespace ulv {

class CartoonStyleBase {
 public:
  CartoonStyleBase() = default;
  virtual ~CartoonStyleBase() = default;
  CartoonStyleBase(const CartoonStyleBase&) = delete;
  CartoonStyleBase& operator=(const CartoonStyleBase&) = delete;

  // Builds the flow weights and the level, colour and edge tables, and stores the size.
  virtual aError Init(int width, int height);
  // One pipeline step; the back-ends implement it.
  virtual aError ProcessFrame(cv::Mat src, cv::Mat* out);

  // The 16 x 16 x 16 colour grade on a three-channel 8-bit image in place,
  // trilinear in 4-bit fixed point.
  void ColorLookup(cv::Mat& image) const;

  // Parameters.
  bool alternate_mode_ = false;  // float DoG and one-directional flow smoothing (CPU)
  int32_t flow_weight_count_ = 10;
  float working_scale_ = 0.7f;   // Vulkan working size of the vector field
  float flow_sign_threshold_ = 1e-10f;
  float weight_spread_ = 32.0f;
  float colour_scale_ = 0.2f;
  // Wide to narrow sigma ratio, narrow sigma, tau, phi.
  std::vector<float> params_{4.5f, 0.8f, 0.97f, 10.0f};

  std::vector<int32_t> flow_weights_;

  // Scratch images.
  cv::Mat grad_x_, grad_y_, tensor_, smoothed_tensor_;
  cv::Mat small_colour_, filtered_small_colour_;
  cv::Mat narrow_blur_, wide_blur_;

  // Tables.
  std::vector<uint8_t> level_table_;
  std::vector<std::vector<uint8_t>> edge_table_;  // [narrow][wide]
  std::array<std::array<uint8_t, 3>, 4096> colour_table_{};

  int32_t width_ = 0;
  int32_t height_ = 0;

  // The three buffer sets that travel down the pipeline.
  cv::Mat analysis_colour_, analysis_luma_, analysis_edges_, analysis_vectors_;
  cv::Mat flow_colour_, flow_edges_, flow_luma_, flow_vectors_;
  cv::Mat compose_edges_, compose_colour_;

  // The first failure each frame in flight met in its stages, moved down the
  // pipeline with its images: a frame a stage could not make leaves with
  // that failure, never as a finished frame.
  aError analysis_status_ = aError::Ok();
  aError flow_status_ = aError::Ok();
  aError compose_status_ = aError::Ok();
  // Keeps `status` in `first` unless `first` already holds a failure.
  static void KeepFirstFailure(aError& first, const aError& status) {
    if (first.ok() && !status.ok()) first = status;
  }
  // Moves the statuses on one stage, as the pipeline moves its images.
  void MoveStatuses() {
    compose_status_ = flow_status_;
    flow_status_ = analysis_status_;
    analysis_status_ = aError::Ok();
  }
  // The answer to a pipeline step whose `composed` status belongs to the
  // frame it handed out (code 0, or -21 with the stream's last frame): a
  // frame that failed a stage answers that failure.
  static aError Answer(const aError& step, const aError& composed) {
    return (step.ok() || step.code == -21) && !composed.ok() ? composed : step;
  }

  int32_t pipeline_state_ = 0;  // 0 empty, 1 one frame inside, 2 full
  int32_t pixel_format_ = BGR24;
  // -1 between streams, 1 while a drain is under way. Kept per object so
  // that two objects streaming at once keep their own drains.
  int32_t drain_counter_ = -1;
};

}  // namespace ulv
