/*
 * Recomputes a block vector field on a second block grid, with its own block size and overlap, at
 * a single pyramid level. The constructor takes frame size, pel, padding and flags from an
 * analysis object, checks the block settings and scales the thresholds to the block area. A call
 * first makes sure that a field on the analysis grid exists, then points the two frame views into
 * the super frames and lets the pyramid produce the field that replaces it. The frame views and
 * the pyramid are members shared by successive calls.
 */
#include "block_search/recalculate.h"

#include <string>

#include "block_search/motions.h"
#include "search_settings.h"

namespace ulv::block_flow {

// Several members read `analysis` before it is moved into its own member. Initialisation follows
// the declaration order in the class, so that member has to stay declared after them.
Recalculate::Recalculate(std::shared_ptr<Analyse> analysis, int32_t sadThreshold,
                         int32_t blockSizeX, int32_t blockSizeY, int32_t overlapX,
                         int32_t overlapY, int32_t smoothingMode, int32_t searchType,
                         int32_t searchParameter, int32_t lambda, int32_t newVectorPenalty,
                         int32_t chromaSadScale, int32_t lambdaSadLimit)
    : blockSizeX_(blockSizeX),
      blockSizeY_(blockSizeY),
      pel_(analysis->pel()),
      flags_(analysis->flags()),
      width_(analysis->width()),
      height_(analysis->height()),
      overlapX_(overlapX),
      overlapY_(overlapY),
      chromaSadScale_(chromaSadScale),
      horizontalPadding_(analysis->horizontalPadding()),
      verticalPadding_(analysis->verticalPadding()),
      analysis_(std::move(analysis)),
      newVectorPenalty_(newVectorPenalty),
      smoothingMode_(smoothingMode) {
  const bool chroma = (flags_ & kFlagChroma) != 0;
  neededPlaneMask_ = chroma ? kPlanesYUV : kPlaneY;
  yRatio_ = xRatio_ = chroma ? 2 : 1;
  // Serves as the layout that incoming super frames are measured against; no frame is built with
  // it here.
  super_ = std::make_shared<Super>(width_, height_, chroma, horizontalPadding_, verticalPadding_,
                                   analysis_->levelCount(), pel_, kSubPelSixTap, 2);
  source_ = std::make_unique<FrameLevels>(analysis_->levelCount(), width_, height_, pel_,
                                          horizontalPadding_, verticalPadding_, neededPlaneMask_,
                                          xRatio_, yRatio_);
  reference_ = std::make_unique<FrameLevels>(analysis_->levelCount(), width_, height_, pel_,
                                             horizontalPadding_, verticalPadding_,
                                             neededPlaneMask_, xRatio_, yRatio_);

  if (!detail::IsSearchBlockSize(blockSizeX, blockSizeY))
    detail::Refuse("BRecalculate: Invalid block size: " + std::to_string(blockSizeX) + " x " +
                   std::to_string(blockSizeY));
  // Keeps the divisors of the grid computation at 1 or more.
  if (overlapX >= blockSizeX || overlapY >= blockSizeY)
    detail::Refuse("BRecalculate: overlap must be less than block size");
  // A width of 640 with blocks of 16 and overlap 8 gives (640 - 8) / 8 = 79 columns.
  blockColumns_ = (width_ - overlapX_) / (blockSizeX - overlapX_);
  blockRows_ = (height_ - overlapY_) / (blockSizeY - overlapY_);
  // Too few blocks in one direction drops the overlap in both. A width of 20 with blocks of 16 and
  // overlap 8 gives one column, so the grid is recounted without overlap.
  if (blockColumns_ < 2 || blockRows_ < 2) {
    overlapX_ = overlapY_ = 0;
    blockColumns_ = width_ / blockSizeX;
    blockRows_ = height_ / blockSizeY;
  }

  lambda_ = detail::ScaledToBlock(lambda, blockSizeX, blockSizeY);
  const detail::SearchSetting search = detail::MapSearchType(searchType, searchParameter);
  searchType_ = search.type;
  searchParameter_ = search.parameter;
  pyramid_ = std::make_shared<BlockPyramid>(blockSizeX, blockSizeY, 1, pel_, flags_, overlapX_,
                                            overlapY_, blockColumns_, blockRows_, xRatio_,
                                            yRatio_, chromaSadScale);

  // The threshold is given for an 8x8 block. For 16x16 and a value of 200, t / 64 is 800; with
  // chroma at scale 0, c is 1600 and adds 400, giving 1200.
  const uint64_t t = static_cast<uint64_t>(blockSizeX * blockSizeY) *
                     static_cast<uint64_t>(static_cast<int64_t>(sadThreshold));
  uint64_t threshold = t / 64;
  if (chroma) {
    uint64_t c = (t / 64) * 2;
    // Two branches, because a shift by a negative count is undefined: a positive scale shrinks the
    // chroma share, a negative one enlarges it.
    c = chromaSadScale > 0 ? c >> chromaSadScale : c << -chromaSadScale;
    threshold = t / 64 + c / 4;
  }
  sadThreshold_ = static_cast<int32_t>(threshold);
  lambdaSadLimit_ = detail::ScaledToBlock(lambdaSadLimit, blockSizeX, blockSizeY);
}

bool Recalculate::LoadSrcFrame(const std::vector<cv::Mat>& super, FrameLevels& target) const {
  return detail::LoadSuperFrame(super, *super_, neededPlaneMask_, target);
}

// `vectors` is both input and output: a field that already fits the analysis grid is the starting
// point and spares the analysis run.
void Recalculate::recalculateSupers(const std::vector<cv::Mat>& superA,
                                    const std::vector<cv::Mat>& superB, cv::Mat& vectors) {
  auto analysisGrid = [&] {
    return !vectors.empty() && vectors.type() == CV_32SC3 &&
           vectors.cols == analysis_->blockColumns() && vectors.rows == analysis_->blockRows();
  };
  if (!analysisGrid()) analysis_->analyseSupers(superA, superB, vectors);
  if (!analysisGrid()) return;  // the analysis refused the super frames
  const Motions motions(vectors, analysis_->pel(), analysis_->blockSizeX(),
                        analysis_->blockSizeY(), analysis_->overlapX(), analysis_->overlapY());
  // On failure `vectors` still holds the field of the analysis grid, not one of the new grid.
  if (!LoadSrcFrame(superA, *source_) || !LoadSrcFrame(superB, *reference_)) return;
  std::vector<int32_t> array(static_cast<size_t>(pyramid_->arraySize()));
  pyramid_->recalculateVectors(motions, *source_, *reference_, searchType_, searchParameter_,
                               lambda_, lambdaSadLimit_, newVectorPenalty_, analysis_->flags(),
                               array.data(), 0, sadThreshold_, smoothingMode_);
  vectors = pyramid_->levelVectors(0);
}

}  // namespace ulv::block_flow
