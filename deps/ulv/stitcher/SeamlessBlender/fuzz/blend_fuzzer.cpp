// The blenders as a damaged recording's offset and a caller's settings can
// set them up: any map size, rig, lens type, blend width, angle and ratio,
// belt band, template image and a planted value in a lens map or alpha,
// through the template blender and the seamless blender's init and blend. No
// crash, no exception out; a blend answers 0 or -1.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "SeamlessBlender/seamless_blender.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "TemplateBlender/template_blender.h"
#include "blend_layout.h"
#include "llog/llog.h"

namespace {

using blend_fuzz::BlendHeader;

// Finite values are kept within [lo, hi], so that a belt stays small enough
// to run many inputs; NaN and the infinities pass as they are.
float Bounded(float v, float lo, float hi) { return std::isfinite(v) ? std::min(std::max(v, lo), hi) : v; }

// Each of the first five types takes a quarter of the byte values, less the
// twenty that pick the slow vignetting types (27 and 17, one in twenty each)
// and the raw byte.
int LensType(const BlendHeader& h) {
  const int i = h.lens_type % 20;
  if (i < blend_fuzz::kLensTypeCount) return blend_fuzz::kLensTypes[i];
  if (i == blend_fuzz::kLensTypeCount) return h.lens_type;
  return blend_fuzz::kLensTypes[i % 5];
}

std::string OffsetText(const BlendHeader& h, int side) {
  std::ostringstream text;
  text << 2;
  for (int k = 0; k < 2; ++k) {
    text << '_' << h.radius[k] << '_' << h.center_x[k] << '_' << h.center_y[k] << '_' << h.turn[3 * k] << '_'
         << h.turn[3 * k + 1] << '_' << h.turn[3 * k + 2];
  }
  const bool noWidth = h.flags & 128;
  text << '_' << (noWidth ? 0 : 2 * side) << '_' << side << '_' << LensType(h);
  return text.str();
}

cv::Mat Rotation(const BlendHeader& h) {
  const cv::Mat m(3, 3, CV_32F, const_cast<float*>(h.matrix));
  switch (h.rotation % 6) {
    case 1: return m.clone();
    case 2: {
      cv::Mat d;
      m.convertTo(d, CV_64F);
      return d;
    }
    case 3: return m(cv::Rect(0, 0, 2, 2)).clone();
    case 4: return m.clone().reshape(1, 1);
    case 5: {
      cv::Mat padded = cv::Mat::zeros(4, 4, CV_32F);
      m.copyTo(padded(cv::Rect(0, 0, 3, 3)));
      return padded(cv::Rect(0, 0, 3, 3));
    }
    default: return cv::Mat();
  }
}

void Plant(cv::Mat& m, const BlendHeader& h) {
  if (m.empty()) return;
  const size_t n = m.total() * m.channels();
  reinterpret_cast<float*>(m.data)[(static_cast<size_t>(h.plant_at) * 7919u) % n] = h.plant;
}

void CheckBlend(int code) {
  if (code != 0 && code != -1) std::abort();
}

void RunTemplate(const BlendHeader& h, const std::string& offset, const cv::Mat& frame, int W, int H) {
  cvn::stitcher::TemplateBlender facade(cvn::stitcher::BGR_CPU, h.blend_type % 10);
  auto impl = std::dynamic_pointer_cast<cvn::stitcher::TemplateBlenderImpl>(facade.implementation());
  facade.setMapSize(W, H);
  facade.setBlendWidth(h.blend_width);
  facade.setColorAdjustEnable(h.flags & 2);
  facade.setUseFisheyeMask(h.flags & 4);
  facade.setSeparateLensImages((h.flags & 64) ? 1 : 0);
  if (facade.init(offset).code != 0) return;
  facade.setRotation(Rotation(h));
  if (h.flags & 8) {
    std::vector<cv::Mat> alphas(2, cv::Mat(H, W, CV_32FC1, cv::Scalar(0.5f)));
    alphas[1] = alphas[1].clone();
    Plant(alphas[1], h);
    facade.setAlpha(alphas);
  }
  if (h.flags & 16) {
    cv::Mat map = impl->getFisheye2SphereMap().clone();
    Plant(map, h);
    if (h.flags & 32) {
      facade.setFisheye2SphereMapForGlideLock(map);
    } else {
      facade.setFisheye2SphereMap(map);
    }
  }
  cv::Mat out(H, W, CV_8UC3, cv::Scalar::all(0));
  if (h.flags & 64) {
    const int side = frame.rows;
    CheckBlend(facade.blendImage(frame.colRange(0, side), frame.colRange(side, 2 * side), out));
  } else {
    CheckBlend(facade.blendImage(frame, out));
  }
}

void RunSeamless(const BlendHeader& h, const std::string& offset, const cv::Mat& frame, int W, int H) {
  cvn::stitcher::SeamlessBlender blender(cvn::stitcher::BGR_CPU, 0);
  const bool dynamic = h.seam_mode % 3 == 1;
  blender.setOptFlowType(dynamic ? 4 : 0);
  blender.setMaxBlendAngle(h.blend_angle);
  blender.setBlendAngleRatio(h.ratio);
  blender.setFlowBand(Bounded(h.band[0], -50.0f, 50.0f), Bounded(h.band[1], -400.0f, 400.0f),
                      Bounded(h.band[2], -2.0f, 2.0f));
  blender.setSpeed(h.speed % 3);
  blender.setMapSize(W, H);
  blender.setInputSize(frame.cols, frame.rows);
  blender.setBlendWithFishMask(h.flags & 4);
  if (blender.init(offset).code != 0) return;
  if (dynamic && blender.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code != 0) return;
  blender.setTemplateImage(Rotation(h));
  if (h.flags & 8) {
    std::vector<cv::Mat> alphas(2, cv::Mat(H, W, CV_32FC1, cv::Scalar(0.5f)));
    alphas[0] = alphas[0].clone();
    Plant(alphas[0], h);
    blender.setTemplateAlpha(alphas);
  }
  if (h.flags & 16) {
    cv::Mat map(2 * H, W, CV_32FC2, cv::Scalar(0.25f, 0.5f));
    Plant(map, h);
    if (h.flags & 32) {
      blender.setFisheye2SphereMapForGlideLock(map);
    } else {
      blender.setFisheye2SphereMap(map);
    }
  }
  cv::Mat out(H, W, CV_8UC3, cv::Scalar::all(0));
  CheckBlend(blender.blendImage(frame, out, false) == 0 ? 0 : -1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every refused set-up logs a line; the run is faster without them.
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR + 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  blend_fuzz::Reader in{data, size};
  const auto h = in.Next<BlendHeader>();
  const int W = 2 + h.map_width % 63, H = 2 + h.map_height % 31;
  const int side = 4 + h.side % 29;
  cv::Mat frame(side, 2 * side, CV_8UC3);
  in.Take(frame.data, frame.total() * frame.elemSize());
  const std::string offset = OffsetText(h, side);
  if (h.flags & 1) {
    RunSeamless(h, offset, frame, W, H);
  } else {
    RunTemplate(h, offset, frame, W, H);
  }
  return 0;
}
