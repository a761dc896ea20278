/*
 * Checks frames and passes them to ulv::FrameInterp, turning mismatches into errors under its own
 * domain. SetImageType comes first, since its result goes along with each later hand-over of
 * frames. Single frames take two steps, SetFrame for the pair and then GetInterpFrame for each
 * position, while PanoImageInterp takes its pair and returns the whole run in one call.
 */
#include "Algorithm/FrameInsert/algo_frame_insert.h"

#include <string>

#include "frame_interpolation/frame_interp.h"
#include "llog/llog.h"

namespace wek {

const char* const AlgoFrameInsert::kDomain = "com.corvana.wek.AlgoFrameInsert";

namespace {

// Gives columns by matrix rows, so a 1920x1080 I420 frame reads 1920x1620.
std::string SizeText(const cv::Mat& m) { return std::to_string(m.cols) + "x" + std::to_string(m.rows); }

}  // namespace

AlgoFrameInsert::AlgoFrameInsert() : frameInterp_(std::make_shared<ulv::FrameInterp>()) {
  LLOG(INFO) << " AlgoFrameInsert construct " << this;
}

AlgoFrameInsert::~AlgoFrameInsert() { LLOG(INFO) << " AlgoFrameInsert destruct " << this; }

// The new interpolator has not been given a pair, so SetFrame has to be called again before
// GetInterpFrame; imageType_ is kept.
void AlgoFrameInsert::Recreate() { frameInterp_ = std::make_shared<ulv::FrameInterp>(); }

FErrorPtr AlgoFrameInsert::SetImageType(int colorType) {
  switch (colorType) {
    case 1:
      imageType_ = 2;
      return kWekNoError;
    case 0:
      imageType_ = 4;
      return kWekNoError;
    // An unknown type leaves the earlier imageType_ in place.
    default:
      LLOG(ERROR) << " error imageType " << colorType;
      return NewFError(-1, "frames of colour type " + std::to_string(colorType) + " cannot be interpolated", kDomain);
  }
}

FErrorPtr AlgoFrameInsert::SetFrame(const cv::Mat& first, const cv::Mat& second) {
  // Has to come first: zero rows and columns would pass the remainder and size tests below.
  if (first.empty() || second.empty()) {
    LLOG(ERROR) << " empty frame " << SizeText(first) << " " << SizeText(second);
    return NewFError(-1, "empty frames cannot be interpolated", kDomain);
  }
  // I420 keeps its planes in one 8-bit channel, with rows one and a half times the picture height:
  // 1080 lines make 1620 rows, divisible by 3. Chroma is half as wide, so the width must be even.
  if (imageType_ == 2 && (first.type() != CV_8UC1 || first.rows % 3 != 0 || first.cols % 2 != 0)) {
    LLOG(ERROR) << " not an I420 frame " << SizeText(first);
    return NewFError(-1, "a frame of " + SizeText(first) + " is not an I420 frame to interpolate", kDomain);
  }
  if (first.cols != second.cols || first.rows != second.rows) {
    if (first.cols != second.cols)
      LLOG(ERROR) << "image1.cols == image2.cols cols mismatch " << first.cols << " != " << second.cols;
    else
      LLOG(ERROR) << "image1.rows == image2.rows rows mismatch " << first.rows << " != " << second.rows;
    return NewFError(-1, "frames of " + SizeText(first) + " and " + SizeText(second) + " cannot be interpolated",
                     kDomain);
  }
  frameInterp_->setFrame(first, second, imageType_);
  return kWekNoError;
}

void AlgoFrameInsert::GetInterpFrame(int index, int count, cv::Mat& out) {
  // The interpolator takes the count before the index, the reverse of this method's order.
  frameInterp_->getInterpFrame(count, index, out);
}

FErrorPtr AlgoFrameInsert::PanoImageInterp(const cv::Mat& first, const cv::Mat& second, int n,
                                           std::vector<cv::Mat>& out) {
  if (first.cols != second.cols || first.rows != second.rows) {
    if (first.cols != second.cols)
      LLOG(ERROR) << "pano1.cols == pano2.cols pano cols mismatch " << first.cols << " != " << second.cols;
    else
      LLOG(ERROR) << "pano1.rows == pano2.rows pano rows mismatch " << first.rows << " != " << second.rows;
    return NewFError(-1, "panoramas of " + SizeText(first) + " and " + SizeText(second) + " cannot be interpolated",
                     kDomain);
  }
  frameInterp_->panoImageInterp(first, second, n, out, imageType_);
  // The whole size of out is compared, and a negative n converts to a huge value that cannot
  // match. On a mismatch out stays as the interpolator left it.
  if (static_cast<size_t>(n) != out.size()) {
    LLOG(ERROR) << "nInterFrames == panoInterpImages.size() pano image interp size mismatch " << n << " != "
                << out.size();
    return NewFError(-1, std::to_string(out.size()) + " panoramas interpolated where " + std::to_string(n) +
                             " were asked for", kDomain);
  }
  return kWekNoError;
}

}  // namespace wek
