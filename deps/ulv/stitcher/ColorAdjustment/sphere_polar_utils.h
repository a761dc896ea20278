// Image utilities with the seam finder's geometry: a whole sphere image
// turned by +-90 degrees about y in place, disc images (a circle that holds
// an image wrapped around its centre) to and from polar images (columns are
// angles, rows radii), and the building and cleaning of 8-bit masks.
#pragma once

#include <opencv2/core.hpp>

namespace cvn {

// (x, y) of a sphere image of W x H turned by R (3 x 3 CV_32F).
void rotateSpherePoint(float& x, float& y, const cv::Mat& R, const cv::Mat& sphereMap, int W, int H);
// The image turned by +90 degrees about y (the 8-bit one by its inverse,
// sampled with the 2 x 2 maximum); the sphere map has the image's size.
void rotateSphereImage32FC1(cv::Mat& image, const cv::Mat& sphereMap);
void rotateSphereImage8UC1(cv::Mat& image, const cv::Mat& sphereMap);
void rotateSphereImage32FC2(cv::Mat& image, const cv::Mat& sphereMap);

// N x N map (allocated) to the polar image of W x H; (0, 0) outside the circle.
void makeDiscToPolarMap(cv::Mat& map, int W, int H);
// H x W map (allocated) to the disc of A x B.
void makePolarToDiscMap(cv::Mat& map, int A, int B);
// A new W x W disc from a W x H polar image.
void polarToDisc32FC2(const cv::Mat& polar, cv::Mat& disc);
void polarToDisc32FC1(const cv::Mat& polar, cv::Mat& disc);
// Fills the (allocated) polar image from the square disc.
void discToPolar32FC1(const cv::Mat& disc, cv::Mat& polar);
void discToPolar8UC1(const cv::Mat& disc, cv::Mat& polar);

// 255 inside the circle of an N x N mask, 0 outside.
void makeDiscMask(cv::Mat& mask);
void fillMask(cv::Mat& mask);
// 255 where the float is above 0.2.
cv::Mat alphaToMask(const cv::Mat& image);
// Each row keeps only its first run of set bytes after column start (less
// the run's last byte); start follows the runs.
void keepFirstRun(cv::Mat& mask, int& start);
// The span of positive values of the first row, wrapping around its ends.
cv::Rect positiveSpan(cv::Mat image);

}  // namespace cvn
