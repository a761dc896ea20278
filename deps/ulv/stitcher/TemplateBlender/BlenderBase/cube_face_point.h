// Pixel (x, y) of an image of 3 x 2 square faces of faceSize pixels to a
// template position of a width x height sphere map; rotation (3 x 3 CV_32F,
// may be empty) turns the face direction.
#pragma once

#include <opencv2/core.hpp>

namespace cvn::stitcher {

void cubeFacePointToSphere(float x, float y, float& outX, float& outY, int faceSize, int width,
                           int height, const cv::Mat& rotation);

}  // namespace cvn::stitcher
