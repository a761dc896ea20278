#include "editor2/codec/MFCodec.h"

#include <cstring>
#include <vector>

#include "llog/llog.h"
#include "media_foundation/mf_library.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace cvn {
namespace {

using media_foundation::Attribute;
using media_foundation::Guid;
using media_foundation::HRESULT;
using media_foundation::MediaType;

const char* const kEntryPointNames[6] = {"MFStartup",      "MFShutdown",        "MFCreateMemoryBuffer",
                                         "MFCreateSample", "MFCreateMediaType", "MFTEnumEx"};
constexpr uint32_t kMFVersion = 0x20070;
constexpr uint32_t kMFStartupFull = 0;
constexpr int kUserDataHeader = 12;  // the HEAACWAVEINFO words before the AudioSpecificConfig

bool Succeeded(HRESULT hr) { return hr >= 0; }

bool HasValue(const MediaTypePtr& type, Attribute key, uint32_t* value) {
  return Succeeded(type->GetUINT32(key, value));
}

int Channels(const AVCodecContext* context) { return context->ch_layout.nb_channels; }

void SetChannels(AVCodecContext* context, int channels, uint64_t mask) {
  av_channel_layout_uninit(&context->ch_layout);
  if (mask != 0 && av_popcount64(mask) == channels) {
    av_channel_layout_from_mask(&context->ch_layout, mask);
  } else {
    av_channel_layout_default(&context->ch_layout, channels);
  }
}

int SideCodeOf(HRESULT hr, int ok, int otherFirst) {
  if (Succeeded(hr)) return ok;
  if (hr == media_foundation::kTypeNotSet) return otherFirst;
  return -1;
}

// Asks the transform for its candidate types in order; `score` keeps the
// first of the highest score above -1.
template <typename Get, typename Score>
int BestType(Get get, Score score, MediaTypePtr* best, const char* needOther) {
  int64_t bestScore = -1;
  for (uint32_t index = 0;; ++index) {
    MediaTypePtr candidate;
    const HRESULT hr = get(index, &candidate);
    if (hr == media_foundation::kNoMoreTypes || hr == media_foundation::kNotImplemented) break;
    if (hr == media_foundation::kTypeNotSet) {
      LLOG(INFO) << needOther;
      return 0;
    }
    if (!Succeeded(hr)) {
      LLOG(VERBOSE) << "geting input type failed, " << hr;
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
  for (int i = 0; i < 6; ++i) {
    entryPoints[i] = media_foundation::GetEntryPoint(module, kEntryPointNames[i]);
    if (entryPoints[i] == nullptr) {
      LLOG(VERBOSE) << "load: " << kEntryPointNames[i] << " failed";
      return;
    }
  }
  const HRESULT hr = reinterpret_cast<media_foundation::StartupFunction>(entryPoints[0])(kMFVersion, kMFStartupFull);
  if (hr < 0) LLOG(WARNING) << "init media foundation failed" << ", hr=" << hr;
  available = hr == 0;
}

MFInstance::~MFInstance() {
  if (module != nullptr) media_foundation::FreePlatformLibrary(module);
}

MFInstance& GetMFInstance() {
  static MFInstance instance;
  return instance;
}

AVSampleFormat GetMFSampleFormat(const MediaTypePtr& type) {
  Guid subtype;
  uint32_t bits = 0;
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

bool ParseAudioSpecificConfig(const uint8_t* data, int size, int* sampleRate, int* channels) {
  static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
  static const int kChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};
  if (data == nullptr || size < 2) return false;
  uint64_t bits = 0;
  int available = 0;
  for (int i = 0; i < size && i < 8; ++i) {
    bits = (bits << 8) | data[i];
    available += 8;
  }
  int at = 0;
  auto read = [&](int n) -> int64_t {
    if (at + n > available) return -1;
    const int64_t v = int64_t((bits >> (available - at - n)) & ((uint64_t(1) << n) - 1));
    at += n;
    return v;
  };
  int64_t objectType = read(5);
  if (objectType == 31) objectType = 32 + read(6);
  if (objectType <= 0) return false;
  const int64_t rateIndex = read(4);
  int rate = 0;
  if (rateIndex == 15) {
    const int64_t explicitRate = read(24);
    if (explicitRate < 0) return false;
    rate = int(explicitRate);
  } else if (rateIndex >= 0 && rateIndex < 13) {
    rate = kRates[rateIndex];
  } else {
    return false;
  }
  const int64_t configuration = read(4);
  if (configuration < 0 || configuration > 7) return false;
  *sampleRate = rate;
  *channels = kChannels[configuration];
  return true;
}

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
    std::vector<uint8_t> blob(kUserDataHeader, 0);
    blob.insert(blob.end(), c->extradata, c->extradata + c->extradata_size);
    int configRate = 0, configChannels = 0;
    if (ParseAudioSpecificConfig(c->extradata, c->extradata_size, &configRate, &configChannels)) {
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
    return (format == AV_SAMPLE_FMT_S16 ? 1 : 0) +
           (HasValue(t, Attribute::kSamplesPerSecond, &v) && int(v) == c->sample_rate ? 2 : 0) +
           (HasValue(t, Attribute::kNumChannels, &v) && int(v) == Channels(c) ? 4 : 0);
  };
  MediaTypePtr type;
  const int walked = BestType(
      [&](uint32_t i, MediaTypePtr* t) { return transform->GetInputAvailableType(inputStream, i, t); }, score,
      &type, "need setup output type before setup input type");
  if (walked <= 0) return walked;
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
      int64_t s = HasValue(t, Attribute::kSamplesPerSecond, &v) ? int64_t(v & 0xFFFFF) : 0;
      if (HasValue(t, Attribute::kNumChannels, &v)) {
        const int64_t d = int64_t(v) - Channels(c);
        s += (d >= 0 ? 128 - d : 64 + d) << 20;
      }
      s += int64_t(av_get_bytes_per_sample(format)) << 28;
      if (format == AV_SAMPLE_FMT_FLT) s += int64_t(1) << 32;
      return s;
    }
    if (HasValue(t, Attribute::kAacPayloadType, &v) && v != 0) return -1;
    int64_t s = 0;
    if (HasValue(t, Attribute::kSamplesPerSecond, &v) && int(v) == c->sample_rate) s += int64_t(1) << 32;
    if (HasValue(t, Attribute::kNumChannels, &v) && int(v) == Channels(c)) s += int64_t(1) << 33;
    Guid subtype;
    if (Succeeded(t->GetGUID(Attribute::kSubtype, &subtype)) && subtype == Guid::kAAC) s += int64_t(1) << 34;
    if (HasValue(t, Attribute::kAvgBytesPerSecond, &v)) {
      const int64_t d = int64_t(v) - c->bit_rate / 8;
      s += d >= 0 ? 0x80000000LL - d : 0x40000000LL + d;
    }
    return s;
  };
  MediaTypePtr type;
  const int walked = BestType(
      [&](uint32_t i, MediaTypePtr* t) { return transform->GetOutputAvailableType(outputStream, i, t); }, score,
      &type, "need setup input type before setup output type");
  if (walked <= 0) return walked;
  if (!type) {
    const HRESULT hr = media_foundation::CreateMediaType(&type);
    if (!Succeeded(hr)) {
      LLOG(VERBOSE) << "create mf media out type failed, " << hr;
      return -1;
    }
  }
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
  if (hr == media_foundation::kNotImplemented) {
    *inputStream = *outputStream = 0;
  } else if (!Succeeded(hr)) {
    LLOG(VERBOSE) << "trans->GetStreamIDs failed, " << hr;
    return false;
  }
  bool inputPending = false, outputPending = false;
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
    std::vector<uint8_t> blob;
    if (Succeeded(type->GetBlob(Attribute::kUserData, &blob)) && !blob.empty()) {
      const size_t keep = blob.size() >= size_t(kUserDataHeader) ? blob.size() - kUserDataHeader : blob.size();
      const uint8_t* from = blob.size() >= size_t(kUserDataHeader) ? blob.data() + kUserDataHeader : blob.data();
      uint8_t* extradata = static_cast<uint8_t*>(av_mallocz(keep + AV_INPUT_BUFFER_PADDING_SIZE));
      if (extradata == nullptr) {
        LLOG(VERBOSE) << "allocate memory failed";
        return false;
      }
      std::memcpy(extradata, from, keep);
      av_freep(&c->extradata);
      c->extradata = extradata;
      c->extradata_size = int(keep);
    }
    return true;
  }
  uint32_t channels = 0, rate = 0, mask = 0;
  if (!HasValue(type, Attribute::kNumChannels, &channels)) {
    LLOG(VERBOSE) << "get MF_MT_AUDIO_NUM_CHANNELS failed";
    return false;
  }
  SetChannels(c, int(channels), HasValue(type, Attribute::kChannelMask, &mask) ? mask : 0);
  if (!HasValue(type, Attribute::kSamplesPerSecond, &rate)) {
    LLOG(VERBOSE) << "get MF_MT_AUDIO_SAMPLES_PER_SECOND failed";
    return false;
  }
  c->sample_rate = int(rate);
  c->sample_fmt = GetMFSampleFormat(type);
  if (c->sample_fmt != AV_SAMPLE_FMT_NONE && channels != 0) {
    LLOG(INFO) << "update decoder context: " << channels << " " << mask << " " << rate << " " << c->sample_fmt;
    return true;
  }
  LLOG(VERBOSE) << "get invalid sample fmt or channels";
  return false;
}

namespace {

// The steps of Open both codecs share; the encoder's own rules come first.
int OpenTransform(const std::shared_ptr<AVCodecContext>& context, bool isDecoder, TransformPtr* transform,
                  uint32_t* inputStream, uint32_t* outputStream) {
  if (!CreateMFTransform(context, isDecoder, transform) ||
      !SetupMFInOutType(context, *transform, isDecoder, inputStream, outputStream) ||
      !UpdateContext(*transform, context, *inputStream, *outputStream, isDecoder)) {
    return AVERROR_EXTERNAL;
  }
  // Streaming through the runtime's samples is not built on this platform.
  LLOG(VERBOSE) << "media foundation streaming is not available";
  return AVERROR_EXTERNAL;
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

}  // namespace

MFDecoder::MFDecoder(const std::shared_ptr<AVCodecContext>& context) : context_(context) {
  LLOG(INFO) << "create media foundation decoder";
}
MFDecoder::~MFDecoder() { LLOG(INFO) << "destroy media foundation decoder"; }

int MFDecoder::Open() {
  if (const int rc = CheckRuntimeAndContext(context_)) return rc;
  return OpenTransform(context_, true, &trans_, &inputStream_, &outputStream_);
}

int MFDecoder::SendPacket(const std::shared_ptr<AVPacket>&) { return AVERROR_EXTERNAL; }
int MFDecoder::SendEOF() { return AVERROR_EXTERNAL; }
int MFDecoder::ReceiveFrame(std::shared_ptr<AVFrame>*) { return AVERROR_EXTERNAL; }

MFEncoder::MFEncoder(const std::shared_ptr<AVCodecContext>& context) : context_(context) {
  LLOG(INFO) << "create media foundation encoder";
}
MFEncoder::~MFEncoder() { LLOG(INFO) << "destroy media foundation encoder"; }

int MFEncoder::Open() {
  if (const int rc = CheckRuntimeAndContext(context_)) return rc;
  AVCodecContext* c = context_.get();
  int channels = Channels(c);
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
  c->bit_rate = ChooseMFEncoderBitRate(c->bit_rate);
  LLOG(WARNING) << "adjust bit rate to: " << c->bit_rate;
  return OpenTransform(context_, false, &trans_, &inputStream_, &outputStream_);
}

int MFEncoder::SendFrame(const std::shared_ptr<AVFrame>&) { return AVERROR_EXTERNAL; }
int MFEncoder::SendEOF() { return AVERROR_EXTERNAL; }
int MFEncoder::ReceivePacket(std::shared_ptr<AVPacket>*) { return AVERROR_EXTERNAL; }

}  // namespace cvn
