// The interface of the ratio-map fusion algorithms: two 8-bit colour images of
// one scene on one equirectangular grid in, one gain map per image out; with
// the image operations the algorithms share (rotation into the seam frame,
// wrapped margins, cross-fades, gains and their fades).
#pragma once

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"

namespace ulv {

class ImageFusionBase {
 public:
  virtual ~ImageFusionBase() = default;
  virtual aError Init(int width, int height) = 0;
  virtual aError GetRatioMap(cv::InputArray src1, cv::InputArray src2, cv::OutputArray ratio1,
                             cv::OutputArray ratio2) = 0;
  virtual aError GetRatioMapFast(cv::InputArray src1, cv::InputArray src2,
                                 cv::OutputArray ratio1, cv::OutputArray ratio2,
                                 const cv::Mat& mask);
  virtual void SetMeshMode(bool) {}
  virtual void SetIterations(int) {}
  virtual void SetBandRatio(double) {}
  virtual void SetFirstFrame() {}

 protected:
  void GetRotateMap(float angleX, float angleY, float angleZ, cv::Size size, cv::Mat& mapX,
                    cv::Mat& mapY) const;
  void GetRotateMap2(float angleX, float angleY, float angleZ, cv::Size size, cv::Mat& map) const;
  void RemapExtend(const cv::Mat& src, const cv::Mat& mapX, const cv::Mat& mapY, cv::Mat& dst) const;
  void RemapExtendInPlace(cv::Mat& img, const cv::Mat& mapX, const cv::Mat& mapY) const;
  void BlurExtend(cv::Size ksize, cv::Mat& img) const;
  void ExtendLeftRight(const cv::Mat& src, cv::Mat& dst, float fraction) const;
  void ExtendLeftRightInPlace(cv::Mat& img) const;
  // The centre is `width` columns wide; 0: 2 x rows, a 2:1 panorama.
  void FusionSide(const cv::Mat& padded, cv::Mat& dst, int width = 0) const;
  void FusionSideRows(const cv::Mat& padded, cv::Mat& dst, int firstRow, int lastRow,
                      int width = 0) const;
  void FusionSideInPlace(cv::Mat& img) const;
  // The gain operations take 8-bit images or float images of 8-bit levels.
  void CalRatio(const cv::Mat& src1, const cv::Mat& src2, const cv::Mat& target, cv::Mat& ratio1,
                cv::Mat& ratio2) const;
  void CalRatioPair(const cv::Mat& src1, const cv::Mat& src2, const cv::Mat& target1,
                    const cv::Mat& target2, cv::Mat& ratio1, cv::Mat& ratio2) const;
  void CalRatioPairBand(const cv::Mat& src1, const cv::Mat& src2, const cv::Mat& target1,
                        const cv::Mat& target2, cv::Mat& ratio1, cv::Mat& ratio2,
                        int skipRows) const;
  void ControlRatioMap(cv::Mat& ratio1, cv::Mat& ratio2) const;
  void ControlLeftAndRight(cv::Mat& ratio) const;
};

}  // namespace ulv
