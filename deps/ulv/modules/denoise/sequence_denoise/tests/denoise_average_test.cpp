// The per-pixel arithmetic the CPU back-end and the CUDA kernel share,
// checked on the host against OpenCV's own remap.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "sequence_denoise/denoise_average.h"
#include "sequence_frames.h"

namespace {

using ulv::seqdn::AveragePixel;
using ulv::seqdn::DenoiseWeight;
using ulv::seqdn::NearestPixel;

std::vector<float> Table(float level) {
  std::vector<float> table(512);
  for (int j = 0; j < 512; ++j) table[j] = DenoiseWeight(level, j - 256);
  return table;
}

// The warped pixel is the one remap's nearest-neighbour lookup with a
// replicated border takes, outside the frame too.
TEST(DenoiseAverage, NearestPixelIsRemapsNearestWithTheEdgeRepeated) {
  const int w = 9;
  cv::Mat source(1, w, CV_8UC1);
  for (int x = 0; x < w; ++x) source.at<uint8_t>(0, x) = static_cast<uint8_t>(10 * x);
  const float positions[] = {-40.0f, -1.5f, -0.6f, -0.4f, 0.0f, 0.49f, 0.51f, 1.5f, 2.5f, 3.2f, 7.7f, 8.4f, 8.6f, 9.5f, 300.0f};
  cv::Mat map(1, static_cast<int>(std::size(positions)), CV_32FC2);
  for (int i = 0; i < map.cols; ++i) map.at<cv::Vec2f>(0, i) = cv::Vec2f(positions[i], 0.0f);
  cv::Mat warped;
  cv::remap(source, warped, map, cv::noArray(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
  for (int i = 0; i < map.cols; ++i) {
    EXPECT_EQ(10 * NearestPixel(positions[i], w), warped.at<uint8_t>(0, i)) << positions[i];
  }
}

// Three layers of 4 x 3 lumas, the reference in layer 1.
struct Layers {
  std::vector<uint8_t> bytes;
  size_t pitch = 8;  // wider than the luma, as pitched device memory is
  int width = 4, height = 3;
  explicit Layers(const std::vector<std::vector<int>>& layers) : bytes(layers.size() * 3 * 8, 0) {
    for (size_t l = 0; l < layers.size(); ++l)
      for (int i = 0; i < 12; ++i) bytes[(l * 3 + i / 4) * pitch + i % 4] = static_cast<uint8_t>(layers[l][i]);
  }
  uint8_t At(int x, int y, int ref, const std::vector<float>& table, float dx = 0, float dy = 0) const {
    return AveragePixel(bytes.data(), pitch, width, height, x, y, ref, 2, table.data(),
                        [dx, dy](int32_t, float* fx, float* fy) {
                          *fx = dx;
                          *fy = dy;
                        });
  }
};

TEST(DenoiseAverage, ThePixelAverageWeighsNeighboursByTheirDifferenceAndTruncates) {
  const std::vector<float> level6 = Table(6.0f);
  const std::vector<int> texture = {10, 80, 200, 33, 7, 250, 0, 128, 64, 99, 1, 17};
  // Identical lumas and zero flow: the reference exactly, at every pixel.
  const Layers same({texture, texture, texture});
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(same.At(x, y, 1, level6), texture[y * 4 + x]);

  // Reference 10 with 11 (weight 1) and 19 (weight 0.5): 30.5 / 2.5 = 12.2.
  const Layers mixed({std::vector<int>(12, 11), std::vector<int>(12, 10), std::vector<int>(12, 19)});
  EXPECT_EQ(mixed.At(2, 1, 1, level6), 12);
  // A level of 0 keeps the reference.
  EXPECT_EQ(mixed.At(2, 1, 1, Table(0.0f)), 10);

  // A flow out of the frame takes the edge pixel of the neighbour.
  std::vector<int> ramp(12);
  for (int i = 0; i < 12; ++i) ramp[i] = 100 + i % 4;
  const Layers moved({ramp, std::vector<int>(12, 103), ramp});
  EXPECT_EQ(moved.At(0, 0, 1, level6, 50.0f, 0.0f), 103);  // neighbours read 103 at the right edge
  EXPECT_EQ(moved.At(3, 0, 1, level6, -50.0f, 0.0f), (103 + 2 * 100) / 3);
}

}  // namespace
