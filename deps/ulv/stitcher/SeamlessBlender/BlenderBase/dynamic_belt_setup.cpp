// The seamless blender's incremental belt: which belt rectangles a frame
// resamples, from the view (view-limited) or from the previous frame's seam
// displacement (motion-limited), handed to the seam estimator as the rows or
// rectangles it matches.
#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"

namespace cvn::stitcher {
namespace {

// The row range of each block row's first search rectangle.
std::vector<std::pair<int, int>> stitcherRows(const cvn::DynamicSticher& stitcher) {
  std::vector<std::vector<cv::Rect>> searches;
  stitcher.getSearchRects(searches);
  std::vector<std::pair<int, int>> rows;
  for (const auto& row : searches) {
    if (!row.empty()) rows.emplace_back(row[0].y, row[0].y + row[0].height);
  }
  return rows;
}

}  // namespace

// Builds the belt object for whichever incremental mode is on, the view-limited one taking
// precedence. It reads the seam estimator's rows, so the estimator has to be set up first. With
// neither mode on, the object exists but gets no blocks.
void SeamlessBlenderImpl::initBeltImage() {
  dynamicBeltImage_ = std::make_shared<ulv::dynamic_stitcher::DynamicBeltImage>();
  ulv::dynamic_stitcher::DynamicBeltImage& belt = *dynamicBeltImage_;
  const int W = mapROI_.width, H = mapROI_.height;
  if (useDynamicBelt_) {
    belt.setSphereMap(sphere2LineMaps_[0], width_, height_);
    belt.initBlocksFromRows(stitcherRows(dynamicStitcher_), W, H);
    return;
  }
  if (!useDynamicBeltRects_) return;
  std::vector<std::pair<int, int>> rows, cols;
  std::pair<int, int> band(0, 0);
  // In mode 4 rows and columns both come from the stitcher's own blocks, so a resampled rectangle
  // lines up with what is matched there.
  if (seamMode_ == 4) {
    rows = stitcherRows(dynamicStitcher_);
    std::vector<std::vector<cv::Rect>> blocks;
    int perRow = 0, blockRows = 0;
    dynamicStitcher_.getBlockRects(blocks, perRow, blockRows);
    for (const auto& row : blocks) {
      // Only a row holding exactly perRow blocks can give the column ranges. The first such row is
      // enough, and shorter rows are passed over.
      if (perRow < 1 || static_cast<int>(row.size()) != perRow) continue;
      for (const cv::Rect& r : row) cols.emplace_back(r.x, r.x + r.width);
      break;
    }
  } else if (seamMode_ == 5) {
    if (opticalFlow_) opticalFlow_->getPatchRanges(rows, H);
    // The band is the middle third of the belt's columns: a width of 120 gives 60 - 20 = 40 up to
    // 40 + 40 = 80.
    band = {W / 2 - W / 6, W / 2 - W / 6 + W / 3};
  }
  belt.initBlocks(rows, cols, W, H, band);
}

// Fills rects with what this frame resamples and tells the estimator the same choice, so that it
// doesn't match pixels the belt images didn't receive. updateSeamMap calls it before resampling
// and skips it for frame 0, which fills the whole belt.
void SeamlessBlenderImpl::updateBeltRects(std::vector<cv::Rect>& rects) {
  if (!dynamicBeltImage_) return;
  if (useDynamicBelt_) {
    dynamicBeltImage_->updateByView(viewHFov_, viewVFov_, viewRotZ_, viewRotY_, viewDistance_);
    dynamicBeltImage_->getRects(rects);
    // Mode 4 takes the view's choice as active block rows rather than rectangles, hence the early
    // return past the optical-flow part.
    if (seamMode_ == 4) {
      std::vector<bool> active;
      dynamicBeltImage_->getActiveBlocks(active);
      dynamicStitcher_.setActiveRows(active);
      return;
    }
  } else if (useDynamicBeltRects_) {
    // At frames 20, 40 and so on the whole belt is one rectangle, so motion that begins outside
    // the tracked rectangles is picked up within twenty frames.
    if (frameCount_ % 20 == 0) {
      rects.assign(1, cv::Rect(0, 0, beltImages_[0].cols, beltImages_[0].rows));
    } else {
      std::vector<cv::Vec2f> values;
      if (seamMode_ == 4) {
        std::vector<std::pair<float, float>> flows;
        dynamicStitcher_.getRowFlows(flows);
        for (const auto& f : flows) values.emplace_back(f.first, f.second);
      } else if (seamMode_ == 5 && opticalFlow_) {
        std::vector<std::pair<float, float>> means;
        opticalFlow_->getRowMeanFlow(means);
        for (const auto& f : means) values.emplace_back(f.first, f.second);
      }
      dynamicBeltImage_->updateByMotion(values, -1.0f);
      dynamicBeltImage_->getRects(rects);
    }
    // This also runs on the full-belt frames, so the stitcher's regions widen again together with
    // the resampled area.
    if (seamMode_ == 4) {
      dynamicStitcher_.setRegionRects(rects);
      return;
    }
  } else {
    return;
  }
  if (seamMode_ == 5 && opticalFlow_) {
    opticalFlow_->setUpdateRects(rects);
    opticalFlow_->restrictToUpdateRects = true;
  }
}

}  // namespace cvn::stitcher
