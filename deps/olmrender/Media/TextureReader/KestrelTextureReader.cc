#include "Media/TextureReader/KestrelTextureReader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <libyuv.h>

#include "ColorConvert/RgbToI420.h"
#include "ColorConvert/RgbToYuvConverter.h"
#include "Gfx/Gfx.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

std::string FormatName(int format) {
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return name ? name : "null";
}

bool IsFullRange(const AVFrame* frame) {
  return frame->format == AV_PIX_FMT_YUVJ420P || frame->color_range == AVCOL_RANGE_JPEG;
}

// RGBA bytes (libyuv's ABGR) into I420: BT.709 by our own fixed-point
// conversion, BT.601 by libyuv (full range through its BGRA order).
bool RgbaToI420(const uint8_t* rgba, int rgbaStride, uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v,
                int vStride, int width, int height, bool bt709, bool fullRange) {
  if (bt709) {
    return (fullRange ? ConvertRgbaToI420Bt709FullRange : ConvertRgbaToI420Bt709)(
               rgba, rgbaStride, y, yStride, u, uStride, v, vStride, width, height) == 0;
  }
  if (!fullRange) return libyuv::ABGRToI420(rgba, rgbaStride, y, yStride, u, uStride, v, vStride, width, height) == 0;
  std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
  if (libyuv::ABGRToARGB(rgba, rgbaStride, bgra.data(), width * 4, width, height) != 0) return false;
  return libyuv::ARGBToJ420(bgra.data(), width * 4, y, yStride, u, uStride, v, vStride, width, height) == 0;
}

}  // namespace

KestrelTextureReader::~KestrelTextureReader() {
  DestroyReadTarget(rgbaTarget_);
  DestroyReadTarget(yuvTarget_);
}

int KestrelTextureReader::Init(Kestrel::AppContext* appContext, int width, int height) {
  appContext_ = appContext;
  width_ = width;
  height_ = height;
  SetupReadTarget(rgbaTarget_, width, height);
  return 0;
}

int KestrelTextureReader::GetPreferredPixelFormat() const { return AV_PIX_FMT_NV12; }

std::vector<int> KestrelTextureReader::GetSupportedPixelFormats() const {
  return {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_RGBA};
}

void KestrelTextureReader::SetupReadTarget(ReadTarget& target, int width, int height) {
  gfx().PushResourceLabel();
  Kestrel::TextureSetup setup =
      Kestrel::TextureSetup::RenderTarget2D(width, height, Kestrel::PixelFormat::RGBA8, Kestrel::PixelFormat::InvalidPixelFormat);
  setup.Sampler.MinFilter = setup.Sampler.MagFilter = Kestrel::TextureFilterMode::Linear;
  target.texture = gfx().CreateTextureResource(setup);
  target.pass = gfx().CreatePassResource(Kestrel::PassSetup::From(target.texture));
  target.label = gfx().PopResourceLabel();
}

void KestrelTextureReader::DestroyReadTarget(ReadTarget& target) {
  if (target.label.IsValid() && appContext_ && appContext_->gfx()->IsValid()) gfx().DestroyResources(target.label);
  target = ReadTarget();
}

bool KestrelTextureReader::IsSingleSampled(const Kestrel::Id& pass) {
  const Kestrel::PassSetup setup = gfx().QueryPassSetup(pass);
  const Kestrel::Id texture = setup.ColorAttachments[0].Texture;
  return texture.IsValid() && gfx().QueryTextureSetup(texture).SampleCount <= 1;
}

void KestrelTextureReader::BlitFlipped(const Kestrel::Id* pass) {
  gfx().Blit(0, 0, width_, height_, 0, height_, width_, 0, pass ? *pass : Kestrel::Id(), rgbaTarget_.pass);
}

uint8_t* KestrelTextureReader::Staging(size_t bytes) {
  if (staging_.size() < bytes) staging_.resize(bytes);
  return staging_.data();
}

void KestrelTextureReader::LogOnce(const char* text) {
  if (logged_) return;
  logged_ = true;
  LLOG(INFO) << text;
}

bool KestrelTextureReader::ReadFrame(std::shared_ptr<cvn::MediaSample>& sample, const Kestrel::Id* pass,
                                     const ReadCallback&) {
  std::shared_ptr<AVFrame> frame = sample->GetFrame();
  if (!frame) {
    frame = cvn::NewVideoAVFrame(width_, height_, AV_PIX_FMT_NV12, 0);
    sample->SetFrame(frame);
  }
  colorStandard_ = frame->colorspace == AVCOL_SPC_BT709 ? 1 : 2;
  if (!frame->buf[0]) {
    frame->width = width_;
    frame->height = height_;
    av_frame_get_buffer(frame.get(), 0);
  }
  AVFrame* outFrame = frame.get();
  CHECK_EQ(outFrame->width, width_) << " (" << outFrame->width << " , " << width_ << ")";
  CHECK_EQ(outFrame->height, height_) << " (" << outFrame->height << " , " << height_ << ")";

  const std::vector<int> supported = GetSupportedPixelFormats();
  if (std::find(supported.begin(), supported.end(), outFrame->format) == supported.end()) {
    LLOG(ERROR) << "output format: " << FormatName(outFrame->format) << " is not support";
    return false;
  }
  bool ok;
  if (outFrame->format == AV_PIX_FMT_RGBA)
    ok = ConvertDirectly(outFrame, pass);
  else if (width_ % 4 != 0 || height_ % 2 != 0)
    ok = ConvertByCPU(outFrame, pass);
  else
    ok = ConvertByGPU(outFrame, pass);
  if (!ok) LLOG(ERROR) << "Convert error.";
  return ok;
}

bool KestrelTextureReader::ConvertDirectly(AVFrame* frame, const Kestrel::Id* pass) {
  const int outFrameFormat = frame->format;
  CHECK(outFrameFormat == AV_PIX_FMT_RGBA);
  const int rowBytes = width_ * 4;
  if (pass && IsSingleSampled(*pass)) {
    // The pass read as it is, its rows turned over here: a flipping blit is
    // a whole draw on a software rasteriser.
    uint8_t* rows = Staging(static_cast<size_t>(rowBytes) * height_);
    gfx().ReadFrame(0, 0, width_, height_, Kestrel::PixelFormat::RGBA8, rows, *pass, 0);
    for (int r = 0; r < height_; ++r)
      std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(r) * frame->linesize[0],
                  rows + static_cast<size_t>(height_ - 1 - r) * rowBytes, rowBytes);
    return true;
  }
  BlitFlipped(pass);
  const bool direct = frame->linesize[0] == rowBytes;
  uint8_t* dst = direct ? frame->data[0] : Staging(static_cast<size_t>(rowBytes) * height_);
  gfx().ReadFrame(0, 0, width_, height_, Kestrel::PixelFormat::RGBA8, dst, rgbaTarget_.pass, 0);
  if (!direct)
    av_image_copy_plane(frame->data[0], frame->linesize[0], dst, rowBytes, rowBytes, height_);
  return true;
}

bool KestrelTextureReader::ConvertByGPU(AVFrame* frame, const Kestrel::Id* pass) {
  if (!pass) BlitFlipped(nullptr);
  // The converters carry the colour standard they were made for: a frame of
  // another standard takes the pair made for it.
  if (!yuvTarget_.label.IsValid()) SetupReadTarget(yuvTarget_, width_ / 4, height_ * 3 / 2);
  Converters& converters = converters_[colorStandard_ == 1 ? 0 : 1];
  if (!converters.videoRange) {
    converters.videoRange = std::make_shared<RgbToYuvConverter>(0, colorStandard_, width_, height_, true, true);
    converters.fullRange = std::make_shared<RgbToYuvConverter>(1, colorStandard_, width_, height_, true, true);
    converters.videoRange->Init(appContext_);
    converters.fullRange->Init(appContext_);
  }
  const Kestrel::Id source = pass ? gfx().QueryPassSetup(*pass).ColorAttachments[0].Texture : rgbaTarget_.texture;
  const bool fullRange = IsFullRange(frame);
  RgbToYuvConverter& converter = fullRange ? *converters.fullRange : *converters.videoRange;

  gfx().BeginPass(yuvTarget_.pass);
  converter.SetTexture(source);
  converter.Draw();
  gfx().EndPass();

  const size_t lumaBytes = static_cast<size_t>(width_) * height_;
  uint8_t* staging = Staging(lumaBytes * 3 / 2);
  gfx().ReadFrame(0, 0, width_ / 4, height_ * 3 / 2, Kestrel::PixelFormat::RGBA8, staging, yuvTarget_.pass, 0);
  if (!logged_) {
    logged_ = true;
    LLOG(INFO) << "convert to " << FormatName(frame->format) << " with "
               << (fullRange ? " full_range" : "video_range");
  }
  const uint8_t* luma = staging;
  const uint8_t* chroma = staging + lumaBytes;
  switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      libyuv::NV12ToI420(luma, width_, chroma, width_, frame->data[0], frame->linesize[0], frame->data[1],
                         frame->linesize[1], frame->data[2], frame->linesize[2], width_, height_);
      return true;
    case AV_PIX_FMT_NV12: {
      const uint8_t* planes[4] = {luma, chroma, nullptr, nullptr};
      const int strides[4] = {width_, width_, 0, 0};
      av_image_copy(frame->data, frame->linesize, planes, strides, AV_PIX_FMT_NV12, width_, height_);
      return true;
    }
    default:
      LLOG(ERROR) << "Unknown format " << frame->format;
      return false;
  }
}

bool KestrelTextureReader::ConvertByCPU(AVFrame* frame, const Kestrel::Id* pass) {
  std::shared_ptr<AVFrame> rgba = cvn::NewVideoAVFrame(width_, height_, AV_PIX_FMT_RGBA, 1);
  BlitFlipped(pass);
  gfx().ReadFrame(0, 0, width_, height_, Kestrel::PixelFormat::RGBA8, rgba->data[0], rgbaTarget_.pass, 0);
  const bool bt709 = frame->colorspace == AVCOL_SPC_BT709;
  const bool fullRange = IsFullRange(frame);
  switch (frame->format) {
    case AV_PIX_FMT_NV12: {
      LogOnce(fullRange ? "convert to nv12 with full range" : "convert to nv12 with video range");
      const int cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
      std::vector<uint8_t> i420(static_cast<size_t>(width_) * height_ + 2 * static_cast<size_t>(cw) * ch);
      uint8_t* y = i420.data();
      uint8_t* u = y + static_cast<size_t>(width_) * height_;
      uint8_t* v = u + static_cast<size_t>(cw) * ch;
      return RgbaToI420(rgba->data[0], rgba->linesize[0], y, width_, u, cw, v, cw, width_, height_, bt709,
                        fullRange) &&
             libyuv::I420ToNV12(y, width_, u, cw, v, cw, frame->data[0], frame->linesize[0], frame->data[1],
                                frame->linesize[1], width_, height_) == 0;
    }
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      LogOnce(fullRange ? "convert to yuv420p with full range" : "convert to yuv420p with video range");
      return RgbaToI420(rgba->data[0], rgba->linesize[0], frame->data[0], frame->linesize[0], frame->data[1],
                        frame->linesize[1], frame->data[2], frame->linesize[2], width_, height_, bt709, fullRange);
    default:
      return false;
  }
}

}  // namespace olmrender
