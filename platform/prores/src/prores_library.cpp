/*
 * Encodes 8-bit 4:2:2 frames to ProRes 422 through libavcodec's prores_ks encoder. Opening creates
 * only an empty holder; the codec itself is set up by the first PREncodeFrame, whose frame size
 * then binds the encoder. Properties are merely stored and are read again for each frame, so they
 * may be set at any time before the frame they should affect. One encoder reuses a single frame
 * and packet, so its calls must not overlap.
 */
#include "prores/prores_library.h"

#include <cstring>
#include <limits>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace prores {

// Owns the codec context and the reused frame and packet. The three pointers stay null until
// Prepare runs, and the free functions accept that, so an encoder that never encoded can be
// closed.
struct PREncoder {
  uint32_t frameRate = 0;
  int primaries = AVCOL_PRI_UNSPECIFIED;
  int transfer = AVCOL_TRC_UNSPECIFIED;
  int matrix = AVCOL_SPC_UNSPECIFIED;
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;

  ~PREncoder() {
    avcodec_free_context(&context);
    av_frame_free(&frame);
    av_packet_free(&packet);
  }

  // prores_ks at 10 bits, standard profile, made for the first frame's size.
  bool Prepare(int width, int height) {
    // Later frames must have the first frame's size; another size needs a new encoder.
    if (context != nullptr) return context->width == width && context->height == height;
    const AVCodec* codec = avcodec_find_encoder_by_name("prores_ks");
    if (codec == nullptr) return false;
    context = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (context == nullptr || frame == nullptr || packet == nullptr) return false;
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    // The codec needs a time base to open. The frame rate set by the caller does not go here:
    // PREncodeFrame writes it into the finished frame.
    context->time_base = AVRational{1, 25};
    context->profile = FF_PROFILE_PRORES_STANDARD;
    // Slice threads split the work within one frame and add no delay, which lets PREncodeFrame
    // collect the packet right after sending. A count of 0 lets the library choose the number of
    // threads.
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = 0;
    if (avcodec_open2(context, codec, nullptr) < 0) return false;
    frame->format = AV_PIX_FMT_YUV422P10LE;
    frame->width = width;
    frame->height = height;
    return av_frame_get_buffer(frame, 32) >= 0;
  }
};

PREncoderRef PROpenEncoder(int, int) { return new PREncoder(); }

int PRSetEncoderProperty(PREncoderRef encoder, uint32_t property, uint32_t size, const void* value) {
  // Each property is a 4-byte value, copied out with memcpy because the caller's pointer need not
  // be aligned.
  if (encoder == nullptr || value == nullptr || size != 4) return kPRParamErr;
  uint32_t v;
  std::memcpy(&v, value, 4);
  switch (property) {
    case kPropertyFrameRate:
      // The code has to fit the four header bits it is written to.
      if (v > 15) return kPRParamErr;
      encoder->frameRate = v;
      return kPRNoErr;
    case kPropertyColorPrimaries:
      // The number is later cast straight to libavutil's enum, so callers pass that enum's values;
      // the same holds for transfer and matrix.
      encoder->primaries = int(v);
      return kPRNoErr;
    case kPropertyTransfer:
      encoder->transfer = int(v);
      return kPRNoErr;
    case kPropertyMatrix:
      encoder->matrix = int(v);
      return kPRNoErr;
    default:
      return kPRParamErr;
  }
}

int PRGetCompressedFrameSize(uint32_t codecType, int width, int height, int* maxFrameSize, int*) {
  if (codecType != kCodecTypeApcn || width <= 0 || height <= 0 || maxFrameSize == nullptr) {
    return kPRParamErr;
  }
  // Two bytes a pixel plus room for the headers: well above what the
  // standard profile writes. A frame whose bound passes a packet's int
  // size cannot be encoded into one.
  const int64_t bound = int64_t{width} * height * 2 + 65536;
  // 1920 x 1080 gives 4147200 + 65536 = 4212736. 32768 x 32768 already passes the int range and is
  // refused; the 64-bit product keeps the test itself from overflowing.
  if (bound > std::numeric_limits<int>::max()) return kPRParamErr;
  *maxFrameSize = static_cast<int>(bound);
  return kPRNoErr;
}

int PREncodeFrame(PREncoderRef encoder, const PRCodecParams* codec, const PRSourceFrame* source,
                  uint8_t* destination, int destinationSize, int* bytesWritten) {
  // The width must be even because two pixels share one Cb and Cr pair, and a row needs at least
  // two bytes a pixel. A refused call leaves *bytesWritten untouched; later failures leave it at
  // 0.
  if (encoder == nullptr || codec == nullptr || source == nullptr || destination == nullptr ||
      bytesWritten == nullptr || codec->codecType != kCodecTypeApcn ||
      source->pixelFormat != kPixelFormat2vuy || source->width <= 0 || source->height <= 0 ||
      (source->width & 1) != 0 || source->rowBytes < source->width * 2) {
    return kPRParamErr;
  }
  *bytesWritten = 0;
  if (!encoder->Prepare(source->width, source->height)) return kPREncoderErr;
  AVFrame* frame = encoder->frame;
  // The codec may still hold a reference to the buffer from the last call, so it must be made
  // writable before it is overwritten.
  if (av_frame_make_writable(frame) < 0) return kPREncoderErr;
  // U Y V Y bytes to 10-bit planes.
  for (int y = 0; y < source->height; ++y) {
    const uint8_t* in = source->baseAddress + size_t(y) * source->rowBytes;
    // linesize counts bytes, so the row offset is added before the cast to 16-bit samples.
    auto* luma = reinterpret_cast<uint16_t*>(frame->data[0] + size_t(y) * frame->linesize[0]);
    auto* cb = reinterpret_cast<uint16_t*>(frame->data[1] + size_t(y) * frame->linesize[1]);
    auto* cr = reinterpret_cast<uint16_t*>(frame->data[2] + size_t(y) * frame->linesize[2]);
    for (int x = 0; x < source->width / 2; ++x) {
      // Shifting by 2 scales 8-bit video levels to 10 bits: black 16 becomes 64, white 235 becomes
      // 940 and neutral chroma 128 becomes 512.
      cb[x] = uint16_t(in[4 * x] << 2);
      luma[2 * x] = uint16_t(in[4 * x + 1] << 2);
      cr[x] = uint16_t(in[4 * x + 2] << 2);
      luma[2 * x + 1] = uint16_t(in[4 * x + 3] << 2);
    }
  }
  frame->color_primaries = static_cast<AVColorPrimaries>(encoder->primaries);
  frame->color_trc = static_cast<AVColorTransferCharacteristic>(encoder->transfer);
  frame->colorspace = static_cast<AVColorSpace>(encoder->matrix);
  frame->color_range = AVCOL_RANGE_MPEG;
  frame->pts = 0;
  if (avcodec_send_frame(encoder->context, frame) < 0) return kPREncoderErr;
  AVPacket* packet = encoder->packet;
  if (avcodec_receive_packet(encoder->context, packet) < 0) return kPREncoderErr;
  // The size is tested before the copy, so a destination that is too small is never written to.
  if (packet->size > destinationSize) {
    av_packet_unref(packet);
    return kPRBufferTooSmallErr;
  }
  std::memcpy(destination, packet->data, size_t(packet->size));
  // The frame header's frame-rate code: low nibble of byte 21 of the frame.
  if (packet->size > 21) destination[21] = uint8_t((destination[21] & 0xF0) | (encoder->frameRate & 0x0F));
  *bytesWritten = packet->size;
  av_packet_unref(packet);
  return kPRNoErr;
}

void PRCloseEncoder(PREncoderRef encoder) { delete encoder; }

}  // namespace prores
