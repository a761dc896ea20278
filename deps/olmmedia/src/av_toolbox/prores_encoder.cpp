/*
 * Feeds UYVY frames to the ProRes library and queues the resulting packets. The constructor writes
 * the stream's parameters into the shared codec context; Open turns the context's rate and colours
 * into library properties and obtains the largest frame size, which SendFrame uses for its
 * allocations. SendFrame encodes synchronously and appends to ready_, from which ReceivePacket
 * takes packets in order. An encoding failure is kept in lastError_ and from then on decides what
 * ReceivePacket and SendEOF return. Open must succeed before the first frame is sent.
 */
#include "av_toolbox/prores_encoder.h"

#include "av_toolbox/packet_util.h"
#include "llog/llog.h"
#include "prores/prores_library.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace cvn {
namespace {

constexpr int kNotGiven = 2;  // the header's colour value for "not given"
// Bounds the memory held when the caller sends without receiving; SendFrame answers EAGAIN at this
// count.
constexpr int kMaxReadyPackets = 4;

// FFmpeg's name functions return null for values they do not know, and a null must not reach the
// log stream as a string.
const char* NameOr(const char* name) { return name ? name : "null"; }

void SetProperty(prores::PREncoderRef encoder, uint32_t property, int value) {
  const uint32_t v = static_cast<uint32_t>(value);
  // The 4 is the byte size of the 32-bit value passed by address.
  prores::PRSetEncoderProperty(encoder, property, 4, &v);
}

}  // namespace

int GetProresColorPrimaries(int primaries) {
  switch (primaries) {
    // These values are the same in FFmpeg and in the header, so they pass through. 2 is listed so
    // that an unspecified colour is returned without being logged as unsupported.
    case 1: case 2: case 5: case 6: case 9:
      return primaries;
    default:
      LLOG(INFO) << "Color primaries " << NameOr(av_color_primaries_name(static_cast<AVColorPrimaries>(primaries)))
                 << " is not supported.\n";
      return kNotGiven;
  }
}

int GetProresTransferFunction(int transfer) {
  switch (transfer) {
    // Several distinct FFmpeg curves collapse to the header's 1, so the original value cannot be
    // recovered from the result.
    case 1: case 5: case 6: case 7: case 14: case 15:
      return 1;
    case 2:
      return 2;
    default:
      LLOG(INFO) << "Transfer function "
                 << NameOr(av_color_transfer_name(static_cast<AVColorTransferCharacteristic>(transfer)))
                 << " is not supported.\n";
      return kNotGiven;
  }
}

int GetProresYCBCRMatrix(int matrix) {
  switch (matrix) {
    case 1: case 2: case 9:
      return matrix;
    // FFmpeg's two BT.601 matrices, 5 and 6, share their coefficients and become one code.
    case 5: case 6:
      return 6;
    default:
      LLOG(INFO) << "Color space " << NameOr(av_color_space_name(static_cast<AVColorSpace>(matrix)))
                 << " is not supported.\n";
      return kNotGiven;
  }
}

// The code is the table position plus one, so the order of the rows matters: 25/1 at index 2 gives
// 3. Numerator and denominator are compared as they stand, so 50/2 does not match 25/1 and gives
// 0.
int GetProresFrameRateCode(AVRational f) {
  static const AVRational rates[] = {{24000, 1001}, {24, 1},   {25, 1},         {30000, 1001},
                                     {30, 1},       {50, 1},   {60000, 1001},   {60, 1},
                                     {100, 1},      {120000, 1001}, {120, 1}};
  for (int i = 0; i < 11; ++i) {
    if (rates[i].num == f.num && rates[i].den == f.den) return i + 1;
  }
  return 0;
}

// Whatever pixel format the context held is replaced, and SendFrame checks frames against the new
// one. Width, height, frame rate and time base remain the caller's to set.
ProresEncoder::ProresEncoder(const std::shared_ptr<AVCodecContext>& context)
    : enc_ctx_(context), codecType_(prores::kCodecTypeApcn) {
  AVCodecContext* c = enc_ctx_.get();
  c->codec_id = AV_CODEC_ID_PRORES;
  c->codec_type = AVMEDIA_TYPE_VIDEO;
  c->codec_tag = MKTAG('a', 'p', 'c', 'n');
  c->profile = 2;
  c->pix_fmt = AV_PIX_FMT_UYVY422;
  c->bits_per_raw_sample = 8;
  c->color_range = AVCOL_RANGE_MPEG;
  c->sample_aspect_ratio = AVRational{1, 1};
  c->field_order = AV_FIELD_PROGRESSIVE;
  LLOG(INFO) << "Use official Apple Prores Encoder. profile " << c->profile << " pix_fmt: " << c->pix_fmt
             << " width " << c->width << " height " << c->height;
}

ProresEncoder::~ProresEncoder() {
  if (encoder_ != nullptr) prores::PRCloseEncoder(encoder_);
}

int ProresEncoder::Open() {
  if (encoder_ != nullptr) {
    LLOG(INFO) << "encoder already opened ";
    return 0;
  }
  AVCodecContext* c = enc_ctx_.get();
  // Held in a local until every step has succeeded, so after a failure encoder_ stays null: the
  // destructor closes nothing twice and Open can be called again.
  prores::PREncoderRef encoder = prores::PROpenEncoder(0, 0);
  frameRateCode_ = GetProresFrameRateCode(c->framerate);
  // Without a code for the rate, the property is left untouched instead of being set to 0.
  if (frameRateCode_ != 0) SetProperty(encoder, prores::kPropertyFrameRate, frameRateCode_);
  // Defaults are filled in only when all three values are unspecified; one given value leaves the
  // others as they are. They go into the shared context, so its other holders see them too. For
  // 720x480 the context gets SMPTE 170M primaries and matrix with the BT.709 transfer, which map
  // below to 6, 6 and 1; for 1280x720 all three become 1.
  if (c->color_primaries == 2 && c->color_trc == 2 && c->colorspace == 2) {
    const bool hd = (c->width >= 1920 && c->height >= 1080) || (c->width == 1280 && c->height == 720);
    c->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    LLOG(WARNING) << "color primaries unspecified, assuming " << NameOr(av_color_primaries_name(c->color_primaries));
    c->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    c->color_trc = AVCOL_TRC_BT709;
  }
  LLOG(WARNING) << "prores encode with colr: " << NameOr(av_color_primaries_name(c->color_primaries)) << ", "
                << NameOr(av_color_transfer_name(c->color_trc)) << ", "
                << NameOr(av_color_space_name(c->colorspace));
  const int primaries = GetProresColorPrimaries(c->color_primaries);
  const int transfer = GetProresTransferFunction(c->color_trc);
  const int matrix = GetProresYCBCRMatrix(c->colorspace);
  LLOG(INFO) << "Prores configure property FrameRate " << frameRateCode_ << " color_primaries " << primaries
             << " TransferCharacteristic " << transfer << " MatrixCoefficients " << matrix;
  if (primaries != kNotGiven) SetProperty(encoder, prores::kPropertyColorPrimaries, primaries);
  if (transfer != kNotGiven) SetProperty(encoder, prores::kPropertyTransfer, transfer);
  if (matrix != kNotGiven) SetProperty(encoder, prores::kPropertyMatrix, matrix);
  int unused = 0;
  // A size the library cannot bound (none, negative or past a packet's int
  // size) would fail every packet allocation, which is fatal.
  const int sized = prores::PRGetCompressedFrameSize(codecType_, c->width, c->height, &maxFrameSize_, &unused);
  if (sized != 0) {
    LLOG(ERROR) << "prores PRGetCompressedFrameSize failed " << sized << " width " << c->width << " height "
                << c->height;
    prores::PRCloseEncoder(encoder);
    return AVERROR(EINVAL);
  }
  LLOG(INFO) << "prores PRGetCompressedFrameSize " << maxFrameSize_;
  encoder_ = encoder;
  return 0;
}

int ProresEncoder::SendFrame(const std::shared_ptr<AVFrame>& frame) {
  if (frame) {
    // A mismatch with the context is fatal rather than an error return, and it is tested even when
    // the queue is full.
    CHECK(frame->format == enc_ctx_->pix_fmt);
    CHECK_EQ(frame->width, enc_ctx_->width);
    CHECK_EQ(frame->height, enc_ctx_->height);
  }
  // The frame has not been taken at this point: the caller receives a packet and sends the same
  // frame again.
  if (ready_.size() >= kMaxReadyPackets) return AVERROR(EAGAIN);
  // A null frame only logs. The end of input is recorded by SendEOF, without which ReceivePacket
  // keeps answering EAGAIN once the queue is empty.
  if (!frame) {
    LLOG(ERROR) << "SendFrame nullptr, input_end";
    return 0;
  }
  if (frame->format != AV_PIX_FMT_UYVY422) {
    LLOG(INFO) << "Official Prores dont support format " << frame->format;
    return AVERROR_EXTERNAL;
  }
  const prores::PRSourceFrame source{frame->data[0], frame->linesize[0], prores::kPixelFormat2vuy,
                                     frame->width, frame->height};
  std::shared_ptr<AVPacket> packet = NewPacket();
  // The written size is not known beforehand, so the packet gets the library's upper bound and is
  // shrunk after encoding.
  const int ret = av_new_packet(packet.get(), maxFrameSize_);
  CHECK(ret == 0) << "av_new_packet failed " << ret;
  const prores::PRCodecParams params{codecType_, 0};
  int written = 0;
  const int rc = prores::PREncodeFrame(encoder_, &params, &source, packet->data, maxFrameSize_, &written);
  if (rc != 0) {
    LLOG(ERROR) << "PREncodeFrame failed " << rc;
    // The error is sticky: ReceivePacket tests it first, so packets already queued are no longer
    // handed out.
    lastError_ = rc;
    return AVERROR_EXTERNAL;
  }
  if (written > 0) {
    // One frame lasts the inverse of the frame rate. At 30000/1001 with a time base of 1/90000,
    // frame 3 gets 3 * 1001 / 30000 s, or 9009. Timestamps on the incoming frames are not used,
    // and the count advances only when a packet is produced.
    const AVRational frameTime{enc_ctx_->framerate.den, enc_ctx_->framerate.num};
    packet->pts = packet->dts = av_rescale_q(frameCount_, frameTime, enc_ctx_->time_base);
    ++frameCount_;
    // ProRes codes each frame on its own, so each packet is a key packet.
    packet->flags |= AV_PKT_FLAG_KEY;
    av_shrink_packet(packet.get(), written);
    ready_.push_back(packet);
  }
  return 0;
}

int ProresEncoder::SendEOF() {
  inputEnded_ = true;
  return lastError_ != 0 ? AVERROR_EXTERNAL : AVERROR_EOF;
}

int ProresEncoder::ReceivePacket(std::shared_ptr<AVPacket>& packet) {
  if (lastError_ != 0) return AVERROR_EXTERNAL;
  // Queued packets are drained before the end is reported.
  if (ready_.empty()) return inputEnded_ ? AVERROR_EOF : AVERROR(EAGAIN);
  packet = ready_.front();
  ready_.pop_front();
  return 0;
}

}  // namespace cvn
