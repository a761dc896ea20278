// The block denoiser's geometry, pixel format, conversions and frame intake.
#include "block_flow_denoise/block_denoise_base.h"

#include <exception>

#include <opencv2/imgproc.hpp>

#include "Utils/cvt_color.h"
#include "Utils/yuv420_panel.h"
#include "block_denoise_log.h"

namespace ulv {
namespace {

// The block flow's single-pass search on the half-size luma: no overlap, no
// refinement pass, whole-pixel vectors.
constexpr int32_t kRefineSadThreshold = 150;
// The caller's matrices are converted as limited-range BT.601.
constexpr int kConvertRange = 1;
constexpr int kConvertStandard = 0;

}  // namespace

// Members are written only after the last check has passed, so a refused call leaves the earlier
// geometry as it was. The reference direction has to be set before, because ref_count_ and the
// vectors sized from it depend on ref_dir_.
aError BlockDenoiseBase::Init(int32_t width, int32_t height, bool chroma, int32_t block_size, int32_t radius,
                              int32_t limit) {
  constexpr const char* kFunction = "ulv::BlockDenoiseBase::Init";
  BLOCK_DENOISE_FAIL_IF(radius <= 0, -10, kFunction);
  // The chroma planes have half the width and height, so both must be even.
  BLOCK_DENOISE_FAIL_IF(width % 2 != 0 || height % 2 != 0, -10, kFunction);
  BLOCK_DENOISE_FAIL_IF(width < block_size || height < block_size, -10, kFunction);
  BLOCK_DENOISE_FAIL_IF(!chroma, -10, kFunction);
  // The motion search runs on half-size frames, which must hold one block.
  BLOCK_DENOISE_FAIL_IF(width / 2 < block_size || height / 2 < block_size, -10, kFunction);

  std::shared_ptr<BlockFlow> flow;
  try {
    flow = std::make_shared<BlockFlow>(width / 2, height / 2, false, block_size, 0, false, 0, kRefineSadThreshold, 1);
  } catch (const std::exception& e) {
    return ExceptionError(LLOG_FILE, __LINE__, kFunction, &e);
  }
  // A configuration the block search cannot run with is logged by the flow.
  BLOCK_DENOISE_FAIL_IF(!flow->usable(), -10, kFunction);

  width_ = width;
  height_ = height;
  chroma_ = chroma;
  block_width_ = block_height_ = block_size;
  radius_ = radius;
  limit_ = static_cast<float>(limit);
  ref_count_ = radius * ref_dir_;
  stack_count_ = ref_count_ + 1;
  // Thresholds are given for 8 x 8 pixels; a 16 x 16 block holds 256 / 64 = 4 of those.
  block_area_factor_ = block_size * block_size / 64;
  fast_width_ = width / 2;
  fast_height_ = height / 2;
  fast_luma_.create(fast_height_, fast_width_, CV_8UC1);
  chroma_width_ = width_ >> chroma_shift_;
  chroma_height_ = height_ >> chroma_shift_;
  plane_count_ = 2 * static_cast<int32_t>(chroma_) + 1;
  block_count_x_ = width / block_width_;
  block_count_y_ = height / block_height_;
  covered_width_ = block_width_ * block_count_x_;
  covered_height_ = block_height_ * block_count_y_;
  block_flow_ = std::move(flow);
  ref_infos_.resize(static_cast<size_t>(ref_count_));
  block_vectors_.resize(static_cast<size_t>(ref_count_));
  // For 1920 x 1080 and 16 x 16 blocks the grid is 120 x 67 and covers 1072 rows: the right strip
  // is empty, the bottom one is 8 rows in luma and 540 - 536 = 4 in chroma. The right strip ends
  // where the grid does, so the corner belongs to the bottom strip alone.
  for (int p = 0; p < plane_count_; ++p) {
    const int s = p == 0 ? 0 : 1;
    side_right_rects_[p] = cv::Rect(covered_width_ >> s, 0, (width_ >> s) - (covered_width_ >> s),
                                    covered_height_ >> s);
    side_bottom_rects_[p] = cv::Rect(0, covered_height_ >> s, width_ >> s,
                                     (height_ >> s) - (covered_height_ >> s));
  }
  initialized_ = true;
  return aError::Ok();
}

aError BlockDenoiseBase::SetPixelFormat(int32_t format) {
  if (format != BGR24 && format != BGRA32 && format != YUV420) {
    LLOG(VERBOSE) << "ulv: unsupport pixexl format:" << format;
    return aError(-10, "unsupport pixel format");
  }
  pixel_format_ = format;
  LLOG(INFO) << "set pixformt:" << format;
  return aError::Ok();
}

aError BlockDenoiseBase::CheckFrame(const cv::Mat& src) const {
  constexpr const char* kFunction = "ulv::BlockDenoiseBase::SourceImageEnqueueFast";
  BLOCK_DENOISE_FAIL_IF(src.empty(), -10, kFunction);
  const bool planar = pixel_format_ == YUV420;
  const int expected_type = planar ? CV_8UC1 : (pixel_format_ == BGR24 ? CV_8UC3 : CV_8UC4);
  // A planar frame is one 8-bit matrix with the chroma below the luma: 1080 luma rows make 1620 in
  // all.
  const int expected_rows = planar ? height_ + height_ / 2 : height_;
  BLOCK_DENOISE_FAIL_IF(src.cols != width_ || src.rows != expected_rows || src.type() != expected_type, -10,
                        kFunction);
  return aError::Ok();
}

// Errors end in the log and no status is returned, so size and type have to be checked before, as
// SourceImageEnqueueFast does through CheckFrame.
void BlockDenoiseBase::ConvertToYuvImage(const cv::Mat& src, cv::Mat& dst, bool copy) const {
  aError status = ConvertImageFormat(src, pixel_format_, YUV420, dst, copy, kConvertRange, kConvertStandard);
  if (!status.ok()) LLOG(VERBOSE) << "ulv: " << status.ToString();
}

void BlockDenoiseBase::ConvertYUV420ToImage(const cv::Mat& src, cv::Mat& dst, bool copy) const {
  aError status = ConvertImageFormat(src, YUV420, pixel_format_, dst, copy, kConvertRange, kConvertStandard);
  if (!status.ok()) LLOG(VERBOSE) << "ulv: " << status.ToString();
}

// The planes are views into frame.image, so this must run again whenever the image may have got a
// new buffer; later writes into the same buffer show through them.
void BlockDenoiseBase::SplitNoiseFrame(NoiseFrame& frame) {
  for (int i = 0; i < 3; ++i) frame.planes[i] = GetPanelinYUV420p(frame.image, i);
}

// Turns src into I420 and a half-size search frame, and queues the latter. With keep the I420
// frame is queued too, and both queues advance together, so one index names the same frame in
// each. Without keep it goes to the shared source_image_ and noise_frame_queue_ is left alone.
aError BlockDenoiseBase::SourceImageEnqueueFast(const cv::Mat& src, bool keep) {
  // The refusal is logged where it is found.
  if (const aError refused = CheckFrame(src); !refused.ok()) return refused;

  std::vector<cv::Mat> super;
  NoiseFrame frame;
  // A full window gives up its oldest entry before the new one is pushed, so the queue stays at
  // stack_count_. The evicted matrices are filled anew, which spares allocations when the sizes
  // match.
  if (static_cast<int32_t>(noise_super_image_queue_.size()) >= stack_count_) {
    super = std::move(noise_super_image_queue_.front());
    noise_super_image_queue_.pop_front();
    if (keep && !noise_frame_queue_.empty()) {
      frame = std::move(noise_frame_queue_.front());
      noise_frame_queue_.pop_front();
    }
  }
  if (keep) {
    ConvertToYuvImage(src, frame.image, true);
    SplitNoiseFrame(frame);
    cv::resize(frame.planes[0], fast_luma_, cv::Size(fast_width_, fast_height_), 0, 0, cv::INTER_LINEAR);
  } else {
    {
      // Image, planes and flag change under one lock, so a thread that sees source_ready_ while
      // holding source_mutex_ finds a complete frame.
      std::lock_guard<std::mutex> lock(source_mutex_);
      ConvertToYuvImage(src, source_image_.image, false);
      SplitNoiseFrame(source_image_);
      source_ready_ = true;
    }
    source_cond_.notify_one();
    cv::resize(source_image_.planes[0], fast_luma_, cv::Size(fast_width_, fast_height_), 0, 0,
               cv::INTER_LINEAR);
  }
  block_flow_->prepareFrame(fast_luma_, super);
  if (keep) noise_frame_queue_.push_back(std::move(frame));
  noise_super_image_queue_.push_back(std::move(super));
  return aError::Ok();
}

}  // namespace ulv
