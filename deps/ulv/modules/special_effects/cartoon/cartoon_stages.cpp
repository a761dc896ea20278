/*
 * Computes the per-pixel steps of a cartoon look on the CPU. Gradients become a structure tensor,
 * the smoothed tensor becomes a vector field along the edges, and an edge image looked up from two
 * blurs is averaged along that field. Separately, colours are flattened at reduced size, and the
 * finished edges are multiplied into the levelled luma. The steps share no state beyond the
 * matrices passed in, whose sizes and types are mostly taken on trust.
 */
#include "cartoon/cartoon_stages.h"

#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace ulv {
namespace cartoon {

namespace {

// Rows run on several threads in no fixed order, so a body may write only to its own row. The call
// returns when all rows are done.
template <typename Body>
void ForRows(int rows, const Body& body) {
  tbb::parallel_for(tbb::blocked_range<int>(0, rows), [&](const tbb::blocked_range<int>& r) {
    for (int y = r.begin(); y < r.end(); ++y) body(y);
  });
}

}  // namespace

void StructureTensor(const cv::Mat& gx, const cv::Mat& gy, cv::Mat& tensor, int channels) {
  tensor.create(gx.size(), CV_MAKETYPE(CV_32F, channels));
  ForRows(gx.rows, [&](int y) {
    const int16_t* px = gx.ptr<int16_t>(y);
    const int16_t* py = gy.ptr<int16_t>(y);
    float* t = tensor.ptr<float>(y);
    for (int x = 0; x < gx.cols; ++x, t += channels) {
      // A gradient of (255, 0) gives a = 1, b = 0 and the tensor (1, 0, 0).
      const float a = px[x] / 255.0f, b = py[x] / 255.0f;
      t[0] = a * a;
      t[1] = a * b;
      t[2] = b * b;
    }
  });
}

void TangentFromTensor(const cv::Mat& tensor, float step, cv::Mat& field) {
  field.create(tensor.size(), CV_32FC2);
  const int cn = tensor.channels();
  ForRows(tensor.rows, [&](int y) {
    const float* t = tensor.ptr<float>(y);
    float* v = field.ptr<float>(y);
    for (int x = 0; x < tensor.cols; ++x, t += cn, v += 2) {
      const float e = t[0], f = t[1], g = t[2];
      // Closed-form eigenvalues of the symmetric matrix [e f; f g]: half the trace m plus or minus
      // half of o. The one larger in magnitude belongs to the direction across the edge.
      const float o = std::sqrt(4.0f * f * f + (e - g) * (e - g));
      const float m = e + g;
      const float hi = (m + o) / 2.0f, lo = (m - o) / 2.0f;
      const float lambda = std::fabs(hi) > std::fabs(lo) ? hi : lo;
      // The perpendicular of the eigenvector, (lambda - e, -f), loses its
      // direction when lambda is close to e (e > g, small f) and vanishes for
      // f = 0 although the tensor has a direction; there the same vector comes
      // better conditioned as (f, g - lambda) with the sign of f.
      float theta;
      if (e >= g && lambda - g > 0.0f) {
        // For the tensor (1, 0, 0) of a vertical edge, lambda is 1 and s is -1, so theta is
        // atan2(1, -0) = pi/2 and the vector is about (0, step), along the edge.
        const float s = f > 0.0f ? 1.0f : -1.0f;
        theta = std::atan2(s * (g - lambda), s * f);
      } else {
        // An all-zero tensor also ends here with theta 0, so flat areas get (step, 0) and not a
        // zero vector.
        theta = std::atan2(-f, lambda - e);
      }
      v[0] = step * std::cos(theta);
      v[1] = step * std::sin(theta);
    }
  });
}

void ApplyEdgeTable(const cv::Mat& narrow, const cv::Mat& wide,
                    const std::vector<std::vector<uint8_t>>& table, cv::Mat& edges) {
  edges.create(narrow.size(), CV_8UC1);
  // Filling first sets the border that the loops skip, and leaves an image under 3 pixels in
  // either direction wholly 255.
  edges.setTo(255);
  const int h = narrow.rows, w = narrow.cols;
  if (h < 3 || w < 3) return;
  tbb::parallel_for(tbb::blocked_range<int>(1, h - 1), [&](const tbb::blocked_range<int>& r) {
    for (int y = r.begin(); y < r.end(); ++y) {
      const uint8_t* n = narrow.ptr<uint8_t>(y);
      const uint8_t* m = wide.ptr<uint8_t>(y);
      uint8_t* e = edges.ptr<uint8_t>(y);
      // The lookup is unchecked: the table needs a row for each narrow value and an entry for each
      // wide value that can occur, up to 255.
      for (int x = 1; x < w - 1; ++x) e[x] = table[n[x]][m[x]];
    }
  });
}

void ApplyEdgeTable(const cv::Mat& both, const std::vector<std::vector<uint8_t>>& table,
                    cv::Mat& edges) {
  edges.create(both.size(), CV_8UC1);
  edges.setTo(255);
  const int h = both.rows, w = both.cols;
  if (h < 3 || w < 3) return;
  tbb::parallel_for(tbb::blocked_range<int>(1, h - 1), [&](const tbb::blocked_range<int>& r) {
    for (int y = r.begin(); y < r.end(); ++y) {
      const uint8_t* b = both.ptr<uint8_t>(y);
      uint8_t* e = edges.ptr<uint8_t>(y);
      // Four interleaved bytes per pixel; the first two pick the row and the entry.
      for (int x = 1; x < w - 1; ++x) e[x] = table[b[4 * x]][b[4 * x + 1]];
    }
  });
}

// Each output pixel is a weighted mean of edge values met on a walk through the field. weight_sum
// starts at 1, which avoids division by zero and pulls the result down a little: three steps of
// weight 10 over white give 7650 / 31 = 246. A length of 0 gives 0 everywhere.
cv::Mat FlowSmooth(const cv::Mat& edges, const cv::Mat& field, int length,
                   const std::vector<int32_t>& weights, float sign_threshold, bool bidirectional) {
  const int w = edges.cols, h = edges.rows;
  // Keeps wk[k] inside the weights when the caller asks for more steps than there are.
  length = std::min<int>(length, static_cast<int>(weights.size()));
  cv::Mat out(edges.size(), CV_8UC1);
  const uint8_t* e0 = edges.ptr<uint8_t>();
  const size_t e_step = edges.step[0];
  const uint8_t* f0 = field.ptr<uint8_t>();
  const size_t f_step = field.step[0];
  auto vector_at = [&](int x, int y) { return reinterpret_cast<const float*>(f0 + y * f_step) + 2 * x; };
  auto edge_at = [&](int x, int y) { return e0[y * e_step + x]; };
  const int32_t* wk = weights.data();
  ForRows(h, [&](int y) {
    uint8_t* o = out.ptr<uint8_t>(y);
    for (int x = 0; x < w; ++x) {
      if (bidirectional) {
        int64_t sum = 0, weight_sum = 1;
        const float* vs = vector_at(x, y);
        // Both walks start on the pixel itself, so it counts twice with wk[1], and wk[0] is not
        // used. With a length of 1 or less nothing is summed and the pixel becomes 0.
        for (int j = -1; j <= 1 && length > 1; j += 2) {
          float dx = j * vs[0], dy = j * vs[1];
          float px = static_cast<float>(x), py = static_cast<float>(y);
          for (int k = 1; k < length; ++k) {
            const int ix = static_cast<int>(px), iy = static_cast<int>(py);
            if (ix < 0 || iy < 0 || ix >= w || iy >= h) break;
            const float* v = vector_at(ix, iy);
            if (v[0] == 0.0f && v[1] == 0.0f) break;
            weight_sum += wk[k];
            sum += static_cast<int64_t>(wk[k]) * edge_at(ix, iy);
            const float d = v[0] * dx + v[1] * dy;
            // The field has no preferred sign, so a vector pointing against the last step is
            // turned round. Inside a non-negative threshold the step becomes zero, and the walk
            // then stays on that pixel for its remaining weights.
            const float s = d < -sign_threshold ? -1.0f : (d > sign_threshold ? 1.0f : 0.0f);
            dx = s * v[0];
            dy = s * v[1];
            px += dx;
            py += dy;
          }
        }
        o[x] = static_cast<uint8_t>(sum / weight_sum);
      } else {
        uint64_t sum = 0, weight_sum = 1;
        float px = static_cast<float>(x), py = static_cast<float>(y);
        for (int k = 0; k < length; ++k) {
          // Rounds to the nearest pixel and clamps, so a walk that leaves the image keeps sampling
          // the border instead of stopping as the other form does.
          const int ix = std::min(std::max(static_cast<int>(px + 0.5f), 0), w - 1);
          const int iy = std::min(std::max(static_cast<int>(py + 0.5f), 0), h - 1);
          // The unsigned sums need weights that are not negative; a negative one would wrap to a
          // huge value.
          weight_sum += static_cast<uint64_t>(wk[k]);
          sum += static_cast<uint64_t>(wk[k]) * edge_at(ix, iy);
          const float* v = vector_at(ix, iy);
          px += v[0];
          py += v[1];
        }
        o[x] = static_cast<uint8_t>(sum / weight_sum);
      }
    }
  });
  return out;
}

void ResizeByScale(const cv::Mat& src, cv::Mat& dst, float scale) {
  const double f = static_cast<double>(scale);
  const int w = cvRound(src.cols * f), h = cvRound(src.rows * f);
  if (w >= 1 && h >= 1) {
    cv::resize(src, dst, cv::Size(), f, f, cv::INTER_LINEAR);
  } else {
    // cv::resize rejects a size that rounds to zero. A 640 x 4 frame at 0.1 would be 64 x 0 and is
    // made 64 x 1 here.
    cv::resize(src, dst, cv::Size(std::max(1, w), std::max(1, h)), 0, 0, cv::INTER_LINEAR);
  }
}

void AbstractColour(cv::Mat& colour, float scale, cv::Mat& small, cv::Mat& filtered) {
  ResizeByScale(colour, small, scale);
  // bilateralFilter cannot work in place, hence the second buffer. Both buffers belong to the
  // caller, so their memory can be reused from frame to frame.
  cv::bilateralFilter(small, filtered, 7, 9, 7, cv::BORDER_REFLECT_101);
  cv::resize(filtered, colour, colour.size(), 0, 0, cv::INTER_LINEAR);
}

void OverlayLevels(cv::Mat& luma_image, int channels, const cv::Mat& edges,
                   const std::vector<uint8_t>& levels) {
  const int rows = std::min(luma_image.rows, edges.rows);
  const int cols = std::min(luma_image.cols, edges.cols);
  ForRows(rows, [&](int y) {
    uint8_t* p = luma_image.ptr<uint8_t>(y);
    const uint8_t* e = edges.ptr<uint8_t>(y);
    // Only the first byte of each pixel changes, and `levels` needs an entry for each value it can
    // hold. The shift divides by 256, so even a white edge value darkens slightly: level 200 with
    // edge 255 gives 51000 >> 8 = 199.
    for (int x = 0; x < cols; ++x, p += channels) *p = static_cast<uint8_t>((levels[*p] * e[x]) >> 8);
  });
}

}  // namespace cartoon
}  // namespace ulv
