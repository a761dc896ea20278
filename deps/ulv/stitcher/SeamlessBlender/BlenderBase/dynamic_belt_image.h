// Limits the per-frame belt work to parts of the belt: divides it into the
// seam estimator's block rows and, per frame, answers the belt rectangles to
// resample and match. View-limited: the block rows whose seam centre lies in
// the current viewing window, at full width. Motion-limited: full width
// around rows whose seam displacement exceeds a threshold, a centre band of
// the belt elsewhere.
#pragma once

#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace ulv::dynamic_stitcher {

class DynamicBeltImage {
 public:
  using Range = std::pair<int, int>;

  void setSphereMap(const cv::Mat& map, int sphereWidth, int sphereHeight);
  void initBlocksFromRows(const std::vector<Range>& rows, int width, int height);
  void initBlocks(const std::vector<Range>& rows, const std::vector<Range>& cols, int width,
                  int height, Range band);
  void updateByView(float hFov, float vFov, float rotZ, float rotY, float distance);
  // One entry per block row; only the first component is read. A negative
  // threshold is half the centre band's width.
  void updateByMotion(const std::vector<cv::Vec2f>& values, float threshold);
  void getActiveBlocks(std::vector<bool>& out) const { out = activeBlocks_; }
  void getRects(std::vector<cv::Rect>& out) const { out = rects_; }

 private:
  void makeDefaultBlocks(std::vector<Range>& rows, std::vector<Range>& cols) const;
  void computeBlockDirections(const std::vector<cv::Point2f>& centres, std::vector<cv::Vec3f>& dirs) const;
  static cv::Point2f projectToView(const cv::Vec3f& dir, float rotZ, float rotY, float hFov, float vFov,
                                   float distance);

  int imageWidth_ = 0;
  int imageHeight_ = 0;
  cv::Mat beltToSphereMap_;
  int sphereWidth_ = 0, sphereHeight_ = 0;
  std::vector<Range> blockRows_;
  std::vector<Range> blockCols_;
  std::vector<cv::Vec3f> blockDirs_;
  std::vector<bool> activeBlocks_;
  std::vector<cv::Rect> rects_;
  // The centre band; the whole width until a layout gives one.
  int bandX_ = 0, bandWidth_ = 0;
  int bandMargin_ = 2;
};

}  // namespace ulv::dynamic_stitcher
