// AI seam blending: the external seam image inside the seam zone, one lens's
// pixel everywhere else.
#include "ColorAdjustment/bilinear_sample.h"
#include "ColorAdjustment/parallel_rows.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "TemplateBlender/BlenderBase/unwrap_sampler.h"
#include "llog/llog.h"

namespace cvn::stitcher {

// Takes either one image per lens or a vector of planes per lens. The output must already be
// allocated: nothing here creates it, and the planes taken from the vector are headers that share
// the caller's pixels.
int32_t TemplateBlenderImpl::blendImageAI(cv::InputArray lens0, cv::InputArray lens1,
                                          cv::InputArray ai, cv::OutputArray out) {
  if (lens0.kind() == cv::_InputArray::MAT) {
    std::vector<cv::Mat> pair = {lens0.getMat(), lens1.getMat()};
    return blendImageAIPlane(pair, ai, out);
  }
  if (lens0.kind() == cv::_InputArray::STD_VECTOR_MAT &&
      lens1.kind() == cv::_InputArray::STD_VECTOR_MAT &&
      out.kind() == cv::_InputArray::STD_VECTOR_MAT) {
    std::vector<cv::Mat> a, b, planes;
    lens0.getMatVector(a);
    lens1.getMatVector(b);
    out.getMatVector(planes);
    // Every plane needs its pair and its output.
    if (a.empty() || a.size() != b.size() || a.size() != planes.size()) {
      LLOG(INFO) << "cvn::stitcher::TemplateBlenderImpl::blendImageAI" << "wrong input!";
      return -1;
    }
    int32_t result = 0;
    for (size_t j = 0; j < a.size(); ++j) {
      std::vector<cv::Mat> pair = {a[j], b[j]};
      // A plane that fails does not stop the others, but the call as a whole then reports -1.
      if (blendImageAIPlane(pair, ai, planes[j]) != 0) result = -1;
    }
    return result;
  }
  LLOG(INFO) << "cvn::stitcher::TemplateBlenderImpl::blendImageAI" << "wrong input!";
  return -1;
}

int32_t TemplateBlenderImpl::blendImageAIPlane(cv::InputArray lenses, cv::InputArray ai,
                                               cv::OutputArray out) {
  std::vector<cv::Mat> list;
  lenses.getMatVector(list);
  cv::Mat output = out.getMat();
  const cv::Mat aiImage = ai.getMat();
  // Both passes read and write three bytes a pixel, through the maps of init;
  // anything else would be read or written past its rows, or not at all.
  bool fits = lensRects_.size() >= 2 && !lensMask_.empty() && output.type() == CV_8UC3 &&
              output.rows >= 2 && output.cols >= 1 && list.size() >= 2 &&
              (aiImage.empty() || aiImage.type() == CV_8UC3);
  // Testing fits first keeps list[k] from being read when fewer than two images came in.
  for (size_t k = 0; fits && k < 2; ++k) fits = !list[k].empty() && list[k].type() == CV_8UC3;
  if (!fits) {
    LLOG(INFO) << "cvn::stitcher::TemplateBlenderImpl::blendImageAI" << "wrong input!";
    return -1;
  }
  cv::Mat mark;
  // This pass must come first: it marks the pixels it filled, and the lens pass writes only the
  // unmarked ones.
  copyAiPixels(aiImage, output, mark);
  copyLensPixels(list, mark, output);
  return 0;
}

void TemplateBlenderImpl::copyAiPixels(const cv::Mat& ai, cv::Mat& out, cv::Mat& mark) const {
  mark = cv::Mat::zeros(out.rows, out.cols, CV_8UC1);
  // With no seam data the mark stays all zero, so the lens pass fills the whole image.
  if (aiLookupMap_.empty() || aiZoneMask_.empty() || ai.empty() || out.rows < 2) return;
  const float sx = static_cast<float>(aiLookupMap_.cols) / out.cols;
  // Rows run from edge to edge, so the last output row falls on the last map row; columns go
  // round, so sx divides by the full width. The check for two rows above keeps this divisor from
  // being zero.
  const float sy = static_cast<float>(aiLookupMap_.rows - 1) / (out.rows - 1);
  const float R = aiRangeMax_ - aiRangeMin_;
  // The bracket comes to 360, so F is the number of AI image rows in a full turn: 3240 rows over a
  // range of 400 give 2916. It is the period used to unwrap the second coordinate.
  const float F = ((R / 2 + 180.0f) - (R / 2 - 180.0f)) * ai.rows / R;
  const float offset[2] = {0.0f, 0.0f};
  const float period[2] = {0.0f, F};
  const float scale[2] = {static_cast<float>(ai.cols), static_cast<float>(ai.rows / 2)};
  parallelRows(0, out.rows, [&](int y) {
    cv::Vec3b* o = out.ptr<cv::Vec3b>(y);
    uchar* m = mark.ptr<uchar>(y);
    for (int x = 0; x < out.cols; ++x) {
      const float g = y * sy, h = x * sx;
      const int zr = std::min(static_cast<int>(g), aiZoneMask_.rows - 1);
      const int zc = std::min(static_cast<int>(h), aiZoneMask_.cols - 1);
      if (aiZoneMask_.ptr<uchar>(zr)[zc] == 0) continue;
      const float pos[2] = {h, g};
      float uv[2] = {0.0f, 0.0f};
      bilinearSample32FC2Unwrap(aiLookupMap_, pos, uv, offset, period, scale, true, false, false,
                                true);
      // Written as a negation so that NaN is refused too. A refused pixel stays unmarked and gets
      // a lens pixel instead.
      if (!(uv[0] >= 0 && uv[0] <= ai.cols - 1 && uv[1] >= 0 && uv[1] <= ai.rows - 1)) continue;
      bilinearSample8UC3Pixel(ai, cv::Vec2f(uv[0], uv[1]), o[x], 3);
      m[x] = 255;
    }
  });
}

// Fills what copyAiPixels left unmarked, finding each lens position by sampling that lens's part
// of fisheye2SphereMap_.
void TemplateBlenderImpl::copyLensPixels(const std::vector<cv::Mat>& lenses, const cv::Mat& mark,
                                         cv::Mat& out) const {
  if (lensRects_.size() < 2 || lensMask_.empty() || out.rows < 2) return;
  const cv::Mat views[2] = {fisheye2SphereMap_(lensRects_[0]), fisheye2SphereMap_(lensRects_[1])};
  const float sx = static_cast<float>(mapWidth_) / out.cols;
  const float sy = static_cast<float>(mapHeight_ - 1) / (out.rows - 1);
  const size_t n = std::min<size_t>(lenses.size(), 2);
  parallelRows(0, out.rows, [&](int y) {
    cv::Vec3b* o = out.ptr<cv::Vec3b>(y);
    const uchar* m = mark.ptr<uchar>(y);
    for (int x = 0; x < out.cols; ++x) {
      if (m[x] != 0) continue;
      const float t = y * sy, s = x * sx;
      const int x0 = static_cast<int>(s), y0 = static_cast<int>(t);
      // Columns wrap and rows stop at the edge: in a mask 100 columns wide, s = 99.4 reads columns
      // 99 and 0.
      const int x1 = static_cast<int>(s + 1) < lensMask_.cols ? static_cast<int>(s + 1) : 0;
      const int y1 = std::min(static_cast<int>(t + 1), lensMask_.rows - 1);
      const int x0c = x0 < lensMask_.cols ? x0 : 0;
      // A lens counts as seeing the pixel if any of the four surrounding mask points has its bit.
      const uchar bits = lensMask_.at<uchar>(y0, x0c) | lensMask_.at<uchar>(y0, x1) |
                         lensMask_.at<uchar>(y1, x0c) | lensMask_.at<uchar>(y1, x1);
      for (size_t j = 0; j < n; ++j) {
        // Bits 1 stops after lens 0, while 2 and 3 go on to lens 1. Lens 1 is sampled last into
        // the same pixel, so the two are never averaged.
        if ((bits >> j) == 0) continue;
        cv::Vec2f uv(0.0f, 0.0f);
        bilinearSample32FC2WrapX(views[j], cv::Vec2f(s, t), uv, 2);
        bilinearSample8UC3(lenses[j], uv, o[x], 3);
      }
    }
  });
}

}  // namespace cvn::stitcher
