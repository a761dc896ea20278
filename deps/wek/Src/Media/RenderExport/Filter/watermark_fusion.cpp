/*
 * Blends a prepared watermark and a dash-board into 8-bit frames, in RGBA or I420.
 * SetWaterMarkInfo does the costly work once and leaves planes for one colour type: four RGBA
 * channels or a YUV set with two alpha sizes. The per-frame watermark calls read those planes,
 * check that the rectangle fits, and run BlendPlane once for each colour plane. They log and leave
 * the frame as it was when the planes for their colour type are absent. The dash-board calls are
 * static and share no state with the watermark; both end in MixRGBAData.
 */
#include "Media/RenderExport/Filter/watermark_fusion.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "Media/RenderExport/Filter/render_frame_insert_filter.h"
#include "llog/llog.h"

namespace wek {

namespace {

constexpr double kInv255 = 1.0 / 255.0;

std::shared_ptr<cv::Mat> Shared(cv::Mat m) { return std::make_shared<cv::Mat>(std::move(m)); }

cv::Mat Resized(const cv::Mat& m, int width, int height) {
  cv::Mat out;
  cv::resize(m, out, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  return out;
}

}  // namespace

void WatermarkFusion::SetWaterMarkInfo(const std::shared_ptr<WaterMarkInfo>& info, int colorType) {
  // A null info returns before the members change, so a watermark set earlier stays in use.
  if (!info) {
    LLOG(ERROR) << " waterMarkInfo null";
    return;
  }
  // The info is stored and the old planes dropped before the checks below. A refused watermark
  // therefore still counts in HasWaterMark(), but its blends find no planes and do nothing.
  waterMarkInfo_ = info;
  rgbaWaterMarkChannels_.clear();
  yuvWaterMarkChannels_.reset();
  if (!info->mat || info->mat->empty()) {
    LLOG(ERROR) << " waterMarkInfo_->mat null";
    return;
  }
  // Watermarks that the blend cannot read are left unprepared, so every
  // frame logs the missing channels instead of reading past the image.
  if (info->mat->type() != CV_8UC4 || info->rect.width < 2 || info->rect.height < 2 || info->rect.x < 0 ||
      info->rect.y < 0) {
    LLOG(ERROR) << " waterMarkInfo_ unusable type " << info->mat->type() << " rect " << info->rect.x << ","
                << info->rect.y << " " << info->rect.width << "x" << info->rect.height;
    return;
  }
  // A reference into the caller's struct: the even size written back further down is what
  // FitsFrame and the blends read later.
  WaterMarkInfo::Rect& rect = info->rect;
  cv::Mat w = Resized(*info->mat, rect.width, rect.height);
  if (colorType == 0) {
    cv::split(w, rgbaWaterMarkChannels_);
    if (rgbaWaterMarkChannels_.empty()) LLOG(ERROR) << " rgbaWaterMarkChannels_ empty";
    return;
  }
  // I420 stores one chroma sample for each 2x2 block, and the conversion needs even sizes. A
  // 101x51 rectangle becomes 100x50 here; the minimum of 2 checked above keeps the halves at 1 or
  // more.
  WaterMarkInfo::Rect r = rect;
  if (r.width % 2 != 0) {
    LLOG(ERROR) << " error watermark rect w " << r.width;
    r.width -= 1;
  }
  if (r.height % 2 != 0) {
    LLOG(ERROR) << " error watermark rect h " << r.height;
    r.height -= 1;
  }
  if (r.width != rect.width || r.height != rect.height) {
    w = Resized(w, r.width, r.height);
    rect = r;
  }
  auto channels = std::make_shared<YUVChannels>();
  cv::Mat i420;
  cv::cvtColor(w, i420, cv::COLOR_RGBA2YUV_I420);
  cv::Mat y, u, v;
  RenderFrameInsertFilter::SplitI420(i420, y, u, v);
  std::vector<cv::Mat> rgba;
  cv::split(w, rgba);
  channels->y = Shared(y);
  channels->u = Shared(u);
  channels->v = Shared(v);
  // Alpha is taken from the RGBA picture because I420 has no place for it. The chroma planes need
  // it at half size, hence the second copy.
  channels->alpha = Shared(rgba[3]);
  channels->alphaHalf = Shared(Resized(rgba[3], r.width / 2, r.height / 2));
  yuvWaterMarkChannels_ = channels;
}

// Reads waterMarkInfo_ without a null check, so callers first make sure that planes exist, which
// implies an info. A 200 wide rectangle at x 1800 ends at 2000 and is refused in a 1920 wide
// frame.
bool WatermarkFusion::FitsFrame(int cols, int rows) const {
  const WaterMarkInfo::Rect& r = waterMarkInfo_->rect;
  if (r.x + r.width <= cols && r.y + r.height <= rows) return true;
  LLOG(ERROR) << " watermark rect " << r.x << "," << r.y << " " << r.width << "x" << r.height << " outside frame "
              << cols << "x" << rows;
  return false;
}

void WatermarkFusion::BlendPlane(cv::Mat& plane, const cv::Mat& watermark, const cv::Mat& alpha, const cv::Rect& rect) {
  // A header over the plane's own pixels, not a copy. The final add finds matching size and type,
  // so it writes straight into the plane.
  cv::Mat view = plane(rect);
  const cv::Mat inverse = 255 - alpha;
  // With p 200, w 100 and alpha 51, 200 * 204 / 255 keeps 160 and 100 * 51 / 255 adds 20, giving
  // 180.
  const cv::Mat kept = view.mul(inverse, kInv255);
  const cv::Mat added = watermark.mul(alpha, kInv255);
  cv::add(kept, added, view);
}

void WatermarkFusion::FusionWatermarkRGBA(cv::Mat& rgba) const {
  if (rgbaWaterMarkChannels_.size() != 4) {
    LLOG(ERROR) << " FusionWatermarkRGBA but rgba channels null";
    return;
  }
  if (!FitsFrame(rgba.cols, rgba.rows)) return;
  const WaterMarkInfo::Rect& r = waterMarkInfo_->rect;
  cv::Mat view = rgba(cv::Rect(r.x, r.y, r.width, r.height));
  std::vector<cv::Mat> channels;
  cv::split(view, channels);
  const cv::Mat& alpha = rgbaWaterMarkChannels_[3];
  const cv::Rect whole(0, 0, r.width, r.height);
  // Three channels only: the frame's own alpha goes back unchanged in the merge.
  for (int c = 0; c < 3; ++c) BlendPlane(channels[c], rgbaWaterMarkChannels_[c], alpha, whole);
  cv::merge(channels, view);
}

void WatermarkFusion::FusionWatermarkYUV(cv::Mat& i420) const {
  if (!yuvWaterMarkChannels_) {
    LLOG(ERROR) << " FusionWatermarkYUV but yuv channels null";
    return;
  }
  // The planes are found by byte offsets from the data pointer, which needs rows without gaps. A
  // 1920x1080 frame has 1620 rows, with U starting at byte 2073600 and V 518400 bytes later.
  if (!i420.isContinuous() || i420.type() != CV_8UC1 || i420.rows % 3 != 0 || i420.cols % 2 != 0) {
    LLOG(ERROR) << " FusionWatermarkYUV of a matrix that is not I420 " << i420.cols << "x" << i420.rows;
    return;
  }
  // The planes as views into the matrix: only the rectangles are touched.
  const int width = i420.cols, height = i420.rows * 2 / 3;
  const size_t lumaBytes = static_cast<size_t>(width) * height, chromaBytes = lumaBytes / 4;
  cv::Mat y(height, width, CV_8UC1, i420.data);
  cv::Mat u(height / 2, width / 2, CV_8UC1, i420.data + lumaBytes);
  cv::Mat v(height / 2, width / 2, CV_8UC1, i420.data + lumaBytes + chromaBytes);
  if (!FitsFrame(width, height)) return;
  const WaterMarkInfo::Rect& r = waterMarkInfo_->rect;
  const YUVChannels& w = *yuvWaterMarkChannels_;
  BlendPlane(y, *w.y, *w.alpha, cv::Rect(r.x, r.y, r.width, r.height));
  const cv::Rect half(r.x / 2, r.y / 2, r.width / 2, r.height / 2);
  BlendPlane(u, *w.u, *w.alphaHalf, half);
  BlendPlane(v, *w.v, *w.alphaHalf, half);
}

void WatermarkFusion::MixRGBAData(cv::Mat& rgba, const std::vector<uint8_t>& board) {
  const size_t pixels = static_cast<size_t>(rgba.rows) * static_cast<size_t>(rgba.cols);
  // The loop indexes both buffers as one run of 4-byte pixels, so a size or layout mismatch must
  // stop here.
  if (board.size() != pixels * 4 || !rgba.isContinuous() || rgba.type() != CV_8UC4) {
    LLOG(ERROR) << " error rgbaDashBorad size " << board.size() << " rows " << rgba.rows << ", cols" << rgba.cols;
    return;
  }
  uint8_t* m = rgba.data;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* b = &board[4 * i];
    const uint8_t a = b[3];
    // A pixel with alpha 0 leaves the frame alone, whatever colour the board holds there.
    if (a == 0) continue;
    const double keep = 1.0 - a / 255.0;
    for (int c = 0; c < 3; ++c) {
      // With alpha 128, frame 100 and board 60, 0.498 * 100 + 60 is 109.8 and is stored as 109.
      // The clamp matters when a board colour exceeds its alpha, since converting a double outside
      // the byte range is undefined.
      const double value = std::clamp(keep * m[4 * i + c] + b[c], 0.0, 255.0);
      m[4 * i + c] = static_cast<uint8_t>(value);
    }
  }
}

void WatermarkFusion::FusionDashBoardRGBA(cv::Mat& rgba, const std::vector<uint8_t>& board) {
  if (board.empty()) return;
  MixRGBAData(rgba, board);
}

void WatermarkFusion::FusionDashBoardYUV(cv::Mat& i420, const std::vector<uint8_t>& board) {
  // Returning before the conversion keeps the frame's exact bytes; the trip through RGBA and back
  // rounds values and resamples chroma over the whole frame.
  if (board.empty()) return;
  cv::Mat rgba;
  cv::cvtColor(i420, rgba, cv::COLOR_YUV2RGBA_I420);
  MixRGBAData(rgba, board);
  cv::cvtColor(rgba, i420, cv::COLOR_RGBA2YUV_I420);
}

}  // namespace wek
