// The merge: every pixel inside the block grid becomes the weighted mean of
// the frame's own pixel (weight 256) and the pixels of the matching blocks of
// its references, each weighted by the smaller of its block's weight and a
// weight that falls with its difference from the frame's pixel. The strips
// right of and below the grid are copied from the frame.
#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "Utils/yuv420_panel.h"
#include "block_denoise_log.h"
#include "block_flow_denoise/block_denoise_base.h"

namespace ulv {
namespace {

// Offset of a pixel difference (reference minus frame) in the weight table.
constexpr int kTableCentre = 256;
constexpr int kTableSize = 512;

}  // namespace

void BlockDenoiseBase::BuildPixelWeightTable(int32_t th_sad) {
  pixel_weight_table_.resize(kTableSize);
  // Full weight below the 8 x 8 block threshold per pixel, 64 at twice it,
  // none from three times it on.
  const float b = static_cast<float>(th_sad) * 0.015625f;
  for (int i = 0; i < kTableSize; ++i) {
    const float d = static_cast<float>(std::abs(i - kTableCentre));
    int32_t weight;
    if (b > d) {
      weight = 256;
    } else if (3 * b - d < 0) {
      weight = 0;
    } else if (d == 0) {
      weight = 0;
    } else {
      weight = static_cast<int32_t>((3 * b - d) * 256.0f / (2 * d));
    }
    pixel_weight_table_[static_cast<size_t>(i)] = weight;
  }
  pixel_table_th_sad_ = th_sad;
}

void BlockDenoiseBase::CopyBlockSideRegion(const cv::Mat& src, cv::Mat& dst, int plane) const {
  constexpr const char* kFunction = "ulv::BlockDenoiseBase::CopyBlockSideRegion";
  if (BLOCK_DENOISE_LOG_IF(src.size() != dst.size() || src.type() != dst.type(), kFunction)) return;
  if (src.data == dst.data) return;
  const cv::Rect& right = side_right_rects_[static_cast<size_t>(plane)];
  const cv::Rect& bottom = side_bottom_rects_[static_cast<size_t>(plane)];
  if (right.width != 0 && right.height != 0) src(right).copyTo(dst(right));
  if (bottom.height != 0 && bottom.width != 0) src(bottom).copyTo(dst(bottom));
}

namespace {

struct BlockGeometry {
  int width;   // of a block in this plane
  int height;
  int shift;   // from luma offsets to this plane's
  int weight_channel;
};

// One block row of one plane merged from the frame `src` and its references.
// Each line of a block sums reference after reference over its pixels, so
// that every reference row is read in one run.
void MergeBlockRow(int by, int block_count_x, const BlockGeometry& g, const cv::Mat& src, cv::Mat& dst,
                   const std::vector<const cv::Mat*>& refs, const std::vector<cv::Mat>& vectors,
                   const int32_t* table) {
  const size_t count = refs.size();
  std::vector<int> dx(count), dy(count);
  std::vector<int32_t> weights(count);
  std::vector<int32_t> sum(static_cast<size_t>(g.width));
  std::vector<int32_t> total(static_cast<size_t>(g.width));
  const int32_t* centred = table + kTableCentre;
  for (int bx = 0; bx < block_count_x; ++bx) {
    const int x0 = bx * g.width;
    const int y0 = by * g.height;
    for (size_t k = 0; k < count; ++k) {
      const cv::Vec4s& record = vectors[k].at<cv::Vec4s>(by, bx);
      dx[k] = record[0] >> g.shift;
      dy[k] = record[1] >> g.shift;
      weights[k] = record[g.weight_channel];
    }
    for (int l = 0; l < g.height; ++l) {
      const uint8_t* s_row = src.ptr<uint8_t>(y0 + l) + x0;
      for (int m = 0; m < g.width; ++m) {
        sum[m] = 256 * s_row[m] + 128;
        total[m] = 256;
      }
      for (size_t k = 0; k < count; ++k) {
        const int32_t w = weights[k];
        if (w == 0) continue;  // every pixel of the block would take no weight
        const uint8_t* r_row = refs[k]->ptr<uint8_t>(y0 + dy[k] + l) + x0 + dx[k];
        for (int m = 0; m < g.width; ++m) {
          const int r = r_row[m];
          const int32_t e = std::min(centred[r - s_row[m]], w);
          sum[m] += r * e;
          total[m] += e;
        }
      }
      uint8_t* d_row = dst.ptr<uint8_t>(y0 + l) + x0;
      for (int m = 0; m < g.width; ++m) d_row[m] = static_cast<uint8_t>(sum[m] / total[m]);
    }
  }
}

}  // namespace

void BlockDenoiseBase::StackLuma(const cv::Mat& src, cv::Mat& dst, int32_t valid_ref_num) const {
  constexpr const char* kFunction = "ulv::BlockDenoiseBase::StackLuma";
  if (BLOCK_DENOISE_LOG_IF(0 >= valid_ref_num, kFunction)) return;
  std::vector<const cv::Mat*> refs;
  for (int32_t k = 0; k < valid_ref_num; ++k) refs.push_back(&ref_infos_[static_cast<size_t>(k)].frame->planes[0]);
  const BlockGeometry g{block_width_, block_height_, 0, 2};
  tbb::parallel_for(tbb::blocked_range<int>(0, block_count_y_), [&](const tbb::blocked_range<int>& range) {
    for (int by = range.begin(); by < range.end(); ++by)
      MergeBlockRow(by, block_count_x_, g, src, dst, refs, block_vectors_, pixel_weight_table_.data());
  });
}

void BlockDenoiseBase::StackChroma(const cv::Mat& src, cv::Mat& dst, int plane, int32_t valid_ref_num) const {
  constexpr const char* kFunction = "ulv::BlockDenoiseBase::StackChroma";
  if (BLOCK_DENOISE_LOG_IF(0 >= valid_ref_num, kFunction)) return;
  std::vector<const cv::Mat*> refs;
  for (int32_t k = 0; k < valid_ref_num; ++k)
    refs.push_back(&ref_infos_[static_cast<size_t>(k)].frame->planes[static_cast<size_t>(plane)]);
  const BlockGeometry g{block_width_ >> chroma_shift_, block_height_ >> chroma_shift_, chroma_shift_, 3};
  tbb::parallel_for(tbb::blocked_range<int>(0, block_count_y_), [&](const tbb::blocked_range<int>& range) {
    for (int by = range.begin(); by < range.end(); ++by)
      MergeBlockRow(by, block_count_x_, g, src, dst, refs, block_vectors_, pixel_weight_table_.data());
  });
}

void BlockDenoiseBase::StackLumaPlane(const cv::Mat& src, cv::Mat& dst, int32_t valid_ref_num) const {
  CopyBlockSideRegion(src, dst, 0);
  StackLuma(src, dst, valid_ref_num);
}

void BlockDenoiseBase::StackChromaPlane(const cv::Mat& src, cv::Mat& dst, int plane, int32_t valid_ref_num) const {
  CopyBlockSideRegion(src, dst, plane);
  StackChroma(src, dst, plane, valid_ref_num);
}

void BlockDenoiseBase::DenoisePlanes(int32_t n, int32_t valid_ref_num, cv::Mat& out) const {
  const NoiseFrame& frame = noise_frame_queue_[static_cast<size_t>(n)];
  out.create(height_ * 3 / 2, width_, CV_8UC1);
  for (int p = 0; p < 3; ++p) {
    cv::Mat view = GetPanelinYUV420p(out, p);
    if (p == 0) {
      StackLumaPlane(frame.planes[0], view, valid_ref_num);
    } else {
      StackChromaPlane(frame.planes[static_cast<size_t>(p)], view, p, valid_ref_num);
    }
  }
}

void BlockDenoiseBase::ClampToSource(const cv::Mat& src, cv::Mat& dst) const {
  constexpr const char* kFunction = "ulv::BlockDenoiseBase::ClampToSource";
  if (limit_ >= 255.0f) return;
  if (BLOCK_DENOISE_LOG_IF(src.size() != dst.size() || src.type() != CV_8UC1 || dst.type() != CV_8UC1,
                           kFunction))
    return;
  const int limit = static_cast<int>(limit_ + 0.5f);
  const int shift = src.cols == chroma_width_ ? chroma_shift_ : 0;
  const int cols = std::min(covered_width_ >> shift, src.cols);
  const int rows = std::min(covered_height_ >> shift, src.rows);
  tbb::parallel_for(tbb::blocked_range<int>(0, rows), [&](const tbb::blocked_range<int>& range) {
    for (int y = range.begin(); y < range.end(); ++y) {
      const uint8_t* s = src.ptr<uint8_t>(y);
      uint8_t* d = dst.ptr<uint8_t>(y);
      for (int x = 0; x < cols; ++x)
        d[x] = static_cast<uint8_t>(std::max(s[x] - limit, std::min(s[x] + limit, static_cast<int>(d[x]))));
    }
  });
}

}  // namespace ulv
