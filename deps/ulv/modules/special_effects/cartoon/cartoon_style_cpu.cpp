/*
 * Runs the analysis, flow and compose stages on the CPU, with cartoon::PipelineStep given one
 * callback for each stage and one for moving the buffers. Each stage works on its own set of
 * images (analysis_, flow_, compose_) and its own scratch images, so the stages share no image
 * they write. MoveBuffers hands each set to the next stage, along with the status of its frame.
 */
#include "cartoon/cartoon_style_cpu.h"

#include <utility>

#include <opencv2/imgproc.hpp>
#include <tbb/parallel_for.h>

#include "Utils/cvt_color.h"
#include "cartoon/cartoon_pipeline.h"
#include "cartoon/cartoon_stages.h"

namespace ulv {

namespace {

constexpr int kTensorKernel = 13;
constexpr float kFlowStep = 2.0f;

bool EmptyFrame(const cv::Mat& m) { return m.data == nullptr || m.total() == 0; }

}  // namespace

aError CartoonStyleCpu::Init(int width, int height) {
  // The base Init always answers Ok, so its status is not looked at.
  CartoonStyleBase::Init(width, height);
  return aError::Ok();
}

aError CartoonStyleCpu::ProcessFrame(cv::Mat src, cv::Mat* out) {
  // An empty frame into the empty pipeline is refused, and nothing moves.
  if (pipeline_state_ == 0 && EmptyFrame(src)) return aError(-10, std::string());
  aError composed = aError::Ok();
  const aError step = cartoon::PipelineStep(
      pipeline_state_, drain_counter_, std::move(src), out, [this](const cv::Mat& frame) { Analyse(frame); },
      [this] { Flow(); }, [this, &composed](cv::Mat* image) { composed = Compose(image); }, [this] { MoveBuffers(); });
  // Compose reports through the captured variable, so a failed frame answers its own failure in
  // place of the step's code.
  return Answer(step, composed);
}

void CartoonStyleCpu::Analyse(const cv::Mat& src) {
  analysis_status_ = ConvertImageFormat(src, pixel_format_, YUV444, analysis_colour_, false, 0, 0);
  analysis_luma_.create(analysis_colour_.size(), CV_8UC1);
  cv::extractChannel(analysis_colour_, analysis_luma_, 0);
  analysis_luma_.copyTo(luma_copy_);
  // The halves write separate members: half 0 the gradients, tensors and vectors, half 1 the blurs
  // and edges. Keep it so, as they may run at the same time.
  tbb::parallel_for(0, 2, 1, [this](int half) {
    if (half == 0) {
      // Signed 16-bit output keeps negative gradients, which 8 bits would cut to zero.
      cv::Sobel(luma_copy_, grad_x_, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REFLECT_101);
      cv::Sobel(luma_copy_, grad_y_, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REFLECT_101);
      cartoon::StructureTensor(grad_x_, grad_y_, tensor_, 3);
      // This sigma is 338, so across 13 taps the weights are nearly equal and the blur acts almost
      // like a box mean.
      const double sigma = 2.0 * kTensorKernel * kTensorKernel;
      cv::GaussianBlur(tensor_, smoothed_tensor_, cv::Size(kTensorKernel, kTensorKernel), sigma, sigma,
                       cv::BORDER_REFLECT_101);
      cartoon::TangentFromTensor(smoothed_tensor_, kFlowStep, analysis_vectors_);
    } else {
      const double narrow_sigma = params_[1];
      // By default 4.5 * 0.8 = 3.6 against the narrow 0.8.
      const double wide_sigma = params_[0] * params_[1];
      if (alternate_mode_) {
        cv::Mat luma_f, narrow_f, wide_f;
        analysis_luma_.convertTo(luma_f, CV_32F);
        cv::GaussianBlur(luma_f, narrow_f, cv::Size(0, 0), narrow_sigma, narrow_sigma, cv::BORDER_REFLECT_101);
        cv::GaussianBlur(luma_f, wide_f, cv::Size(0, 0), wide_sigma, wide_sigma, cv::BORDER_REFLECT_101);
        // Back to bytes, because the two blurs index the 256 x 256 edge table.
        narrow_f.convertTo(narrow_blur_, CV_8U);
        wide_f.convertTo(wide_blur_, CV_8U);
      } else {
        cv::GaussianBlur(analysis_luma_, narrow_blur_, cv::Size(0, 0), narrow_sigma, narrow_sigma,
                         cv::BORDER_REFLECT_101);
        cv::GaussianBlur(analysis_luma_, wide_blur_, cv::Size(0, 0), wide_sigma, wide_sigma,
                         cv::BORDER_REFLECT_101);
      }
      cartoon::ApplyEdgeTable(narrow_blur_, wide_blur_, edge_table_, analysis_edges_);
    }
  });
}

void CartoonStyleCpu::Flow() {
  if (alternate_mode_) {
    flow_edges_ = cartoon::FlowSmooth(flow_edges_, flow_vectors_, 10, flow_weights_,
                                      flow_sign_threshold_, false);
  } else {
    // Two passes, the second on the result of the first and with the shorter length 5.
    flow_edges_ = cartoon::FlowSmooth(flow_edges_, flow_vectors_, 10, flow_weights_,
                                      flow_sign_threshold_, true);
    flow_edges_ = cartoon::FlowSmooth(flow_edges_, flow_vectors_, 5, flow_weights_,
                                      flow_sign_threshold_, true);
  }
}

aError CartoonStyleCpu::Compose(cv::Mat* out) {
  // A frame whose analysis failed has no colour to compose.
  if (!compose_status_.ok()) return compose_status_;
  cartoon::AbstractColour(compose_colour_, colour_scale_, small_colour_, filtered_small_colour_);
  cartoon::OverlayLevels(compose_colour_, 3, compose_edges_, level_table_);
  cv::cvtColor(compose_colour_, *out, cv::COLOR_YUV2BGR);
  // The grade works on three-channel BGR, so it comes after the YUV conversion and before the
  // caller's pixel format is restored.
  ColorLookup(*out);
  return ConvertImageFormat(*out, BGR24, pixel_format_, *out, false, 0, 0);
}

void CartoonStyleCpu::MoveBuffers() {
  // The older frame moves first: filling the flow set before it is copied out would lose that
  // frame and put the newer one in both sets. Deep copies leave the analysis images free to be
  // overwritten.
  flow_colour_.copyTo(compose_colour_);
  flow_edges_.copyTo(compose_edges_);
  analysis_colour_.copyTo(flow_colour_);
  analysis_luma_.copyTo(flow_luma_);
  analysis_vectors_.copyTo(flow_vectors_);
  analysis_edges_.copyTo(flow_edges_);
  MoveStatuses();
}

}  // namespace ulv
