/*
 * Decodes and encodes AAC through Media Foundation transforms with an FFmpeg-like send and receive
 * interface. Open creates a transform, negotiates its input and output types, copies the outcome
 * into the codec context and starts streaming, so it must succeed before data is sent. Input
 * passes through a bounded waiting list that absorbs refusals by the transform, and output is
 * taken into one reused sample and converted to frames or packets. SendEOF empties the waiting
 * list into the transform, parks what comes out in a ready list and starts the drain; receive
 * calls serve that list first, which keeps the output in order.
 */
#include "editor2/codec/MFCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "av_toolbox/bsf_filter.h"
#include "av_toolbox/extradata_util.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/frame_util.h"
#include "av_toolbox/packet_util.h"
#include "llog/llog.h"
#include "media_foundation/mf_library.h"

extern "C" {
#include <libavcodec/adts_parser.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace cvn {
namespace {

using media_foundation::Attribute;
using media_foundation::Guid;
using media_foundation::HRESULT;
using media_foundation::MediaType;

// The order is a contract: the constructor stores each address at the same index, then calls index
// 0 to start the platform, and the destructor calls index 1 to shut it down.
const char* const kEntryPointNames[6] = {"MFStartup",      "MFShutdown",        "MFCreateMemoryBuffer",
                                         "MFCreateSample", "MFCreateMediaType", "MFTEnumEx"};
constexpr uint32_t kMFVersion = 0x20070;
constexpr uint32_t kMFStartupFull = 0;
constexpr int kUserDataHeader = 12;  // the HEAACWAVEINFO words before the MPEG-4 audio config

bool Succeeded(HRESULT hr) { return hr >= 0; }

bool HasValue(const MediaTypePtr& type, Attribute key, uint32_t* value) {
  return Succeeded(type->GetUINT32(key, value));
}

int Channels(const AVCodecContext* context) { return context->ch_layout.nb_channels; }

// The old layout is released first because a custom channel order owns memory. The mask counts
// only if its number of set bits equals the channel count: mask 0x3 fits 2 channels, but with 6
// channels the default layout for 6 is taken instead.
void SetChannels(AVCodecContext* context, int channels, uint64_t mask) {
  av_channel_layout_uninit(&context->ch_layout);
  if (mask != 0 && av_popcount64(mask) == channels) {
    av_channel_layout_from_mask(&context->ch_layout, mask);
  } else {
    av_channel_layout_default(&context->ch_layout, channels);
  }
}

// Folds a type-setting result into the three codes that the negotiation works with: ok on success,
// otherFirst when the transform wants its opposite side set before this one, and -1 for other
// failures.
int SideCodeOf(HRESULT hr, int ok, int otherFirst) {
  if (Succeeded(hr)) return ok;
  if (hr == media_foundation::kTypeNotSet) return otherFirst;
  return -1;
}

// Asks the transform for its candidate types in order; `score` keeps the
// first of the highest score above -1.
template <typename Get, typename Score>
int BestType(Get get, Score score, MediaTypePtr* best, const char* needOther, const char* failed) {
  // Starting at -1 means a candidate scored -1 is never taken, and the strict comparison below
  // leaves the earlier one in place on a tie.
  int64_t bestScore = -1;
  for (uint32_t index = 0;; ++index) {
    MediaTypePtr candidate;
    const HRESULT hr = get(index, &candidate);
    // Both codes end the walk normally. If nothing was acceptable, or the transform does not list
    // types at all, the function still returns 1 with best left empty, and the callers then create
    // a blank type.
    if (hr == media_foundation::kNoMoreTypes || hr == media_foundation::kNotImplemented) break;
    // Zero is not a failure here: it tells SetupMFInOutType to set the other side and come back in
    // its next round.
    if (hr == media_foundation::kTypeNotSet) {
      LLOG(INFO) << needOther;
      return 0;
    }
    if (!Succeeded(hr)) {
      LLOG(VERBOSE) << failed << hr;
      return -1;
    }
    const int64_t s = score(candidate);
    if (s > bestScore) {
      bestScore = s;
      *best = candidate;
    }
  }
  return 1;
}

}  // namespace

MFInstance::MFInstance() {
  module = media_foundation::LoadPlatformLibrary("mfplat.dll");
  if (module == nullptr) {
    LLOG(VERBOSE) << "mfplat.dll is not available";
    return;
  }
  // A missing entry point ends construction before the startup call, so the platform is used only
  // when all six names resolve.
  for (int i = 0; i < 6; ++i) {
    entryPoints[i] = media_foundation::GetEntryPoint(module, kEntryPointNames[i]);
    if (entryPoints[i] == nullptr) {
      LLOG(VERBOSE) << "load: " << kEntryPointNames[i] << " failed";
      return;
    }
  }
  const HRESULT hr = reinterpret_cast<media_foundation::StartupFunction>(entryPoints[0])(kMFVersion, kMFStartupFull);
  if (hr < 0) LLOG(WARNING) << "init media foundation failed" << ", hr=" << hr;
  // Only a result of exactly zero counts as available; a positive success code does not, although
  // it logs no warning.
  available = hr == 0;
}

MFInstance::~MFInstance() {
  using Shutdown = HRESULT (*)();
  // Shutdown has to precede freeing the library, because the function called lives in that
  // library.
  if (entryPoints[1] != nullptr) reinterpret_cast<Shutdown>(entryPoints[1])();
  if (module != nullptr) media_foundation::FreePlatformLibrary(module);
}

MFInstance& GetMFInstance() {
  // The static is built on the first call, with C++ guarding against concurrent construction, so
  // the library is loaded and started once and shared by decoders and encoders.
  static MFInstance instance;
  return instance;
}

AVSampleFormat GetMFSampleFormat(const MediaTypePtr& type) {
  Guid subtype;
  uint32_t bits = 0;
  // Both the subtype and the bit depth are needed, since 32 bits can be either S32 or FLT. The
  // formats returned are all packed, which lets the decoder copy its output into a single plane.
  if (!Succeeded(type->GetGUID(Attribute::kSubtype, &subtype)) || !HasValue(type, Attribute::kBitsPerSample, &bits)) {
    return AV_SAMPLE_FMT_NONE;
  }
  if (subtype == Guid::kPCM) {
    if (bits == 8) return AV_SAMPLE_FMT_U8;
    if (bits == 16) return AV_SAMPLE_FMT_S16;
    if (bits == 32) return AV_SAMPLE_FMT_S32;
  } else if (subtype == Guid::kFloat) {
    if (bits == 32) return AV_SAMPLE_FMT_FLT;
    if (bits == 64) return AV_SAMPLE_FMT_DBL;
  }
  return AV_SAMPLE_FMT_NONE;
}

// Reads object type, rate index and channel configuration from the start of the config. Bytes 12
// 10 are 00010 0100 0010 and three spare bits: object type 2, rate index 4 for 44100 Hz, and
// configuration 2 for 2 channels. The outputs are written only on success, but a success can still
// carry a rate or channel count of 0.
bool ParseMpeg4AudioConfig(const uint8_t* data, int size, int* sampleRate, int* channels) {
  // As FFmpeg's tables: reserved rate indices give no rate, reserved channel
  // configurations no channels.
  static const int kRates[15] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                 16000, 12000, 11025, 8000,  7350,  0,     0};
  static const int kChannels[14] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24};
  if (data == nullptr || size < 2) return false;
  uint64_t bits = 0;
  int available = 0;
  // Eight bytes are enough: the longest path reads 5 + 6 + 4 + 24 + 4 = 43 bits.
  for (int i = 0; i < size && i < 8; ++i) {
    bits = (bits << 8) | data[i];
    available += 8;
  }
  int at = 0;
  auto read = [&](int n) -> int64_t {
    // The reader gives -1 once the bits run out and leaves its position alone, so each caller has
    // to test for a negative value before using the result as a table index.
    if (at + n > available) return -1;
    const int64_t v = int64_t((bits >> (available - at - n)) & ((uint64_t(1) << n) - 1));
    at += n;
    return v;
  };
  const int64_t objectType = read(5);
  // Object type 31 is an escape with six more bits behind it. They are read only to move past
  // them; otherwise the rate index would be taken from the wrong place.
  if (objectType < 0 || (objectType == 31 && read(6) < 0)) return false;
  const int64_t rateIndex = read(4);
  if (rateIndex < 0) return false;
  int rate = 0;
  // Index 15 means that the rate itself follows in 24 bits, which is why the rate table stops at
  // index 14.
  if (rateIndex == 15) {
    const int64_t explicitRate = read(24);
    if (explicitRate < 0) return false;
    rate = int(explicitRate);
  } else {
    rate = kRates[rateIndex];
  }
  const int64_t configuration = read(4);
  if (configuration < 0 || configuration >= 14) return false;
  *sampleRate = rate;
  *channels = kChannels[configuration];
  return true;
}

// Picks the smallest listed byte rate that is not below the request. 130000 bit/s is 16250 bytes,
// so 20000 is chosen and 160000 returned; 0 gives 96000. A request above 24000 bytes per second,
// such as 256000 bit/s, falls out of the loop and gets 128000.
int64_t ChooseMFEncoderBitRate(int64_t bitRate) {
  const int64_t byteRate = bitRate / 8;
  for (int64_t allowed : {12000, 16000, 20000, 24000}) {
    if (allowed >= byteRate) return allowed * 8;
  }
  return 16000 * 8;
}

bool CreateMFTransform(const std::shared_ptr<AVCodecContext>&, bool isDecoder, TransformPtr* transform) {
  std::vector<media_foundation::TransformActivate> activates;
  const HRESULT hr = media_foundation::EnumAacTransforms(isDecoder, &activates);
  if (!Succeeded(hr)) {
    LLOG(VERBOSE) << "MFEnumEx failed, " << hr;
    return false;
  }
  // The first activation that yields a transform wins, so the enumeration order decides; one that
  // yields null is passed over.
  for (const auto& activate : activates) {
    if (TransformPtr made = activate()) {
      *transform = made;
      return true;
    }
  }
  LLOG(VERBOSE) << "cloud not create MFT";
  return false;
}

int ConfigureMFAACInputType(const std::shared_ptr<AVCodecContext>& context, const MediaTypePtr& type) {
  const AVCodecContext* c = context.get();
  int rate = c->sample_rate;
  int channels = Channels(c);
  if (c->extradata_size > 0) {
    // The attribute takes the config behind a 12-byte header, left as zeros here. UpdateContext
    // strips the same number of bytes when it reads an encoder's blob.
    std::vector<uint8_t> blob(kUserDataHeader, 0);
    blob.insert(blob.end(), c->extradata, c->extradata + c->extradata_size);
    int configRate = 0, configChannels = 0;
    // The stream's own config overrides the context, but only with values of at least 1, so a
    // reserved rate or channel configuration does not erase what the context already knows.
    if (ParseMpeg4AudioConfig(c->extradata, c->extradata_size, &configRate, &configChannels)) {
      if (configChannels >= 1) channels = configChannels;
      if (configRate >= 1) rate = configRate;
    }
    type->SetBlob(Attribute::kUserData, std::move(blob));
    type->SetUINT32(Attribute::kAacPayloadType, 0);
  }
  type->SetUINT32(Attribute::kSamplesPerSecond, uint32_t(rate));
  type->SetUINT32(Attribute::kNumChannels, uint32_t(channels));
  if (c->bit_rate != 0) type->SetUINT32(Attribute::kAvgBytesPerSecond, uint32_t(c->bit_rate / 8));
  if (c->bits_per_coded_sample != 0) type->SetUINT32(Attribute::kBitsPerSample, uint32_t(c->bits_per_coded_sample));
  type->SetUINT32(Attribute::kAllSamplesIndependent, 1);
  return 0;
}

// Checks the chosen type without changing it: the encoder accepts only S16 at exactly the
// context's rate and channel count, since nothing here resamples or converts. A blank type fails
// at the first test because it has no subtype.
int AdjustMFInputTypeForEncoder(const std::shared_ptr<AVCodecContext>& context, const MediaTypePtr& type) {
  const AVSampleFormat format = GetMFSampleFormat(type);
  if (format != AV_SAMPLE_FMT_S16) {
    LLOG(VERBOSE) << "unsupported format set " << format << " " << "1";
    return AVERROR(EINVAL);
  }
  uint32_t value = 0;
  if (!HasValue(type, Attribute::kSamplesPerSecond, &value) || int(value) != context->sample_rate) {
    LLOG(VERBOSE) << "unsupported sample rate: " << context->sample_rate;
    return AVERROR(EINVAL);
  }
  if (!HasValue(type, Attribute::kNumChannels, &value) || int(value) != Channels(context.get())) {
    LLOG(VERBOSE) << "unsupported channels: " << Channels(context.get());
    return AVERROR(EINVAL);
  }
  return 0;
}

int ChooseMFInputType(const std::shared_ptr<AVCodecContext>& context, const TransformPtr& transform,
                      uint32_t inputStream, bool isDecoder) {
  const AVCodecContext* c = context.get();
  auto score = [&](const MediaTypePtr& t) -> int64_t {
    if (isDecoder) {
      Guid subtype;
      return Succeeded(t->GetGUID(Attribute::kSubtype, &subtype)) && subtype == Guid::kAAC ? 1 : -1;
    }
    const AVSampleFormat format = GetMFSampleFormat(t);
    if (format == AV_SAMPLE_FMT_NONE) return -1;
    uint32_t v = 0;
    // The weights 1, 2 and 4 rank channels above rate and rate above format. A full match scores
    // 7, and only such a type passes AdjustMFInputTypeForEncoder afterwards.
    return (format == AV_SAMPLE_FMT_S16 ? 1 : 0) +
           (HasValue(t, Attribute::kSamplesPerSecond, &v) && int(v) == c->sample_rate ? 2 : 0) +
           (HasValue(t, Attribute::kNumChannels, &v) && int(v) == Channels(c) ? 4 : 0);
  };
  MediaTypePtr type;
  const int walked = BestType(
      [&](uint32_t i, MediaTypePtr* t) { return transform->GetInputAvailableType(inputStream, i, t); }, score,
      &type, "need setup output type before setup input type", "geting input type failed, ");
  if (walked <= 0) return walked;
  // An empty type means no candidate was acceptable or none were listed. The decoder can fill a
  // blank type from the context; the encoder's check rejects it.
  if (!type) {
    const HRESULT hr = media_foundation::CreateMediaType(&type);
    if (!Succeeded(hr)) {
      LLOG(VERBOSE) << "create mf media in type failed, " << hr;
      return -1;
    }
  }
  if (isDecoder) {
    ConfigureMFAACInputType(context, type);
  } else if (const int rc = AdjustMFInputTypeForEncoder(context, type); rc < 0) {
    return rc;
  }
  return SideCodeOf(transform->SetInputType(inputStream, type), 1, 0);
}

int ChooseMFOutputType(const std::shared_ptr<AVCodecContext>& context, const TransformPtr& transform,
                       uint32_t outputStream, bool isDecoder) {
  const AVCodecContext* c = context.get();
  auto score = [&](const MediaTypePtr& t) -> int64_t {
    uint32_t v = 0;
    if (isDecoder) {
      const AVSampleFormat format = GetMFSampleFormat(t);
      if (format == AV_SAMPLE_FMT_NONE) return -1;
      // The decoder score packs its criteria into separate bit ranges so that a lower one cannot
      // outweigh a higher one at ordinary channel counts. The rate stays below 2^20 and acts as
      // the last tie-break, with higher rates preferred.
      int64_t s = HasValue(t, Attribute::kSamplesPerSecond, &v) ? int64_t(v & 0xFFFFF) : 0;
      if (HasValue(t, Attribute::kNumChannels, &v)) {
        const int64_t d = int64_t(v) - Channels(c);
        // An exact channel count is best, then more channels, then fewer. For a context with 2
        // channels, candidates with 2, 6 and 1 channels get 128, 124 and 63.
        s += (d >= 0 ? 128 - d : 64 + d) << 20;
      }
      s += int64_t(av_get_bytes_per_sample(format)) << 28;
      // 32-bit float outranks all other formats: this bit is worth 2^32, while the sample size
      // adds at most 8 << 28 = 2^31, for doubles.
      if (format == AV_SAMPLE_FMT_FLT) s += int64_t(1) << 32;
      return s;
    }
    if (HasValue(t, Attribute::kAacPayloadType, &v) && v != 0) return -1;
    int64_t s = 0;
    // For the encoder, an AAC subtype outweighs channels, channels outweigh the rate, and the rate
    // outweighs the bit rate term, as each bit exceeds the sum of what lies below it.
    if (HasValue(t, Attribute::kSamplesPerSecond, &v) && int(v) == c->sample_rate) s += int64_t(1) << 32;
    if (HasValue(t, Attribute::kNumChannels, &v) && int(v) == Channels(c)) s += int64_t(1) << 33;
    Guid subtype;
    if (Succeeded(t->GetGUID(Attribute::kSubtype, &subtype)) && subtype == Guid::kAAC) s += int64_t(1) << 34;
    if (HasValue(t, Attribute::kAvgBytesPerSecond, &v)) {
      const int64_t d = int64_t(v) - c->bit_rate / 8;
      // Prefers the nearest byte rate at or above the request, then the nearest below. With 16000
      // wanted, 20000 gives 0x80000000 - 4000 and 12000 gives 0x40000000 - 4000, so 20000 wins.
      s += d >= 0 ? 0x80000000LL - d : 0x40000000LL + d;
    }
    return s;
  };
  MediaTypePtr type;
  const int walked = BestType(
      [&](uint32_t i, MediaTypePtr* t) { return transform->GetOutputAvailableType(outputStream, i, t); }, score,
      &type, "need setup input type before setup output type", "geting output type failed, ");
  if (walked <= 0) return walked;
  if (!type) {
    const HRESULT hr = media_foundation::CreateMediaType(&type);
    if (!Succeeded(hr)) {
      LLOG(VERBOSE) << "create mf media out type failed, " << hr;
      return -1;
    }
  }
  // Without a major type the chosen type is blank, so it is described in full as 32-bit float
  // audio with the context's channels and rate.
  if (isDecoder && !type->HasItem(Attribute::kMajorType)) {
    type->SetGUID(Attribute::kMajorType, Guid::kAudio);
    type->SetGUID(Attribute::kSubtype, Guid::kFloat);
    type->SetUINT32(Attribute::kBitsPerSample, 32);
    type->SetUINT32(Attribute::kNumChannels, uint32_t(Channels(c)));
    type->SetUINT32(Attribute::kSamplesPerSecond, uint32_t(c->sample_rate));
  }
  return SideCodeOf(transform->SetOutputType(outputStream, type), 1, 0);
}

bool SetupMFInOutType(const std::shared_ptr<AVCodecContext>& context, const TransformPtr& transform,
                      bool isDecoder, uint32_t* inputStream, uint32_t* outputStream) {
  const HRESULT hr = transform->GetStreamIDs(inputStream, outputStream);
  // A transform that does not implement this call numbers its streams from zero, so the single
  // input and output are both stream 0.
  if (hr == media_foundation::kNotImplemented) {
    *inputStream = *outputStream = 0;
  } else if (!Succeeded(hr)) {
    LLOG(VERBOSE) << "trans->GetStreamIDs failed, " << hr;
    return false;
  }
  bool inputPending = false, outputPending = false;
  // Some transforms demand the output type before the input type. The input step then returns 0 in
  // round one while the output is set, and round two sets both. Success needs both sides set
  // within the same round; a side still pending after two rounds is an error.
  for (int round = 0; round < 2; ++round) {
    const int in = ChooseMFInputType(context, transform, *inputStream, isDecoder);
    if (in < 0) {
      LLOG(VERBOSE) << "choose mf input type failed";
      return false;
    }
    const int out = ChooseMFOutputType(context, transform, *outputStream, isDecoder);
    if (out < 0) {
      LLOG(VERBOSE) << "choose mf output type failed";
      return false;
    }
    inputPending = in == 0;
    outputPending = out == 0;
    if (!inputPending && !outputPending) return true;
  }
  LLOG(VERBOSE) << "setup mf in type and out type failed, " << inputPending << " " << outputPending;
  return false;
}

bool UpdateContext(const TransformPtr& transform, const std::shared_ptr<AVCodecContext>& context, uint32_t,
                   uint32_t outputStream, bool isDecoder) {
  MediaTypePtr type;
  const HRESULT hr = transform->GetOutputCurrentType(outputStream, &type);
  if (!Succeeded(hr) || !type) {
    LLOG(VERBOSE) << "could not get output type " << hr;
    return false;
  }
  AVCodecContext* c = context.get();
  if (!isDecoder) {
    uint32_t size = 0;
    // An encoder type without user data is accepted and leaves the extradata as it was.
    if (!Succeeded(type->GetBlobSize(Attribute::kUserData, &size)) || size == 0) return true;
    std::vector<uint8_t> blob;
    const HRESULT read = type->GetBlob(Attribute::kUserData, &blob);
    if (!Succeeded(read) || blob.size() != size) {
      LLOG(VERBOSE) << "get MF_MT_USER_DATA failed, " << read;
      return false;
    }
    // Drops the header so that only the MPEG-4 audio config becomes extradata: a blob of 14 bytes
    // leaves 2. A blob shorter than the header is kept whole.
    const size_t keep = blob.size() >= size_t(kUserDataHeader) ? blob.size() - kUserDataHeader : blob.size();
    const uint8_t* from = blob.size() >= size_t(kUserDataHeader) ? blob.data() + kUserDataHeader : blob.data();
    if (!ReplaceExtradata(&c->extradata, &c->extradata_size, from, keep)) {
      LLOG(VERBOSE) << "allocate memory failed";
      return false;
    }
    return true;
  }
  uint32_t channels = 0, rate = 0, mask = 0;
  if (!HasValue(type, Attribute::kNumChannels, &channels)) {
    LLOG(VERBOSE) << "get MF_MT_AUDIO_NUM_CHANNELS failed";
    return false;
  }
  // The context is filled step by step and judged at the end, so a false return can leave
  // channels, rate or format already changed.
  SetChannels(c, int(channels), HasValue(type, Attribute::kChannelMask, &mask) ? mask : 0);
  if (!HasValue(type, Attribute::kSamplesPerSecond, &rate)) {
    LLOG(VERBOSE) << "get MF_MT_AUDIO_SAMPLES_PER_SECOND failed";
    return false;
  }
  c->sample_rate = int(rate);
  c->sample_fmt = GetMFSampleFormat(type);
  if (c->sample_fmt != AV_SAMPLE_FMT_NONE && channels != 0) {
    const uint64_t layout = c->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? c->ch_layout.u.mask : 0;
    LLOG(INFO) << "update decoder context: " << channels << " " << layout << " " << rate << " " << c->sample_fmt;
    return true;
  }
  LLOG(VERBOSE) << "get invalid sample fmt or channels";
  return false;
}

namespace {

// Time base of Media Foundation sample times: one second is 10000000 ticks.
constexpr AVRational kHundredNanoseconds{1, 10000000};

// Open's transform steps, then the start of streaming.
int OpenTransform(const std::shared_ptr<AVCodecContext>& context, bool isDecoder, TransformPtr* transform,
                  uint32_t* inputStream, uint32_t* outputStream) {
  // The order matters: a transform must exist before its types are set, and both types must be set
  // before the current output type can be read and streaming announced. The chain stops at the
  // first step that fails.
  if (!CreateMFTransform(context, isDecoder, transform) ||
      !SetupMFInOutType(context, *transform, isDecoder, inputStream, outputStream) ||
      !UpdateContext(*transform, context, *inputStream, *outputStream, isDecoder)) {
    return AVERROR_EXTERNAL;
  }
  HRESULT hr = (*transform)->ProcessMessage(media_foundation::Message::kBeginStreaming);
  if (!Succeeded(hr)) {
    LLOG(VERBOSE) << "ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING) failed" << ", hr=" << hr;
    return AVERROR_EXTERNAL;
  }
  hr = (*transform)->ProcessMessage(media_foundation::Message::kStartOfStream);
  if (!Succeeded(hr)) {
    LLOG(VERBOSE) << "ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM) failed" << ", hr=" << hr;
    return AVERROR_EXTERNAL;
  }
  return 0;
}

int CheckRuntimeAndContext(const std::shared_ptr<AVCodecContext>& context) {
  if (!GetMFInstance().available) {
    LLOG(VERBOSE) << "media foundation is not available";
    return AVERROR_EXTERNAL;
  }
  if (!context || context->codec_id != AV_CODEC_ID_AAC) {
    LLOG(VERBOSE) << "invalid codec context, non aac";
    return AVERROR(EINVAL);
  }
  return 0;
}

int Fail(const char* what, HRESULT hr) {
  LLOG(VERBOSE) << what << ", hr=" << hr;
  return AVERROR_EXTERNAL;
}

// One input sample holding a copy of the bytes.
int SendBytes(const TransformPtr& transform, uint32_t stream, const uint8_t* data, uint32_t size, int64_t time,
              const int64_t* duration) {
  media_foundation::SamplePtr sample;
  media_foundation::MediaBufferPtr buffer;
  HRESULT hr = media_foundation::CreateSample(&sample);
  if (!Succeeded(hr)) return Fail("MFCreateSample failed", hr);
  hr = media_foundation::CreateMemoryBuffer(size, &buffer);
  if (!Succeeded(hr)) return Fail("MFCreateMemoryBuffer failed", hr);
  if (!Succeeded(hr = sample->AddBuffer(buffer))) return Fail("sample->AddBuffer failed", hr);
  uint8_t* target = nullptr;
  if (!Succeeded(hr = buffer->Lock(&target, nullptr, nullptr))) return Fail("buffer->Lock failed", hr);
  if (size > 0) std::memcpy(target, data, size);
  if (!Succeeded(hr = buffer->Unlock())) return Fail("buffer->Unlock failed", hr);
  // Writing through the locked pointer does not change the buffer's length, which starts at zero;
  // without this call the transform would see an empty buffer.
  if (!Succeeded(hr = buffer->SetCurrentLength(size))) return Fail("buffer->SetCurrentLength failed", hr);
  if (!Succeeded(hr = sample->SetSampleTime(time))) return Fail("sample->SetSampleTime failed", hr);
  if (duration && !Succeeded(hr = sample->SetSampleDuration(*duration))) {
    return Fail("sample->SetSampleDuration failed", hr);
  }
  hr = transform->ProcessInput(stream, sample);
  // Refusal is told apart from failure because SendThroughWaitingList keeps an item on EAGAIN but
  // gives it up on other errors.
  if (hr == media_foundation::kNotAccepting) return AVERROR(EAGAIN);
  if (!Succeeded(hr)) {
    LLOG(VERBOSE) << "trans->ProcessInput failed, hr=" << hr;
    return AVERROR_EXTERNAL;
  }
  return 0;
}

// What each side of a receive says of its failing step.
struct OutputTexts {
  bool decoder;
  const char* createSample;
  const char* addBuffer;
  const char* getBuffer;
  const char* removeBuffers;
  const char* sampleTime;
};

const OutputTexts kEncoderOutput{false, "create output sample failed", "outSample_->AddBuffer failed",
                                 "outSample_->GetBufferByIndex failed", "outSample_->RemoveAllBuffers failed",
                                 "get encoded pts failed"};
const OutputTexts kDecoderOutput{true, "creaet output sample failed", "outSample->AddBuffer failed",
                                 "outSample->GetBufferByIndex failed", "outSample->RemoveAllBuffers failed",
                                 "get decoded pts failed"};

// The shared first steps of a receive: the output sample sized for the
// transform, filled, and its time in 100 ns. The transform's asking for
// more input comes back as it is, and so does a decoder's stream change.
int TakeOutput(const TransformPtr& transform, uint32_t stream, const OutputTexts& texts,
               media_foundation::SamplePtr* outSample, int64_t* time) {
  uint32_t size = 0;
  HRESULT hr = transform->GetOutputStreamInfo(stream, &size);
  if (!Succeeded(hr)) return Fail("trans_->GetOutputStreamInfo failed", hr);
  media_foundation::MediaBufferPtr buffer;
  // The sample is created on the first receive and reused by later ones, with its buffer replaced
  // only if the transform now asks for more room.
  if (!*outSample) {
    if (!Succeeded(hr = media_foundation::CreateSample(outSample))) return Fail(texts.createSample, hr);
    if (!Succeeded(hr = media_foundation::CreateMemoryBuffer(size, &buffer))) {
      return Fail("create output memory buffer failed", hr);
    }
    if (!Succeeded(hr = (*outSample)->AddBuffer(buffer))) return Fail(texts.addBuffer, hr);
  } else if (!Succeeded(hr = (*outSample)->GetBufferByIndex(0, &buffer))) {
    return Fail(texts.getBuffer, hr);
  }
  uint32_t max = 0;
  if (!Succeeded(hr = buffer->GetMaxLength(&max))) return Fail("buffer->GetMaxLength failed", hr);
  if (max < size) {
    if (!Succeeded(hr = (*outSample)->RemoveAllBuffers())) return Fail(texts.removeBuffers, hr);
    if (!Succeeded(hr = media_foundation::CreateMemoryBuffer(size, &buffer))) return Fail("MFCreateMemoryBuffer failed", hr);
    if (!Succeeded(hr = (*outSample)->AddBuffer(buffer))) return Fail(texts.addBuffer, hr);
  } else {
    // A reused buffer still carries the length of the last output, so it is marked empty before
    // the transform fills it.
    buffer->SetCurrentLength(0);
  }
  hr = transform->ProcessOutput(stream, *outSample);
  // These are raw Media Foundation codes, not FFmpeg errors, so callers must test for them before
  // passing a nonzero result on.
  if (hr == media_foundation::kNeedMoreInput || (texts.decoder && hr == media_foundation::kStreamChange)) return hr;
  if (!Succeeded(hr)) {
    LLOG(VERBOSE) << "trans->ProcessOutput failed, hr=" << hr;
    return AVERROR_EXTERNAL;
  }
  *time = -1;
  if (!Succeeded(hr = (*outSample)->GetSampleTime(time))) return Fail(texts.sampleTime, hr);
  return 0;
}

// The first 7 bytes parse as an ADTS header (FFmpeg's parser, which reads
// ahead of the header: it is given a padded copy).
bool IsAdts(const AVPacket* packet) {
  if (packet->data == nullptr || packet->size < AV_AAC_ADTS_HEADER_SIZE) return false;
  uint8_t header[AV_AAC_ADTS_HEADER_SIZE + AV_INPUT_BUFFER_PADDING_SIZE] = {};
  std::memcpy(header, packet->data, AV_AAC_ADTS_HEADER_SIZE);
  uint32_t samples = 0;
  uint8_t frames = 0;
  return av_adts_header_parse(header, &samples, &frames) == 0;
}


// Sends the oldest waiting item, the new one behind it; a refused item goes
// back to the head and counts as accepted. A full list first tries its
// oldest and, while that is refused, refuses the new item unchanged.
template <typename Item, typename Send>
int SendThroughWaitingList(std::list<Item>* waiting, size_t limit, const Item& item, Send send) {
  // Take a limit of 2, a list of A, B and a new C. If A is refused, the list stays A, B and the
  // caller must offer C again. If A is accepted, the list becomes B, C and B is tried as well, so
  // one call can send two items. On a hard error from A, A is dropped and C is not queued.
  if (waiting->size() >= limit) {
    const int rc = send(waiting->front());
    if (rc == AVERROR(EAGAIN)) return rc;
    waiting->pop_front();
    if (rc != 0) return rc;
  }
  waiting->push_back(item);
  Item front = waiting->front();
  waiting->pop_front();
  const int rc = send(front);
  if (rc == AVERROR(EAGAIN)) {
    // Returning the item to the head preserves the stream order, and 0 tells the caller that its
    // new item has been taken over.
    waiting->push_front(front);
    return 0;
  }
  return rc;
}

// The end of input: every waiting item sent, what comes out kept ready,
// then the end-of-input flag, the end of stream and the drain. The items
// sent are not kept, so that no later call sends them again.
template <typename Item, typename Out, typename Send, typename Receive>
int EndOfInput(const TransformPtr& transform, std::list<Item>* waiting, std::list<Out>* ready, bool* inputEnded,
               Send send, Receive receive, const char* sendFailed, const char* receiveFailed) {
  for (const auto& item : *waiting) {
    int rc = send(item);
    if (rc != 0) {
      LLOG(VERBOSE) << sendFailed;
      return rc;
    }
    // The output is emptied after each item to make room for the next. The end flag must still be
    // false here: the receive calls then report a lack of output as EAGAIN, which ends this loop,
    // while with the flag set they would report AVERROR_EOF, which counts as a failure.
    while (true) {
      Out out;
      rc = receive(out);
      if (rc == AVERROR(EAGAIN)) break;
      if (rc < 0) {
        LLOG(VERBOSE) << receiveFailed;
        return rc;
      }
      ready->push_back(out);
    }
  }
  waiting->clear();
  *inputEnded = true;
  // From here the transform only gives up what it still holds; receive calls fetch it after the
  // ready list and return AVERROR_EOF once it asks for more input.
  HRESULT hr = transform->ProcessMessage(media_foundation::Message::kEndOfStream);
  if (!Succeeded(hr)) return Fail("trans_->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM) failed", hr);
  hr = transform->ProcessMessage(media_foundation::Message::kDrain);
  if (!Succeeded(hr)) return Fail("trans_->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN) failed", hr);
  return 0;
}

}  // namespace

MFDecoder::MFDecoder(const std::shared_ptr<AVCodecContext>& context) : context_(context) {
  LLOG(INFO) << "create media foundation decoder";
  // A failed COM entry is only logged, so construction completes either way.
  const HRESULT hr = com_.Enter();
  if (!Succeeded(hr)) LLOG(WARNING) << "CoInitializeEx" << ", hr=" << hr;
}

MFDecoder::~MFDecoder() { LLOG(INFO) << "destroy media foundation decoder"; }

int MFDecoder::Open() {
  if (const int rc = CheckRuntimeAndContext(context_)) return rc;
  return OpenTransform(context_, true, &trans_, &inputStream_, &outputStream_);
}

int MFDecoder::SendPacket(const std::shared_ptr<AVPacket>& packet) {
  return SendThroughWaitingList(&waiting_, kMFMaxWaitingPackets, packet,
                                [this](const std::shared_ptr<AVPacket>& p) { return DoSendPacket(p); });
}

int MFDecoder::DoSendPacket(const std::shared_ptr<AVPacket>& given) {
  // A null packet is skipped with success and does not end the stream; SendEOF does that.
  if (!given) {
    LLOG(WARNING) << "send null packet";
    return 0;
  }
  std::shared_ptr<AVPacket> packet = given;
  if (IsAdts(packet.get())) {
    // The converter is created at the first ADTS packet and kept for later ones. If opening fails
    // it is reset, so the next ADTS packet tries anew instead of using a half-open filter.
    if (!adtsConverter_) {
      adtsConverter_ = std::make_shared<BSFFilter>();
      const int rc = adtsConverter_->Open("aac_adtstoasc", AV_CODEC_ID_AAC);
      if (rc < 0) {
        LLOG(VERBOSE) << "create aac_adtstoasc filter failed, " << AVErrorToString(rc);
        adtsConverter_.reset();
        return AVERROR_EXTERNAL;
      }
    }
    // The filter gets a clone because the original may have to be sent again: when the transform
    // refuses the data, the waiting list keeps the given packet and a later call converts it once
    // more.
    int rc = adtsConverter_->SendPacket(CloneOLMPacket(packet));
    if (rc < 0) {
      LLOG(VERBOSE) << "adts filter send packet failed, " << AVErrorToString(rc);
      return AVERROR_EXTERNAL;
    }
    std::shared_ptr<AVPacket> raw = NewPacket();
    rc = adtsConverter_->ReceivePacket(raw);
    if (rc < 0) {
      LLOG(VERBOSE) << "adts filter recv packet failed, " << AVErrorToString(rc);
      return AVERROR_EXTERNAL;
    }
    packet = raw;
  }
  // Converts to 100 ns ticks: a pts of 1024 in a 1/48000 time base becomes 213333.
  const int64_t time = av_rescale_q(packet->pts, context_->pkt_timebase, kHundredNanoseconds);
  return SendBytes(trans_, inputStream_, packet->data, uint32_t(packet->size), time, nullptr);
}

int MFDecoder::ReceiveFrame(std::shared_ptr<AVFrame>& frame) {
  // Frames parked by SendEOF are older than those still inside the transform, so they go out
  // first.
  if (!ready_.empty()) {
    frame = ready_.front();
    ready_.pop_front();
    return 0;
  }
  return DoReceiveFrame(frame);
}

int MFDecoder::DoReceiveFrame(std::shared_ptr<AVFrame>& frame) {
  int64_t time = -1;
  const int taken = TakeOutput(trans_, outputStream_, kDecoderOutput, &outSample_, &time);
  // The same answer means two things: before the end of input the caller should send more, after
  // it the drain is complete.
  if (taken == media_foundation::kNeedMoreInput) return inputEnded_ ? AVERROR_EOF : AVERROR(EAGAIN);
  if (taken == media_foundation::kStreamChange) {
    LLOG(INFO) << "media foundation output stream format changed";
    // A new output format has to be set on the transform and copied to the context, since the
    // sample size and channel count used below come from there. No frame results from this call;
    // EAGAIN makes the caller come back.
    if (ChooseMFOutputType(context_, trans_, outputStream_, true) > 0) {
      UpdateContext(trans_, context_, inputStream_, outputStream_, true);
      return AVERROR(EAGAIN);
    }
    return AVERROR_EXTERNAL;
  }
  if (taken != 0) return taken;
  uint32_t n = 0;
  HRESULT hr = outSample_->GetTotalLength(&n);
  if (!Succeeded(hr)) return Fail("get decoded frame data size failed", hr);
  const int channels = Channels(context_.get());
  // Bytes of one sample across all channels: float stereo gives 4 * 2 = 8, so 8192 bytes make 1024
  // samples. An unknown format gives 0, which the next test catches before the modulo would divide
  // by it.
  const int unit = av_get_bytes_per_sample(context_->sample_fmt) * channels;
  if (unit <= 0 || n % uint32_t(unit) != 0) {
    LLOG(VERBOSE) << "num of frame samples meet error, not equal to decoded frame data size";
    return AVERROR_EXTERNAL;
  }
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, channels);
  frame = NewAudioAVFrame(layout.u.mask, context_->sample_rate, int(n / uint32_t(unit)), context_->sample_fmt);
  if (!frame) {
    LLOG(VERBOSE) << "allocate frame failed";
    return AVERROR(ENOMEM);
  }
  media_foundation::MediaBufferPtr buffer;
  if (!Succeeded(hr = outSample_->ConvertToContiguousBuffer(&buffer))) return Fail("", hr);
  uint8_t* data = nullptr;
  if (!Succeeded(hr = buffer->Lock(&data, nullptr, nullptr))) return Fail("buffer->Lock failed", hr);
  std::memcpy(frame->data[0], data, n);
  if (!Succeeded(hr = buffer->Unlock())) return Fail("buffer->Unlock", hr);
  frame->pts = av_rescale_q(time, kHundredNanoseconds, context_->pkt_timebase);
  frame->best_effort_timestamp = frame->pts;
  frame->pkt_dts = AV_NOPTS_VALUE;
  return 0;
}

int MFDecoder::SendEOF() {
  return EndOfInput(
      trans_, &waiting_, &ready_, &inputEnded_,
      [this](const std::shared_ptr<AVPacket>& p) { return DoSendPacket(p); },
      [this](std::shared_ptr<AVFrame>& f) { return DoReceiveFrame(f); }, "send cached packets in eof failed",
      "receive frame in eof failed");
}

// Drops queued input and parked output along with the transform's own data. Clearing the end flag
// lets decoding resume after SendEOF, since a lack of output then reads as EAGAIN again. Before
// Open there is no transform and only the lists are cleared.
void MFDecoder::FlushBuffer() {
  waiting_.clear();
  ready_.clear();
  inputEnded_ = false;
  if (trans_ && !Succeeded(trans_->ProcessMessage(media_foundation::Message::kFlush))) {
    LLOG(VERBOSE) << "media foundation flush failed";
  }
}

MFEncoder::MFEncoder(const std::shared_ptr<AVCodecContext>& context) : context_(context) {
  LLOG(INFO) << "create media foundation encoder";
  const HRESULT hr = com_.Enter();
  if (!Succeeded(hr)) LLOG(WARNING) << "CoInitializeEx" << ", hr=" << hr;
}

MFEncoder::~MFEncoder() { LLOG(INFO) << "destroy media foundation encoder"; }

int MFEncoder::Open() {
  if (const int rc = CheckRuntimeAndContext(context_)) return rc;
  AVCodecContext* c = context_.get();
  int channels = Channels(c);
  // A context may carry only a channel mask; the count is then its number of set bits, so mask 0x3
  // gives 2.
  if (channels == 0 && c->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) channels = av_popcount64(c->ch_layout.u.mask);
  if (channels != 1 && channels != 2) {
    LLOG(VERBOSE) << "channel num must be 1 or 2";
    return AVERROR(EINVAL);
  }
  if (Channels(c) != channels) SetChannels(c, channels, 0);
  if (c->sample_rate != 44100 && c->sample_rate != 48000) {
    LLOG(VERBOSE) << "sample rate must be either 44100 or 48000";
    return AVERROR(EINVAL);
  }
  // This must come before the transform is opened, because ChooseMFOutputType ranks the candidates
  // by their distance from this bit rate.
  c->bit_rate = ChooseMFEncoderBitRate(c->bit_rate);
  LLOG(WARNING) << "adjust bit rate to: " << c->bit_rate;
  return OpenTransform(context_, false, &trans_, &inputStream_, &outputStream_);
}

int MFEncoder::SendFrame(const std::shared_ptr<AVFrame>& frame) {
  return SendThroughWaitingList(&waiting_, kMFMaxWaitingFrames, frame,
                                [this](const std::shared_ptr<AVFrame>& f) { return DoSendFrame(f); });
}

int MFEncoder::DoSendFrame(const std::shared_ptr<AVFrame>& frame) {
  // As in the decoder, null is skipped and does not mark the end of input.
  if (!frame) {
    LLOG(WARNING) << "send null frame";
    return 0;
  }
  // The samples themselves, not the padded line, and never beyond the line.
  const int samples = av_samples_get_buffer_size(nullptr, frame->ch_layout.nb_channels, frame->nb_samples,
                                                 AVSampleFormat(frame->format), 1);
  // For 1024 stereo S16 samples this is 4096 bytes, even if the line is padded beyond that. A
  // negative error code from the size calculation becomes 0 instead of a huge unsigned size.
  const uint32_t size = uint32_t(std::max(0, std::min(samples, frame->linesize[0])));
  const int64_t time = av_rescale_q(frame->pts, context_->time_base, kHundredNanoseconds);
  const int64_t duration = av_rescale_q(frame->nb_samples, context_->time_base, kHundredNanoseconds);
  return SendBytes(trans_, inputStream_, frame->data[0], size, time, &duration);
}

int MFEncoder::ReceivePacket(std::shared_ptr<AVPacket>& packet) {
  // Packets parked by SendEOF come before what the transform still holds, which keeps them in
  // encoding order.
  if (!ready_.empty()) {
    packet = ready_.front();
    ready_.pop_front();
    return 0;
  }
  return DoReceivePacket(packet);
}

int MFEncoder::DoReceivePacket(std::shared_ptr<AVPacket>& packet) {
  int64_t time = -1;
  const int taken = TakeOutput(trans_, outputStream_, kEncoderOutput, &outSample_, &time);
  if (taken == media_foundation::kNeedMoreInput) return inputEnded_ ? AVERROR_EOF : AVERROR(EAGAIN);
  if (taken != 0) return taken;
  uint32_t n = 0;
  HRESULT hr = outSample_->GetTotalLength(&n);
  if (!Succeeded(hr)) return Fail("outSample_->GetTotalLength", hr);
  media_foundation::MediaBufferPtr buffer;
  if (!Succeeded(hr = outSample_->ConvertToContiguousBuffer(&buffer))) {
    return Fail("outSample_->ConvertToContiguousBuffer", hr);
  }
  uint8_t* data = nullptr;
  if (!Succeeded(hr = buffer->Lock(&data, nullptr, nullptr))) return Fail("buffer->Lock failed", hr);
  // The packet is built before Unlock because the data pointer is valid only while the buffer is
  // locked.
  packet = NewAACPacket(data, int(n), av_rescale_q(time, kHundredNanoseconds, context_->time_base), 1);
  if (!Succeeded(hr = buffer->Unlock())) return Fail("buffer->Unlock failed", hr);
  return 0;
}

int MFEncoder::SendEOF() {
  // Sends the waiting frames through the same steps as the decoder's packets; the packets that
  // come out meanwhile wait in ready_ for ReceivePacket.
  return EndOfInput(
      trans_, &waiting_, &ready_, &inputEnded_,
      [this](const std::shared_ptr<AVFrame>& f) { return DoSendFrame(f); },
      [this](std::shared_ptr<AVPacket>& p) { return DoReceivePacket(p); }, "send cached frames in eof failed",
      "received packet in eof failed");
}

}  // namespace cvn
