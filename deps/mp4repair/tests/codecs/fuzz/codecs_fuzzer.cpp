// Fuzzes the detectors that read samples by themselves and the parameter-set
// readers: whatever the bytes, no detector reads outside them or throws.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include "codec.h"
#include "codec_alac.h"
#include "codec_apch.h"
#include "codec_avc1.h"
#include "codec_h264params.h"
#include "codec_hev1.h"
#include "codec_meta.h"
#include "codec_mp4v.h"
#include "codec_unknown.h"
#include "codecs_fuzz_input.h"
#include "endian.h"
#include "llog/llog.h"

namespace cvn::mp4repair::fuzzing {
namespace {

constexpr int32_t kSearchLimit = 64;

// Match and Search on a window of exactly `size` bytes of the input.
void Probe(Codec& codec, const uint8_t* data, size_t size) {
  codec.Match(data, int32_t(size));
  codec.Search(data, int32_t(size), kSearchLimit);
}

void FuzzAvc1(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const size_t avcc = ReadBigEndian16(data);
  if (avcc > size - 2) return;
  AVCodecContext* context = avcodec_alloc_context3(nullptr);
  context->extradata = static_cast<uint8_t*>(av_mallocz(avcc + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(context->extradata, data + 2, avcc);
  context->extradata_size = int(avcc);
  AVC1Codec codec;
  codec.context = context;
  const uint8_t* window = data + 2 + avcc;
  codec.Match(window, int32_t(size - 2 - avcc));
  avcodec_free_context(&context);
}

void FuzzMarkers(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const uint8_t choice = data[0];
  ++data;
  --size;
  TMCDCodec tmcd;
  GPMDCodec gpmd;
  CAMMCodec camm;
  FDSCCodec fdsc;
  MIJDCodec mijd;
  MBEXCodec mbex;
  APCHCodec apch;
  TEXTCodec text;
  UnkownCodec unknown;
  for (Codec* codec : {static_cast<Codec*>(&text), static_cast<Codec*>(&unknown)}) {
    codec->stats.chunk_size = (choice & 1) ? 0 : 64;
    if (size >= 8 && (choice & 2)) {
      codec->stats.beginnings4[int32_t(ReadBigEndian32(data))] = 3.0f;
      codec->stats.beginnings8[int64_t(ReadBigEndian64(data))] = 5.0f;
    }
    if (choice & 4) codec->stats.beginnings4[7] = 1.0f;
  }
  for (Codec* codec : std::vector<Codec*>{&tmcd, &gpmd, &camm, &fdsc, &mijd, &mbex, &apch, &text,
                                          &unknown}) {
    Probe(*codec, data, size);
  }
}

void FuzzAlacFrame(const uint8_t* data, size_t size) {
  AlacConfig config;
  if (size < 24 || !config.Parse(data, 24)) return;
  AlacFrameBits(config, data + 24, size - 24);
}

}  // namespace
}  // namespace cvn::mp4repair::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR + 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cvn::mp4repair;
  using namespace cvn::mp4repair::fuzzing;
  if (size < 1) return 0;
  const uint8_t reader = data[0] % kReaderCount;
  const uint8_t* rest = data + 1;
  const size_t n = size - 1;
  switch (reader) {
    case kAvc1:
      FuzzAvc1(rest, n);
      break;
    case kHevc: {
      HEV1Codec codec;
      Probe(codec, rest, n);
      break;
    }
    case kRtpHint:
      Codec::rtpMatch(rest, int32_t(n));
      break;
    case kMarkers:
      FuzzMarkers(rest, n);
      break;
    case kAlacFrame:
      FuzzAlacFrame(rest, n);
      break;
    case kMpeg4: {
      MP4VCodec codec;
      MP4VCodec::SampleEnd(rest, int32_t(n));
      codec.Search(rest, int32_t(n), 8192);
      break;
    }
    case kAvcC: {
      H264ParamSets params;
      params.ParseAvcC(rest, n);
      break;
    }
    default:
      break;
  }
  return 0;
}
