/*
 * Draws a known picture and moves it between OpenCV matrices and FFmpeg frames, so that tests can
 * send it through a render stage and measure what comes back. FrameOf and PlanarFrameOf pack the
 * picture into frames, RgbaOf unpacks it, and ColourPsnr compares the two ends. PlainFrameMapper
 * uses the same layouts in both directions. Matrices are tightly packed while frame lines may be
 * padded, so pixels are copied line by line with each plane's own line size. The planar paths need
 * even widths and heights.
 */
#include "render_fixtures.h"

#include <cstring>

#include <opencv2/imgproc.hpp>

#include "av_toolbox/frame_util.h"

namespace wek {
namespace testing_render {

cv::Mat PatternRgba(int width, int height, int shift) {
  cv::Mat m(height, width, CV_8UC4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // With no shift the square at x = 0, y = 0 is bright (0 + 0 is even) and the one at x = 16
      // dark. A shift of 8 moves that edge to x = 8.
      const bool square = (((x + shift) / 16) + (y / 16)) % 2 == 0;
      // Dividing by width - 1 and height - 1 makes the last column and row reach 255, so both
      // sides must be at least 2.
      m.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uint8_t>(x * 255 / (width - 1)),
                                        static_cast<uint8_t>(y * 255 / (height - 1)), square ? 230 : 25, 255);
    }
  }
  return m;
}

std::shared_ptr<AVFrame> FrameOf(const cv::Mat& rgba) {
  std::shared_ptr<AVFrame> frame = cvn::NewVideoAVFrame(rgba.cols, rgba.rows, AV_PIX_FMT_RGBA, 32);
  for (int y = 0; y < rgba.rows; ++y)
    std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], rgba.ptr(y), rgba.cols * 4u);
  return frame;
}

std::shared_ptr<AVFrame> PlanarFrameOf(const cv::Mat& rgba, AVPixelFormat format) {
  cv::Mat i420;
  cv::cvtColor(rgba, i420, cv::COLOR_RGBA2YUV_I420);
  const int w = rgba.cols, h = rgba.rows;
  std::shared_ptr<AVFrame> frame = cvn::NewVideoAVFrame(w, h, format, 32);
  // OpenCV's I420 conversion works in BT.601 video range, and the tags have to say so for a reader
  // to decode the same colours.
  frame->color_range = AVCOL_RANGE_MPEG;
  frame->colorspace = AVCOL_SPC_SMPTE170M;
  for (int y = 0; y < h; ++y) std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], i420.ptr(y), w);
  // I420 keeps U directly after the h rows of Y, and V after U's quarter-size plane. For 64x48, V
  // starts 32 * 24 = 768 bytes after U.
  const uint8_t* u = i420.ptr(h);
  const uint8_t* v = u + (w / 2) * (h / 2);
  const int chromaRows = format == AV_PIX_FMT_YUV422P ? h : h / 2;
  for (int y = 0; y < chromaRows; ++y) {
    // YUV422P has full-height chroma, so each I420 chroma row is used twice: rows 0, 1, 2, 3 read
    // from 0, 0, 1, 1.
    const int from = format == AV_PIX_FMT_YUV422P ? y / 2 : y;
    std::memcpy(frame->data[1] + static_cast<ptrdiff_t>(y) * frame->linesize[1], u + from * (w / 2), w / 2);
    std::memcpy(frame->data[2] + static_cast<ptrdiff_t>(y) * frame->linesize[2], v + from * (w / 2), w / 2);
  }
  return frame;
}

// All three times are set to mediaMs, as for a clip played at normal speed from its start.
cvn::MediaSamplePtr SampleOf(const cv::Mat& rgba, int clipIndex, double mediaMs) {
  auto sample = std::make_shared<cvn::MediaSample>(FrameOf(rgba));
  sample->GetMeta()->clipIndex = clipIndex;
  sample->GetMeta()->mediaTimeMs = mediaMs;
  sample->GetMeta()->srcTimeMs = mediaMs;
  sample->GetMeta()->progressSrcTimeMs = mediaMs;
  return sample;
}

cv::Mat RgbaOf(const AVFrame& frame) {
  // The matrix only borrows the frame's memory; the clone keeps the picture valid after the frame
  // is gone.
  if (frame.format == AV_PIX_FMT_RGBA)
    return cv::Mat(frame.height, frame.width, CV_8UC4, frame.data[0], frame.linesize[0]).clone();
  // Every format other than RGBA is read as YUV420P without a check. The extra half height holds
  // both chroma planes.
  cv::Mat i420(frame.height * 3 / 2, frame.width, CV_8UC1);
  for (int y = 0; y < frame.height; ++y)
    std::memcpy(i420.ptr(y), frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0], frame.width);
  uint8_t* u = i420.ptr(frame.height);
  uint8_t* v = u + (frame.width / 2) * (frame.height / 2);
  for (int y = 0; y < frame.height / 2; ++y) {
    std::memcpy(u + y * (frame.width / 2), frame.data[1] + static_cast<ptrdiff_t>(y) * frame.linesize[1],
                frame.width / 2);
    std::memcpy(v + y * (frame.width / 2), frame.data[2] + static_cast<ptrdiff_t>(y) * frame.linesize[2],
                frame.width / 2);
  }
  cv::Mat rgb;
  cv::cvtColor(i420, rgb, cv::COLOR_YUV2RGBA_I420);
  return rgb;
}

// Alpha is dropped first, because a channel that is equal in both pictures would lower the mean
// error and flatter the result.
double ColourPsnr(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat ra, rb;
  cv::cvtColor(a, ra, cv::COLOR_RGBA2RGB);
  cv::cvtColor(b, rb, cv::COLOR_RGBA2RGB);
  return cv::PSNR(ra, rb);
}

cv::Mat PlainFrameMapper::MapAVFrame2CVMat(const std::shared_ptr<AVFrame>& frame) {
  // Type 0 is RGBA; any other type takes the I420 path below.
  if (colorType_ == 0) return RgbaOf(*frame);
  cv::Mat i420(frame->height * 3 / 2, frame->width, CV_8UC1);
  for (int y = 0; y < frame->height; ++y)
    std::memcpy(i420.ptr(y), frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], frame->width);
  uint8_t* u = i420.ptr(frame->height);
  uint8_t* v = u + (frame->width / 2) * (frame->height / 2);
  for (int y = 0; y < frame->height / 2; ++y) {
    std::memcpy(u + y * (frame->width / 2), frame->data[1] + static_cast<ptrdiff_t>(y) * frame->linesize[1],
                frame->width / 2);
    std::memcpy(v + y * (frame->width / 2), frame->data[2] + static_cast<ptrdiff_t>(y) * frame->linesize[2],
                frame->width / 2);
  }
  return i420;
}

std::shared_ptr<AVFrame> PlainFrameMapper::MapCVMat2AVFrame(const cv::Mat& mat) {
  if (colorType_ == 0) return FrameOf(mat);
  // Undoes the 3/2 height of an I420 matrix: 72 rows give a frame of 48.
  const int width = mat.cols, height = mat.rows * 2 / 3;
  std::shared_ptr<AVFrame> frame = cvn::NewVideoAVFrame(width, height, AV_PIX_FMT_YUV420P, 32);
  for (int y = 0; y < height; ++y)
    std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], mat.ptr(y), width);
  const uint8_t* u = mat.ptr(height);
  const uint8_t* v = u + (width / 2) * (height / 2);
  for (int y = 0; y < height / 2; ++y) {
    std::memcpy(frame->data[1] + static_cast<ptrdiff_t>(y) * frame->linesize[1], u + y * (width / 2), width / 2);
    std::memcpy(frame->data[2] + static_cast<ptrdiff_t>(y) * frame->linesize[2], v + y * (width / 2), width / 2);
  }
  return frame;
}

}  // namespace testing_render
}  // namespace wek
