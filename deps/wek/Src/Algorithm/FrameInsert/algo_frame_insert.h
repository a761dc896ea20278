// The frame interpolator behind the export's frame insert: the frame
// mapper's colour type becomes the interpolator's image type, the frames of
// a pair are checked to match, and frames at a fraction between them, or
// runs of in-between panoramas, come back in the layout they went in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "Media/RenderExport/ferror.h"

namespace ulv {
class FrameInterp;
}

namespace wek {

class AlgoFrameInsert {
 public:
  AlgoFrameInsert();
  ~AlgoFrameInsert();
  AlgoFrameInsert(const AlgoFrameInsert&) = delete;
  AlgoFrameInsert& operator=(const AlgoFrameInsert&) = delete;

  // Mapper colour type 0 (RGBA) or 1 (I420); any other is an error.
  FErrorPtr SetImageType(int colorType);
  // A new interpolator in place of the current one.
  void Recreate();
  // An error when a frame is empty, the two differ in size, or an I420
  // frame's width is odd or its rows are not a multiple of 3.
  FErrorPtr SetFrame(const cv::Mat& first, const cv::Mat& second);
  // The frame at (index + 1) / (count + 1) between the last pair.
  void GetInterpFrame(int index, int count, cv::Mat& out);
  // n in-between panoramas into `out`; an error when the panoramas differ in
  // size or the interpolator made another number.
  FErrorPtr PanoImageInterp(const cv::Mat& first, const cv::Mat& second, int n, std::vector<cv::Mat>& out);

  int32_t imageType() const { return imageType_; }

  static const char* const kDomain;  // "com.corvana.wek.AlgoFrameInsert"

 private:
  std::shared_ptr<ulv::FrameInterp> frameInterp_;
  int32_t imageType_ = 0;
};

}  // namespace wek
