/*
 * Wraps ulv::sequenceDenoise so that its status codes come back as FErrorPtr. Prepare keeps the
 * parameters and Reset reuses them, both through PrepareInternal, which opens a new denoiser and
 * records whether that worked. Denoise consults that record before it passes on a frame, and
 * DenoiseEof ends the stream with an empty Mat.
 */
#include "Algorithm/SequenceDenoise/algo_sequence_denoise.h"

#include <iomanip>

#include "Algorithm/denoise_compute_type.h"
#include "llog/llog.h"
#include "sequence_denoise/sequence_denoise.h"

namespace wek {
namespace {
constexpr int kTryAgain = -20;
constexpr int kEndOfStream = -21;
}  // namespace

AlgoSequenceDenoise::AlgoSequenceDenoise() = default;
AlgoSequenceDenoise::~AlgoSequenceDenoise() = default;

FErrorPtr AlgoSequenceDenoise::Prepare(const std::shared_ptr<AlgoSequenceDenoiseParam>& param) {
  if (denoise_ != nullptr) {
    LLOG(ERROR) << "denoise_ == nullptr" << " prepare twice ";
    return NewFError(-5, "sequence denoise prepared twice", kWekDomain);
  }
  if (param == nullptr) return NewFError(-10, "sequence denoise without parameters", kWekDomain);
  // Written back into the shared parameters, so Reset finds the type already resolved.
  param->computeType = GetULVComputeType(param->computeType);
  denoiseParam_ = param;
  return PrepareInternal();
}

FErrorPtr AlgoSequenceDenoise::Reset() {
  if (denoiseParam_ == nullptr) {
    LLOG(ERROR) << "denoiseParam_ != nullptr" << " reset but denoiseParam_ null";
    return NewFError(-11, "sequence denoise reset before it was prepared", kWekDomain);
  }
  return PrepareInternal();
}

FErrorPtr AlgoSequenceDenoise::PrepareInternal() {
  // Assigned before the open, so denoise_ is set even when opening fails; Prepare then answers -5
  // and Reset is the way to try again.
  denoise_ = std::make_shared<ulv::sequenceDenoise>();
  const AlgoSequenceDenoiseParam& p = *denoiseParam_;
  ulv::aError status = denoise_->open(p.computeType);
  denoise_->setDenoiseLevel(static_cast<float>(p.denoiseLevel));
  if (status.code != 0) {
    LLOG(ERROR) << "Open denoise failed! error code = " << status.code << " type " << p.computeType
                << " denoise level " << std::fixed << std::setprecision(6) << p.denoiseLevel;
    // Kept so that Denoise can repeat the reason for each later frame.
    prepareError_ = NewFError(status.code, "", kWekDomain);
    return prepareError_;
  }
  // Clears the error of an earlier failed open, which lets a successful Reset bring the wrapper
  // back into use.
  prepareError_ = kWekNoError;
  LLOG(INFO) << " init sequence denoise type " << p.computeType;
  denoise_->setPixelFormat(p.pixelFormat);
  return kWekNoError;
}

FErrorPtr AlgoSequenceDenoise::Denoise(const cv::Mat& frame, std::vector<cv::Mat>& result, bool& tryAgain) {
  // A null test alone would not notice a failed open, because denoise_ is set by then.
  if (prepareError_ != kWekNoError) return prepareError_;
  if (denoise_ == nullptr) return NewFError(-11, "sequence denoise used before it was prepared", kWekDomain);
  if (frame.empty()) {
    LLOG(ERROR) << "!mat.empty()" << " sequence denoise mat empty ";
    return NewFError(-10, "sequence denoise given an empty frame", kWekDomain);
  }
  ulv::aError status = denoise_->denoiseVideoFrame(frame, result);
  if (status.code == 0) return kWekNoError;
  if (status.code == kTryAgain) {
    // Not cleared on the other paths, so the caller resets it before each frame.
    tryAgain = true;
    return kWekNoError;
  }
  // An end-of-stream status in answer to a real frame is an error like the rest; only the log line
  // differs.
  if (status.code == kEndOfStream) {
    LLOG(ERROR) << "sequence denoise EOF?";
  } else {
    LLOG(ERROR) << "sequence denoise failed! error code = " << status.code;
  }
  return NewFError(status.code, "", kWekDomain);
}

FErrorPtr AlgoSequenceDenoise::DenoiseEof(std::vector<cv::Mat>& result) {
  if (denoise_ == nullptr) return NewFError(-11, "sequence denoise used before it was prepared", kWekDomain);
  ulv::aError status = denoise_->denoiseVideoFrame(cv::Mat(), result);
  if (status.code == 0) return kWekNoError;
  // With the stream ended there is no next frame to wait for, so -20 is returned as an error here.
  if (status.code == kTryAgain) {
    LLOG(ERROR) << " sequence denoise eof eagain?";
  } else {
    LLOG(ERROR) << "sequence denoise eof failed! error code = " << status.code;
  }
  return NewFError(status.code, "", kWekDomain);
}

}  // namespace wek
