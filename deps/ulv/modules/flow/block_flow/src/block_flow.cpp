#include "block_flow/block_flow.h"

#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "block_search/analyse.h"
#include "block_search/recalculate.h"
#include "block_search/super.h"
#include "llog/llog.h"

namespace ulv {
namespace {

// Search settings of the analysis, given for an 8x8 block where the search
// scales them: every level, hexagon search of range 2, the global vector as a
// predictor, penalties against new and zero vectors, bad-vector re-search.
constexpr int32_t kLevels = 0;
constexpr int32_t kSearchType = 4;
constexpr int32_t kSearchParameter = 2;
constexpr int32_t kPelSearchParameter = 0;
constexpr int32_t kLambda = 1000;
constexpr int32_t kLambdaSadLimit = 1200;
constexpr int32_t kLambdaLevelMode = 1;
constexpr int32_t kNewVectorPenalty = 50;
constexpr int32_t kZeroVectorPenalty = 50;
constexpr int32_t kGlobalVectorPenalty = 0;
constexpr int32_t kBadSadThreshold = 10000;
constexpr int32_t kBadSearchRange = 24;

// The analysis reads the height as 16 bits; 8K x 8K is the largest frame.
constexpr int32_t kMaxSide = 1 << 15;
constexpr int64_t kMaxFramePixels = int64_t{1} << 26;
// 8K x 8K in blocks of 16 overlapping by 8.
constexpr int64_t kMaxBlocks = int64_t{1} << 21;

// Scales at which the covered area still holds one block each way.
int32_t levelCount(int32_t coveredWidth, int32_t coveredHeight, int32_t blockSize) {
  int32_t levels = 0;
  while ((coveredWidth >> levels) >= blockSize && (coveredHeight >> levels) >= blockSize) ++levels;
  return levels;
}

}  // namespace

BlockFlow::BlockFlow(int32_t width, int32_t height, bool yuv420, int32_t blockSize,
                     int32_t overlap, bool recalculate, int32_t recalcOverlap,
                     int32_t recalcThreshold, int32_t pel)
    : yuv420_(yuv420),
      width_(width),
      height_(height),
      chromaWidth_(yuv420 ? width >> 1 : width),
      chromaHeight_(yuv420 ? height >> 1 : height),
      blockColumns_(0),
      blockRows_(0),
      blockSizeX_(blockSize),
      blockSizeY_(blockSize),
      overlapX_(overlap),
      overlapY_(overlap),
      chromaRatio_(yuv420 ? 2 : 1),
      chromaPresent_(yuv420 ? 1 : 0),
      pel_(pel),
      recalcThreshold_(recalcThreshold) {
  if (blockSize <= overlap || blockSize <= 0) {
    LLOG(ERROR) << "blockflow: block size " << blockSize << " not above overlap " << overlap;
    return;
  }
  // A negative overlap pads the super frame by a negative margin.
  if (overlap < 0 || (recalculate && (recalcOverlap < 0 || recalcOverlap >= blockSize))) {
    LLOG(ERROR) << "blockflow: overlap " << overlap << " (recalculation " << recalcOverlap
                << ") outside 0 .. block size " << blockSize;
    return;
  }
  // The super frames and the planes of blocks grow with the frame: a size no
  // frame has would ask for gigabytes before the first search.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
      static_cast<int64_t>(width) * height > kMaxFramePixels) {
    LLOG(ERROR) << "blockflow: frame size " << width << " x " << height << " out of range";
    return;
  }
  blockColumns_ = (width - overlap) / (blockSize - overlap);
  blockRows_ = (height - overlap) / (blockSize - overlap);
  // Each block keeps its vectors and predictors on every level: small blocks
  // on a large frame would ask for gigabytes just as a large frame would.
  const auto blocks = [&](int32_t o) {
    return static_cast<int64_t>((width - o) / (blockSize - o)) * ((height - o) / (blockSize - o));
  };
  if (blocks(overlap) > kMaxBlocks || (recalculate && blocks(recalcOverlap) > kMaxBlocks)) {
    LLOG(ERROR) << "blockflow: blocks of " << blockSize << " on " << width << " x " << height
                << " out of range";
    blockColumns_ = blockRows_ = 0;
    return;
  }
  const int32_t step = blockSize - overlap;
  levels_ = levelCount(blockColumns_ * step + overlap, blockRows_ * step + overlap, blockSize);
  const int32_t padding = recalculate ? 0 : overlap;
  try {
    super_ = std::make_shared<block_flow::Super>(width, height, yuv420, padding, padding, levels_,
                                                 pel, 2, 2);
    analysis_ = std::make_shared<block_flow::Analyse>(
        super_, blockSize, blockSize, padding, padding, yuv420, kLevels, false, 0, kSearchType,
        kSearchParameter, kPelSearchParameter, kLambda, kLambdaSadLimit, kLambdaLevelMode, true,
        kNewVectorPenalty, kZeroVectorPenalty, kGlobalVectorPenalty, kBadSadThreshold,
        kBadSearchRange);
    if (recalculate) {
      overlapX_ = overlapY_ = recalcOverlap;
      blockColumns_ = (width - recalcOverlap) / (blockSize - recalcOverlap);
      blockRows_ = (height - recalcOverlap) / (blockSize - recalcOverlap);
      recalculation_ = std::make_shared<block_flow::Recalculate>(
          analysis_, recalcThreshold, blockSize, blockSize, recalcOverlap, recalcOverlap, 1, 4, 2,
          1000, 50, 0, 1200);
    }
  } catch (const std::invalid_argument& error) {
    // The search logged why; this object computes nothing.
    LLOG(ERROR) << "blockflow: " << error.what();
    recalculation_.reset();
    analysis_.reset();
    return;
  }
  superHeight_ = super_->superHeight();
  chromaSuperHeight_ = super_->chromaSuperHeight();
}

BlockFlow::~BlockFlow() {
  recalculation_.reset();
  analysis_.reset();
  super_.reset();
  vectors_.release();
  superA_.clear();
  superB_.clear();
}

bool BlockFlow::InputValid(const cv::Mat& frame) const {
  const int32_t rows = yuv420_ ? height_ * 3 / 2 : height_;
  const bool usableFrame = frame.data != nullptr && frame.total() > 0 && frame.dims > 0 &&
                           frame.channels() == 1 && frame.cols == width_ && frame.rows == rows;
  if (!usableFrame) LLOG(ERROR) << "blockflow: input image error";
  return !usableFrame;
}

void BlockFlow::prepareFrame(const cv::Mat& frame, std::vector<cv::Mat>& super) {
  if (!super_ || InputValid(frame)) return;
  super_->GetFrame(frame, super);
}

void BlockFlow::calc(const cv::Mat& a, const cv::Mat& b, cv::Mat& out, bool toFlow,
                     bool resizeToFrame) {
  if (!analysis_ || InputValid(a) || InputValid(b)) return;
  super_->GetFrame(a, superA_);
  super_->GetFrame(b, superB_);
  calcFromSuperFrames(superA_, superB_, out, toFlow, resizeToFrame);
}

void BlockFlow::calcFromSuperFrames(const std::vector<cv::Mat>& superA,
                                    const std::vector<cv::Mat>& superB, cv::Mat& out,
                                    bool toFlow, bool resizeToFrame) {
  if (!analysis_) return;
  if (recalculation_)
    recalculation_->recalculateSupers(superA, superB, vectors_);
  else
    analysis_->analyseSupers(superA, superB, vectors_);
  if (vectors_.empty()) return;
  if (!toFlow) {
    vectors_.copyTo(out);
    return;
  }
  out.create(vectors_.rows, vectors_.cols, CV_32FC2);
  const float scale = 1.0f / static_cast<float>(pel_);
  for (int r = 0; r < vectors_.rows; ++r) {
    const cv::Vec3i* v = vectors_.ptr<cv::Vec3i>(r);
    cv::Vec2f* f = out.ptr<cv::Vec2f>(r);
    for (int c = 0; c < vectors_.cols; ++c)
      f[c] = cv::Vec2f(static_cast<float>(v[c][0]) * scale, static_cast<float>(v[c][1]) * scale);
  }
  if (resizeToFrame) cv::resize(out, out, cv::Size(width_, height_), 0, 0, cv::INTER_LINEAR);
}

}  // namespace ulv
