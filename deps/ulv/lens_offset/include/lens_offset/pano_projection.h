// Maps between the equirectangular panorama and the 3 x 2 cube and square
// pyramid layouts, plane helpers, and fisheye positions to and from
// directions. M (nine floats, row-major) turns each direction; null is the
// identity. flag 1: normalised positions.
// The create forms answer null for sizes below 0 or an array past 2^31 - 1
// bytes.
#pragma once

#include <opencv2/core.hpp>

namespace cvn {

void calcCube2PanoMap(float* out, int panoW, int panoH, int layoutW, int layoutH, const float* M,
                      int flag);
float* createCube2PanoMap(int panoW, int panoH, int layoutW, int layoutH, const float* M, int flag);
void calcPano2CubeMap(float* out, int layoutW, int layoutH, int panoW, int panoH, const float* M,
                      int flag);
float* createPano2CubeMap(int layoutW, int layoutH, int panoW, int panoH, const float* M, int flag);
void calcPyramid2PanoMap(float* out, int panoW, int panoH, int side, int layoutH, const float* M,
                         int flag);
float* createPyramid2PanoMap(int panoW, int panoH, int layoutW, int layoutH, const float* M,
                             int flag);
void calcPano2PyramidMap(float* out, int layoutW, int layoutH, int panoW, int panoH,
                         const float* M, int flag);
float* createPano2PyramidMap(int layoutW, int layoutH, int panoW, int panoH, const float* M,
                             int flag);

void PlaneFrom3Points(const float p[3], const float q[3], const float r[3], float plane[4]);
void SolvePlaneX(float& x, float y, float z, const float plane[4]);
void SolvePlaneY(float x, float& y, float z, const float plane[4]);
void SolvePlaneZ(float x, float y, float& z, const float plane[4]);
float PlaneValue(float x, float y, float z, const float plane[4]);
void ProjectOntoPlane(float& x, float& y, float& z, const float plane[4]);

void FisheyePixelToDirection(float direction[3], cv::Point2f point, float centerX, float centerY,
                             float radius, const cv::Mat& rotation, float fov, int lensType);
void DirectionToFisheyePixel(cv::Point2f& point, const float direction[3], float centerX,
                             float centerY, float radius, const cv::Mat& rotation, float fov,
                             int lensType);

}  // namespace cvn
