// Fuzzes the detectors that read samples by themselves, the ones that decode
// candidates, and the parameter-set readers: whatever the bytes, no detector
// reads outside them or throws.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "codec.h"
#include "codec_alac.h"
#include "codec_apch.h"
#include "codec_avc1.h"
#include "av_toolbox/codec_h264params.h"
#include "codec_hev1.h"
#include "codec_meta.h"
#include "codec_mp4a.h"
#include "codec_mp4v.h"
#include "codec_unknown.h"
#include "codecs_fuzz_input.h"
#include "endian.h"
#include "llog/llog.h"

namespace cvn::mp4repair::fuzzing {
namespace {

constexpr int32_t kSearchLimit = 64;
// Each AAC candidate costs up to a dozen decodes.
constexpr int32_t kAacSearchLimit = 8;
// Bounds on what a fuzzed configuration makes the decoder allocate.
constexpr int64_t kMaxPixels = 1 << 20;
constexpr uint32_t kMaxAlacFrameLength = 1 << 16;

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
  codec.PictureNumber(window, int32_t(size - 2 - avcc));
  avcodec_free_context(&context);
}

// A track's decoder context as the engine sets it up: the codec's
// configuration as extradata, then opened; null when it does not open.
class TrackContext {
 public:
  TrackContext(AVCodecID id, const uint8_t* extradata, size_t size) {
    const AVCodec* decoder = avcodec_find_decoder(id);
    context_ = decoder ? avcodec_alloc_context3(nullptr) : nullptr;
    if (context_ == nullptr) return;
    context_->codec_type = decoder->type;
    context_->codec_id = id;
    context_->max_pixels = kMaxPixels;
    context_->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (context_->extradata == nullptr) return;
    if (size > 0) std::memcpy(context_->extradata, extradata, size);
    context_->extradata_size = int(size);
    open_ = avcodec_open2(context_, decoder, nullptr) >= 0;
  }
  ~TrackContext() { avcodec_free_context(&context_); }
  TrackContext(const TrackContext&) = delete;
  TrackContext& operator=(const TrackContext&) = delete;

  AVCodecContext* get() const { return open_ ? context_ : nullptr; }

 private:
  AVCodecContext* context_ = nullptr;
  bool open_ = false;
};

// The decoder reads the cookie behind the 12-byte header of its box and
// allocates buffers for the frame length it gives.
bool AlacDecoderBounded(const uint8_t* extradata, size_t size) {
  return size < 36 || ReadBigEndian32(extradata + 12) <= kMaxAlacFrameLength;
}

// One detector through the calls the scan makes: a match at the window's
// start, the sample after a match of known length, whether a prefix is the
// whole sample, and the search for the next start.
void FuzzDecodingDetector(Reader reader, const uint8_t* data, size_t size) {
  if (size < 4) return;
  const uint8_t flags = data[0];
  const int32_t whole = int32_t(ReadBigEndian16(data + 1));
  const size_t config = data[3];
  if (config > size - 4) return;
  const uint8_t* extradata = data + 4;
  const uint8_t* window = extradata + config;
  const int32_t n = int32_t(size - 4 - config);
  std::unique_ptr<Codec> codec;
  AVCodecID id = AV_CODEC_ID_NONE;
  int32_t limit = kSearchLimit;
  if (reader == kMp4vDetector) {
    codec = std::make_unique<MP4VCodec>();
    id = AV_CODEC_ID_MPEG4;
    limit = n;
  } else if (reader == kMp4aDetector) {
    codec = std::make_unique<MP4ACodec>();
    id = AV_CODEC_ID_AAC;
    limit = kAacSearchLimit;
  } else {
    if (!AlacDecoderBounded(extradata, config)) return;
    codec = std::make_unique<ALACCodec>();
    id = AV_CODEC_ID_ALAC;
  }
  TrackContext context(id, extradata, config);
  if (context.get() == nullptr) return;
  codec->context = context.get();
  const MatchResult first = codec->Match(window, n);
  if (first.length > 0 && first.length < n) {
    codec->Match(window + first.length, n - first.length);
  }
  codec->IsWholeSample(window, std::min(whole, n));
  if (flags & 1) codec->Skip();
  codec->Search(window, n, limit);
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
  // Opening decoders on fuzzed configurations is noisy.
  av_log_set_level(AV_LOG_QUIET);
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
      cvn::H264ParamSets params;
      params.ParseAvcC(rest, n);
      cvn::HevcParamSets hevc;
      hevc.ParseHvcC(rest, n);
      break;
    }
    case kMp4vDetector:
    case kMp4aDetector:
    case kAlacDetector:
      FuzzDecodingDetector(Reader(reader), rest, n);
      break;
    default:
      break;
  }
  return 0;
}
