/*
 * Turns two frames into a field of block motion vectors. The constructor does all the deciding: it
 * derives the block grid, settles the level count, checks it against the super frame and creates
 * the views, pyramid and super frame builder used later. A pair of plain images goes through the
 * builder into two super frames, which then take the same path as super frames handed in directly:
 * load into the source and reference views, search the pyramid, hand back its level 0 vectors. The
 * views and the pyramid are reused between calls, so calls on one object must not overlap.
 */
#include "block_search/analyse.h"

#include <cstdint>
#include <string>

#include "llog/llog.h"
#include "search_settings.h"

namespace ulv::block_flow {
namespace {

// Scales s = 0, 1, ... at which the covered area still holds one block.
int32_t maximumLevels(int32_t coveredWidth, int32_t coveredHeight, int32_t blockSizeX,
                      int32_t blockSizeY) {
  int32_t levels = 0;
  // Both directions must fit, so the shorter one decides. A 64x48 area with 16x16 blocks passes at
  // 64x48 and 32x24, fails at 16x12, and gives 2. Block sizes must be positive or the loop would
  // not end.
  while ((coveredWidth >> levels) >= blockSizeX && (coveredHeight >> levels) >= blockSizeY)
    ++levels;
  return levels;
}

}  // namespace

// Members are initialised in declaration order, so super_ must be declared after every member that
// reads the parameter, because the move leaves the parameter null. The width is recovered from the
// padded buffer: 752 with a padding of 16 gives 720.
Analyse::Analyse(std::shared_ptr<Super> super, int32_t blockSizeX, int32_t blockSizeY,
                 int32_t overlapX, int32_t overlapY, bool chroma, int32_t levels, bool bit6Flag,
                 int32_t chromaSadScale, int32_t searchType, int32_t searchParameter,
                 int32_t pelSearchParameter, int32_t lambda, int32_t lambdaSadLimit,
                 int32_t lambdaLevelMode, bool global, int32_t newVectorPenalty,
                 int32_t zeroVectorPenalty, int32_t globalVectorPenalty,
                 int32_t badSadThreshold, int32_t badSearchRange)
    : blockSizeX_(blockSizeX),
      blockSizeY_(blockSizeY),
      pel_(super->pel()),
      bit6Flag_(bit6Flag),
      width_(super->superWidth() - 2 * super->horizontalPadding()),
      height_(super->height()),
      overlapX_(overlapX),
      overlapY_(overlapY),
      yRatio_(chroma ? 2 : 1),
      xRatio_(chroma ? 2 : 1),
      chromaSadScale_(chromaSadScale),
      horizontalPadding_(super->horizontalPadding()),
      verticalPadding_(super->verticalPadding()),
      newVectorPenalty_(newVectorPenalty),
      lambdaLevelMode_(lambdaLevelMode),
      global_(global),
      globalVectorPenalty_(globalVectorPenalty),
      zeroVectorPenalty_(zeroVectorPenalty),
      badSearchRange_(badSearchRange),
      super_(std::move(super)) {
  // The analysis takes these in the widths of the super frame's header; a
  // super frame built by Super always passes them.
  const uint8_t superPel = static_cast<uint8_t>(super_->pel());
  if (static_cast<uint16_t>(super_->height()) == 0 ||
      static_cast<uint8_t>(super_->horizontalPadding()) >= super_->superWidth() / 2 || superPel < 1 ||
      superPel > 4 || static_cast<uint8_t>(super_->planeMask()) > 7 ||
      static_cast<uint8_t>(super_->levelCount()) == 0) {
    LLOG(VERBOSE) << "BAnalyse: wrong super frame parameters";
  }
  if (pel_ != 1 && pel_ != 2) LLOG(VERBOSE) << "BAnalyse: pel has to be 1 or 2";
  if (!detail::IsSearchBlockSize(blockSizeX, blockSizeY))
    detail::Refuse("BAnalyse: Invalid block size: " + std::to_string(blockSizeX) + " x " +
                   std::to_string(blockSizeY));
  // An overlap above half a block is only logged here; with a block of 8, an overlap of 6 goes on
  // and 8 is refused below.
  if (overlapX < 0 || overlapY < 0 || overlapX > blockSizeX / 2 || overlapY > blockSizeY / 2)
    LLOG(VERBOSE) << "BAnalyse: overlap must be less or equal than half block size";
  if (overlapX % xRatio_ != 0 || overlapY % yRatio_ != 0)
    LLOG(VERBOSE) << "BAnalyse: wrong overlap for the colorspace subsampling";
  // Has to precede the block counts, which divide by block size minus overlap.
  if (overlapX >= blockSizeX || overlapY >= blockSizeY)
    detail::Refuse("BAnalyse: overlap must be less than block size");

  // Blocks advance by size minus overlap, and the last one must still fit: width 64, block 16 and
  // overlap 8 give (64 - 8) / 8 = 7 columns.
  blockColumns_ = (width_ - overlapX_) / (blockSizeX - overlapX_);
  blockRows_ = (height_ - overlapY_) / (blockSizeY - overlapY_);
  // Fewer than two blocks in either direction drops the overlap in both. A count that is still 0
  // makes the covered area 0 and the maximum 0, so the level check refuses it.
  if (blockColumns_ < 2 || blockRows_ < 2) {
    overlapX_ = overlapY_ = 0;
    blockColumns_ = width_ / blockSizeX;
    blockRows_ = height_ / blockSizeY;
  }

  const int32_t maximum =
      maximumLevels(blockColumns_ * (blockSizeX - overlapX_) + overlapX_,
                    blockRows_ * (blockSizeY - overlapY_) + overlapY_, blockSizeX, blockSizeY);
  // A positive request is taken as it is, 0 means the maximum, and a negative one leaves out that
  // many levels: with a maximum of 4, -1 gives 3.
  levelCount_ = levels > 0 ? levels : maximum + levels;
  if (super_->levelCount() < levelCount_)
    detail::Refuse("BAnalyse: it is not enough levels  in super clip (" +
                   std::to_string(super_->levelCount()) + "), while BAnalyse asks " +
                   std::to_string(levelCount_));
  if (levelCount_ < 1 || levelCount_ > maximum)
    detail::Refuse("BAnalyse: non-valid number of levels (" + std::to_string(levelCount_) +
                   ")");

  // The three SAD-related settings are kept scaled to the block size, while the vector penalties
  // stay as given.
  lambda_ = detail::ScaledToBlock(lambda, blockSizeX, blockSizeY);
  lambdaSadLimit_ = detail::ScaledToBlock(lambdaSadLimit, blockSizeX, blockSizeY);
  badSadThreshold_ = detail::ScaledToBlock(badSadThreshold, blockSizeX, blockSizeY);

  const detail::SearchSetting search = detail::MapSearchType(searchType, searchParameter);
  searchType_ = search.type;
  searchParameter_ = search.parameter;
  pelSearchParameter_ = pelSearchParameter < 1 ? pel_ : pelSearchParameter;

  flags_ = (bit6Flag ? 64 : 0) | (chroma ? kFlagChroma : 0);
  neededPlaneMask_ = chroma ? kPlanesYUV : kPlaneY;
  // Extra planes are accepted: a super frame with chroma also serves a luma-only analysis.
  if ((super_->planeMask() & neededPlaneMask_) != neededPlaneMask_)
    detail::Refuse("BAnalyse: super clip does not contain needed color data");

  // The views cover the levels searched; a super frame may hold more below them.
  source_ = std::make_unique<FrameLevels>(levelCount_, width_, height_, pel_, horizontalPadding_,
                                          verticalPadding_, super_->planeMask(), xRatio_,
                                          yRatio_);
  reference_ = std::make_unique<FrameLevels>(levelCount_, width_, height_, pel_,
                                             horizontalPadding_, verticalPadding_,
                                             super_->planeMask(), xRatio_, yRatio_);
  // Takes the overlap members rather than the parameters, since the grid step above may have reset
  // them to 0.
  pyramid_ = std::make_shared<BlockPyramid>(blockSizeX, blockSizeY, levelCount_, pel_, flags_,
                                            overlapX_, overlapY_, blockColumns_, blockRows_,
                                            xRatio_, yRatio_, chromaSadScale);
  ownSuper_ = std::make_shared<Super>(width_, height_, chroma, horizontalPadding_,
                                      verticalPadding_, levelCount_, pel_, kSubPelSixTap, 2);
}

bool Analyse::loadSrcFrame(const std::vector<cv::Mat>& super, FrameLevels& target) const {
  return detail::LoadSuperFrame(super, *ownSuper_, neededPlaneMask_, target);
}

void Analyse::analyseSupers(const std::vector<cv::Mat>& superA,
                            const std::vector<cv::Mat>& superB, cv::Mat& vectors) {
  // A refused first frame skips the second, and either refusal returns before `vectors` is
  // touched.
  if (!loadSrcFrame(superA, *source_) || !loadSrcFrame(superB, *reference_)) return;
  // Working storage for this search only; the result is read from the pyramid afterwards.
  std::vector<int32_t> array(static_cast<size_t>(pyramid_->arraySize()));
  pyramid_->searchVectors(*source_, *reference_, searchType_, searchParameter_,
                          pelSearchParameter_, lambda_, lambdaSadLimit_, newVectorPenalty_,
                          lambdaLevelMode_, global_, flags_, array.data(), 0, zeroVectorPenalty_,
                          globalVectorPenalty_, badSadThreshold_, badSearchRange_);
  vectors = pyramid_->levelVectors(0);
}

void Analyse::GetFrame(const cv::Mat& a, const cv::Mat& b, cv::Mat& out) {
  auto empty = [](const cv::Mat& m) { return !m.data || m.total() == 0 || m.dims == 0; };
  if (empty(a) || empty(b)) {
    LLOG(ERROR) << "input image is empty!";
    return;
  }
  const bool i420 = neededPlaneMask_ == kPlanesYUV && a.channels() == 1 && b.channels() == 1;
  // An I420 image stacks its chroma below the luma, so 1080 rows stand for a height of 2 x 1080 /
  // 3 = 720.
  const bool sized = a.cols == width_ && b.cols == width_ &&
                     (i420 ? 2 * a.rows / 3 == height_ : a.rows == height_);
  if (!sized) {
    LLOG(ERROR) << "input image size error!";
    return;
  }
  std::vector<cv::Mat> superA, superB;
  // A frame refused here leaves its vector empty, and that empty vector is what the load step then
  // receives.
  ownSuper_->GetFrame(a, superA);
  ownSuper_->GetFrame(b, superB);
  analyseSupers(superA, superB, out);
}

}  // namespace ulv::block_flow
