/*
 * Wraps ulv::BlockDenoise so that its status codes come back as FErrorPtr. Prepare and Reset both
 * end in PrepareInternal, which opens a new denoiser from the kept parameters; Denoise then feeds
 * it frames and DenoiseEof flushes it with an empty Mat. The status -20 means a normal wait in
 * Denoise but an error in DenoiseEof.
 */
#include "Algorithm/BlockDenoise/algo_block_denoise.h"

#include "Algorithm/denoise_compute_type.h"
#include "block_flow_denoise/block_denoise.h"
#include "llog/llog.h"

namespace wek {
namespace {

// The values of the end-of-stream call, which denoises nothing itself.
constexpr int kEofRadius = 3;
constexpr int kEofStrength = 400;
constexpr int kTryAgain = -20;

}  // namespace

AlgoBlockDenoise::AlgoBlockDenoise() = default;
AlgoBlockDenoise::~AlgoBlockDenoise() = default;

FErrorPtr AlgoBlockDenoise::Prepare(const std::shared_ptr<AlgoBlockDenoiseParam>& param) {
  if (denoise_ != nullptr) {
    LLOG(ERROR) << "denoise_ == nullptr" << " prepare twice ";
    return NewFError(-5, "block denoise prepared twice", kWekDomain);
  }
  if (param == nullptr) return NewFError(-10, "block denoise without parameters", kWekDomain);
  // The resolved type is written into the caller's object, which is also the one kept, so a later
  // Reset opens the same back-end.
  param->computeType = GetULVComputeType(param->computeType);
  blockDenoiseParam_ = param;
  return PrepareInternal();
}

FErrorPtr AlgoBlockDenoise::Reset(int width, int height) {
  if (blockDenoiseParam_ == nullptr) {
    LLOG(ERROR) << "blockDenoiseParam_ != nullptr" << " reset but blockDenoiseParam_ null";
    return NewFError(-11, "block denoise reset before it was prepared", kWekDomain);
  }
  // The parameters are shared with the caller of Prepare, who sees the new size too.
  blockDenoiseParam_->width = width;
  blockDenoiseParam_->height = height;
  LLOG(INFO) << " block denoise reset width " << width << " height " << height;
  return PrepareInternal();
}

FErrorPtr AlgoBlockDenoise::PrepareInternal() {
  // Replaces the previous denoiser along with any frames it still holds, so flush with DenoiseEof
  // before a Reset if they are wanted.
  denoise_ = std::make_shared<ulv::BlockDenoise>();
  const AlgoBlockDenoiseParam& p = *blockDenoiseParam_;
  ulv::aError status = denoise_->Open(p.computeType, p.width, p.height, p.referDirection, p.maxReferFrameNum);
  if (status.code != 0) {
    LLOG(ERROR) << "Open denoise failed! error code = " << status.code << " type " << p.computeType << " w "
                << p.width << " h " << p.height << " referDirection " << p.referDirection << " maxReferFrameNum "
                << p.maxReferFrameNum;
    return NewFError(status.code, "", kWekDomain);
  }
  LLOG(INFO) << " init block denoise w " << p.width << " h " << p.height << " type " << p.computeType;
  denoise_->SetPixelFormat(p.pixelFormat);
  return kWekNoError;
}

FErrorPtr AlgoBlockDenoise::Denoise(const cv::Mat& frame, int radius, int strength, std::vector<cv::Mat>& result,
                                    bool& tryAgain) {
  if (denoise_ == nullptr) return NewFError(-11, "block denoise used before it was prepared", kWekDomain);
  // An empty Mat is what DenoiseEof sends to end the stream, so one arriving as a frame must not
  // get through.
  if (frame.empty()) {
    LLOG(ERROR) << " block denoise mat empty ";
    return NewFError(-10, "block denoise given an empty frame", kWekDomain);
  }
  ulv::aError status = denoise_->DenoiseVideoFrame(frame, result, radius, strength);
  if (status.code == 0) return kWekNoError;
  if (status.code == kTryAgain) {
    // Only ever set here, never cleared, so the caller sets it to false before each call.
    tryAgain = true;
    return kWekNoError;
  }
  LLOG(ERROR) << "Denoise failed! error code = " << status.code;
  return NewFError(status.code, "", kWekDomain);
}

FErrorPtr AlgoBlockDenoise::DenoiseEof(std::vector<cv::Mat>& result) {
  if (denoise_ == nullptr) return NewFError(-11, "block denoise used before it was prepared", kWekDomain);
  ulv::aError status = denoise_->DenoiseVideoFrame(cv::Mat(), result, kEofRadius, kEofStrength);
  if (status.code == 0) return kWekNoError;
  // No further frame will follow to complete the output, so a request for more input is reported
  // as a failure here.
  if (status.code == kTryAgain) {
    LLOG(ERROR) << " Denoise eof eagain? denoiseResult size " << result.size();
  } else {
    LLOG(ERROR) << "Denoise eof failed! error code = " << status.code;
  }
  return NewFError(status.code, "", kWekDomain);
}

}  // namespace wek
