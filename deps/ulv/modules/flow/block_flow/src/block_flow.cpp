#include "block_flow/block_flow.h"

#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace ulv {
namespace {

// The analysis's fixed search, given for an 8x8 block: hexagon search at the
// finest level (exhaustive above), a global vector, penalties as below.
constexpr int32_t kSearchType = 4;
constexpr int32_t kSearchParameter = 2;
constexpr int32_t kLambda = 1000;
constexpr int32_t kLambdaSadLimit = 1200;
constexpr int32_t kLambdaLevelMode = 1;
constexpr int32_t kNewVectorPenalty = 50;
constexpr int32_t kZeroVectorPenalty = 50;
constexpr int32_t kBadSadThreshold = 10000;
constexpr int32_t kBadSearchRange = 24;

}  // namespace

BlockFlow::BlockFlow(int32_t width, int32_t height, bool yuv420, int32_t blockSize, int32_t overlap,
                     bool recalculate, int32_t /*recalcOverlap*/, int32_t /*recalcThreshold*/, int32_t pel)
    : yuv420_(yuv420), width_(width), height_(height), pel_(pel) {
  if (recalculate) throw std::invalid_argument("block flow: the refinement pass is not built");
  if (overlap != 0) throw std::invalid_argument("block flow: overlapping blocks are not built");
  if (blockSize <= 0 || width < blockSize || height < blockSize)
    throw std::invalid_argument("block flow: frame smaller than one block");
  blockColumns_ = width / blockSize;
  blockRows_ = height / blockSize;
  const int32_t coveredWidth = blockColumns_ * blockSize;
  const int32_t coveredHeight = blockRows_ * blockSize;
  int32_t levels = 0;
  while ((coveredWidth >> levels) >= blockSize && (coveredHeight >> levels) >= blockSize) ++levels;
  super_ = std::make_shared<block_flow::Super>(width, height, yuv420, 0, 0, levels, pel, 2, 2);
  analysis_ = std::make_shared<block_flow::Analyse>(
      super_, blockSize, blockSize, 0, 0, yuv420, 0, false, 0, kSearchType, kSearchParameter, 0, kLambda,
      kLambdaSadLimit, kLambdaLevelMode, true, kNewVectorPenalty, kZeroVectorPenalty, 0, kBadSadThreshold,
      kBadSearchRange);
}

bool BlockFlow::InputValid(const cv::Mat& frame) const {
  if (frame.data == nullptr || frame.total() == 0 || frame.dims == 0) return true;
  if (frame.channels() != 1 || frame.cols != width_) return true;
  return frame.rows != (yuv420_ ? height_ * 3 / 2 : height_);
}

void BlockFlow::prepareFrame(const cv::Mat& frame, std::vector<cv::Mat>& super) {
  if (InputValid(frame)) return;
  super_->GetFrame(frame, super);
}

void BlockFlow::calcFromSuperFrames(const std::vector<cv::Mat>& superA, const std::vector<cv::Mat>& superB,
                                    cv::Mat& out, bool toFlow, bool resizeToFrame) {
  analysis_->analyseSupers(superA, superB, vectors_);
  if (!toFlow) {
    vectors_.copyTo(out);
    return;
  }
  out.create(vectors_.rows, vectors_.cols, CV_32FC2);
  for (int r = 0; r < vectors_.rows; ++r) {
    const cv::Vec3i* in = vectors_.ptr<cv::Vec3i>(r);
    cv::Vec2f* flow = out.ptr<cv::Vec2f>(r);
    for (int c = 0; c < vectors_.cols; ++c)
      flow[c] = cv::Vec2f(static_cast<float>(in[c][0]) / pel_, static_cast<float>(in[c][1]) / pel_);
  }
  if (resizeToFrame) cv::resize(out, out, cv::Size(width_, height_), 0, 0, cv::INTER_LINEAR);
}

}  // namespace ulv
