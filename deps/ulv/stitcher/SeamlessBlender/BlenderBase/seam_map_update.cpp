// The per-frame seam update of the CPU seamless blender and the image entries
// built on it: both lenses resampled into the belt, their displacement there
// measured, and each lens's map bent inside the blend band so that the lenses
// meet where the scene is, not where the calibration distance puts it.
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tbb/parallel_invoke.h>

#include "ColorAdjustment/bilinear_sample.h"
#include "ColorAdjustment/parallel_rows.h"
#include "SeamlessBlender/BlenderBase/direct_samplers.h"
#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"
#include "cv_io/image_io.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

ulv::aError status(int32_t code) {
  ulv::aError e(code, std::string());
  e.module = "ulv";
  return e;
}

// Limits v to 0 through size - 1. The comparisons are negated so that a value that is not a number
// fails the first one and becomes size - 1, instead of passing through as a coordinate.
float clampAxis(float v, int size) {
  const float hi = static_cast<float>(size - 1);
  if (!(v < hi)) v = hi;
  if (!(v > 0.0f)) v = 0.0f;
  return v;
}

}  // namespace

// Bends one lens's map inside the blend band. Each band pixel is looked up in the belt, moved
// there by part of the measured displacement, and given the lens position the belt map holds at
// the moved place. An empty flow or belt map leaves the lens map as it is.
void SeamlessBlenderImpl::warpLensMap(const cv::Mat& beltMap, const cv::Mat& flow,
                                      const cv::Mat& alpha, const cv::Mat& line2SphereMap,
                                      cv::Mat& lensMap) {
  const int rows = std::min({alpha.rows, line2SphereMap.rows, lensMap.rows});
  const int cols = std::min({alpha.cols, line2SphereMap.cols, lensMap.cols});
  if (flow.empty() || beltMap.empty()) return;
  const SampleSource flowSource(flow);
  parallelRows(0, rows, [&](int y) {
    const float* a = alpha.ptr<float>(y);
    const cv::Vec2f* line = line2SphereMap.ptr<cv::Vec2f>(y);
    cv::Vec2f* out = lensMap.ptr<cv::Vec2f>(y);
    for (int x = 0; x < cols; ++x) {
      // The strict bounds are needed for more than speed: line2SphereMap_ is filled only where the
      // left alpha lies strictly between 0 and 1, and its other elements are never set.
      if (!(a[x] > 0.0f && a[x] < 1.0f)) continue;
      const cv::Vec2f p = line[x];
      cv::Vec2f f(0, 0);
      bilinearSample<float, 2, 0>(flowSource, p, f, 2);
      // The shift is weighted by one minus this lens's alpha: at 0.25 a displacement of 8 moves
      // the position by 6, and near alpha 1 it fades to nothing, so the bent band joins the unbent
      // map without a step.
      const float qx = clampAxis(p[0] + (1 - a[x]) * f[0], flow.cols);
      const float qy = clampAxis(p[1] + (1 - a[x]) * f[1], flow.rows);
      cv::Vec2f v(0.0f, 0.0f);
      sampleBilinearVec2fValid(beltMap, cv::Vec2f(qx, qy), v, 2);
      // Where the belt holds no lens position, the map keeps its former value rather than taking a
      // zero or a fill value.
      if (static_cast<double>(v[0]) > 1e-8 && static_cast<double>(v[1]) > 1e-8) out[x] = v;
    }
  });
}

// Each lens is paired with the flow of the other index, and with its own belt map and alpha. The
// two tasks can run side by side because they write separate row blocks of the map and only read
// the shared inputs.
void SeamlessBlenderImpl::warpLensMaps(cv::Mat& map) {
  cv::Mat lens0 = map(lensMapRects_[0]), lens1 = map(lensMapRects_[1]);
  tbb::parallel_invoke(
      [&] { warpLensMap(fisheye2LineMaps_[0], flows_[1], leftAlpha_, line2SphereMap_, lens0); },
      [&] { warpLensMap(fisheye2LineMaps_[1], flows_[0], rightAlpha_, line2SphereMap_, lens1); });
}

// The belt may cover more than a full turn, so rows 360 degrees apart show the same part of the
// seam. This gives such row pairs one common flow around -180 degrees, so that the displacement
// doesn't jump where the seam closes.
void SeamlessBlenderImpl::blendFlowAcrossWrap(cv::Mat& flow, float band) const {
  const int Hb = flow.rows;
  if (Hb < 2) return;
  const float s = beltStartAngle_, e = beltEndAngle_;
  const float step = (e - s) / static_cast<float>(Hb - 1);
  float ref = s;
  int first = 0, end = Hb;
  if (band > 0) {
    // A band of 2 runs from -181 to -179 degrees, and ref is its start, from which the weights are
    // counted.
    ref = -180.0f - band / 2;
    first = static_cast<int>((ref - s) / step);
    end = static_cast<int>((band / 2 - 180.0f - s) / step);
  }
  const int columns = std::min(beltWidth_, flow.cols);
  for (int i = std::max(first, 0); i < end && i < Hb; ++i) {
    const float g = static_cast<float>(i) * step + s;
    // The partner row lies a full turn further along. Once it reaches the last belt row the loop
    // ends, as later partners lie further still.
    const int h = static_cast<int>((g + 360.0f - s) / step);
    if (h >= Hb - 1) break;
    // At -180.5 degrees in a band of 2, w is 0.25, so the row takes a quarter of its own flow and
    // three quarters of its partner's. The blend passes from the partner at the band's start to
    // the row itself at its end.
    const float w = std::fabs(g - ref) / band, u = 1 - w;
    cv::Vec2f* fi = flow.ptr<cv::Vec2f>(i);
    cv::Vec2f* fh = flow.ptr<cv::Vec2f>(h);
    for (int j = 0; j < columns; ++j) {
      const cv::Vec2f v = u * fh[j] + w * fi[j];
      fi[j] = v;
      fh[j] = v;
    }
  }
}

// Runs one whole seam update and writes the bent lens maps into map in place. It returns -11 when
// the stitcher or lens rectangles aren't set up, -4 for a wrong map size, a failed estimate or an
// exception, and -10 for unusable images. The steps depend on each other: belts, then flows, then
// the warp.
ulv::aError SeamlessBlenderImpl::updateSeamMap(cv::InputArray images, cv::Mat& map,
                                              bool temporal) {
  if (seamMode_ == 4 && !dynamicStitcherReady_) return status(-11);
  if (map.cols != width_ || map.rows != 2 * height_) return status(-4);
  std::vector<cv::Mat> list;
  try {
    if (twoStreamInput_ == 0) {
      if (!images.empty()) list.push_back(images.getMat());
    } else if (twoStreamInput_ == 1 && images.isMatVector()) {
      // One image (the joined frame of setFrame) is no pair: its rows are
      // not lens images.
      images.getMatVector(list);
    }
  } catch (const cv::Exception& e) {
    // An input of the other mode's kind (two images for one side-by-side frame).
    LLOG(WARNING) << "ulv: seam update failed: " << e.what();
    return status(-4);
  }
  // Only single-channel images pass; the setImage methods convert three-channel input before they
  // call this.
  if (list.empty() || list[0].empty() || list[0].channels() > 1) return status(-10);
  if (twoStreamInput_ == 1 && list.size() < 2) return status(-10);
  if (lensMapRects_.size() < 2) return status(-11);
  // Belts are sampled at normalised coordinates of their lens image: both
  // lens images must be 8-bit and the pair of one size.
  const cv::Mat& lens0 = list[0];
  const cv::Mat& lens1 = twoStreamInput_ == 1 ? list[1] : list[0];
  if (lens0.depth() != CV_8U || lens1.type() != lens0.type() || lens1.size() != lens0.size())
    return status(-10);
  try {
    const cv::Size belt(mapROI_.width, mapROI_.height);
    const bool fullResolution = fullResolutionBelts();
    for (int k = 0; k < 2; ++k) {
      // Buffers are replaced only when the belt's size or type has changed, so ordinary frames
      // reuse them.
      if (beltImages_[k].size() != belt || beltImages_[k].type() != CV_8UC1)
        beltImages_[k] = cv::Mat::zeros(belt, CV_8UC1);
    }
    if (fullResolution) {
      const float sx = static_cast<float>(mapROI_.width) / static_cast<float>(beltWidth_);
      const float sy = static_cast<float>(mapROI_.height) / static_cast<float>(beltHeight_);
      const cv::Size hiRes(static_cast<int>(hiResBeltWidth_ * sx),
                           static_cast<int>(hiResBeltHeight_ * sy));
      for (int k = 0; k < 2; ++k) {
        if (hiResBeltImages_[k].size() != hiRes || hiResBeltImages_[k].type() != CV_8UC1)
          hiResBeltImages_[k] = cv::Mat::zeros(hiRes, CV_8UC1);
      }
    }
    const bool incremental = useDynamicBelt_ || useDynamicBeltRects_;
    if (incremental) {
      // Built on first use, when the seam estimator has been set up and can report its blocks.
      if (!dynamicBeltImage_) initBeltImage();
      // Only this frame's rectangles are resampled, so clearing first keeps pixels of an older
      // frame from being matched outside them.
      for (cv::Mat& b : beltImages_) b = cv::Scalar::all(0);
      if (seamMode_ == 4) {
        // Mode 4 starts each incremental frame from zero flow, so areas it doesn't match get no
        // displacement. In the other modes the previous flow stays in the matrices.
        for (cv::Mat& f : flows_) f = cv::Scalar::all(0);
      }
    }
    const cv::Mat beltMaps[2] = {fisheye2LineMaps_[0](mapROI_), fisheye2LineMaps_[1](mapROI_)};
    const cv::Mat* sources[2] = {&lens0, &lens1};
    const uchar fill = 0;
    std::vector<cv::Rect> rects;
    // The rectangles must be known before the belts are resampled. Frame 0 and full-resolution
    // belts skip this and sample the whole belt.
    if (!fullResolution && incremental && frameCount_ != 0) updateBeltRects(rects);
    for (int k = 0; k < 2; ++k) {
      if (fullResolution) {
        // The lens is sampled at the high resolution first and then reduced, so both belt sizes
        // come from the same samples.
        remapWithSampler(*sources[k], hiResBeltImages_[k], beltMaps[k], &fill, 0, 0, 0, 1);
        cv::resize(hiResBeltImages_[k], beltImages_[k], belt, 0, 0, cv::INTER_LINEAR);
      } else if (incremental && frameCount_ != 0) {
        remapRectsWithSampler(*sources[k], beltImages_[k], beltMaps[k], rects, &fill, 0, 0, 0, 1);
      } else {
        remapWithSampler(*sources[k], beltImages_[k], beltMaps[k], &fill, 0, 0, 0, 1);
      }
    }
    if (dumpBeltImages_) {
      // In single-file mode the index stays 0, so each dump overwrites the one before.
      const std::string index = std::to_string(dumpSingleFile_ ? 0 : frameCount_);
      cvio::imwrite(debugDumpPath_ + index + "L.jpg", beltImages_[0]);
      cvio::imwrite(debugDumpPath_ + index + "R.jpg", beltImages_[1]);
    }
    if (equaliseIntensity_) {
      // The grids depend on the belt geometry and not on the frame, so they are built once and
      // kept. The masks are combined, which is why masks[0] alone describes the area both lenses
      // cover.
      if (intensityStats_.empty()) {
        std::vector<cv::Mat> masks;
        calcBeltMasks(beltMaps[0], beltMaps[1], masks, true, false);
        buildIntensityGrids(masks[0], intensityStats_);
      }
      adjustIntensityOfInputImage(beltImages_[0], beltImages_[1], intensityStats_);
    }
    if (seamMode_ == 4) {
      const bool done =
          downsampleFlow_
              ? dynamicStitcher_.calcFlow(beltImages_[0], beltImages_[1], hiResBeltImages_[0],
                                          hiResBeltImages_[1], flows_[0], flows_[1], temporal ? 1 : 0)
              : dynamicStitcher_.calcFlow(beltImages_[0], beltImages_[1], flows_[0], flows_[1],
                                          temporal ? 1 : 0);
      if (!done) return status(-4);
    } else if (opticalFlow_) {
      // Built once and handed over before the first estimate. Unlike the masks for the intensity
      // grids, these are eroded, which keeps matches away from the edge of the valid area.
      if (flowMasks_.empty()) {
        calcBeltMasks(beltMaps[0], beltMaps[1], flowMasks_, true, true);
        opticalFlow_->setFlowMasks(flowMasks_);
      }
      if (temporal) {
        opticalFlow_->calcBidirectionalTemporal(beltImages_[0], beltImages_[1], flows_[0], flows_[1]);
      } else {
        // A still image has no predecessor, so the reset is requested before the estimate to keep
        // earlier frames out of it.
        opticalFlow_->resetPending = true;
        opticalFlow_->calcBidirectional(beltImages_[0], beltImages_[1], flows_[0], flows_[1]);
      }
    }
    if (!lensTypes_.empty() && lensTypes_[0] == 86) {
      blendFlowAcrossWrap(flows_[0], 2.0f);
      blendFlowAcrossWrap(flows_[1], 2.0f);
    }
    if (useAlphaIndex_) {
      alphaIndex_ = checkAlphaIndex() ? 1 : 0;
      if (templateAlphaSets_.size() > 1 && templateBlender_) templateBlender_->setAlphaIndex(alphaIndex_);
    }
    // Positions are sampled from the belt maps and not from the map being written, so while the
    // belt maps stay unchanged the displacement doesn't add up from frame to frame.
    warpLensMaps(map);
  } catch (const std::exception& e) {
    LLOG(WARNING) << "ulv: seam update failed: " << e.what();
    return status(-4);
  }
  // Only a finished update counts. After a failed first frame the counter is still 0, and the next
  // attempt samples the whole belt again.
  ++frameCount_;
  return status(0);
}

// Accepts a matrix or the first element of a non-empty matrix vector, and returns false for other
// kinds. The result shares the caller's pixels.
bool SeamlessBlenderImpl::takeImage(cv::InputArray in, cv::Mat& out) {
  if (in.kind() == cv::_InputArray::MAT) {
    out = in.getMat();
    return true;
  }
  if (in.kind() == cv::_InputArray::STD_VECTOR_MAT && in.total() > 0) {
    out = in.getMat(0);
    return true;
  }
  return false;
}

// Prepares a grey pair and updates fish2SphereMap_ with it. The isFrame flag selects temporal
// estimation. Each failure is returned as -1, without the seam update's own code.
int SeamlessBlenderImpl::setImage(cv::InputArray left, cv::InputArray right, bool isFrame) {
  cv::Mat image0, image1;
  // A missing right image stays empty: the seam update refuses the pair.
  if (!takeImage(left, image0) || (right.kind() != cv::_InputArray::NONE && !takeImage(right, image1))) {
    LLOG(INFO) << "cvn::stitcher::SeamlessBlenderImpl::setImage" << "wrong input!";
    return -1;
  }
  // The left image's channel count decides for both. Conversion writes to new matrices, so the
  // caller's images stay as they were.
  if (image0.channels() == 3) {
    cv::Mat g0, g1;
    cv::cvtColor(image0, g0, cv::COLOR_BGR2GRAY);
    if (!image1.empty()) cv::cvtColor(image1, g1, cv::COLOR_BGR2GRAY);
    image0 = g0;
    image1 = g1;
  }
  std::vector<cv::Mat> pair{image0, image1};
  return updateSeamMap(pair, fish2SphereMap_, isFrame).code == 0 ? 0 : -1;
}

int SeamlessBlenderImpl::setImage(cv::InputArray image, bool isFrame) {
  cv::Mat m;
  if (!takeImage(image, m)) {
    LLOG(INFO) << "cvn::stitcher::SeamlessBlenderImpl::setImage" << "wrong input!";
    return -1;
  }
  if (m.channels() == 3) {
    cv::Mat grey;
    cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
    m = grey;
  }
  return updateSeamMap(m, fish2SphereMap_, isFrame).code == 0 ? 0 : -1;
}

// Joins the first matrix of each input into one side-by-side image, so the two need equal heights
// and types. This suits only single-stream mode: with two-stream input the seam update gets no
// pair and the result is -1.
int SeamlessBlenderImpl::setFrame(std::vector<cv::_InputArray> images) {
  if (images.size() < 2) return -1;
  std::vector<cv::Mat> a, b;
  images[0].getMatVector(a);
  images[1].getMatVector(b);
  if (a.empty() || b.empty()) return -1;
  cv::Mat joined;
  cv::hconcat(a[0], b[0], joined);
  return updateSeamMap(joined, fish2SphereMap_, true).code == 0 ? 0 : -1;
}

// The seam is updated first so that the template blender works after the maps have been bent. The
// result comes from the template blender alone; a refused seam update doesn't stop the blend.
int SeamlessBlenderImpl::blendImage(cv::InputArray left, cv::InputArray right, cv::OutputArray out,
                                    bool isFrame) {
  setImage(left, right, isFrame);
  if (!templateBlender_) return -1;
  return templateBlender_->blendImage(left, right, out);
}

int SeamlessBlenderImpl::blendImage(cv::InputArray image, cv::OutputArray out, bool isFrame) {
  setImage(image, isFrame);
  if (!templateBlender_) return -1;
  return templateBlender_->blendImage(image, out);
}

// Treats the image as a still, without temporal estimation; the blendFrame methods are the
// temporal counterparts.
int SeamlessBlenderImpl::blendImage(cv::InputArray image, cv::OutputArray out) {
  return blendImage(image, out, false);
}

int SeamlessBlenderImpl::blendFrame(cv::InputArray left, cv::InputArray right,
                                    cv::OutputArray out) {
  return blendImage(left, right, out, true);
}

int SeamlessBlenderImpl::blendFrame(cv::InputArray image, cv::OutputArray out) {
  return blendImage(image, out, true);
}

}  // namespace cvn::stitcher
