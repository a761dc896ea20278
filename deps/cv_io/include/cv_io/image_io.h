// cv::imwrite, cv::imshow and cv::waitKey through the OpenCV file module.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace cvio {

// False when the module is missing or OpenCV could not write the file.
bool imwrite(const std::string& path, const cv::Mat& image);
// Nothing is shown without the module.
void imshow(const std::string& window, const cv::Mat& image);
// -1 (no key) without the module.
int waitKey(int delayMs);

}  // namespace cvio
