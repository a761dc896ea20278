// Frames and tables of the underwater tests.
#pragma once

#include <array>
#include <functional>
#include <string>

#include <opencv2/core.hpp>

namespace underwater_test {

// A BGRA frame as under water: blue-green cast, weak red, haze growing with
// distance (up the frame), a few objects. `seed` shifts the scene.
cv::Mat Underwater(int width, int height, int seed = 0);
cv::Mat ToRgba(const cv::Mat& bgra);

// A table file of the given step with nodes from `map` (byte order of the
// image it is applied to); the path of a scratch file.
std::string WriteTable(int step, const std::function<std::array<uint8_t, 3>(int, int, int)>& map);
std::array<uint8_t, 3> IdentityMap(int c0, int c1, int c2);
std::array<uint8_t, 3> SwapOuter(int c0, int c1, int c2);

// Largest per-channel difference over the first three channels.
double MaxColourDiff(const cv::Mat& a, const cv::Mat& b);

}  // namespace underwater_test
