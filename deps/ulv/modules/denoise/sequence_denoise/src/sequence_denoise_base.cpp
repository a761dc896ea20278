/*
 * Holds the steps the back-ends share: sizing the flows and the weight table, converting frames to
 * I420 with a reduced luma, computing a window's flows in parallel, and putting a denoised luma
 * back into its frame. init has to run first, since the conversion and the flows use the sizes it
 * sets. Position i means the same frame in yuvImages_, smallImages_ and flows_.
 */
#include "sequence_denoise/sequence_denoise_base.h"

#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tbb/task_group.h>

#include "dis_flow/dis_optical_flow.h"
#include "hpc/ulv_log.h"
#include "sequence_denoise/denoise_average.h"
#include "sequence_denoise/laplacian_pyramid.h"

namespace ulv {

namespace {

// Motion is measured on lumas of at least this many rows and columns.
constexpr int32_t kMinFlowRows = 40;
constexpr int32_t kMinFlowCols = 30;

}  // namespace

void sequenceDenoiseBase::setPatchSize(int32_t patch_size) {
  if (patch_size > 0 && patch_size % 8 == 0) {
    patchSize_ = patch_size;
    return;
  }
  LLOG(ERROR) << "ulv: patch size must to a multiple of 8";
}

aError sequenceDenoiseBase::setPixelFormat(int32_t format) {
  if (format == BGR24 || format == BGRA32 || format == YUV420) {
    pixelFormat_ = format;
    return aError::Ok();
  }
  LLOG(ERROR) << "ulv: unsupport pixexl format:" << ToString(static_cast<ePixelFormat>(format));
  return aError(-10, "unsupport pixel format");
}

aError sequenceDenoiseBase::init(int32_t width, int32_t height, int32_t /*media_type*/) {
  // The flow size divides by both sizes and by the scale.
  ULV_FAIL_IF(width < 1 || height < 1, -10, "ulv::sequenceDenoiseBase::init");
  // The negated comparison also refuses NaN, for which a plain test for <= 0 would be false.
  ULV_FAIL_IF(!(flowScale_ > 0.0f) || !std::isfinite(flowScale_), -10, "ulv::sequenceDenoiseBase::init");
  // Every window policy takes the oldest frame out of a full window.
  ULV_FAIL_IF(refCount_ < 1, -10, "ulv::sequenceDenoiseBase::init");
  width_ = width;
  height_ = height;

  int32_t h = static_cast<int32_t>(static_cast<float>(height) / flowScale_);
  int32_t w = static_cast<int32_t>(static_cast<float>(width) / flowScale_);
  // Raising the rows keeps the aspect ratio: 320 x 120 at scale 4 gives 80 x 30, which becomes 106
  // x 40. The product is taken in 64 bits so that large widths cannot overflow.
  if (h < kMinFlowRows) {
    w = static_cast<int32_t>(static_cast<int64_t>(width) * kMinFlowRows / height);
    h = kMinFlowRows;
  }
  // This cannot undo the row minimum, as only tall frames get here: 60 x 400 at scale 4 gives 15 x
  // 100 and becomes 30 x 200.
  if (w < kMinFlowCols) {
    w = kMinFlowCols;
    h = static_cast<int32_t>(static_cast<int64_t>(height) * kMinFlowCols / width);
  }
  flowWidth_ = w / 2 * 2;
  flowHeight_ = h / 2 * 2;

  weightTable_.resize(512);
  // Entry j is the weight of difference j - 256, so the 8-bit differences -255 to 255 occupy
  // entries 1 to 511.
  for (int32_t j = 0; j < 512; ++j) weightTable_[j] = seqdn::DenoiseWeight(denoiseLevel_, j - 256);

  flows_.resize(refCount_);
  for (cv::Mat& flow : flows_) {
    if (flow.dims != 2 || flow.type() != CV_32FC2 || flow.rows != flowHeight_ || flow.cols != flowWidth_ ||
        flow.data == nullptr) {
      flow.create(flowHeight_, flowWidth_, CV_32FC2);
    }
  }
  return aError::Ok();
}

void sequenceDenoiseBase::convertToYuvImage(const cv::Mat& frame, cv::Mat& yuv, cv::Mat& small) const {
  switch (pixelFormat_) {
    case BGRA32:
      cv::cvtColor(frame, yuv, cv::COLOR_BGRA2YUV_I420);
      break;
    case BGR24:
      cv::cvtColor(frame, yuv, cv::COLOR_BGR2YUV_I420);
      break;
    case YUV420:
      // The window keeps this image across calls, so it needs its own pixels; the caller may reuse
      // the frame's buffer.
      frame.copyTo(yuv);
      break;
    default:
      LLOG(ERROR) << "ulv: image type error!";
      return;
  }
  const cv::Mat luma = yuv.rowRange(0, 2 * yuv.rows / 3);
  cv::resize(luma, small, cv::Size(flowWidth_, flowHeight_), 0, 0, cv::INTER_AREA);
}

// Patches overlap by half, a stride of 4 for size 8. With flow scale 4, a motion of 1.5 small
// pixels comes out as 6 luma pixels.
void sequenceDenoiseBase::calcFlow(const cv::Mat& reference, const cv::Mat& other, cv::Mat& flow) const {
  auto dis = flow::DISOpticalFlow::create(0);
  dis->setPatchSize(patchSize_);
  dis->setPatchStride(patchSize_ / 2);
  // The buffer is reused from window to window, so the vectors of the previous one are wiped
  // before calc.
  flow.setTo(cv::Scalar::all(0));
  dis->calc(reference, other, flow);
  // The flow scale itself, not the exact ratio of the two sizes.
  flow *= flowScale_;
}

void sequenceDenoiseBase::calcFlows(uint32_t r) { calcFlows(r, smallImages_, flows_); }

void sequenceDenoiseBase::calcFlows(uint32_t r, const std::deque<cv::Mat>& small_images,
                                    std::vector<cv::Mat>& flows) const {
  tbb::task_group group;
  for (size_t i = 0; i < small_images.size() && i < flows.size(); ++i) {
    // flows[r] is left untouched and may hold old vectors, so users of the flows must skip r as
    // well.
    if (i == r) continue;
    // Each task writes just its own flows[i] and reads the shared images, so no lock is needed.
    // The references stay valid because wait() comes before the return.
    group.run([this, r, i, &small_images, &flows] { calcFlow(small_images[r], small_images[i], flows[i]); });
  }
  group.wait();
}

void sequenceDenoiseBase::composeOutputImage(const cv::Mat& reference, const cv::Mat& luma,
                                             cv::Mat& output) const {
  // The reference stays in the window and still serves as a neighbour for other frames, so the new
  // luma goes into a clone.
  cv::Mat p = reference.clone();
  const int rows = luma.rows;
  const int cols = luma.cols;
  luma.copyTo(p(cv::Rect(0, 0, cols, rows)));
  if (chromaDenoise_) {
    const size_t plane_bytes = static_cast<size_t>(rows) * cols;
    // The chroma planes follow the luma, each a quarter of its size: for 1920 x 1080 they start at
    // bytes 2073600 and 2592000. The smoothing writes through these views into p.
    for (size_t offset : {plane_bytes, plane_bytes * 5 / 4}) {
      cv::Mat plane(rows / 2, cols / 2, CV_8UC1, p.data + offset);
      SmoothPlaneByPyramid(plane, 5, denoiseLevel_);
    }
  }
  switch (pixelFormat_) {
    case BGRA32:
      cv::cvtColor(p, output, cv::COLOR_YUV2BGRA_I420);
      break;
    case BGR24:
      cv::cvtColor(p, output, cv::COLOR_YUV2BGR_I420);
      break;
    case YUV420:
      output = p;
      break;
    default:
      break;
  }
}

}  // namespace ulv
