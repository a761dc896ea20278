// Belt images resampled through the belt maps, and belt masks restricted to
// what each lens's fisheye mask lets it see.
#include <cmath>

#include "ColorAdjustment/bilinear_sample.h"
#include "ColorAdjustment/parallel_rows.h"
#include "SeamlessBlender/BlenderBase/direct_samplers.h"
#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"
#include <opencv2/imgproc.hpp>

#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

// Fills dst row by row from src at the positions held in map. dst must already be allocated with N
// channels, since its rows are cast to that pixel type, and fill must hold N bytes. Pixels outside
// the rectangles keep their old values.
template <int N>
void remapRows(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map,
               const std::vector<cv::Rect>& rects, const uchar* fill, int mapVariant,
               int mapGroup, int pixelVariant, int pixelGroup) {
  if (src.empty() || dst.empty()) return;
  // The masks keep the index within the table's eight entries, four variants for each of two
  // groups; variant 0 with group 1 is entry 4.
  const Sampler<float, 2> mapSampler = samplerTable<float, 2>()[(mapVariant & 3) + 4 * (mapGroup & 1)];
  const Sampler<uchar, N> pixelSampler =
      samplerTable<uchar, N>()[(pixelVariant & 3) + 4 * (pixelGroup & 1)];
  const bool sameSize = map.rows == dst.rows && map.cols == dst.cols;
  const float sx = static_cast<float>(map.cols) / dst.cols;
  const float sy = static_cast<float>(map.rows) / dst.rows;
  const int channels = src.channels();
  for (const cv::Rect& rect : rects) {
    const cv::Rect r = rect & cv::Rect(0, 0, dst.cols, dst.rows);
    parallelRows(r.y, r.y + r.height, [&](int y) {
      cv::Vec<uchar, N>* out = dst.ptr<cv::Vec<uchar, N>>(y);
      for (int x = r.x; x < r.x + r.width; ++x) {
        cv::Vec2f p(0.0f, 0.0f);
        if (sameSize) {
          p = map.at<cv::Vec2f>(y, x);
        } else {
          // A map of another size is read at scaled coordinates: with 100 map columns for 200
          // output columns, x = 30 reads the map at 15.
          mapSampler(map, cv::Vec2f(x * sx, y * sy), p, 2);
        }
        // A position with a component of zero or below means that the lens has no data here, so
        // the pixel gets the fill colour instead of a sample from the image border.
        if (p[0] > 0.0f && p[1] > 0.0f) {
          pixelSampler(src, p, out[x], channels);
        } else {
          for (int c = 0; c < N; ++c) out[x][c] = fill[c];
        }
      }
    });
  }
}

}  // namespace

void SeamlessBlenderImpl::remapWithSampler(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map,
                                           const uchar* fill, int mapVariant, int mapGroup,
                                           int pixelVariant, int pixelGroup) const {
  remapRows<1>(src, dst, map, {cv::Rect(0, 0, dst.cols, dst.rows)}, fill, mapVariant, mapGroup,
               pixelVariant, pixelGroup);
}

void SeamlessBlenderImpl::remapRectsWithSampler(const cv::Mat& src, cv::Mat& dst,
                                                const cv::Mat& map,
                                                const std::vector<cv::Rect>& rects,
                                                const uchar* fill, int mapVariant, int mapGroup,
                                                int pixelVariant, int pixelGroup) const {
  remapRows<1>(src, dst, map, rects, fill, mapVariant, mapGroup, pixelVariant, pixelGroup);
}

void SeamlessBlenderImpl::remapColorWithSampler(const cv::Mat& src, cv::Mat& dst,
                                                const cv::Mat& map, const uchar* fill,
                                                int mapVariant, int mapGroup, int pixelVariant,
                                                int pixelGroup) const {
  // The three-channel rows are accessed as cv::Vec<uchar, 3>, so any other type must be turned
  // away before the call; dst then stays unchanged.
  if (dst.type() != CV_8UC3 || src.channels() != 3) return;
  remapRows<3>(src, dst, map, {cv::Rect(0, 0, dst.cols, dst.rows)}, fill, mapVariant, mapGroup,
               pixelVariant, pixelGroup);
}

// Clears belt mask pixels whose fisheye weight is practically zero. It never sets a pixel, so the
// result is the incoming mask cut down by the lens mask, and only in the given rows, whose end is
// exclusive. Both masks must share the size of the first, which supplies the loop limits.
void SeamlessBlenderImpl::projectFisheyeMasksToBelt(
    std::vector<cv::Mat>& masks, const std::vector<std::pair<int, int>>& rowRanges, float value) {
  if (masks.empty() || !templateBlender_) return;
  std::vector<cv::Mat> fisheye;
  calcFisheyeMaskv(fisheye, 400, 400, 0.0f, value);
  if (fisheye.size() < 2) return;
  std::vector<cv::Mat> lensMasks = fisheye;
  // Without two streams, the positions of both maps refer to one picture with the lenses side by
  // side, so the masks are joined the same way and both belts sample the joined one.
  if (twoStreamInput_ == 0) {
    cv::Mat joined;
    cv::hconcat(fisheye[0], fisheye[1], joined);
    lensMasks = {joined, joined};
  }
  const int rows = masks[0].rows, cols = masks[0].cols;
  for (size_t i = 0; i < masks.size() && i < 2; ++i) {
    const cv::Mat& map = fisheye2LineMaps_[i];
    // A map that does not match its mask ends the whole loop, so a mismatch at the first lens
    // leaves the second mask untouched too.
    if (map.size() != masks[i].size()) break;
    const float sx = static_cast<float>(map.cols) / cols, sy = static_cast<float>(map.rows) / rows;
    for (const auto& [first, end] : rowRanges) {
      if (!(first < end)) continue;
      parallelRows(std::max(first, 0), std::min(end, rows), [&](int y) {
        uchar* m = masks[i].ptr<uchar>(y);
        for (int x = 0; x < cols; ++x) {
          cv::Vec2f p(0.0f, 0.0f);
          if (map.rows == rows) {
            p = map.at<cv::Vec2f>(y, x);
          } else {
            sampleBilinearVec2f(map, cv::Vec2f(x * sx, y * sy), p, 2);
          }
          // Positions are normalised here; one outside the image leaves the mask pixel as it was,
          // whereas calcBeltVisibility leaves such a pixel at 0.
          if (!(p[0] > 0.0f && p[0] <= 1.0f && p[1] > 0.0f && p[1] <= 1.0f)) continue;
          cv::Vec<float, 1> w(0.0f);
          sampleBilinearFloatNormalised(lensMasks[i], p, w, 1);
          if (w[0] < 1e-8f) m[x] = 0;
        }
      });
    }
  }
}

// Builds both masks from zero and sets 255 where the map leads to a positive fisheye weight. A
// lens without a map keeps an all-zero mask.
void SeamlessBlenderImpl::calcBeltVisibility(std::vector<cv::Mat>& masks, int width, int height) {
  std::vector<cv::Mat> fisheye;
  if (templateBlender_) calcFisheyeMaskv(fisheye, 100, 100, 0.0f, -1.0f);
  if (fisheye.size() < 2) {
    // Without two fisheye masks, weights of 1 everywhere make visibility depend on the map
    // positions alone.
    fisheye = {cv::Mat(100, 100, CV_32FC1, cv::Scalar(1.0)), cv::Mat(100, 100, CV_32FC1, cv::Scalar(1.0))};
  }
  masks.resize(2);
  for (int i = 0; i < 2; ++i) {
    masks[i] = cv::Mat::zeros(height, width, CV_8UC1);
    const cv::Mat& map = fisheye2LineMaps_[i];
    if (map.empty()) continue;
    const float sx = static_cast<float>(map.cols) / width, sy = static_cast<float>(map.rows) / height;
    const bool exact = map.rows == height && map.cols == width;
    parallelRows(0, height, [&](int y) {
      uchar* m = masks[i].ptr<uchar>(y);
      for (int x = 0; x < width; ++x) {
        cv::Vec2f p(0.0f, 0.0f);
        if (exact) {
          p = map.at<cv::Vec2f>(y, x);
        } else {
          sampleBilinearVec2f(map, cv::Vec2f(x * sx, y * sy), p, 2);
        }
        if (!(p[0] > 0.0f && p[0] <= 1.0f && p[1] > 0.0f && p[1] <= 1.0f)) continue;
        cv::Vec<float, 1> w(0.0f);
        sampleBilinearFloatNormalised(fisheye[i], p, w, 1);
        if (w[0] > 0.0f) m[x] = 255;
      }
    });
  }
}

// Resamples both lenses into the member belt images and hands those out. Only the kind of left is
// tested, so right must be of the same kind; of a vector, the first image is used. The early
// returns leave the outputs untouched.
void SeamlessBlenderImpl::getBeltImages(cv::InputArray left, cv::InputArray right,
                                        cv::OutputArray outLeft, cv::OutputArray outRight) {
  cv::Mat image0, image1;
  if (left.kind() == cv::_InputArray::MAT) {
    image0 = left.getMat();
    image1 = right.getMat();
  } else if (left.kind() == cv::_InputArray::STD_VECTOR_MAT) {
    image0 = left.getMat(0);
    image1 = right.getMat(0);
  } else {
    LLOG(INFO) << "cvn::stitcher::SeamlessBlenderImpl::getBeltImages" << "wrong input!";
    return;
  }
  if (twoStreamInput_ == 0 || image0.channels() != 3) return;
  const cv::Mat& rightSource = twoStreamInput_ == 1 ? image1 : image0;
  const bool fullResolution = downsampleFlow_ || (beltImgAccuracyLevel_ == 1 && speedLevel_ != 2);
  if (beltWidth_ != beltImages_[0].cols || beltImages_[0].type() != CV_8UC3) {
    for (int k = 0; k < 2; ++k) {
      beltImages_[k] = cv::Mat::zeros(mapROI_.height, mapROI_.width, CV_8UC3);
      if (fullResolution) {
        // The high-resolution size is scaled by the share of the belt that mapROI_ covers: a
        // height of 2000 with mapROI_ at 500 of 1000 belt rows gives 1000.
        hiResBeltImages_[k] = cv::Mat::zeros(
            static_cast<int>(hiResBeltHeight_ * (static_cast<float>(mapROI_.height) / beltHeight_)),
            static_cast<int>(hiResBeltWidth_ * (static_cast<float>(mapROI_.width) / beltWidth_)),
            CV_8UC3);
      }
    }
  }
  // These are views into the full maps, not copies; mapROI_ must lie inside both maps or OpenCV
  // throws.
  const cv::Mat map0 = fisheye2LineMaps_[0](mapROI_), map1 = fisheye2LineMaps_[1](mapROI_);
  const uchar fill[3] = {0, 0, 0};
  // The larger images are allocated only together with the belt images, so they can still be empty
  // if the setting changed later; the direct path then serves the frame.
  if (fullResolution && !hiResBeltImages_[0].empty()) {
    remapColorWithSampler(image0, hiResBeltImages_[0], map0, fill, 0, 0, 0, 1);
    remapColorWithSampler(rightSource, hiResBeltImages_[1], map1, fill, 0, 0, 0, 1);
    for (int k = 0; k < 2; ++k) {
      cv::resize(hiResBeltImages_[k], beltImages_[k], cv::Size(mapROI_.width, mapROI_.height), 0,
                 0, cv::INTER_LINEAR);
    }
  } else {
    remapColorWithSampler(image0, beltImages_[0], map0, fill, 0, 0, 0, 1);
    remapColorWithSampler(rightSource, beltImages_[1], map1, fill, 0, 0, 0, 1);
  }
  // For a cv::Mat output, assign shares the pixels instead of copying them, so a later call can
  // overwrite what the caller holds.
  outLeft.assign(beltImages_[0]);
  outRight.assign(beltImages_[1]);
}

}  // namespace cvn::stitcher
