// The reference window of a frame, the distance-dependent SAD thresholds of
// its references, and the block motion towards each reference reduced to one
// record per 16 x 16 block: the matching block's offset and its luma and
// chroma weights, (thr^2 - SAD^2) * 256 / (thr^2 + SAD^2) below the
// threshold and 0 from it on.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "block_denoise_log.h"
#include "block_flow_denoise/block_denoise_base.h"

namespace ulv {

// ref_end is exclusive and the frame itself lies in the range, hence the - 1 in the count. In a
// stack of 5 with radius 2, n = 0 gives begin 0, end 3 and 2 references; n = 2 gives begin 0, end
// 5 and 4 references. Radius 0 gives an empty range and no references.
void BlockDenoiseBase::ApplyReferenceWindow(DenoiseInfo& info, int32_t n) {
  const int32_t r = info.radius;
  info.ref_index = n;
  info.ref_begin = r > 0 ? std::max(n - r, 0) : 0;
  info.ref_end = r > 0 ? std::min(n + r + 1, info.stack_count) : 0;
  info.valid_ref_num = std::max(info.ref_end - info.ref_begin - 1, 0);
}

// Fills ref_infos_ in window order with the centre left out. ComputeFlowFast counts the same way,
// so slot k is the same reference in ref_infos_ and block_vectors_.
void BlockDenoiseBase::ComputeRefThresholds(int32_t center, int32_t ref_begin, int32_t ref_end, int32_t th_sad) {
  const int32_t base = block_area_factor_ * th_sad;
  const auto luma_near = static_cast<int32_t>(near_threshold_factor_ * static_cast<float>(base));
  const auto chroma_base = static_cast<int32_t>(static_cast<float>(base) * chroma_threshold_factor_);
  const auto chroma_near = static_cast<int32_t>(static_cast<float>(chroma_base) * near_threshold_factor_);
  const int32_t kmax = std::max(center - ref_begin, ref_end - center - 1);
  size_t k = 0;
  for (int32_t j = ref_begin; j < ref_end; ++j) {
    if (j == center || k >= ref_infos_.size()) continue;
    RefInfo& ref = ref_infos_[k++];
    const int32_t dist = std::min(std::abs(j - center), kmax);
    if (dist <= 1) {
      ref.sad_threshold_luma = luma_near;
      ref.sad_threshold_chroma = chroma_near;
    } else {
      // A raised cosine from 1.25 x the base at distance 1 to the base at the
      // farthest reference.
      const double t = (1.0 - std::cos((dist - 1) * M_PI / (kmax - 1))) * 0.5;
      // With base 1600, luma_near 2000 and kmax 3, distance 2 gives t = 0.5 and 1800, distance 3
      // gives t = 1 and 1600. kmax is at least 2 here, as dist is, so the division by kmax - 1 is
      // defined.
      ref.sad_threshold_luma = static_cast<int32_t>(std::floor(t * (base - luma_near) + luma_near + 0.5));
      ref.sad_threshold_chroma =
          static_cast<int32_t>(std::floor(t * (chroma_base - chroma_near) + chroma_near + 0.5));
    }
    ref.sad_threshold_luma_sq = ref.sad_threshold_luma * ref.sad_threshold_luma;
    ref.sad_threshold_chroma_sq = ref.sad_threshold_chroma * ref.sad_threshold_chroma;
    // Points into the queue, so it is set anew for each frame, after the window has moved. The
    // queue can be empty when frames were enqueued without keep.
    if (!noise_frame_queue_.empty()) ref.frame = &noise_frame_queue_[static_cast<size_t>(j)];
  }
}

// Needs ref_infos_ as ComputeRefThresholds left it for the same centre and range, since the
// weights are computed against those thresholds.
void BlockDenoiseBase::ComputeFlowFast(int32_t src_index, int32_t ref_begin, int32_t ref_end) {
  constexpr const char* kFunction = "ulv::BlockDenoiseBase::ComputeFlowFast";
  if (BLOCK_DENOISE_LOG_IF(noise_super_image_queue_.empty(), kFunction)) return;
  if (BLOCK_DENOISE_LOG_IF(noise_super_image_queue_[src_index].empty(), kFunction)) return;
  if (BLOCK_DENOISE_LOG_IF(noise_super_image_queue_[src_index][0].cols != fast_width_, kFunction)) return;
  const std::vector<cv::Mat>& source = noise_super_image_queue_[static_cast<size_t>(src_index)];
  cv::Mat raw;
  size_t k = 0;
  for (int32_t m = ref_begin; m < ref_end; ++m) {
    if (m == src_index || k >= block_vectors_.size()) continue;
    block_flow_->calcFromSuperFrames(source, noise_super_image_queue_[static_cast<size_t>(m)], raw, false, false);
    FlowToBlockVectors(raw, ref_infos_[k], block_vectors_[k]);
    ++k;
  }
}

namespace {

// Falls from 256 at SAD 0 to 0 at the threshold: threshold 2000 and SAD 1000 give 3000000 * 256 /
// 5000000 = 153.6, cut to 153. The early return also keeps a threshold of 0 from ending in 0 / 0.
int16_t BlockWeight(int32_t sad, int32_t threshold, int32_t threshold_sq) {
  if (sad >= threshold) return 0;
  const double sad_sq = static_cast<double>(sad) * sad;
  return static_cast<int16_t>((threshold_sq - sad_sq) * 256.0 / (sad_sq + threshold_sq));
}

}  // namespace

// For every denoising block, the raw vectors' bilinear sample at its place:
// the offset scaled to luma pixels and clamped so that the matching block
// lies inside the frame, and the interpolated SAD. Block rows run in parallel.
template <typename Body>
void BlockDenoiseBase::ForEachBlockMotion(const cv::Mat& raw, const Body& body) const {
  const int rows = raw.rows;
  const int cols = raw.cols;
  // Both the sampling step and the vector scale. With half as many flow columns as blocks sx is
  // 0.5: block 5 samples column 2.5, halfway between 2 and 3, and a vector of 3 becomes 6 luma
  // pixels.
  const float sx = static_cast<float>(cols) / block_count_x_;
  const float sy = static_cast<float>(rows) / block_count_y_;
  // body runs on several threads at once, so it may write only to the cell of its own block.
  tbb::parallel_for(tbb::blocked_range<int>(0, block_count_y_), [&](const tbb::blocked_range<int>& range) {
    for (int by = range.begin(); by < range.end(); ++by) {
      const float fy = by * sy;
      const int r0 = static_cast<int>(fy);
      // The last blocks can sample past the last flow row; the neighbour is then that row itself.
      const int r1 = std::min(rows - 1, r0 + 1);
      const float v = fy - r0;
      for (int bx = 0; bx < block_count_x_; ++bx) {
        const float fx = bx * sx;
        const int c0 = static_cast<int>(fx);
        const int c1 = std::min(cols - 1, c0 + 1);
        const float u = fx - c0;
        const cv::Vec3i& a = raw.at<cv::Vec3i>(r0, c0);
        const cv::Vec3i& b = raw.at<cv::Vec3i>(r0, c1);
        const cv::Vec3i& c = raw.at<cv::Vec3i>(r1, c0);
        const cv::Vec3i& d = raw.at<cv::Vec3i>(r1, c1);
        const float wa = (1 - u) * (1 - v), wb = u * (1 - v), wc = (1 - u) * v, wd = u * v;
        float mix[3];
        for (int i = 0; i < 3; ++i) mix[i] = wa * a[i] + wb * b[i] + wc * c[i] + wd * d[i];
        const int dx = static_cast<int>(mix[0] / sx);
        const int dy = static_cast<int>(mix[1] / sy);
        const int x0 = bx * block_width_;
        const int y0 = by * block_height_;
        // The merge reads blocks at these offsets without a bounds check, so the clamp must hold.
        // In a frame 1920 wide, block 119 starts at 1904 and an offset of 5 becomes 0.
        body(bx, by, std::max(0, std::min(width_ - block_width_, x0 + dx)) - x0,
             std::max(0, std::min(height_ - block_height_, y0 + dy)) - y0, static_cast<int>(mix[2]));
      }
    }
  });
}

void BlockDenoiseBase::FlowToBlockVectors(const cv::Mat& raw, const RefInfo& ref, cv::Mat& dst) const {
  dst.create(block_count_y_, block_count_x_, CV_16SC4);
  if (raw.rows <= 0 || raw.cols <= 0 || raw.type() != CV_32SC3) {
    // No motion measured: every block keeps its place and takes no weight.
    dst.setTo(cv::Scalar::all(0));
    return;
  }
  ForEachBlockMotion(raw, [&](int bx, int by, int dx, int dy, int sad) {
    cv::Vec4s& out = dst.at<cv::Vec4s>(by, bx);
    out[0] = static_cast<int16_t>(dx);
    out[1] = static_cast<int16_t>(dy);
    // Channel 2 is read by the luma merge and channel 3 by the chroma merge; the offsets stay in
    // luma pixels for both.
    out[2] = BlockWeight(sad, ref.sad_threshold_luma, ref.sad_threshold_luma_sq);
    out[3] = BlockWeight(sad, ref.sad_threshold_chroma, ref.sad_threshold_chroma_sq);
  });
}

// Samples the motion as FlowToBlockVectors does, but keeps the SAD instead of turning it into
// weights, so no thresholds are needed.
void BlockDenoiseBase::BlockVectorsToGrid(const cv::Mat& raw, cv::Mat& dst) const {
  dst.create(block_count_y_, block_count_x_, CV_32SC3);
  if (raw.rows <= 0 || raw.cols <= 0 || raw.type() != CV_32SC3) {
    dst.setTo(cv::Scalar::all(0));
    return;
  }
  ForEachBlockMotion(raw, [&](int bx, int by, int dx, int dy, int sad) {
    dst.at<cv::Vec3i>(by, bx) = cv::Vec3i(dx, dy, sad);
  });
}

}  // namespace ulv
