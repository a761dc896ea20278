/*
 * Averages luma samples by accumulating weighted values and their weights in two float planes,
 * then dividing one by the other into 8 bits. SumImageAndWeightByRefImage has to run first because
 * it creates and overwrites both planes; SumImageAndWeight adds another image to what they hold,
 * and NormalizeImageByWeight ends the chain. Rows run in parallel without locks, as each task
 * writes only its own rows.
 */
#include "sequence_denoise/spatio_temporal_accumulation.h"

#include <algorithm>

#include "llog/llog.h"

namespace ulv {

void SumImageAndWeightByRefImage(const cv::Mat& ref, cv::Mat& sum, cv::Mat& weight,
                                 std::vector<float> table) {
  if (ref.channels() != 1 || table.size() < 512) {
    LLOG(INFO) << "input image error";
    return;
  }
  // Keeps the luma part of an I420 image, the first two thirds of its rows: 72 rows give 48.
  const int h = 2 * ref.rows / 3;
  const int w = ref.cols;
  sum.create(h, w, CV_32FC1);
  weight.create(h, w, CV_32FC1);
  cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const uint8_t* row = ref.ptr<uint8_t>(y);
      float* s = sum.ptr<float>(y);
      float* wt = weight.ptr<float>(y);
      for (int x = 0; x < w; ++x) {
        const int c = row[x];
        float acc = static_cast<float>(c);
        // The centre counts with weight 1, so with no negative table entries the later division
        // never meets a zero.
        float total = 1.0f;
        for (int dy = -1; dy <= 1; ++dy) {
          const uint8_t* q_row = ref.ptr<uint8_t>(std::clamp(y + dy, 0, h - 1));
          for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const int v = q_row[std::clamp(x + dx, 0, w - 1)];
            // Differences of 8-bit values run from -255 to 255, so the index stays within 1 to
            // 511. For example, 10 against 19 reads entry 247.
            const float f = table[c - v + 256];
            acc += static_cast<float>(v) * f;
            total += f;
          }
        }
        s[x] = acc;
        wt[x] = total;
      }
    }
  });
}

void SumImageAndWeight(const cv::Mat& ref, const cv::Mat& neighbour, cv::Mat& sum, cv::Mat& weight,
                       const std::vector<float>& table) {
  if (ref.channels() != 1 || table.size() < 512) {
    LLOG(INFO) << "input image error";
    return;
  }
  // The smallest common size also keeps the loop off the chroma rows when ref is a whole I420
  // image.
  const int h = std::min({sum.rows, weight.rows, neighbour.rows, ref.rows});
  const int w = std::min({sum.cols, weight.cols, neighbour.cols, ref.cols});
  cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
    static const int kCross[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (int y = rows.start; y < rows.end; ++y) {
      const uint8_t* row = ref.ptr<uint8_t>(y);
      float* s = sum.ptr<float>(y);
      float* wt = weight.ptr<float>(y);
      for (int x = 0; x < w; ++x) {
        const int c = row[x];
        for (const auto& d : kCross) {
          const int v = neighbour.ptr<uint8_t>(std::clamp(y + d[1], 0, h - 1))[std::clamp(x + d[0], 0, w - 1)];
          const float f = table[c - v + 256];
          s[x] += static_cast<float>(v) * f;
          wt[x] += f;
        }
      }
    }
  });
}

void NormalizeImageByWeight(const cv::Mat& sum, const cv::Mat& weight, cv::Mat& output) {
  output.create(sum.size(), CV_MAKETYPE(CV_8U, sum.channels()));
  const int values = sum.cols * sum.channels();
  cv::parallel_for_(cv::Range(0, sum.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const float* s = sum.ptr<float>(y);
      const float* w = weight.ptr<float>(y);
      uint8_t* out = output.ptr<uint8_t>(y);
      // saturate_cast rounds to the nearest integer and clamps to 0 to 255, so 12.6 becomes 13.
      for (int x = 0; x < values; ++x) out[x] = cv::saturate_cast<uint8_t>(s[x] / w[x]);
    }
  });
}

}  // namespace ulv
