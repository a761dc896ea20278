// The overlays of the render frame insert filter: a dash-board (a
// premultiplied RGBA board of the whole frame) composited over the frame,
// and a fixed RGBA watermark blended into a rectangle, on RGBA and I420
// frames alike. The watermark is resized, converted and split once.
#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "Media/RenderExport/Filter/render_frame_insert_filter.h"
#include "llog/llog.h"

namespace wek {

namespace {

// Passed as the scale of cv::Mat::mul, so the product of two bytes is divided by 255 before it is
// rounded back to 8 bits.
constexpr double kInv255 = 1.0 / 255.0;

// Moves the matrix header to the heap; the pixels are not copied.
std::shared_ptr<cv::Mat> Shared(cv::Mat m) { return std::make_shared<cv::Mat>(std::move(m)); }

cv::Mat Resized(const cv::Mat& m, int width, int height) {
  cv::Mat out;
  cv::resize(m, out, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  return out;
}

}  // namespace

// Prepares the watermark for the colour type of the frame mapper, which therefore has to be set
// first. Colour type 0 gets separate RGBA planes, another type gets I420 planes plus alpha in two
// sizes. A null info keeps the previous watermark, while an unusable one replaces it and leaves
// nothing to blend.
void RenderFrameInsertFilter::SetWaterMarkInfo(const std::shared_ptr<WaterMarkInfo>& info) {
  CHECK(frameMapper_ != nullptr) << " SetWaterMarkInfo before the frame mapper";
  if (!info) {
    LLOG(ERROR) << " waterMarkInfo null";
    return;
  }
  waterMarkInfo_ = info;
  // Both prepared forms are dropped before the checks, so an early return cannot leave old planes
  // paired with the new rectangle.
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
  // Held by reference because the size trimmed below has to reach waterMarkInfo_->rect, which the
  // blends read. The caller's own object changes with it.
  WaterMarkInfo::Rect& rect = info->rect;
  cv::Mat w = Resized(*info->mat, rect.width, rect.height);
  if (frameMapper_->GetCVMatColorType() == 0) {
    cv::split(w, rgbaWaterMarkChannels_);
    if (rgbaWaterMarkChannels_.empty()) LLOG(ERROR) << " rgbaWaterMarkChannels_ empty";
    return;
  }
  WaterMarkInfo::Rect r = rect;
  // I420 keeps one chroma sample per 2x2 pixels, so both sides must be even: 101x51 becomes
  // 100x50. The minimum of 2 checked above keeps a trimmed side from reaching 0.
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
  SplitI420(i420, y, u, v);
  // The I420 conversion drops alpha, so it is taken from the RGBA image of the same trimmed size.
  std::vector<cv::Mat> rgba;
  cv::split(w, rgba);
  channels->y = Shared(y);
  channels->u = Shared(u);
  channels->v = Shared(v);
  channels->alpha = Shared(rgba[3]);
  // The chroma planes need an alpha of their own size: 50x25 for a 100x50 watermark.
  channels->alphaHalf = Shared(Resized(rgba[3], r.width / 2, r.height / 2));
  yuvWaterMarkChannels_ = channels;
}

// Draws the dash-board before the watermark, so the watermark lies on top where they overlap.
// Without a mapper the type is -1 and neither is drawn. A dash-board error ends the call before
// the watermark.
FErrorPtr RenderFrameInsertFilter::OverlayUnit(const std::shared_ptr<OutputUnit>& unit) {
  const int type = frameMapper_ ? frameMapper_->GetCVMatColorType() : -1;
  if (dashBoardCallback_) {
    std::vector<uint8_t> board;
    if (dashBoardCallback_(unit->GetSample()->GetMeta()->srcTimeMs, unit->GetProgressSrcTimeMs(),
                           unit->GetMediaTimeMs(), board)) {
      if (type == 0) {
        if (FErrorPtr error = FusionDashBoardRGBA(unit, board)) return error;
      } else if (type == 1) {
        if (FErrorPtr error = FusionDashBoardYUV(unit, board)) return error;
      }
    }
  }
  if (waterMarkInfo_) {
    if (type == 0) return FusionWatermarkRGBA(unit);
    if (type == 1) return FusionWatermarkYUV(unit);
  }
  return kWekNoError;
}

FErrorPtr RenderFrameInsertFilter::MapUnit(const OutputUnit& unit, cv::Mat& mat) const {
  if (!frameMapper_) return NewFError(-1, "no frame mapper to draw the overlay with", kDomain);
  mat = frameMapper_->MapAVFrame2CVMat(unit.GetSample()->GetFrame());
  if (mat.empty()) return NewFError(-1, "the rendered frame cannot be mapped for its overlay", kDomain);
  return kWekNoError;
}

// The mapper may return the frame the sample already holds; the sample is changed only when it
// returns another one.
FErrorPtr RenderFrameInsertFilter::SetUnitFrame(const OutputUnit& unit, const cv::Mat& mat) const {
  const std::shared_ptr<AVFrame> frame = frameMapper_->MapCVMat2AVFrame(mat);
  if (!frame) return NewFError(-1, "the overlaid frame cannot be mapped back", kDomain);
  if (frame != unit.GetSample()->GetFrame()) unit.GetSample()->SetFrame(frame);
  return kWekNoError;
}

// Tests the right and bottom edges only, since SetWaterMarkInfo has already refused negative
// offsets. Touching the edge still fits: x 1800 with width 120 in 1920 columns.
bool RenderFrameInsertFilter::WaterMarkFits(int cols, int rows) const {
  const WaterMarkInfo::Rect& r = waterMarkInfo_->rect;
  if (r.x + r.width <= cols && r.y + r.height <= rows) return true;
  LLOG(ERROR) << " watermark rect " << r.x << "," << r.y << " " << r.width << "x" << r.height << " outside frame "
              << cols << "x" << rows;
  return false;
}

// Blends one 8-bit plane in place with straight alpha. For a plane value of 100, a watermark value
// of 200 and alpha 51, 100 * 204 / 255 = 80 is kept and 200 * 51 / 255 = 40 is added, giving 120.
// The watermark and alpha must have the size of the rectangle.
void RenderFrameInsertFilter::BlendPlane(cv::Mat& plane, const cv::Mat& watermark, const cv::Mat& alpha,
                                         const cv::Rect& rect) {
  cv::Mat view = plane(rect);
  const cv::Mat inverse = 255 - alpha;
  const cv::Mat kept = view.mul(inverse, kInv255);
  const cv::Mat added = watermark.mul(alpha, kInv255);
  // The view already has the size and type of the result, so the sum is written straight into the
  // plane's pixels.
  cv::add(kept, added, view);
}

FErrorPtr RenderFrameInsertFilter::FusionWatermarkRGBA(const std::shared_ptr<OutputUnit>& unit) {
  if (rgbaWaterMarkChannels_.size() != 4) {
    LLOG(ERROR) << " FusionWatermarkRGBA but rgba channels null";
    return kWekNoError;
  }
  cv::Mat frame;
  if (FErrorPtr error = MapUnit(*unit, frame)) return error;
  if (!WaterMarkFits(frame.cols, frame.rows)) return kWekNoError;
  const WaterMarkInfo::Rect& r = waterMarkInfo_->rect;
  cv::Mat view = frame(cv::Rect(r.x, r.y, r.width, r.height));
  std::vector<cv::Mat> channels;
  cv::split(view, channels);
  const cv::Mat& alpha = rgbaWaterMarkChannels_[3];
  const cv::Rect whole(0, 0, r.width, r.height);
  // Blends the three colour channels; the frame's own alpha stays as it was.
  for (int c = 0; c < 3; ++c) BlendPlane(channels[c], rgbaWaterMarkChannels_[c], alpha, whole);
  // The view matches the merged size and type, so this writes into the frame itself.
  cv::merge(channels, view);
  return SetUnitFrame(*unit, frame);
}

FErrorPtr RenderFrameInsertFilter::FusionWatermarkYUV(const std::shared_ptr<OutputUnit>& unit) {
  if (!yuvWaterMarkChannels_) {
    LLOG(ERROR) << " FusionWatermarkYUV but yuv channels null";
    return kWekNoError;
  }
  cv::Mat frame;
  if (FErrorPtr error = MapUnit(*unit, frame)) return error;
  // An I420 matrix is a single byte plane with one and a half times the picture's rows: 1620 rows
  // for a height of 1080.
  if (!frame.isContinuous() || frame.type() != CV_8UC1 || frame.rows % 3 != 0 || frame.cols % 2 != 0) {
    LLOG(ERROR) << " FusionWatermarkYUV of a matrix that is not I420 " << frame.cols << "x" << frame.rows;
    return kWekNoError;
  }
  // Two thirds of the rows give the picture height back, 1620 * 2 / 3 = 1080.
  if (!WaterMarkFits(frame.cols, frame.rows * 2 / 3)) return kWekNoError;
  cv::Mat y, u, v;
  SplitI420(frame, y, u, v);
  const WaterMarkInfo::Rect& r = waterMarkInfo_->rect;
  const YUVChannels& w = *yuvWaterMarkChannels_;
  BlendPlane(y, *w.y, *w.alpha, cv::Rect(r.x, r.y, r.width, r.height));
  // The chroma rectangle is the luma one halved. An odd offset rounds down, so x 5 becomes 2.
  const cv::Rect half(r.x / 2, r.y / 2, r.width / 2, r.height / 2);
  BlendPlane(u, *w.u, *w.alphaHalf, half);
  BlendPlane(v, *w.v, *w.alphaHalf, half);
  return SetUnitFrame(*unit, MergeI420(y, u, v));
}

// Composites the board over the frame in place. The board must hold exactly four bytes per pixel
// without row padding, because one index walks both buffers; otherwise the frame is left
// unchanged.
void RenderFrameInsertFilter::MixRGBAData(cv::Mat& rgba, const std::vector<uint8_t>& board) {
  const size_t pixels = static_cast<size_t>(rgba.rows) * static_cast<size_t>(rgba.cols);
  if (board.size() != pixels * 4 || !rgba.isContinuous() || rgba.type() != CV_8UC4) {
    LLOG(ERROR) << " error rgbaDashBorad size " << board.size() << " rows " << rgba.rows << ", cols" << rgba.cols;
    return;
  }
  uint8_t* m = rgba.data;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* b = &board[4 * i];
    const uint8_t a = b[3];
    if (a == 0) continue;
    // The board's colour is already multiplied by its alpha, so only the frame is scaled. With
    // alpha 51 the frame keeps 0.8: 100 * 0.8 plus a board value of 40 gives 120.
    const double keep = 1.0 - a / 255.0;
    for (int c = 0; c < 3; ++c) {
      // A board colour larger than its alpha can push the sum past 255, which must be limited
      // before the cast to a byte. The cast drops the fraction.
      const double value = std::clamp(keep * m[4 * i + c] + b[c], 0.0, 255.0);
      m[4 * i + c] = static_cast<uint8_t>(value);
    }
  }
}

FErrorPtr RenderFrameInsertFilter::FusionDashBoardRGBA(const std::shared_ptr<OutputUnit>& unit,
                                                       const std::vector<uint8_t>& board) {
  if (board.empty()) return kWekNoError;
  cv::Mat frame;
  if (FErrorPtr error = MapUnit(*unit, frame)) return error;
  MixRGBAData(frame, board);
  return SetUnitFrame(*unit, frame);
}

FErrorPtr RenderFrameInsertFilter::FusionDashBoardYUV(const std::shared_ptr<OutputUnit>& unit,
                                                      const std::vector<uint8_t>& board) {
  if (board.empty()) return kWekNoError;
  cv::Mat frame;
  if (FErrorPtr error = MapUnit(*unit, frame)) return error;
  cv::Mat rgba;
  // The board is RGBA at picture size, so the blend happens there: a 1920x1080 frame needs a board
  // of 8294400 bytes. The result is converted back to I420 afterwards.
  cv::cvtColor(frame, rgba, cv::COLOR_YUV2RGBA_I420);
  MixRGBAData(rgba, board);
  cv::cvtColor(rgba, frame, cv::COLOR_RGBA2YUV_I420);
  return SetUnitFrame(*unit, frame);
}

}  // namespace wek
