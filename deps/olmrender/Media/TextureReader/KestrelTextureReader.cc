/*
 * Reads a rendered picture back through gfx into CPU frames, without CUDA. ReadFrame makes or
 * completes the sample's frame, checks it, and sends it down one of three routes: RGBA is read
 * directly, sizes that pack evenly into RGBA pixels are converted by a shader, and the rest are
 * read as RGBA and converted on the CPU. The RGBA target is made in Init, while the packed YUV
 * target and the converters wait for the first GPU conversion. The staging buffer and the log flag
 * are shared between routes.
 */
#include "Media/TextureReader/KestrelTextureReader.h"

#include <algorithm>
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
#include "Media/FramePlanes.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

std::string FormatName(int format) {
  // FFmpeg returns null for a format it does not know, and a std::string must not be built from
  // null.
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return name ? name : "null";
}

bool IsFullRange(const AVFrame* frame) {
  // YUVJ420P means full range by its format alone, whatever color_range says.
  return frame->format == AV_PIX_FMT_YUVJ420P || frame->color_range == AVCOL_RANGE_JPEG;
}

// The RGBA read-back (libyuv's ABGR byte order) into the I420 planes of
// `out`: BT.709 by our own fixed-point conversion, BT.601 by libyuv, its full
// range by way of a temporary bgra frame (libyuv's ARGB).
bool RgbaToI420(const AVFrame& rgba, AVFrame* out, int width, int height, bool bt709, bool fullRange) {
  // Both functions share one signature, so the range only selects which is called; 0 means
  // success, as with libyuv.
  if (bt709) {
    return (fullRange ? ConvertRgbaToI420Bt709FullRange : ConvertRgbaToI420Bt709)(
               rgba.data[0], rgba.linesize[0], out->data[0], out->linesize[0], out->data[1], out->linesize[1],
               out->data[2], out->linesize[2], width, height) == 0;
  }
  if (!fullRange) {
    return libyuv::ABGRToI420(rgba.data[0], rgba.linesize[0], out->data[0], out->linesize[0], out->data[1],
                              out->linesize[1], out->data[2], out->linesize[2], width, height) == 0;
  }
  // The first step only reorders channels for ARGBToJ420, which writes full-range BT.601. If the
  // temporary frame cannot be made, && stops before its planes are touched.
  const std::shared_ptr<AVFrame> bgra = cvn::NewVideoAVFrame(width, height, AV_PIX_FMT_BGRA, 32);
  return bgra &&
         libyuv::ABGRToARGB(rgba.data[0], rgba.linesize[0], bgra->data[0], bgra->linesize[0], width, height) == 0 &&
         libyuv::ARGBToJ420(bgra->data[0], bgra->linesize[0], out->data[0], out->linesize[0], out->data[1],
                            out->linesize[1], out->data[2], out->linesize[2], width, height) == 0;
}

}  // namespace

// Either target may never have been made; DestroyReadTarget skips one whose label is not valid.
KestrelTextureReader::~KestrelTextureReader() {
  DestroyReadTarget(rgbaTarget_);
  DestroyReadTarget(yuvTarget_);
}

int KestrelTextureReader::Init(Kestrel::AppContext* appContext, int width, int height) {
  appContext_ = appContext;
  width_ = width;
  height_ = height;
  // A target that could not be made does not fail Init: ReadFrame asks Made before it blits.
  SetupReadTarget(rgbaTarget_, width, height);
  return 0;
}

int KestrelTextureReader::GetPreferredPixelFormat() const { return AV_PIX_FMT_NV12; }

std::vector<int> KestrelTextureReader::GetSupportedPixelFormats() const {
  return {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_RGBA};
}

// Makes an RGBA8 render target without depth, and its pass, under one label so that
// DestroyReadTarget can release both together.
void KestrelTextureReader::SetupReadTarget(ReadTarget& target, int width, int height) {
  gfx().PushResourceLabel();
  Kestrel::TextureSetup setup =
      Kestrel::TextureSetup::RenderTarget2D(width, height, Kestrel::PixelFormat::RGBA8, Kestrel::PixelFormat::InvalidPixelFormat);
  setup.Sampler.MinFilter = setup.Sampler.MagFilter = Kestrel::TextureFilterMode::Linear;
  target.texture = gfx().CreateTextureResource(setup);
  target.pass = gfx().CreatePassResource(Kestrel::PassSetup::From(target.texture));
  target.label = gfx().PopResourceLabel();
}

// A valid id alone does not prove that the resource was created, so gfx is asked for its state as
// well.
bool KestrelTextureReader::Made(const ReadTarget& target) {
  return target.pass.IsValid() && gfx().QueryResourceInfo(target.pass).State == Kestrel::ResourceState::Valid;
}

void KestrelTextureReader::DestroyReadTarget(ReadTarget& target) {
  // appContext_ is null if Init never ran, and gfx may already have shut down when the reader is
  // destroyed.
  if (target.label.IsValid() && appContext_ && appContext_->gfx()->IsValid()) gfx().DestroyResources(target.label);
  // Clearing the ids makes a second call do nothing.
  target = ReadTarget();
}

// Copies the pass into the RGBA target upside down: at height 1080, row 0 goes to row 1079. GL
// reads back from the bottom row, so the picture's top row then comes out first.
void KestrelTextureReader::BlitFlipped(const Kestrel::Id* pass) {
  gfx().Blit(0, 0, width_, height_, 0, height_, width_, 0, pass ? *pass : Kestrel::Id(), rgbaTarget_.pass);
}

// One buffer serves all reads. Treat the pointer as good only until the next call, which hands out
// the same storage and may have to enlarge it.
uint8_t* KestrelTextureReader::Staging(int32_t bytes) {
  staging_.Reserve(bytes);
  return staging_.Data();
}

void KestrelTextureReader::LogOnce(const char* text) {
  // ConvertByGPU sets the same flag, so a reader logs only its first conversion, whichever route
  // that took.
  if (logged_) return;
  logged_ = true;
  LLOG(INFO) << text;
}

bool KestrelTextureReader::ReadFrame(std::shared_ptr<cvn::MediaSample>& sample, const Kestrel::Id* pass,
                                     const ReadCallback&) {
  std::shared_ptr<AVFrame> frame = sample->GetFrame();
  if (!frame) {
    // A sample without a frame gets NV12, the preferred format, and keeps the new frame.
    frame = cvn::NewVideoAVFrame(width_, height_, AV_PIX_FMT_NV12, 0);
    if (!frame) {
      LLOG(ERROR) << "Convert error.";
      return false;
    }
    sample->SetFrame(frame);
  }
  // 1 stands for BT.709 and 2 for everything else, untagged frames included. It is set for each
  // frame and picks the converter pair in ConvertByGPU.
  colorStandard_ = frame->colorspace == AVCOL_SPC_BT709 ? 1 : 2;
  // The error is held back until the format has been checked, so an unsupported format is reported
  // as such and not as a failed allocation.
  int allocated = 0;
  if (!frame->buf[0]) {
    frame->width = width_;
    frame->height = height_;
    allocated = av_frame_get_buffer(frame.get(), 0);
  }
  AVFrame* outFrame = frame.get();
  // Frames that arrive with buffers must already have the reader's size, because no route scales.
  CHECK_EQ(outFrame->width, width_) << " (" << outFrame->width << " , " << width_ << ")";
  CHECK_EQ(outFrame->height, height_) << " (" << outFrame->height << " , " << height_ << ")";

  const std::vector<int> supported = GetSupportedPixelFormats();
  if (std::find(supported.begin(), supported.end(), outFrame->format) == supported.end()) {
    LLOG(ERROR) << "output format: " << FormatName(outFrame->format) << " is not support";
    return false;
  }
  // Nothing to fill when the frame's buffers could not be made.
  if (allocated < 0) {
    LLOG(ERROR) << "av_frame_get_buffer failed:" << cvn::AVErrorToString(allocated);
    LLOG(ERROR) << "Convert error.";
    return false;
  }
  // A size the GL cannot hold made no read target to blit into.
  if (!Made(rgbaTarget_)) {
    LLOG(ERROR) << "no " << width_ << "x" << height_ << " read target";
    LLOG(ERROR) << "Convert error.";
    return false;
  }
  // Rows that overlap or run past their plane would take the picture apart
  // or write outside the frame.
  if (!FrameHoldsPicture(*outFrame)) {
    LLOG(ERROR) << "Convert error.";
    return false;
  }
  bool ok;
  // The GPU route packs four bytes into each RGBA pixel and one and a half planes into the height,
  // so the width must divide by 4 and the height by 2. 1920x1080 fits as 480x1620; 1918x1080
  // leaves a remainder of 2 and goes to the CPU.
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
  BlitFlipped(pass);
  const int rowBytes = width_ * 4;
  // The read-back delivers rows without padding, so it can write into the frame only if the frame
  // has none. At width 1918 a row is 7672 bytes; a linesize of 7680 goes through the staging
  // buffer.
  const bool direct = frame->linesize[0] == rowBytes;
  uint8_t* destination = direct ? frame->data[0] : Staging(rowBytes * height_);
  gfx().ReadFrame(0, 0, width_, height_, Kestrel::PixelFormat::RGBA8, destination, rgbaTarget_.pass, 0);
  // Copies four-byte pixels unchanged, so the channel order in libyuv's name does not matter.
  if (!direct) libyuv::ARGBCopy(destination, rowBytes, frame->data[0], frame->linesize[0], width_, height_);
  return true;
}

// Draws the picture as packed NV12 into the YUV target, reads that back in one go and distributes
// the planes to the frame on the CPU.
bool KestrelTextureReader::ConvertByGPU(AVFrame* frame, const Kestrel::Id* pass) {
  // A given pass has a colour texture the converter can sample directly; without one the picture
  // must first be copied into a texture.
  if (!pass) BlitFlipped(nullptr);
  // The converters carry the colour standard they were made for: a frame of
  // another standard takes the pair made for it.
  if (!yuvTarget_.label.IsValid()) SetupReadTarget(yuvTarget_, width_ / 4, height_ * 3 / 2);
  // A picture taller than two thirds of the GL's largest texture packs into none.
  if (!Made(yuvTarget_)) {
    LLOG(ERROR) << "no " << width_ / 4 << "x" << height_ * 3 / 2 << " target to pack the planes in";
    return false;
  }
  // Slot 0 is BT.709, slot 1 everything else.
  Converters& converters = converters_[colorStandard_ == 1 ? 0 : 1];
  // Both ranges are made together, so testing one pointer covers the pair, and a later change of
  // range builds nothing.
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

  // At 1920x1080 luma takes 2073600 bytes and the whole picture 3110400, which equals the 480 x
  // 1620 pixels of 4 bytes read below.
  const int32_t lumaBytes = width_ * height_;
  uint8_t* staging = Staging(lumaBytes * 3 / 2);
  gfx().ReadFrame(0, 0, width_ / 4, height_ * 3 / 2, Kestrel::PixelFormat::RGBA8, staging, yuvTarget_.pass, 0);
  if (!logged_) {
    logged_ = true;
    LLOG(INFO) << "convert to " << FormatName(frame->format) << " with "
               << (fullRange ? " full_range" : "video_range");
  }
  const uint8_t* luma = staging;
  // Chroma follows luma without a gap: height / 2 rows of interleaved U and V, each row width
  // bytes long like a luma row.
  const uint8_t* chroma = staging + lumaBytes;
  switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      // Splits the interleaved chroma into the frame's separate U and V planes.
      libyuv::NV12ToI420(luma, width_, chroma, width_, frame->data[0], frame->linesize[0], frame->data[1],
                         frame->linesize[1], frame->data[2], frame->linesize[2], width_, height_);
      return true;
    case AV_PIX_FMT_NV12: {
      const uint8_t* planes[4] = {luma, chroma, nullptr, nullptr};
      const int strides[4] = {width_, width_, 0, 0};
      // Copies row by row with both strides, since the staging rows are tight and the frame's may
      // be padded.
      av_image_copy(frame->data, frame->linesize, planes, strides, AV_PIX_FMT_NV12, width_, height_);
      return true;
    }
    default:
      LLOG(ERROR) << "Unknown format " << frame->format;
      return false;
  }
}

bool KestrelTextureReader::ConvertByCPU(AVFrame* frame, const Kestrel::Id* pass) {
  // Rows of exactly width x 4 bytes, the image's top row first.
  const std::shared_ptr<AVFrame> rgba = cvn::NewAVFrame();
  rgba->format = AV_PIX_FMT_RGBA;
  rgba->width = width_;
  rgba->height = height_;
  // Alignment 1 keeps the rows free of padding, so the read-back can go straight into the frame.
  // At width 1918, an alignment of 32 would stretch the 7672-byte rows to 7680.
  if (av_frame_get_buffer(rgba.get(), 1) < 0) return false;
  BlitFlipped(pass);
  gfx().ReadFrame(0, 0, width_, height_, Kestrel::PixelFormat::RGBA8, rgba->data[0], rgbaTarget_.pass, 0);
  const bool bt709 = frame->colorspace == AVCOL_SPC_BT709;
  const bool fullRange = IsFullRange(frame);
  switch (frame->format) {
    case AV_PIX_FMT_NV12: {
      LogOnce(fullRange ? "convert to nv12 with full range" : "convert to nv12 with video range");
      // RgbaToI420 writes three separate planes, so NV12 takes a detour through a temporary I420
      // frame whose U and V are interleaved afterwards.
      const std::shared_ptr<AVFrame> i420 = cvn::NewVideoAVFrame(width_, height_, AV_PIX_FMT_YUV420P, 32);
      return i420 && RgbaToI420(*rgba, i420.get(), width_, height_, bt709, fullRange) &&
             libyuv::I420ToNV12(i420->data[0], i420->linesize[0], i420->data[1], i420->linesize[1], i420->data[2],
                                i420->linesize[2], frame->data[0], frame->linesize[0], frame->data[1],
                                frame->linesize[1], width_, height_) == 0;
    }
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      LogOnce(fullRange ? "convert to yuv420p with full range" : "convert to yuv420p with video range");
      // The frame already has the three planes the conversion writes, so no temporary is needed
      // for the result.
      return RgbaToI420(*rgba, frame, width_, height_, bt709, fullRange);
    default:
      return false;
  }
}

}  // namespace olmrender
