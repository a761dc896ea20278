/*
 * Decodes packets into media samples with FFmpeg, using hardware video or system AAC decoding
 * where the settings allow and moving to software when that fails early. Open builds a codec
 * context and may retry; DecodePacket queues a packet and collects frames up to a quota; SendEOF
 * hands out the rest, one sample a call; FlushBuffer makes the decoder take packets again. While
 * hwDecodeDetecting_ is set, packets are kept so that a software decoder can replay them. Frames
 * on their way out pass IntraRefreshDropFrame, PostProcessFrame and MakeSample in that order. A
 * failed open stays in lastError_ and stops later calls.
 */
#include "editor2/codec/FFmpegDecoder.h"

#include <libyuv.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <sstream>

#include "av_toolbox/codec_util.h"
#include "av_toolbox/d3d_frame.h"
#include "av_toolbox/decoder.h"
#include "av_toolbox/extradata_util.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/frame_util.h"
#include "av_toolbox/packet_util.h"
#include "editor2/codec/MFCodec.h"
#include "editor2/utils/CodecUtils.h"
#include "llog/llog.h"
#include "llog/stage_times.h"
#include "llog/string_printf.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace cvn {
namespace {

std::atomic<int> gDecoderCounter{0};

std::mutex gHighFpsRecordsMutex;
std::list<HighFpsDecodeRecord> gHighFpsRecords;  // guarded by gHighFpsRecordsMutex

constexpr int kIntraRefreshPacketFlag = kPacketFlagDecodeOnly;
constexpr int kBicubic = 4;  // libswscale's SWS_BICUBIC

bool IsH264OrHevc(AVCodecID id) { return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC; }

// T is taken from the fallback, and the stored value must have that very type: kCodecID has to be
// held as an AVCodecID, not as an int.
template <typename T>
T Setting(const OutputSettings& settings, OutputSettingKey key, T fallback) {
  return SettingOr<T>(settings, key, fallback);
}

// Sets an option in the codec's private data. The result of av_opt_set_int is not looked at, so an
// option that the chosen codec does not have changes nothing.
void SetPrivateInt(AVCodecContext* context, const char* name, int64_t value) {
  if (context->priv_data != nullptr) av_opt_set_int(context->priv_data, name, value, 0);
}

}  // namespace

// The atomic counter gives decoders distinct ids (0, 1, 2 and so on) even when several threads
// construct them at once. The id ends up in the log name, the decoder info and the meta of each
// sample.
FFmpegDecoder::FFmpegDecoder() : decoderId_(gDecoderCounter.fetch_add(1)) {}

FFmpegDecoder::~FFmpegDecoder() {
  LLOG(INFO) << name_ << "destructed: " << static_cast<const void*>(this);
  // Runs before any member is destroyed, so the decoder goes before the codec context and hardware
  // context it works with, whatever order the members are declared in.
  decoder_.reset();
}

// Makes at most two attempts. The second starts from the caller's settings with the failed
// accelerated path switched off, so InitCodecContext cannot set hwDecodeDetecting_ again and a
// second failure is returned to the caller.
ErrorPtr FFmpegDecoder::Open(const OutputSettings& settings) {
  OutputSettings working = settings;
  ErrorPtr err = DoOpen(working);
  while (err) {
    // Without a context the codec itself is unavailable, and the code below would read through a
    // null pointer.
    if (!codecContext_) {
      LLOG(INFO) << name_ << "Codec unsupport, failed open: " << *err;
      return err;
    }
    if (!hwDecodeDetecting_) return err;
    working = settings;
    if (preferSystemAudioDecoder_ && CodecId() == AV_CODEC_ID_AAC) {
      LLOG(VERBOSE) << name_ << "open system aac decoder failed, " << *err
                    << " switch to software decoding";
      working[OutputSettingKey::kPreferSystemAudioDecoder] = false;
      // Has to come before Reset, because the report reads the codec context that Reset releases.
      ReportSystemDecoderFailure(true, settings);
    } else {
      LLOG(VERBOSE) << name_ << "hardware decoder detecting finish, not support resolution: "
                    << codecContext_->width << "x" << codecContext_->height
                    << " is not supported, failed open: " << *err << "switch to software decoding";
      working[OutputSettingKey::kEnableVideoHwaccel] = false;
    }
    Reset();
    err = DoOpen(working);
  }
  return nullptr;
}

// Collects the audio format of a failed system AAC decoder for the statistics. Each value comes
// from the codec context, or from the settings when the context holds nothing usable. The context
// must still exist.
void FFmpegDecoder::ReportSystemDecoderFailure(bool openFailure, const OutputSettings& settings) {
  codecutils::SystemAACodecFailureInfo info;
  info.isEncoder = false;
  info.openFailure = openFailure;
  info.bitRate = 0;
  const AVCodecContext* c = codecContext_.get();
  info.channels = c->ch_layout.nb_channels;
  if (info.channels <= 0) info.channels = Setting(settings, OutputSettingKey::kAudioChannels, 0);
  info.sampleRate = c->sample_rate;
  if (info.sampleRate <= 0) info.sampleRate = Setting(settings, OutputSettingKey::kAudioSampleRate, 0);
  info.bitsPerCodedSample = c->bits_per_coded_sample;
  if (info.bitsPerCodedSample <= 0) {
    info.bitsPerCodedSample = Setting(settings, OutputSettingKey::kBitsPerCodedSample, 0);
  }
  // The mask is one member of a union and has a meaning only for the native channel order, so
  // other orders count as unknown.
  info.channelLayout = c->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? c->ch_layout.u.mask : 0;
  if (info.channelLayout == 0) {
    info.channelLayout = Setting<uint64_t>(settings, OutputSettingKey::kAudioChannelLayout, 0);
  }
  codecutils::SystemAACodecStatisticsCollector::Get().AddDecoderFailure(info);
}

// One attempt to open with the given settings. An error is stored in lastError_, where it blocks
// decoding until Reset clears it. The settings are remembered first, since FallbackSoftDecoder
// builds its own from them.
ErrorPtr FFmpegDecoder::DoOpen(const OutputSettings& settings) {
  settings_ = settings;
  if (ErrorPtr err = InitCodecContext(settings)) {
    lastError_ = err;
    return err;
  }
  decoder_.reset();
  if (preferSystemAudioDecoder_ && CodecId() == AV_CODEC_ID_AAC) {
    decoder_ = std::make_unique<MFDecoder>(codecContext_);
  }
  if (!decoder_) {
    auto decoder = std::make_unique<Decoder>(codecContext_);
    if (hwaccelType_ == kHwaccelQsv) decoder->set_gpu_copy(copyVideoHwaccel_);
    decoder_ = std::move(decoder);
  }
  const int rc = decoder_->Open();
  if (rc != 0) {
    lastError_ = NewAVDecoderError(rc, "Open Decoder");
    return lastError_;
  }
  std::string decoderName = codecContext_->codec ? codecContext_->codec->name : "unknown";
  if (enableVideoHwaccel_ && (hwaccelType_ == kHwaccelD3D11VA || hwaccelType_ == kHwaccelDXVA2)) {
    decoderName += "_" + HWVideoAccelTypeToString(hwaccelType_);
  }
  LLOG(VERBOSE) << name_ << "Open FFmpegDecoder:" << decoderName << ", "
                << static_cast<const void*>(this);
  // Software decoding is reported at once. Acceleration still has to prove itself, so DecodePacket
  // reports it when detection ends with a frame.
  if (!enableVideoHwaccel_) TellDecoderInfo(false);
  if (codecContext_->hw_frames_ctx != nullptr) {
    hwaccelContext_ = std::make_shared<HwaccelContext>(codecContext_->hw_frames_ctx);
    LLOG(INFO) << "set hwaccel decode context";
  }
  return nullptr;
}

void FFmpegDecoder::TellDecoderInfo(bool hwaccel) {
  if (videoDecoderInfoCallback_) {
    videoDecoderInfoCallback_(VideoDecoderInfo{decoderId_, hwaccel, copyVideoHwaccel_, CodecId()});
  }
}

// Picks the acceleration, creates the codec context and applies the settings. The flags read at
// the top are only wishes: each later step may clear them when the codec, the chosen type or the
// context does not go along, and the rest of the class reads the result.
ErrorPtr FFmpegDecoder::InitCodecContext(const OutputSettings& settings) {
  const AVCodecID codecId = Setting(settings, OutputSettingKey::kCodecID, AV_CODEC_ID_H264);
  enableVideoHwaccel_ = Setting(settings, OutputSettingKey::kEnableVideoHwaccel, true);
  copyVideoHwaccel_ = Setting(settings, OutputSettingKey::kCopyVideoHwaccel, false);
  preferOfficialHwAccel_ = Setting(settings, OutputSettingKey::kPreferOfficialHwAccel, false);
  const int width = Setting(settings, OutputSettingKey::kVideoWidth, 0);
  const int height = Setting(settings, OutputSettingKey::kVideoHeight, 0);

  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codecId);
  if (descriptor == nullptr) {
    return NewError(-57011001, kDecoderDomain, "no this codec: " + std::to_string(codecId));
  }
  // Keeps audio codecs off the video path, because the setting defaults to true.
  if (descriptor->type != AVMEDIA_TYPE_VIDEO) enableVideoHwaccel_ = false;

  name_ = std::string(descriptor->name) + "[id:" + std::to_string(decoderId_) + "]";
  auto name = settings.find(OutputSettingKey::kName);
  if (name != settings.end()) {
    const std::string text = any_cast<std::string>(name->second);
    if (!text.empty()) name_ += "(" + text + ")";
  }
  name_ += " ";

  if (enableVideoHwaccel_) {
    if (!copyVideoHwaccel_) {
      externalHwaccelContext_ = Setting<void*>(settings, OutputSettingKey::kExternalHWAccelContext, nullptr);
      std::ostringstream pointer;
      if (externalHwaccelContext_) pointer << externalHwaccelContext_; else pointer << "null";
      LLOG(INFO) << name_ << "use external hwaccel context: " << pointer.str();
    }
    // A type named in the settings wins; otherwise it is chosen from the codec, the size and the
    // copy mode.
    const auto forced = Setting(settings, OutputSettingKey::kHwaccelType, kHwaccelNone);
    hwaccelType_ = forced != kHwaccelNone
                       ? forced
                       : ChooseHwaccelDecoderImpl(codecId, width, height, copyVideoHwaccel_);
    LLOG(INFO) << name_ << "select accel: " << HWVideoAccelTypeToString(hwaccelType_);
    if (hwaccelType_ == kHwaccelNone) enableVideoHwaccel_ = copyVideoHwaccel_ = false;
  }
  preferSystemAudioDecoder_ =
      codecId == AV_CODEC_ID_AAC && Setting(settings, OutputSettingKey::kPreferSystemAudioDecoder, true);

  if (enableVideoHwaccel_) {
    hwaccelZeroCopy_ = Setting(settings, OutputSettingKey::kHwaccelZeroCopy, false);
    // This kind of acceleration copies its frames unless zero copy was asked for, whatever the
    // copy setting says. DoOpen passes the flag on to the decoder.
    if (hwaccelType_ == kHwaccelQsv && !hwaccelZeroCopy_) copyVideoHwaccel_ = true;
    codecContext_ = NewAVHwaccelDecodeContextFromID(codecId, copyVideoHwaccel_,
                                                    externalHwaccelContext_, hwaccelType_);
  }
  // Reached with no context both when no acceleration was chosen and when the hardware context
  // could not be made, so the second case goes on in software without an error.
  if (!codecContext_) {
    codecContext_ = NewAVDecodeContextFromID(codecId);
    enableVideoHwaccel_ = copyVideoHwaccel_ = false;
    if (!codecContext_) {
      return NewError(-57011001, kDecoderDomain,
                      llog::StringPrintf("Codec %s not support", descriptor->name));
    }
    // Software video decoding takes the machine's threads, as ffmpeg does,
    // unless the settings name a count.
    if (descriptor->type == AVMEDIA_TYPE_VIDEO) codecContext_->thread_count = 0;
  }
  // Must run before ApplyGeneralSettings: it creates the H.264 filter that ApplyExtradata consults
  // while the general settings are applied.
  ProcessVideoOutputSettings(settings);
  ApplyGeneralSettings(settings, descriptor);
  // Tested only now because ApplyGeneralSettings may have changed autoSwitchToSoftwareDecoding_.
  // From here until the first frame, a failure leads to software decoding instead of an error.
  if (autoSwitchToSoftwareDecoding_ && enableVideoHwaccel_ && descriptor->type == AVMEDIA_TYPE_VIDEO) {
    hwDecodeDetecting_ = true;
    LLOG(INFO) << name_ << "video hw decode detecting enabled";
  }
  if (autoSwitchToSoftwareDecoding_ && preferSystemAudioDecoder_ && codecId == AV_CODEC_ID_AAC) {
    hwDecodeDetecting_ = true;
    LLOG(INFO) << name_ << "audio hw decode detecting enabled";
  }
  return nullptr;
}

void FFmpegDecoder::ApplyGeneralSettings(const OutputSettings& settings,
                                         const AVCodecDescriptor* descriptor) {
  AVCodecContext* c = codecContext_.get();
  std::ostringstream log;
  // Goes through the map in the numeric order of the keys. Keys that InitCodecContext or
  // ProcessVideoOutputSettings already acted on are only logged here.
  for (const auto& [key, value] : settings) {
    switch (key) {
      case OutputSettingKey::kCodecID:
        log << "codec: " << descriptor->name;
        break;
      case OutputSettingKey::kEnableVideoHwaccel:
        log << ", enable video hwaccel: " << any_cast<bool>(value);
        break;
      case OutputSettingKey::kCopyVideoHwaccel:
        log << ", copy video hwaccel: " << any_cast<bool>(value);
        break;
      case OutputSettingKey::kDecodeThreads:
        c->thread_count = any_cast<int>(value);
        log << ", threads: " << c->thread_count;
        break;
      case OutputSettingKey::kDownsamplingFactor: {
        const int factor = any_cast<int>(value);
        if (c->codec && std::string(c->codec->name) == "libjpeg-turbo") {
          if (c->priv_data) {
            av_opt_set(c->priv_data, "jpegturbo_decode_downsampling_factor",
                       std::to_string(factor).c_str(), 0);
          }
          log << ", downsampling factor: " << factor;
        }
        break;
      }
      case OutputSettingKey::kExtradata: {
        const Extradata extradata = any_cast<Extradata>(value);
        ApplyExtradata(extradata);
        log << ", extradata size: " << extradata.size();
        break;
      }
      case OutputSettingKey::kSharedEglContext: {
        void* egl = any_cast<void*>(value);
        if (egl != nullptr) log << ", egl context: " << egl;
        break;
      }
      case OutputSettingKey::kMaxOutputFrameCount: {
        const int count = any_cast<int>(value);
        if (count >= 1) {
          maxOutputFrameCount_ = count;
          log << ", max out frame count once time: " << count;
        }
        break;
      }
      case OutputSettingKey::kVideoWidth:
        c->width = any_cast<int>(value);
        log << ", width:" << c->width;
        break;
      case OutputSettingKey::kVideoHeight:
        c->height = any_cast<int>(value);
        log << ", height:" << c->height;
        break;
      case OutputSettingKey::kVideoFramerate:
        c->framerate = any_cast<AVRational>(value);
        log << ", fps: " << (c->framerate.den ? av_q2d(c->framerate) : 0.0);
        break;
      case OutputSettingKey::kAutoSwitchToSoftwareDecoding:
        autoSwitchToSoftwareDecoding_ = any_cast<bool>(value);
        log << ", auto switch to software decoding: " << (autoSwitchToSoftwareDecoding_ ? "yes" : "no");
        break;
      case OutputSettingKey::kPreferOfficialHwAccel:
        log << ", prefer official hwaccel: " << any_cast<bool>(value);
        break;
      case OutputSettingKey::kBitsPerCodedSample:
        c->bits_per_coded_sample = any_cast<int>(value);
        log << ", bits_per_coded_sample: " << c->bits_per_coded_sample;
        break;
      case OutputSettingKey::kAudioSampleFormat:
        c->sample_fmt = static_cast<AVSampleFormat>(any_cast<int>(value));
        log << ", sample_fmt: " << c->sample_fmt;
        break;
      case OutputSettingKey::kAudioSampleRate:
        c->sample_rate = any_cast<int>(value);
        log << ", sample_rate: " << c->sample_rate;
        break;
      case OutputSettingKey::kAudioChannelLayout: {
        const uint64_t mask = any_cast<uint64_t>(value);
        // A zero mask keeps the layout the context has. The old layout is released first, as it
        // may own memory.
        if (mask != 0) {
          av_channel_layout_uninit(&c->ch_layout);
          av_channel_layout_from_mask(&c->ch_layout, mask);
        }
        log << ", channel_layout: " << mask;
        break;
      }
      case OutputSettingKey::kAudioChannels: {
        const int channels = any_cast<int>(value);
        // The mask, if any, was applied just before, so a layout with the right number of channels
        // is kept. A stereo mask with a count of 2 stays as it is; with a count of 6 the default
        // six-channel layout replaces it.
        if (channels > 0 && c->ch_layout.nb_channels != channels) {
          av_channel_layout_uninit(&c->ch_layout);
          av_channel_layout_default(&c->ch_layout, channels);
        }
        log << ", channels: " << channels;
        break;
      }
      case OutputSettingKey::kPacketTimebase: {
        c->pkt_timebase = any_cast<AVRational>(value);
        log << ", pkt_timebase: {" << c->pkt_timebase.num << "," << c->pkt_timebase.den << "}";
        break;
      }
      case OutputSettingKey::kMediaCodecPriority:
        SetPrivateInt(c, "mediacodec_priority", any_cast<int>(value));
        log << ", mc_priority: " << any_cast<int>(value);
        break;
      case OutputSettingKey::kMediaCodecLowLatency:
        SetPrivateInt(c, "mediacodec_low_latency", any_cast<int>(value));
        log << ", mc_low_latency: " << any_cast<int>(value);
        break;
      case OutputSettingKey::kHardwareBufferCpuReadUsage:
        SetPrivateInt(c, "ahardwarebuffer_with_cpu_read_usage", any_cast<bool>(value));
        log << ", cpu read usage: " << any_cast<bool>(value);
        break;
      case OutputSettingKey::kMediaCodecOperatingRate:
        SetPrivateInt(c, "mediacodec_operating_rate", any_cast<int>(value));
        log << ", operating-rate: " << any_cast<int>(value);
        break;
      case OutputSettingKey::kDisableYuv420Flexible:
        if (any_cast<bool>(value)) {
          c->hwaccel_flags |= 0x400;
          log << ", don't set yuv420flexible";
        }
        break;
      case OutputSettingKey::kPreferSystemAudioDecoder:
        log << ", preferSystemAudioDecoder: " << any_cast<bool>(value);
        break;
      case OutputSettingKey::kImageReaderMaxImages:
        SetPrivateInt(c, "imagereader_max_images", any_cast<int>(value));
        log << ", max-images: " << any_cast<int>(value);
        break;
      case OutputSettingKey::kForce10bitVideoOutputNV12:
        log << ", force10bitVideoOutputNV12: " << any_cast<bool>(value);
        break;
      case OutputSettingKey::kVideoOutputWidth:
        log << ", outWidth:" << any_cast<int>(value);
        break;
      case OutputSettingKey::kVideoOutputHeight:
        log << ", outHeight:" << any_cast<int>(value);
        break;
      case OutputSettingKey::kVideoOutputScaleFactor:
        log << ", outScaleFactor:" << any_cast<double>(value);
        break;
      case OutputSettingKey::kAndroidPreferSurfaceHwBuffer:
        any_cast<bool>(value);
        break;
      case OutputSettingKey::kStrictDecoding:
        // Only adds the flag: a false value does not remove one already set.
        if (any_cast<bool>(value)) c->err_recognition |= AV_EF_EXPLODE;
        log << ", strict decoding: " << any_cast<bool>(value);
        break;
      default:
        break;
    }
  }
  LLOG(INFO) << name_ << "settings: " << log.str();
}

// Puts a private copy of the extradata into the context. The filter made for a requested SPS
// rewrite is consulted first: if this stream does not need it, the filter is dropped and
// DecodePacket sends key packets unchanged; otherwise the extradata is rewritten too, in step with
// the packets.
void FFmpegDecoder::ApplyExtradata(const Extradata& given) {
  AVCodecContext* c = codecContext_.get();
  Extradata extradata = given;
  if (h264MetadataFilter_) {
    if (!h264MetadataFilter_->ShouldFilter(c, extradata)) {
      h264MetadataFilter_.reset();
    } else {
      LLOG(WARNING) << name_ << " apply h264 sps rewriter";
      extradata = h264MetadataFilter_->FilterExtradata(extradata);
    }
  }
  ReplaceExtradata(&c->extradata, &c->extradata_size, extradata.data(), size_t(extradata.size()));
  CHECK(codecContext_->extradata != nullptr) << "av_mallocz extradata failed.";
}

// Works out the output size for H.264 and HEVC and prepares the NV12 conversion and the SPS
// rewrite. An output size of 0 by 0 means that PostProcessFrame does not scale.
void FFmpegDecoder::ProcessVideoOutputSettings(const OutputSettings& settings) {
  if (IsH264OrHevc(CodecId())) {
    const int w = Setting(settings, OutputSettingKey::kVideoWidth, 0);
    const int h = Setting(settings, OutputSettingKey::kVideoHeight, 0);
    int64_t ow = Setting(settings, OutputSettingKey::kVideoOutputWidth, 0);
    int64_t oh = Setting(settings, OutputSettingKey::kVideoOutputHeight, 0);
    const double f = Setting(settings, OutputSettingKey::kVideoOutputScaleFactor, 1.0);
    refreshCnt_ = Setting(settings, OutputSettingKey::kIntraRefreshCount, 0);
    // Clearing drops the output size at once, also while hardware decoding
    // keeps the size it has.
    auto clear = [&]() {
      ow = oh = 0;
      outputWidth_ = outputHeight_ = 0;
    };
    // An explicit size wins over the factor. The factor counts only when it lies clearly between 0
    // and 1, so the default of 1.0 ends in no scaling. A 1920x1080 source with 0.33 gives 633x356,
    // which is raised to 634x356 below.
    if (ow <= 0 || oh <= 0) {
      if (1 - f > 0.00001 && f > 0.00001) {
        if (w <= 0 || h <= 0) {
          LLOG(WARNING) << "kVideoOutputScaleFactor require kVideoWidth and kVideoHeight";
          clear();
        } else {
          ow = static_cast<int64_t>(w * f);
          oh = static_cast<int64_t>(h * f);
        }
      } else {
        clear();
      }
    }
    // Raised to even in 64 bits: a width at the top of the int range must
    // not wrap into a negative size.
    ow = (ow + 1) & ~int64_t{1};
    oh = (oh + 1) & ~int64_t{1};
    // Also catches a width at the top of the int range, which rounding up to even has pushed past
    // INT_MAX.
    if (ow <= 0 || oh <= 0 || ow > INT_MAX || oh > INT_MAX) clear();
    if (!enableVideoHwaccel_) {
      SetPrivateInt(codecContext_.get(), "cv_pix_width", ow);
      SetPrivateInt(codecContext_.get(), "cv_pix_height", oh);
      outputWidth_ = static_cast<int>(ow);
      outputHeight_ = static_cast<int>(oh);
    }
  } else {
    outputWidth_ = outputHeight_ = 0;
  }
  force10bitOutputNV12_ = Setting(settings, OutputSettingKey::kForce10bitVideoOutputNV12, false);
  const bool rewriteSps = Setting(settings, OutputSettingKey::kRewriteH264Sps, false);
  h264MetadataFilter_.reset();
  if (rewriteSps && CodecId() == AV_CODEC_ID_H264) {
    h264MetadataFilter_ = std::make_shared<H264MetadataBsfFilter>();
    LLOG(INFO) << "hint we may need to rewrite h264 sps";
  }
  if (rewriteSps) codecContext_->flags |= AV_CODEC_FLAG_LOW_DELAY;
}

// Brings the state that an attempt to open depends on back to its defaults. The id, the name, the
// callback and settings_ survive. The two packet queues are emptied, so a caller that wants to
// replay packets has to copy them first.
void FFmpegDecoder::Reset() {
  decoder_.reset();
  hwaccelContext_.reset();
  codecContext_.reset();
  pendingPackets_.clear();
  hwDetectingPackets_.clear();
  outputPending_ = false;
  enableVideoHwaccel_ = true;
  copyVideoHwaccel_ = false;
  draining_ = false;
  maxOutputFrameCount_ = 2147483647;
  autoSwitchToSoftwareDecoding_ = true;
  hwDecodeDetecting_ = false;
  lastError_.reset();
  preferSystemAudioDecoder_ = true;
  hwaccelType_ = kHwaccelNone;
  intraRefreshCounts_.clear();
  intraRefreshActive_ = false;
  lastPts_ = prevPts_ = AV_NOPTS_VALUE;
}

// Decodes one packet, or with a null packet only collects what is ready. An error from here is
// returned but not stored, so later packets may still be decoded; only an error from opening is
// permanent. Open must have been called before.
ErrorPtr FFmpegDecoder::DecodePacket(const std::shared_ptr<AVPacket>& packet,
                                     std::vector<std::shared_ptr<MediaSample>>& frames,
                                     int maxFrames) {
  if (lastError_) return lastError_;
  static const int kVideoStage = cvn::StageTimes::Slot("decode");
  static const int kAudioStage = cvn::StageTimes::Slot("sound");
  const cvn::StageScope stage(codecContext_ && codecContext_->codec_type == AVMEDIA_TYPE_VIDEO ? kVideoStage
                                                                                               : kAudioStage);
  // Turned away before detection is involved, so a damaged packet does not count as a hardware
  // failure and does not cause a switch to software.
  if (packet && (packet->flags & kPacketFlagDamaged)) {
    LLOG(WARNING) << name_ << "damaged packet not decoded, pts: " << packet->pts;
    return NewAVDecoderError(AVERROR_INVALIDDATA, "damaged packet");
  }
  std::shared_ptr<AVPacket> keep;
  // Keeps the packet as it came in, because the steps below may send a rewritten one that was
  // meant for the accelerated decoder.
  if (hwDecodeDetecting_ && packet) keep = CloneOLMPacket(packet);
  std::shared_ptr<AVPacket> toSend = packet;
  if (h264MetadataFilter_ && packet && (packet->flags & AV_PKT_FLAG_KEY)) {
    toSend = h264MetadataFilter_->Filter(packet);
  }
  // This decoder gets the parameter sets in front of key packets that lack them. With 40 bytes of
  // extradata and a 1000-byte packet, 1040 bytes are sent.
  if (hwaccelType_ == kHwaccelQsv && toSend && (toSend->flags & AV_PKT_FLAG_KEY) &&
      codecContext_->extradata_size > 0 &&
      !codecutils::HasParameterSets(toSend->data, toSend->size, CodecId())) {
    const int size = codecContext_->extradata_size + toSend->size;
    std::shared_ptr<AVPacket> joined = NewPacketWithSize(size);
    std::memcpy(joined->data, codecContext_->extradata, size_t(codecContext_->extradata_size));
    if (toSend->size > 0) {
      std::memcpy(joined->data + codecContext_->extradata_size, toSend->data, size_t(toSend->size));
    }
    // Carries over the timestamps and flags, which DoDecodePacket needs to count decode-only
    // packets by pts.
    av_packet_copy_props(joined.get(), toSend.get());
    toSend = joined;
  }
  // Once on, the dropping of intra-refresh frames stays on until Reset, also across FlushBuffer.
  // Either a flagged packet or a positive refresh count from the settings starts it.
  if (!intraRefreshActive_) {
    intraRefreshActive_ = packet && (packet->flags & kIntraRefreshPacketFlag);
    if (refreshCnt_ > 0) {
      LLOG(INFO) << "intra-refresh file after trim, refreshCnt: " << refreshCnt_;
      intraRefreshActive_ = true;
    }
  }
  ErrorPtr err = DoDecodePacket(toSend, frames, maxFrames);
  if (!err && hwDecodeDetecting_) {
    // No error and no frame proves nothing yet, so the packet is kept. If the third packet brings
    // the first frame, detection ends and the two kept packets are released.
    if (frames.empty()) {
      if (keep) hwDetectingPackets_.push_back(keep);
    } else {
      hwDecodeDetecting_ = false;
      hwDetectingPackets_.clear();
      LLOG(INFO) << "hardware decode detecting finish, it works";
      TellDecoderInfo(true);
    }
  }
  if (err && hwDecodeDetecting_) {
    LLOG(VERBOSE) << name_ << "hardware decoding detecting finish, it failed: " << *err
                  << ", switch to software decoding";
    // Queues the kept packets in the new decoder. The current packet is not among them, so it is
    // decoded next and lands behind them, which keeps the stream order.
    err = FallbackSoftDecoder();
    if (!err) err = DoDecodePacket(keep, frames, maxFrames);
  }
  return err;
}

// Queues the packet, then alternates between sending one packet and receiving frames until the
// queue is empty or the quota is reached. Packets not sent by then wait for the next call.
ErrorPtr FFmpegDecoder::DoDecodePacket(const std::shared_ptr<AVPacket>& packet,
                                       std::vector<std::shared_ptr<MediaSample>>& frames,
                                       int maxFrames) {
  // The quota counts what is already in the caller's vector. A maxFrames of 0 or less means the
  // configured maximum, which by default is the largest int.
  const size_t quota = static_cast<size_t>(maxFrames > 0 ? maxFrames : maxOutputFrameCount_);
  // After the end of the stream was signalled, the codec takes no packets until FlushBuffer.
  if (draining_) {
    LLOG(VERBOSE) << name_ << "Draining output buffer, can't feed packet any more";
    return NewError(-57011003, kDecoderDomain);
  }
  if (packet) pendingPackets_.push_back(packet);
  bool receiveOnly = !packet;
  while (frames.size() < quota) {
    // Set when the last call stopped at its quota with frames possibly still inside the decoder.
    // Those are received first, since FFmpeg may refuse a packet while output is waiting.
    if (!outputPending_) {
      if (!pendingPackets_.empty()) {
        std::shared_ptr<AVPacket> next = pendingPackets_.front();
        pendingPackets_.pop_front();
        const int rc = decoder_->SendPacket(next);
        if (rc < 0) return NewAVDecoderError(rc, "Send Packet");
        // Counted by pts when sent, so IntraRefreshDropFrame can recognise the frame when it comes
        // out later, possibly after others.
        if (next->flags & kIntraRefreshPacketFlag) intraRefreshCounts_[next->pts] += 1;
      } else if (!receiveOnly) {
        break;
      }
    }
    while (true) {
      std::shared_ptr<AVFrame> frame;
      const int rc = decoder_->ReceiveFrame(frame);
      // The decoder has nothing more to give until it gets another packet.
      if (rc == AVERROR(EAGAIN)) {
        outputPending_ = false;
        break;
      }
      if (rc != 0) return NewAVDecoderError(rc, "Receive Frame");
      // A dropped frame does not use up the quota.
      if (IntraRefreshDropFrame(frame.get())) continue;
      if (ErrorPtr err = PostProcessFrame(frame)) return err;
      frames.push_back(MakeSample(frame));
      if (frames.size() >= quota) {
        outputPending_ = true;
        return nullptr;
      }
    }
    // A null packet earns one round of receiving even with an empty queue. After that round the
    // loop ends as soon as no packet is left.
    receiveOnly = false;
  }
  return nullptr;
}

// Called repeatedly at the end of the stream: each call gives one sample, and an empty out with no
// error means that all are out.
ErrorPtr FFmpegDecoder::SendEOF(std::shared_ptr<MediaSample>& out) {
  if (lastError_) return lastError_;
  // Queued packets and waiting frames go first. Only when a call brings no frame are both used up,
  // and only then is the end signalled, since nothing can be sent after it.
  if (!draining_) {
    std::vector<std::shared_ptr<MediaSample>> frames;
    if (ErrorPtr err = DecodePacket(nullptr, frames, 1)) return err;
    if (!frames.empty()) {
      CHECK_EQ(frames.size(), 1);
      out = frames.front();
      return nullptr;
    }
    draining_ = true;
    const int rc = decoder_->SendEOF();
    if (rc != 0) {
      // The accelerated decoder took packets but never gave a frame, so the software decoder
      // replays them. Reset inside the fallback has cleared draining_, which lets the nested call
      // work through the queue before it signals the end again. With detection off, this cannot
      // repeat.
      if (hwDecodeDetecting_ && enableVideoHwaccel_ && !hwDetectingPackets_.empty()) {
        LLOG(VERBOSE) << "Send EOF failed, fallback to software decoder. hwDecodeDetecting_ "
                      << hwDecodeDetecting_ << " enableVideoHwaccel_ " << enableVideoHwaccel_
                      << " hwDetectingPackets_ " << hwDetectingPackets_.size();
        if (ErrorPtr err = FallbackSoftDecoder()) return err;
        hwDecodeDetecting_ = enableVideoHwaccel_ = false;
        return SendEOF(out);
      }
      return NewAVDecoderError(rc, "Send EOF");
    }
  }
  while (true) {
    std::shared_ptr<AVFrame> frame;
    const int rc = decoder_->ReceiveFrame(frame);
    if (rc == AVERROR_EOF) {
      out.reset();
      return nullptr;
    }
    if (rc != 0) return NewAVDecoderError(rc, "EOF receive frame");
    if (IntraRefreshDropFrame(frame.get())) continue;
    if (ErrorPtr err = PostProcessFrame(frame)) return err;
    out = MakeSample(frame);
    return nullptr;
  }
}

// Prepares for a jump in the stream: ends draining, drops packets not yet sent and empties the
// codec. The pts history is forgotten too; otherwise the first frame after a jump back would look
// out of order and be dropped. After a failed open it does nothing.
void FFmpegDecoder::FlushBuffer() {
  if (lastError_) return;
  draining_ = false;
  hwDetectingPackets_.clear();
  pendingPackets_.clear();
  decoder_->FlushBuffer();
  intraRefreshCounts_.clear();
  lastPts_ = prevPts_ = AV_NOPTS_VALUE;
}

// Reopens in software and queues the packets kept during detection. The copies of the packets, the
// settings and the failure report all come before Reset, which clears the packet list and the
// context.
ErrorPtr FFmpegDecoder::FallbackSoftDecoder() {
  std::vector<std::shared_ptr<AVPacket>> replay = hwDetectingPackets_;
  OutputSettings working = settings_;
  if (CodecId() == AV_CODEC_ID_AAC) ReportSystemDecoderFailure(false, settings_);
  Reset();
  working[OutputSettingKey::kEnableVideoHwaccel] = false;
  working[OutputSettingKey::kPreferSystemAudioDecoder] = false;
  ErrorPtr err = Open(working);
  if (err) {
    LLOG(VERBOSE) << name_ << "open decoder failed while switch to software decoder" << *err;
    return err;
  }
  // Nothing is decoded here: the caller's next decoding step sends these packets in their old
  // order.
  pendingPackets_.insert(pendingPackets_.end(), replay.begin(), replay.end());
  return nullptr;
}

int FFmpegDecoder::GetPixelFormat() {
  // The value -1 equals AV_PIX_FMT_NONE, so a decoder that is not open looks like one whose format
  // is not known yet.
  if (lastError_ || !decoder_) return -1;
  return decoder_->GetCodecContext()->pix_fmt;
}

// Null until a sample has been made, because until then DecodePacket may still swap hardware for
// software and the answer would change. Afterwards one shared object serves every sample.
std::shared_ptr<VideoDecoderInfo> FFmpegDecoder::GetVideoDecoderInfo() {
  if (!sampleProduced_ || lastError_ || !codecContext_ || !IsH264OrHevc(CodecId())) return nullptr;
  if (!videoDecoderInfo_) {
    videoDecoderInfo_ = std::make_shared<VideoDecoderInfo>(
        VideoDecoderInfo{decoderId_, enableVideoHwaccel_, copyVideoHwaccel_, CodecId()});
  }
  return videoDecoderInfo_;
}

// Sets sampleProduced_ before asking for the decoder info, so the very first sample already
// carries it.
std::shared_ptr<MediaSample> FFmpegDecoder::MakeSample(const std::shared_ptr<AVFrame>& frame) {
  sampleProduced_ = true;
  auto sample = std::make_shared<MediaSample>(frame);
  sample->GetMeta()->values[kUniqueFFmpegDecoderId] = decoderId_;
  if (std::shared_ptr<VideoDecoderInfo> info = GetVideoDecoderInfo()) {
    sample->GetMeta()->values[kVideoDecoderInfo] = info;
  }
  return sample;
}

// Throws away frames until the decoder returns something other than a frame. Without a signalled
// end that is AVERROR(EAGAIN), which is only logged, so the call does not wait.
void FFmpegDecoder::ReceiveUtilEOS() {
  if (lastError_ || !decoder_) return;  // a failed open has nothing to drain
  int rc = 0;
  while (true) {
    std::shared_ptr<AVFrame> frame;
    rc = decoder_->ReceiveFrame(frame);
    if (rc != 0) break;
    LLOG(INFO) << name_ << " drop frame " << frame->pts << " in ReceiveUtilEOS";
  }
  if (rc != AVERROR_EOF) {
    LLOG(INFO) << name_ << " draining met error: " << AVErrorToString(rc) << ", ignored.";
  }
}

// Returns a copy made under the mutex, so the caller can go through it without a lock.
std::vector<HighFpsDecodeRecord> FFmpegDecoder::HighFpsDecodeRecords() {
  std::lock_guard<std::mutex> lock(gHighFpsRecordsMutex);
  return {gHighFpsRecords.begin(), gHighFpsRecords.end()};
}

// Decides whether a frame of an intra-refresh stream is withheld: one from a packet marked
// decode-only, one that does not advance, or one that follows a gap. Kept frames move the pts
// history on, and so does the first frame after a gap.
bool FFmpegDecoder::IntraRefreshDropFrame(const AVFrame* frame) {
  if (!intraRefreshActive_) return false;
  const int64_t pts = frame->pts;
  auto counted = intraRefreshCounts_.find(pts);
  if (counted != intraRefreshCounts_.end()) {
    // Several marked packets may share a pts; each of them withholds one frame.
    if (--counted->second <= 0) intraRefreshCounts_.erase(counted);
    return true;
  }
  // AV_NOPTS_VALUE is negative, so after a flush the order and gap tests wait until two frames
  // with positive pts have passed.
  if (lastPts_ > 0 && prevPts_ > 0) {
    if (pts <= lastPts_) {
      LLOG(WARNING) << "intra-refresh skip frame: " << pts << ", need drop it, increased pts: " << lastPts_;
      return true;
    }
    // A steady rate in a coarse time base rounds to steps a tick apart
    // (29.97 fps in milliseconds: 33, 34, 33) and a camera's clock jitters;
    // a frame missing after the seek doubles the step. Half a step tells
    // the two apart.
    const int64_t step = pts - lastPts_;
    const int64_t previous = lastPts_ - prevPts_;
    // With frames at 67 and 100 the previous step is 33: a frame at 134 is 1 longer and stays,
    // while one at 166 is 33 longer, more than 16, and is dropped.
    if (step - previous > previous / 2) {
      LLOG(WARNING) << "intra-refresh skip frame: " << pts << ", need drop it, increased pts: " << lastPts_;
      // The gap costs this frame alone: the next step is measured from it.
      prevPts_ = lastPts_;
      lastPts_ = pts;
      return true;
    }
  }
  prevPts_ = lastPts_;
  lastPts_ = pts;
  return false;
}

// Converts a decoded frame into the form the settings ask for, replacing the caller's pointer at
// each step. The format is read again after the hardware step because the frame may be another one
// by then. The NV12 path returns early, so those frames are not scaled to the output size.
ErrorPtr FFmpegDecoder::PostProcessFrame(std::shared_ptr<AVFrame>& frame) {
  const int format = frame->format;
  if (force10bitOutputNV12_ &&
      (format == AV_PIX_FMT_YUV420P10LE || format == AV_PIX_FMT_YUV422P10LE ||
       format == AV_PIX_FMT_YUV444P10LE || format == AV_PIX_FMT_P010LE)) {
    // A conversion reads frames of the geometry it was made for only: a
    // stream that changes size or format mid-way gets a new one.
    if (scaler_ && !scaler_->Fits(*frame)) scaler_.reset();
    if (!scaler_) {
      LLOG(INFO) << "create scaler, force convert format: " << format << " to nv12";
      auto scaler = std::make_shared<Scaler>(frame->width, frame->height, AV_PIX_FMT_NV12, kBicubic);
      if (!scaler->Open(frame)) {
        const std::string text =
            llog::StringPrintf("w: %d, h: %d, fmt: %d", frame->width, frame->height, format);
        LLOG(VERBOSE) << "scaler open failed. " << text;
        return NewError(-57011006, kDecoderDomain, "scaler open failed: " + text);
      }
      scaler_ = scaler;
    }
    std::shared_ptr<AVFrame> converted;
    const int rc = scaler_->ScaleFrame(frame, &converted);
    if (rc < 0) return NewAVDecoderError(rc, "scale frame");
    frame = converted;
    return nullptr;
  }
  if (enableVideoHwaccel_) {
    // Only a D3D11 frame with zero copy on and copying off is copied on the device; the other
    // hardware frames go through MapD3DFrame.
    if (format == AV_PIX_FMT_DXVA2_VLD || format == AV_PIX_FMT_D3D11) {
      std::shared_ptr<AVFrame> mapped =
          hwaccelZeroCopy_ && !copyVideoHwaccel_ && format == AV_PIX_FMT_D3D11
              ? CopyD3DFrameToDevice(frame)
              : MapD3DFrame(frame);
      if (!mapped) return NewError(-57011005, kDecoderDomain);
      frame = mapped;
    }
    if (hwaccelType_ == kHwaccelQsv) frame->flags |= kFrameFlagFromHwSurface;
  }
  // Comes before scaling because the scaler below takes only 4:2:0 planes; after this step such a
  // frame qualifies for it.
  if (frame->format == AV_PIX_FMT_YUVJ422P) {
    std::shared_ptr<AVFrame> out = NewVideoAVFrame(frame->width, frame->height, AV_PIX_FMT_YUVJ420P, 32);
    if (!out) return NewAVDecoderError(AVERROR(ENOMEM), "scale frame");
    libyuv::I422ToI420(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                       frame->data[2], frame->linesize[2], out->data[0], out->linesize[0],
                       out->data[1], out->linesize[1], out->data[2], out->linesize[2], frame->width,
                       frame->height);
    // The new frame has only its buffers; this brings over the pts, key-frame flag and colour
    // properties.
    av_frame_copy_props(out.get(), frame.get());
    frame = out;
  }
  if (outputWidth_ > 0 && outputHeight_ != 0 &&
      (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P)) {
    std::shared_ptr<AVFrame> out = NewVideoAVFrame(outputWidth_, outputHeight_, frame->format, 32);
    if (!out) return NewAVDecoderError(AVERROR(ENOMEM), "scale frame");
    libyuv::I420Scale(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                      frame->data[2], frame->linesize[2], frame->width, frame->height, out->data[0],
                      out->linesize[0], out->data[1], out->linesize[1], out->data[2],
                      out->linesize[2], outputWidth_, outputHeight_, libyuv::kFilterBilinear);
    av_frame_copy_props(out.get(), frame.get());
    frame = out;
  }
  return nullptr;
}

}  // namespace cvn
