#include "picture_decode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include "av_toolbox/codec_h264params.h"
#include "codec_ffmpeg.h"

namespace cvn::mp4repair {

namespace {

struct ContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ParametersFree {
  void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// A decoder of its own: the engine's context of the stream stays as it is.
std::unique_ptr<AVCodecContext, ContextFree> OpenDecoder(const AVCodecContext& stream) {
  const AVCodec* decoder = avcodec_find_decoder(stream.codec_id);
  if (!decoder) return nullptr;
  std::unique_ptr<AVCodecParameters, ParametersFree> parameters(avcodec_parameters_alloc());
  std::unique_ptr<AVCodecContext, ContextFree> context(avcodec_alloc_context3(decoder));
  if (!parameters || !context || avcodec_parameters_from_context(parameters.get(), &stream) < 0 ||
      avcodec_parameters_to_context(context.get(), parameters.get()) < 0) {
    return nullptr;
  }
  context->thread_count = 1;
  if (avcodec_open2(context.get(), decoder, nullptr) < 0) return nullptr;
  return context;
}

// The bytes of a unit's length field in the stream's samples: 0 where its
// samples are not H.264 or H.265 units behind lengths.
int UnitLengthBytes(const AVCodecContext& stream) {
  const uint8_t* extra = stream.extradata;
  const int size = stream.extradata_size;
  if (!extra || size < 1 || extra[0] != 1) return 0;
  if (stream.codec_id == AV_CODEC_ID_H264 && size >= 5) return (extra[4] & 3) + 1;
  if (stream.codec_id == AV_CODEC_ID_HEVC && size >= 22) return (extra[21] & 3) + 1;
  return 0;
}

// Whether an H.264 stream's first picture parameter set codes its pictures
// arithmetically (CABAC) rather than in variable-length codes.
bool ArithmeticCoded(const AVCodecContext& stream) {
  if (stream.codec_id != AV_CODEC_ID_H264 || !stream.extradata || stream.extradata_size <= 0) return false;
  H264ParamSets params;
  const H264pps* pps = nullptr;
  const H264sps* sps = nullptr;
  return params.ParseExtradata(stream.extradata, size_t(stream.extradata_size)) && params.First(&pps, &sps) &&
         pps->entropy_coding_mode;
}

struct Unit {
  int64_t at = 0;      // of its length field
  int64_t bytes = 0;   // after its length field
};

// The units of `picture`, behind length fields of `length_bytes`; empty
// where they do not fill it.
std::vector<Unit> UnitsOf(const uint8_t* picture, int32_t size, int length_bytes) {
  std::vector<Unit> units;
  int64_t at = 0;
  while (at + length_bytes <= size) {
    uint64_t length = 0;
    for (int k = 0; k < length_bytes; ++k) length = length << 8 | picture[at + k];
    if (length > uint64_t(size - at - length_bytes)) return {};
    units.push_back({at, int64_t(length)});
    at += length_bytes + int64_t(length);
  }
  if (at != size) return {};
  return units;
}

// `picture` with `extra` bytes of 0xFF written behind its last unit, whose
// length field then counts them; empty where its units do not fill it.
std::vector<uint8_t> WithBytesBehind(const uint8_t* picture, int32_t size, int length_bytes, int extra) {
  const std::vector<Unit> units = UnitsOf(picture, size, length_bytes);
  if (units.empty()) return {};
  uint64_t length = uint64_t(units.back().bytes + extra);
  if (length >> (8 * length_bytes) != 0) return {};
  std::vector<uint8_t> bytes(picture, picture + size);
  bytes.insert(bytes.end(), size_t(extra), 0xFF);
  for (int k = length_bytes - 1; k >= 0; --k, length >>= 8) bytes[size_t(units.back().at + k)] = uint8_t(length);
  return bytes;
}

// `picture` with one bit changed `before_end` bytes before the end of its
// last H.264 slice, not counting the zero words an encoder may pad a slice
// with; empty where it has no slice that long.
std::vector<uint8_t> WithABitChanged(const uint8_t* picture, int32_t size, int length_bytes, int before_end) {
  constexpr int64_t kShortestSlice = 8;
  const std::vector<Unit> units = UnitsOf(picture, size, length_bytes);
  const Unit* slice = nullptr;
  for (const Unit& unit : units) {
    const int type = unit.bytes > 0 ? picture[unit.at + length_bytes] & 0x1f : 0;
    if (type >= 1 && type <= 5) slice = &unit;
  }
  if (!slice) return {};
  const int64_t begin = slice->at + length_bytes;
  int64_t end = begin + slice->bytes;
  while (end > begin && (picture[end - 1] == 0 ||
                         (picture[end - 1] == 3 && end - begin >= 3 && picture[end - 2] == 0 && picture[end - 3] == 0))) {
    --end;
  }
  if (end - begin < kShortestSlice + before_end) return {};
  std::vector<uint8_t> bytes(picture, picture + size);
  uint8_t& changed = bytes[size_t(end - 1 - before_end)];
  // Never into a byte the unit's escapes would read as a start code's.
  changed ^= (changed ^ 0x80) <= 3 ? 0x40 : 0x80;
  return bytes;
}

// Whether two decoded pictures show the same pixels.
bool SamePixels(const AVFrame& a, const AVFrame& b) {
  if (a.format != b.format || a.width != b.width || a.height != b.height) return false;
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(a.format));
  if (!format || (format->flags & AV_PIX_FMT_FLAG_HWACCEL)) return false;
  int planes = 0;
  for (int c = 0; c < format->nb_components; ++c) planes = std::max(planes, format->comp[c].plane + 1);
  for (int plane = 0; plane < planes; ++plane) {
    const bool chroma = plane == 1 || plane == 2;
    const int rows = chroma ? AV_CEIL_RSHIFT(a.height, format->log2_chroma_h) : a.height;
    const int row_bytes = av_image_get_linesize(AVPixelFormat(a.format), a.width, plane);
    if (row_bytes <= 0) return false;
    for (int y = 0; y < rows; ++y) {
      if (std::memcmp(a.data[plane] + ptrdiff_t(y) * a.linesize[plane],
                      b.data[plane] + ptrdiff_t(y) * b.linesize[plane], size_t(row_bytes)) != 0) {
        return false;
      }
    }
  }
  return true;
}

// Decodes the `count` pictures and tells how the last came out; its
// picture is left in `shown` where it came out. The last picture's bytes
// are `last` where that is not empty.
PictureDecode Decode(const AVCodecContext& stream, size_t count, const PictureBytes& picture,
                     const std::vector<uint8_t>& last, AVFrame* shown) {
  const auto context = OpenDecoder(stream);
  if (!context) return PictureDecode::kUnchecked;
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!packet || !frame) return PictureDecode::kUnchecked;
  const int64_t checked = int64_t(count) - 1;
  bool out = false;
  bool errors = false;
  // Pictures come out in display order: the checked one is told by its time.
  const auto drain = [&] {
    while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
      if (frame->pts == checked) {
        out = true;
        errors = errors || frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0;
        av_frame_unref(shown);
        av_frame_move_ref(shown, frame.get());
      }
      av_frame_unref(frame.get());
    }
  };
  for (size_t index = 0; index < count; ++index) {
    auto [data, size] = picture(index);
    if (int64_t(index) == checked && !last.empty()) {
      data = last.data();
      size = int32_t(last.size());
    }
    if (!data || size <= 0 || av_new_packet(packet.get(), size) < 0) return PictureDecode::kErrors;
    std::memcpy(packet->data, data, size_t(size));
    packet->pts = packet->dts = int64_t(index);
    if (index == 0) packet->flags |= AV_PKT_FLAG_KEY;
    const int sent = avcodec_send_packet(context.get(), packet.get());
    av_packet_unref(packet.get());
    if (sent < 0 && int64_t(index) == checked) return PictureDecode::kErrors;
    drain();
  }
  avcodec_send_packet(context.get(), nullptr);
  drain();
  return out && !errors ? PictureDecode::kWhole : PictureDecode::kErrors;
}

}  // namespace

PictureDecode DecodeLastPicture(const AVCodecContext& stream, size_t count, const PictureBytes& picture) {
  if (count == 0) return PictureDecode::kUnchecked;
  const FFmpegLogLevel quiet(AV_LOG_QUIET);
  std::unique_ptr<AVFrame, FrameFree> as_found(av_frame_alloc());
  std::unique_ptr<AVFrame, FrameFree> with_bytes_behind(av_frame_alloc());
  if (!as_found || !with_bytes_behind) return PictureDecode::kUnchecked;
  const PictureDecode result = Decode(stream, count, picture, {}, as_found.get());
  const int length_bytes = UnitLengthBytes(stream);
  if (result != PictureDecode::kWhole || length_bytes == 0) return result;
  // Random bytes can stand in for a picture's tail so that its decoder
  // finishes the picture without an error: it reads its last blocks from
  // beyond the picture's end, from the zeros every packet carries there. A
  // whole picture closes its arithmetic code (or its last block) within its
  // bytes, so bytes behind it change nothing: decoded again with other bytes
  // there, it must come out the same.
  constexpr int kBytesBehind = 16;
  const auto [data, size] = picture(count - 1);
  if (!data || size <= 0) return PictureDecode::kErrors;
  // Its own copy: the bytes `picture` gives last only to its next call.
  const std::vector<uint8_t> last(data, data + size);
  const std::vector<uint8_t> longer = WithBytesBehind(last.data(), size, length_bytes, kBytesBehind);
  if (longer.empty()) return result;
  const PictureDecode again = Decode(stream, count, picture, longer, with_bytes_behind.get());
  if (again == PictureDecode::kUnchecked) return result;
  if (again != PictureDecode::kWhole || !SamePixels(*as_found, *with_bytes_behind)) return PictureDecode::kErrors;
  if (!ArithmeticCoded(stream)) return result;
  // Random bytes can also stand in for a tail whose last blocks the decoder
  // finishes before their end, leaving bytes behind it unread. A whole
  // arithmetic-coded picture's code runs on to its last bytes, which its
  // decoder reads: a bit changed a few bytes before the end changes what it
  // reads. A flat area can show one such change alike (a grey predicted
  // another way), hardly three far apart; so a picture that comes out the
  // same with a bit changed 4, 8 and, again, 16 bytes before its end was
  // never read to its end. H.265's decoder shows flat areas alike after many such
  // changes, and variable-length codes more often than arithmetic ones:
  // those pictures are left to the checks above.
  for (const int before_end : {4, 8, 16}) {
    const std::vector<uint8_t> changed = WithABitChanged(last.data(), size, length_bytes, before_end);
    if (changed.empty()) return result;
    std::unique_ptr<AVFrame, FrameFree> shown(av_frame_alloc());
    if (!shown) return PictureDecode::kUnchecked;
    const PictureDecode with_a_bit_changed = Decode(stream, count, picture, changed, shown.get());
    if (with_a_bit_changed != PictureDecode::kWhole || !SamePixels(*as_found, *shown)) return result;
  }
  return PictureDecode::kErrors;
}

}  // namespace cvn::mp4repair
