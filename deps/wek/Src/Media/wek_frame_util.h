// Conversions between decoded frames, packed RGBA (R, G, B, A bytes) and
// I420 matrices (Y, then U, then V in one 8-bit channel of height * 3 / 2
// rows), with the YUV matrix and range chosen from the frame's own tags:
// full range for AVCOL_RANGE_JPEG and the yuvj formats, BT.709 for
// AVCOL_SPC_BT709, BT.601 limited otherwise. True means converted.
#pragma once

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

#include "editor2/MediaSample.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace wek {

bool AVFrameToRGBA(const std::shared_ptr<AVFrame>& frame, uint8_t* rgba, int rgbaStride);
// A new rgba frame of the source's size holding it.
bool AVFrameToRGBAFrame(const std::shared_ptr<AVFrame>& source, std::shared_ptr<AVFrame>& out);
// An RGBA matrix of the frame's size.
bool AVFrameToCVMat(const std::shared_ptr<AVFrame>& frame, cv::Mat& mat);
bool RGBADataToAVFrameData(const uint8_t* rgba, int rgbaStride, const std::shared_ptr<AVFrame>& frame);
// The matrix's size must be the frame's.
bool RGBACVMatToAVFrameData(const cv::Mat& mat, const std::shared_ptr<AVFrame>& frame);
bool RGBAAVFrameToAVFrameData(const std::shared_ptr<AVFrame>& rgbaFrame, const std::shared_ptr<AVFrame>& frame);
bool YUVI420CVMatToAVFrameData(const cv::Mat& mat, const std::shared_ptr<AVFrame>& frame);
bool AVFrameToCVMatI420(const std::shared_ptr<AVFrame>& frame, cv::Mat& mat);

// Null when the frame cannot be allocated.
std::shared_ptr<AVFrame> CreateVideoFrame(int width, int height, int format, int colorSpace, int colorRange);
cvn::MediaSamplePtr CreateVideoSample(int width, int height, int format, int colorSpace, int colorRange);

bool IsBT709(int colorSpace);
bool IsBT709(const AVFrame& frame);
bool IsBT709(const cvn::MediaSamplePtr& sample);
// Full range: AVCOL_RANGE_JPEG, or one of the yuvj formats.
bool IsFullRange(const AVFrame& frame);
bool IsFullRange(const cvn::MediaSamplePtr& sample);
bool IsFullRange(AVColorRange colorRange);
bool IsFullRange(AVPixelFormat format);

// Turns by 90 (clockwise), 180 or 270 degrees; other multiples of 90 keep
// the matrix; false for an angle that is no multiple of 90.
bool RotateCVMat(cv::Mat& mat, double degrees);

}  // namespace wek
