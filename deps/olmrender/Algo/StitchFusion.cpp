/*
 * Passes the fusion calls on to StitchFusionImpl and holds the frame and map helpers that class
 * works with. GetBestFrame picks its input frame, FloatMapFromFusionMap packs its results and
 * IsSameMap tells whether an earlier result can be used again.
 */
#include "Algo/StitchFusion.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

#include "Algo/StitchFusionImpl.h"
#include "editor2/MediaSample.h"
#include "hpc/ulv_common.h"
#include "llog/llog.h"

namespace olmrender {

StitchFusion::StitchFusion(int hwflags) : impl_(std::make_unique<StitchFusionImpl>(hwflags)) {
  LLOG(INFO) << "stitch fusion created: " << static_cast<const void*>(this);
}

StitchFusion::~StitchFusion() {
  // Reset by hand so that the log line follows the implementation's teardown.
  impl_.reset();
  LLOG(INFO) << "stitch fusion destructed: " << static_cast<const void*>(this);
}

void StitchFusion::SetPerformanceTrace(int level, const std::string& text) { impl_->SetPerformanceTrace(level, text); }

bool StitchFusion::Process(const std::shared_ptr<FrameTextureData>& frameTexture, const cv::Mat& leftMap,
                           const cv::Mat& rightMap, FusionInfo& out) {
  return impl_->Process(frameTexture, leftMap, rightMap, out);
}

std::shared_ptr<AVFrame> GetBestFrame(const std::shared_ptr<cvn::MediaSample>& sample, int computeType) {
  CHECK(computeType == ulv::VULKAN || computeType == ulv::CUDA || computeType == ulv::CPU)
      << "unsupport compute type:" << computeType;
  return computeType == ulv::CPU ? sample->GetFrame() : sample->GetGpuFriendlyFrame();
}

void FloatMapFromFusionMap(const cv::Mat& map, float* out) {
  CHECK_EQ(map.type(), CV_32FC3);
  // The loop below runs over the rows without a gap, so a map with row padding is cloned first. A
  // pixel (0.9, 1.0, 1.1) becomes (1.1, 1.0, 0.9, 0).
  const cv::Mat packed = map.isContinuous() ? map : map.clone();
  const float* in = packed.ptr<float>();
  const size_t pixels = packed.total();
  for (size_t i = 0; i < pixels; ++i, in += 3, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = 0.0f;
  }
}

bool IsSameMap(const cv::Mat& a, const cv::Mat& b) {
  if (a.rows != b.rows || a.cols != b.cols || a.type() != b.type()) return false;
  if (a.depth() != CV_32F) return false;
  const int channels = a.channels();
  for (int r = 0; r < a.rows; ++r) {
    const float* pa = a.ptr<float>(r);
    const float* pb = b.ptr<float>(r);
    for (int i = 0; i < a.cols * channels; ++i) {
      // Written as a negated less-than so that a NaN counts as a difference.
      if (!(std::fabs(pa[i] - pb[i]) < 1e-5f)) return false;
    }
  }
  return true;
}

}  // namespace olmrender
