/*
 * Turns frames into packets with an FFmpeg, system AAC or ProRes encoder picked from a settings
 * map. Open has to come first: it lets InitCodecContext fill one shared AVCodecContext, opens the
 * chosen engine on it and, for audio, may put a converter in front. EncodeFrame then passes each
 * frame through that converter if there is one, sends the result to the engine and collects the
 * packets that are ready. SendEOF empties the converter before the engine and closes the run. A
 * null ErrorPtr means success; an error from Open is kept in lastError_, and both encoding calls
 * return it.
 */
#include "editor2/codec/FFmpegEncoder.h"

#include <cstring>
#include <map>

#include "av_toolbox/codec_util.h"
#include "av_toolbox/encoder.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/prores_encoder.h"
#include "editor2/codec/MFCodec.h"
#include "editor2/utils/CodecUtils.h"
#include "llog/llog.h"
#include "llog/stage_times.h"
#include "llog/string_printf.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace cvn {
namespace {

// A quality setting of 23 becomes 23 * 118 = 2714, the scale that global_quality and
// AVFrame::quality use.
constexpr int kQscaleLambda = 118;  // FFmpeg's QP-to-lambda factor

// FFmpeg's name lookups return null for values they don't know, and a null char pointer must not
// reach a log stream or a std::string.
const char* OrUnknown(const char* name, const char* unknown = "unknown") { return name ? name : unknown; }

// Only a native-order layout carries a bit mask. Custom or unspecified orders give 0, so callers
// pass the channel count beside the mask or look for another source.
uint64_t LayoutMask(const AVChannelLayout& layout) {
  return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

// Private options belong to the particular encoder, such as x264's preset. The result of
// av_opt_set is dropped, so a name this encoder doesn't have leaves it unchanged and the setup
// goes on.
void SetPrivate(AVCodecContext* context, const char* name, const std::string& value) {
  if (context->priv_data != nullptr) av_opt_set(context->priv_data, name, value.c_str(), 0);
}

// A hardware context buffer holds a frames context or a device context; both
// structures begin with their class.
bool HoldsFramesContext(const AVBufferRef* buffer) {
  if (buffer == nullptr || buffer->data == nullptr) return false;
  const AVClass* type = *reinterpret_cast<const AVClass* const*>(buffer->data);
  // The class object is internal to libavutil, so there is no address to compare with and its name
  // has to serve.
  return type != nullptr && type->class_name != nullptr && std::strcmp(type->class_name, "AVHWFramesContext") == 0;
}

// Maps FFmpeg's encoder name to the kind that the special cases here switch on. An encoder without
// an entry is kOtherEncoder and gets the general treatment.
int32_t KindFromName(const char* name) {
  static const std::map<std::string, int32_t> kinds = {
      {"libx264", FFmpegEncoder::kLibx264},       {"libx265", FFmpegEncoder::kLibx265},
      {"h264_nvenc", FFmpegEncoder::kH264Nvenc},  {"hevc_nvenc", FFmpegEncoder::kHevcNvenc},
      {"h264_videotoolbox", FFmpegEncoder::kH264VideoToolbox},
      {"hevc_videotoolbox", FFmpegEncoder::kHevcVideoToolbox},
      {"h264_amf", FFmpegEncoder::kH264Amf},      {"hevc_amf", FFmpegEncoder::kHevcAmf},
      {"h264_qsv", FFmpegEncoder::kH264Qsv},      {"hevc_qsv", FFmpegEncoder::kHevcQsv},
  };
  // A null name must not reach find, which would build a std::string from it.
  auto it = name ? kinds.find(name) : kinds.end();
  return it == kinds.end() ? FFmpegEncoder::kOtherEncoder : it->second;
}

}  // namespace

// Nothing is drained on destruction: packets still inside the engine are lost unless SendEOF ran
// before.
FFmpegEncoder::~FFmpegEncoder() = default;

// Builds the context, opens the engine on it and then sets up the audio converters, in that order
// because each step reads what the one before wrote. If the system AAC encoder won't open, the
// whole sequence runs again with the software encoder.
ErrorPtr FFmpegEncoder::Open(const InputSettings& settings) {
  if (ErrorPtr err = InitCodecContext(settings)) {
    LLOG(VERBOSE) << "err:" << *err;
    lastError_ = NewError(-57011103, kEncoderDomain,
                          "open encoder failed while init context(" + err->description + ")");
    return lastError_;
  }
  // HEVC VideoToolbox opens with NV12 in the context even when the input will be VideoToolbox
  // surfaces. The surface format is put back right after the open, on failure too, so that
  // EncodeFrame compares frames with what really arrives.
  const bool swapVideoToolbox =
      encoderKind_ == kHevcVideoToolbox && codecContext_->pix_fmt == AV_PIX_FMT_VIDEOTOOLBOX;
  if (swapVideoToolbox) codecContext_->pix_fmt = AV_PIX_FMT_NV12;
  encoder_.reset();
  // The ProRes kind is tested first because InitCodecContext assigns it over whatever FFmpeg
  // encoder the context was made for. All three engines share the codec context and the
  // AbstractEncoder interface, so the rest of the class needn't tell them apart.
  if (encoderKind_ == kAppleOfficialProres) {
    encoder_ = std::make_unique<ProresEncoder>(codecContext_);
  } else if (codecContext_->codec_id == AV_CODEC_ID_AAC && preferSystemAudioEncoder_) {
    encoder_ = std::make_unique<MFEncoder>(codecContext_);
  } else {
    encoder_ = std::make_unique<Encoder>(codecContext_);
  }
  const int rc = encoder_->Open();
  if (swapVideoToolbox) codecContext_->pix_fmt = AV_PIX_FMT_VIDEOTOOLBOX;
  if (rc != 0) {
    LLOG(VERBOSE) << "err:" << AVErrorToString(rc);
    if (codecContext_->codec_id == AV_CODEC_ID_AAC && preferSystemAudioEncoder_) {
      LLOG(VERBOSE) << "open system audio encoder failed, fallback to soft encoder";
      InputSettings fallback = settings;
      // This ends the recursion: with the setting false, InitCodecContext clears
      // preferSystemAudioEncoder_, so a second failure takes the error return below.
      fallback[InputSettingKey::kPreferSystemAudioEncoder] = false;
      // Must come before the retry, which replaces the codecContext_ that the report reads.
      ReportSystemEncoderFailure(settings);
      return Open(fallback);
    }
    lastError_ = NewError(-57011103, kEncoderDomain, "open encoder failed(" + AVErrorToString(rc) + ")");
    return lastError_;
  }
  LLOG(INFO) << "Open FFmpegEncoder:" << name_;
  LLOG(INFO) << "Extradata size: " << codecContext_->extradata_size;
  // Extradata exists only once the encoder is open, so the level can't be capped earlier. If the
  // cap fails, Open fails too, although the engine itself did open.
  if (forceVideoToolbox4KAlbumCompatible_ && codecContext_->extradata_size > 0) {
    lastError_ = ForceChangeExtradataLevel();
    if (lastError_) return lastError_;
  }
  // The H.264 counterpart of the swap above: ParseSetting stored NV12 and raised the flag, and the
  // surface format goes in only now that the encoder is open.
  if (videoToolboxSurfaceInput_) codecContext_->pix_fmt = AV_PIX_FMT_VIDEOTOOLBOX;
  resampler_.reset();
  // The system encoder is fed S16, so input in another sample format or layout is converted to it.
  // With this converter present the framer below is not created; at most one of the two exists.
  if (preferSystemAudioEncoder_ && codecContext_->codec_id == AV_CODEC_ID_AAC) {
    const AVCodecContext* c = codecContext_.get();
    resampler_ = std::make_shared<AudioResampler>(c->time_base);
    resampler_->set_output_sample_format(AV_SAMPLE_FMT_S16);
    resampler_->set_output_sample_rate(c->sample_rate);
    resampler_->set_output_channel_layout(c->ch_layout.nb_channels, LayoutMask(c->ch_layout));
  }
  framer_.reset();
  const AVCodecContext* c = codecContext_.get();
  // frame_size is filled in by opening the encoder, so this test has to follow the open. An
  // encoder with a zero frame_size or the variable-size capability takes frames as they come.
  if (!resampler_ && c->codec_type == AVMEDIA_TYPE_AUDIO && c->frame_size > 0 && c->codec != nullptr &&
      (c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) == 0) {
    // The encoder takes frames of exactly frame_size samples (the last may be
    // shorter); whatever size the chain delivers is cut to that.
    framer_ = std::make_shared<AudioResampler>(c->time_base);
    framer_->set_output_sample_format(c->sample_fmt);
    framer_->set_output_sample_rate(c->sample_rate);
    framer_->set_output_channel_layout(c->ch_layout.nb_channels, LayoutMask(c->ch_layout));
    // With a frame size of 1024, an input of 1500 samples yields one full frame and leaves 476
    // waiting for later input or for the flush in SendEOF.
    framer_->set_output_frame_size(c->frame_size);
  }
  return nullptr;
}

// Describes the failed open for the statistics collector. The context is asked first, and a value
// it lacks is taken from the settings, since a failed setup may have left fields at zero.
void FFmpegEncoder::ReportSystemEncoderFailure(const InputSettings& settings) {
  const AVCodecContext* c = codecContext_.get();
  codecutils::SystemAACodecFailureInfo info;
  info.isEncoder = true;
  info.openFailure = true;
  info.channelLayout = LayoutMask(c->ch_layout);
  if (info.channelLayout == 0) {
    info.channelLayout = SettingOr<uint64_t>(settings, InputSettingKey::kAudioChannelLayout, 0);
  }
  info.channels = c->ch_layout.nb_channels;
  // Counts the set bits of the mask: mask 3, front left and front right, gives 2 channels.
  if (info.channels <= 0) info.channels = av_popcount64(info.channelLayout);
  info.sampleRate = c->sample_rate;
  if (info.sampleRate <= 0) info.sampleRate = SettingOr(settings, InputSettingKey::kAudioSampleRate, 0);
  info.bitRate = c->bit_rate;
  if (info.bitRate <= 0) info.bitRate = SettingOr(settings, InputSettingKey::kAudioBitrate, 0);
  info.bitsPerCodedSample = 0;
  codecutils::SystemAACodecStatisticsCollector::Get().AddEncoderFailure(info);
}

// Checks the frame against the stream, converts audio where needed and sends the result. Errors
// met here are returned but not stored in lastError_, so a later call is still attempted. End of
// stream goes through SendEOF, not through a null frame.
ErrorPtr FFmpegEncoder::EncodeFrame(const std::shared_ptr<AVFrame>& frame,
                                    std::vector<std::shared_ptr<AVPacket>>& packets) {
  if (lastError_) return lastError_;
  // This shares the frame instead of copying it, so the quality and time_base written below are
  // visible to the caller.
  std::shared_ptr<AVFrame> held = frame;
  AVCodecContext* c = codecContext_.get();
  static const int kVideoStage = cvn::StageTimes::Slot("encode");
  static const int kAudioStage = cvn::StageTimes::Slot("sound");
  const cvn::StageScope stage(c->codec_type == AVMEDIA_TYPE_VIDEO ? kVideoStage : kAudioStage);
  // In constant-quality mode the quality also travels with each frame, so a value the frame
  // brought along is overwritten.
  if (qscaleMode_) held->quality = c->global_quality;
  if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
    int range = held->color_range;
    // YUVJ420P means full range by its very format, so an unspecified range counts as JPEG and
    // raises no warning against a full-range encoder.
    if (held->format == AV_PIX_FMT_YUVJ420P && range == AVCOL_RANGE_UNSPECIFIED) range = AVCOL_RANGE_JPEG;
    // For VideoToolbox surfaces the frame's own range is left out of the comparison by taking the
    // encoder's.
    if (held->format == AV_PIX_FMT_VIDEOTOOLBOX && held->format == c->pix_fmt) range = c->color_range;
    // A mismatch is only logged and the frame is still encoded; nothing here converts video.
    if (held->format != c->pix_fmt || range != c->color_range) {
      LLOG(WARNING) << "encode frame pixel format or color range not match with the encoder setting: "
                    << "frame format: "
                    << OrUnknown(av_get_pix_fmt_name(static_cast<AVPixelFormat>(held->format)), "unkonwn")
                    << ", color range: " << OrUnknown(av_color_range_name(held->color_range))
                    << ", encoder setting frame format: " << OrUnknown(av_get_pix_fmt_name(c->pix_fmt))
                    << ", color range name: " << OrUnknown(av_color_range_name(c->color_range));
    }
  }
  // The ProRes encoder ends the program on a frame of another format or
  // size than its stream's: such a frame is refused here.
  if (encoderKind_ == kAppleOfficialProres &&
      (held->format != c->pix_fmt || held->width != c->width || held->height != c->height)) {
    LLOG(ERROR) << name_ << " frame refused: format " << held->format << " " << held->width << "x" << held->height
                << ", stream format " << c->pix_fmt << " " << c->width << "x" << c->height;
    return NewAVEncoderError(AVERROR(EINVAL), "frame does not fit the stream");
  }
  std::vector<std::shared_ptr<AVFrame>> toSend;
  // Both converters count time in the context's time base unless the frame names its own.
  if ((resampler_ || framer_) && (held->time_base.num <= 0 || held->time_base.den <= 0)) {
    held->time_base = c->time_base;
  }
  // Frames already in S16 with the encoder's channel layout skip the resampler. As framer_ is null
  // whenever resampler_ is set, they land in the last branch and are sent unchanged.
  if (resampler_ &&
      !(held->format == AV_SAMPLE_FMT_S16 && held->ch_layout.nb_channels == c->ch_layout.nb_channels &&
        av_channel_layout_compare(&held->ch_layout, &c->ch_layout) == 0)) {
    // A converter may hold samples back and deliver no frame yet. SendFrames then has nothing to
    // loop over and the call succeeds without new packets.
    const int rc = resampler_->Convert(held, &toSend);
    if (rc < 0) return NewAVEncoderError(rc, "convert audio frame failed");
  } else if (framer_) {
    const int rc = framer_->Convert(held, &toSend);
    if (rc < 0) return NewAVEncoderError(rc, "convert audio frame failed");
  } else {
    toSend.push_back(held);
  }
  return SendFrames(toSend, packets);
}

// Sends frames as they are, without checks or conversion, and takes out all ready packets after
// each one. Emptying the engine every time leaves it able to accept the next frame, which is why
// any nonzero result from SendFrame counts as a failure.
ErrorPtr FFmpegEncoder::SendFrames(const std::vector<std::shared_ptr<AVFrame>>& frames,
                                   std::vector<std::shared_ptr<AVPacket>>& packets) {
  for (const auto& f : frames) {
    int rc = encoder_->SendFrame(f);
    if (rc != 0) return NewAVEncoderError(rc, "send frame");
    while (true) {
      std::shared_ptr<AVPacket> packet;
      rc = encoder_->ReceivePacket(packet);
      // EAGAIN is the normal way out: the engine wants more input before it can give another
      // packet. End of stream would be an error here, as SendEOF has not been called on the engine
      // yet.
      if (rc == AVERROR(EAGAIN)) break;
      if (rc != 0) return NewAVEncoderError(rc, "receive packet");
      // Replaces whatever duration the engine reported with the fixed one from InitCodecContext.
      packet->duration = packetDuration_;
      packets.push_back(packet);
    }
  }
  return nullptr;
}

// Ends the stream: the converter's remaining samples go in first, because an engine accepts no
// more frames after its end-of-stream signal. Packets are appended to the vector throughout.
ErrorPtr FFmpegEncoder::SendEOF(std::vector<std::shared_ptr<AVPacket>>& packets) {
  if (lastError_) return lastError_;
  if (resampler_) {
    std::vector<std::shared_ptr<AVFrame>> flushed;
    const int rc = resampler_->Flush(&flushed);
    if (rc < 0) return NewAVEncoderError(rc, "resampler send eof failed");
    for (const auto& f : flushed) {
      // Frames that come out in S16 with the encoder's layout take EncodeFrame's bypass and don't
      // enter the resampler again.
      if (ErrorPtr err = EncodeFrame(f, packets)) return err;
    }
  }
  if (framer_) {
    std::vector<std::shared_ptr<AVFrame>> rest;
    const int rc = framer_->Flush(&rest);
    if (rc < 0) return NewAVEncoderError(rc, "resampler send eof failed");
    // Goes directly to SendFrames, since EncodeFrame would push these already cut frames into the
    // framer once more. The last one may be shorter than frame_size.
    if (ErrorPtr err = SendFrames(rest, packets)) return err;
  }
  static const int kVideoStage = cvn::StageTimes::Slot("encode");
  static const int kAudioStage = cvn::StageTimes::Slot("sound");
  const cvn::StageScope stage(codecContext_->codec_type == AVMEDIA_TYPE_VIDEO ? kVideoStage : kAudioStage);
  const int rc = encoder_->SendEOF();
  if (rc != 0) return NewAVEncoderError(rc, "send eof");
  // The drain ends at the engine's end of stream; any other failure lost
  // the packets still inside it.
  while (true) {
    std::shared_ptr<AVPacket> packet;
    const int received = encoder_->ReceivePacket(packet);
    // EAGAIN also ends the drain: with no input left to give, waiting for more packets would be
    // pointless.
    if (received == AVERROR_EOF || received == AVERROR(EAGAIN)) break;
    if (received != 0) return NewAVEncoderError(received, "receive packet");
    packet->duration = packetDuration_;
    packets.push_back(packet);
  }
  return nullptr;
}

ErrorPtr FFmpegEncoder::ForceChangeExtradataLevel() {
  return CapExtradataLevelAt50(codecContext_->extradata, codecContext_->extradata_size);
}

// Finds the level by position. After the start code come the NAL header, the profile and the
// constraint flags, so level_idc is the fourth byte: index 6 after 00 00 01, index 7 after 00 00
// 00 01. For 00 00 00 01 67 64 00 33 it reads data[7] = 0x33 = 51, level 5.1, and writes 50. The
// buffer is changed in place, and levels up to 50 stay as they are.
ErrorPtr CapExtradataLevelAt50(uint8_t* data, int size) {
  int at = -1;
  if (size > 2 && data[2] == 1) {
    at = 6;
  } else if (size > 3 && data[3] == 1) {
    at = 7;
  }
  if (at < 0) {
    LLOG(VERBOSE) << "extradata not found nalu splitter.";
    return NewError(-57011101, kEncoderDomain, "extradata not found nalu splitter.");
  }
  // The level byte must lie inside the extradata.
  if (at >= size) {
    LLOG(VERBOSE) << "extradata too short for the sps level: " << size;
    return NewError(-57011101, kEncoderDomain, "extradata too short for the sps level.");
  }
  if (data[at] > 50) {
    LLOG(INFO) << "force change videotoolbox sps level from " << int(data[at]) << " to 50";
    data[at] = 50;
  }
  return nullptr;
}

// Creates the context, settles which encoder kind it holds, applies the settings and then the
// rules that depend on several of them. Returned errors cover a context that can't be made, an
// unsupported AMF size and a codec that is neither video nor audio; missing required settings stop
// at a CHECK.
ErrorPtr FFmpegEncoder::InitCodecContext(const InputSettings& inputSettings) {
  AVCodecID codec = AV_CODEC_ID_H264;
  if (inputSettings.count(InputSettingKey::kCodecID)) {
    codec = any_cast<AVCodecID>(inputSettings.at(InputSettingKey::kCodecID));
  } else {
    LLOG(INFO) << "no codecID set, use H264 default.";
  }
  bool hardware = true;
  if (inputSettings.count(InputSettingKey::kEnableVideoHwaccel)) {
    hardware = any_cast<bool>(inputSettings.at(InputSettingKey::kEnableVideoHwaccel));
  } else {
    LLOG(INFO) << "no hwaccel set, use true default.";
  }
  // True unless the setting is present and false, and only for AAC. It has to be known before the
  // settings loop, because the sample format case depends on it.
  auto preferSystem = inputSettings.find(InputSettingKey::kPreferSystemAudioEncoder);
  preferSystemAudioEncoder_ =
      !(preferSystem != inputSettings.end() && !any_cast<bool>(preferSystem->second)) &&
      codec == AV_CODEC_ID_AAC;

  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
  // The hardware route is for video only, so audio gets the plain context even though hardware
  // defaults to true.
  if (!hardware || descriptor == nullptr || descriptor->type != AVMEDIA_TYPE_VIDEO) {
    codecContext_ = NewAVEncodeContextFromID(codec);
  } else {
    codecContext_ = NewAVHwaccelEncodeContextFromID(
        codec, SettingOr(inputSettings, InputSettingKey::kHwaccelType, kHwaccelNone));
  }
  if (!codecContext_) return NewError(-57011102, kEncoderDomain);
  AVCodecContext* c = codecContext_.get();
  const char* encoderName = c->codec ? c->codec->name : nullptr;
  encoderKind_ = KindFromName(encoderName);
  name_ = OrUnknown(encoderName);
  // ProRes uses the Apple library unless the setting says otherwise. The context is still the one
  // made from the codec ID; only the kind and the name change, and Open chooses the engine by the
  // kind.
  if (codec == AV_CODEC_ID_PRORES) {
    const bool preferApple = SettingOr(inputSettings, InputSettingKey::kAppleLayout, true);
    LLOG(INFO) << "Prores preferApple " << preferApple;
    if (preferApple) {
      encoderKind_ = kAppleOfficialProres;
      name_ = "AppleOfficialProres";
    }
  }
  // encoderKind_, name_ and preferSystemAudioEncoder_ must be final by now, since ParseSetting
  // branches on them. The lines after the loop need values it has stored, such as the bit rate.
  for (const auto& [key, value] : inputSettings) ParseSetting(key, value);
  // The peak rate is set equal to the average, so this must wait until the bit rate has been
  // parsed.
  if (encoderKind_ == kH264Qsv) c->rc_max_rate = c->bit_rate;
  if (encoderKind_ == kH264Amf || encoderKind_ == kHevcAmf) CapAmfBitRate();
  // Puts the parameter sets into extradata instead of repeating them in the stream; containers
  // such as MP4 need them there, and Open's level cap edits them there.
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The hvc1 tag says that the parameter sets sit in the sample description, the form of HEVC in
  // MP4 that Apple's players expect.
  if (codec == AV_CODEC_ID_HEVC) c->codec_tag = MKTAG('h', 'v', 'c', '1');
  CHECK(inputSettings.find(InputSettingKey::kTimebase) != inputSettings.end())
      << "FFmpegEncoder: timebase must be set in setting.";

  if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
    CHECK(inputSettings.find(InputSettingKey::kVideoFramerate) != inputSettings.end())
        << "FFmpegEncoder: framerate must be set.";
    CHECK(inputSettings.find(InputSettingKey::kVideoPixelFormat) != inputSettings.end())
        << "FFmpegEncoder: pixelformat must be set.";
    CHECK(inputSettings.find(InputSettingKey::kVideoWidth) != inputSettings.end())
        << "FFmpegEncoder: width must be set";
    CHECK(inputSettings.find(InputSettingKey::kVideoHeight) != inputSettings.end())
        << "FFmpegEncoder: height must be set.";
    // One frame's length in ticks of the time base from the settings, computed before the switch
    // below can replace that time base. At 30 fps with 1/90000 it is 90000 / 30 = 3000.
    packetDuration_ = av_rescale_q(1, av_inv_q(c->framerate), c->time_base);
    switch (encoderKind_) {
      case kLibx264: case kLibx265: case kH264Nvenc: case kHevcNvenc: case kH264Amf: case kHevcAmf:
        // For these encoders one tick becomes one frame: 30000/1001 fps gives a time base of
        // 1001/30000. Anyone who needs the time base in force should read it from the context
        // after Open.
        c->time_base = av_inv_q(c->framerate);
        LLOG(VERBOSE) << "update encoder timebase to inv(framerate).";
        break;
      default:
        break;
    }
    if ((encoderKind_ == kH264Amf || encoderKind_ == kHevcAmf) &&
        !CheckAMFSizeSupport(kHwaccelAmf, codec, true, c->width, c->height)) {
      return NewError(-57011103, kEncoderDomain,
                      llog::StringPrintf("amf encoder for codec: %d not support size(%dx%d)", codec,
                                         c->width, c->height));
    }
    if (hardware) {
      auto external = inputSettings.find(InputSettingKey::kExternalHWAccelContext);
      if (external != inputSettings.end()) {
        // A null pointer is accepted here and means that no existing CUDA context is handed over.
        externalCudaContext_ = any_cast<void*>(external->second);
        if (externalCudaContext_ != nullptr) {
          LLOG(INFO) << "external hwaccel context: " << externalCudaContext_;
        } else {
          LLOG(INFO) << "external hwaccel context: " << "null";
        }
      }
      // Runs after the settings loop because it reads the pixel format, width and height from the
      // context.
      BindHwaccelContext(externalHwaccelContext_);
    }
    return nullptr;
  }
  if (c->codec_type == AVMEDIA_TYPE_AUDIO) {
    CHECK(inputSettings.find(InputSettingKey::kAudioSampleFormat) != inputSettings.end())
        << "FFmpegEncoder: audio sample format must be set.";
    CHECK(inputSettings.find(InputSettingKey::kAudioBitrate) != inputSettings.end())
        << "FFmpegEncoder: audiobitrate must be set.";
    CHECK(inputSettings.find(InputSettingKey::kAudioSampleRate) != inputSettings.end())
        << "FFmpegEncoder: audio sample rate must be set.";
    CHECK(inputSettings.find(InputSettingKey::kAudioChannelLayout) != inputSettings.end())
        << "FFmpegEncoder: audio channel layout must be set.";
    return nullptr;
  }
  return NewError(-57011102, kEncoderDomain);
}

// Applies one setting to the context or to a member. The any must hold exactly the type named in
// the cast, or any_cast fails. Keys without a case are ignored, and some cases only log because
// InitCodecContext has already used their value.
void FFmpegEncoder::ParseSetting(InputSettingKey key, const any& value) {
  AVCodecContext* c = codecContext_.get();
  switch (key) {
    case InputSettingKey::kCodecID: {
      const AVCodecDescriptor* descriptor = avcodec_descriptor_get(any_cast<AVCodecID>(value));
      LLOG(VERBOSE) << "FFmpegEncoder set codec:" << (descriptor ? descriptor->name : "null");
      break;
    }
    case InputSettingKey::kTimebase:
      c->time_base = any_cast<AVRational>(value);
      LLOG(VERBOSE) << "FFmpegEncoder set timebase:" << c->time_base.num << "/" << c->time_base.den;
      break;
    case InputSettingKey::kVideoFramerate:
      c->framerate = any_cast<AVRational>(value);
      LLOG(VERBOSE) << "FFmpegEncoder set framerate:" << c->framerate.num << "/" << c->framerate.den;
      break;
    case InputSettingKey::kVideoPixelFormat: {
      AVPixelFormat format = any_cast<AVPixelFormat>(value);
      const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
      CHECK(descriptor != nullptr);
      // Surfaces for H.264 VideoToolbox are noted in a flag and the context gets NV12 for the
      // open; Open restores the surface format. The HEVC encoder keeps the surface format here and
      // is handled in Open alone.
      if (format == AV_PIX_FMT_VIDEOTOOLBOX && name_ == "h264_videotoolbox") {
        videoToolboxSurfaceInput_ = true;
        format = AV_PIX_FMT_NV12;
      }
      c->pix_fmt = format;
      LLOG(VERBOSE) << "FFmpegEncoder set pixel format:" << descriptor->name;
      break;
    }
    case InputSettingKey::kVideoColorRange:
      c->color_range = any_cast<AVColorRange>(value);
      LLOG(VERBOSE) << "FFmpegEncoder set color range:" << OrUnknown(av_color_range_name(c->color_range), "null");
      break;
    case InputSettingKey::kVideoColorSpace: {
      const std::string text = any_cast<std::string>(value);
      if (text == "bt.601") {
        c->colorspace = AVCOL_SPC_SMPTE170M;
        c->color_primaries = AVCOL_PRI_SMPTE170M;
        c->color_trc = AVCOL_TRC_SMPTE170M;
      } else if (text == "bt.709") {
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
      } else {
        // An unknown name leaves the three colour fields untouched.
        LLOG(VERBOSE) << "unknown color space name: " << text;
      }
      LLOG(VERBOSE) << "FFmpegEncoder set color space:" << text;
      break;
    }
    case InputSettingKey::kVideoWidth:
      c->width = any_cast<int>(value);
      LLOG(VERBOSE) << "FFmpegEncoder set width:" << c->width;
      break;
    case InputSettingKey::kVideoHeight:
      c->height = any_cast<int>(value);
      LLOG(VERBOSE) << "FFmpegEncoder set height:" << c->height;
      break;
    case InputSettingKey::kVideoBitrate:
      c->bit_rate = any_cast<int>(value);
      if (encoderKind_ == kLibx264) {
        // Makes x264 work from the nominal frame rate instead of the timestamps. It is tied to the
        // bit rate setting, so a stream configured by quality alone doesn't get it.
        SetPrivate(c, "x264-params", "force-cfr=1");
        LLOG(VERBOSE) << "FFmpegEncoder set x264 encoder force-cfr=1.";
      }
      LLOG(VERBOSE) << "FFmpegEncoder set video bitrate:" << c->bit_rate;
      break;
    case InputSettingKey::kVideoBFrames:
      c->max_b_frames = any_cast<int>(value);
      LLOG(VERBOSE) << "FFmpegEncoder set bframes:" << c->max_b_frames;
      break;
    case InputSettingKey::kVideoGopSize:
      c->gop_size = any_cast<int>(value);
      LLOG(VERBOSE) << "FFmpegEncoder set gopSize:" << c->gop_size;
      break;
    case InputSettingKey::kVideoThreads:
      c->thread_count = any_cast<int>(value);
      LLOG(VERBOSE) << "FFmpegEncoder set threads:" << c->thread_count;
      break;
    case InputSettingKey::kVideoPreset:
      SetPrivate(c, "preset", any_cast<std::string>(value));
      LLOG(VERBOSE) << "FFmpegEncoder set preset:" << any_cast<std::string>(value);
      break;
    case InputSettingKey::kVideoTune:
      SetPrivate(c, "tune", any_cast<std::string>(value));
      LLOG(VERBOSE) << "FFmpegEncoder set tune:" << any_cast<std::string>(value);
      break;
    case InputSettingKey::kVideoProfile:
      SetPrivate(c, "profile", any_cast<std::string>(value));
      LLOG(VERBOSE) << "FFmpegEncoder set profile:" << any_cast<std::string>(value);
      break;
    case InputSettingKey::kVideoLevel:
      c->level = any_cast<int>(value);
      LLOG(VERBOSE) << "FFmpegEncoder set level:" << c->level;
      break;
    case InputSettingKey::kVideoCoder:
      SetPrivate(c, "coder", any_cast<std::string>(value));
      LLOG(VERBOSE) << "FFmpegEncoder set coder:" << any_cast<std::string>(value);
      break;
    case InputSettingKey::kVideoQscale: {
      const int scale = any_cast<int>(value);
      // The flag switches the encoder to fixed quality, and qscaleMode_ makes EncodeFrame stamp
      // the same value on each frame.
      c->flags |= AV_CODEC_FLAG_QSCALE;
      c->global_quality = scale * kQscaleLambda;
      qscaleMode_ = true;
      LLOG(VERBOSE) << "FFmpegEncoder set qscale to: " << scale;
      break;
    }
    case InputSettingKey::kVideoToolboxRealtime: {
      const bool realtime = any_cast<bool>(value);
      if (c->priv_data) av_opt_set_int(c->priv_data, "realtime", realtime ? 1 : 0, 0);
      LLOG(VERBOSE) << "FFmpegEncoder set videoToolboxRealtime:" << realtime;
      break;
    }
    case InputSettingKey::kForceVideotoolbox4KAlbumCompatible:
      forceVideoToolbox4KAlbumCompatible_ = any_cast<bool>(value);
      LLOG(VERBOSE) << "FFmpegEncoder set forceVideoToolbox4KAlbumCompatible:"
                    << forceVideoToolbox4KAlbumCompatible_;
      break;
    case InputSettingKey::kEnableVideoHwaccel:
      LLOG(VERBOSE) << "FFmpegEncoder set enbaleVideoHwaccel " << any_cast<bool>(value);
      break;
    case InputSettingKey::kPreferSystemAudioEncoder:
      LLOG(INFO) << "FFmpegEncoder prefer system audio aac encoder: " << any_cast<bool>(value);
      break;
    case InputSettingKey::kHwaccelContext:
      // Only the pointer is stored and nothing is owned: the caller must keep the object alive at
      // least until Open returns, as BindHwaccelContext reads it there.
      externalHwaccelContext_ = any_cast<const HwaccelContext*>(value);
      LLOG(VERBOSE) << "FFmpegEncoder set hwaccel context.";
      break;
    case InputSettingKey::kMediaCodecModel:
      mediaCodecModel_ = any_cast<std::string>(value);
      LLOG(INFO) << "FFmpegEncoder set mediacodec model: " << mediaCodecModel_;
      break;
    case InputSettingKey::kMediaCodecOperatingRate:
      mediaCodecOperatingRate_ = any_cast<int>(value);
      LLOG(INFO) << "FFmpegEncoder set mediacodec operating rate to: " << mediaCodecOperatingRate_;
      break;
    case InputSettingKey::kAudioSampleFormat: {
      AVSampleFormat format = any_cast<AVSampleFormat>(value);
      // The system encoder's S16 overrides the requested format. When Open falls back to the
      // software encoder, the settings are parsed again with this flag false and the requested
      // format applies.
      if (preferSystemAudioEncoder_) {
        format = AV_SAMPLE_FMT_S16;
        LLOG(INFO) << "update encoding sample format to " << "s16";
      }
      c->sample_fmt = format;
      LLOG(VERBOSE) << "FFmpegEncoder set sample format:" << OrUnknown(av_get_sample_fmt_name(format));
      break;
    }
    case InputSettingKey::kAudioSampleRate:
      c->sample_rate = any_cast<int>(value);
      LLOG(VERBOSE) << "FFmpegEncoder set samplerate:" << c->sample_rate;
      break;
    case InputSettingKey::kAudioChannelLayout: {
      const uint64_t mask = any_cast<uint64_t>(value);
      // The old layout is released before the new one is written, as a custom layout owns memory.
      // FFmpeg rejects a mask of 0, which leaves the layout empty.
      av_channel_layout_uninit(&c->ch_layout);
      av_channel_layout_from_mask(&c->ch_layout, mask);
      LLOG(VERBOSE) << "FFmpegEncoder set channel layout:" << mask;
      break;
    }
    case InputSettingKey::kAudioBitrate:
      c->bit_rate = any_cast<int>(value);
      LLOG(VERBOSE) << "FFmpegEncoder set audio bitrate:" << c->bit_rate;
      break;
    default:
      break;
  }
}

void FFmpegEncoder::CapAmfBitRate() {
  ProbeResult hint;
  int64_t cap = 0;
  if (GlobalHwaccelHint::Get().GetProbeHint(&hint)) {
    const int codec = encoderKind_ == kH264Amf ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
    for (const AmfCodecCap& entry : hint.amfCodecCaps) {
      if (entry.codecID == codec && entry.maxBitRate > cap) cap = entry.maxBitRate;
    }
  }
  // Without a probe result or a matching positive entry, the limit is 100,000,000 bits per second.
  if (cap <= 0) {
    LLOG(WARNING) << "no avail cap is found, limit max bit rate to 100MB";
    cap = 100000000;
  }
  if (codecContext_->bit_rate > cap) {
    LLOG(WARNING) << "the bit rate set to amf encoder may too large, limiting the value to " << cap;
    codecContext_->bit_rate = cap;
  }
}

// Gives the context a pool of CUDA frames, and does nothing for other pixel formats. The device
// comes from the caller's frames context if there is one; otherwise a device is created, with the
// external CUDA context as an option when it was supplied.
ErrorPtr FFmpegEncoder::BindHwaccelContext(const HwaccelContext* external) {
  AVCodecContext* c = codecContext_.get();
  if (c->pix_fmt != AV_PIX_FMT_CUDA) return nullptr;
  LLOG(INFO) << "config nvidia enc hwacceltrue ctx";
  AVBufferRef* deviceRef = nullptr;
  if (external != nullptr && HoldsFramesContext(external->buffer())) {
    auto* frames = reinterpret_cast<AVHWFramesContext*>(external->buffer()->data);
    // Takes a new reference to the caller's device, so it can be released below in the same way as
    // one created here. Only the device is shared; the frame pool is always a new one.
    deviceRef = av_buffer_ref(frames->device_ref);
  } else {
    AVDictionary* options = nullptr;
    if (externalCudaContext_ != nullptr) {
      av_dict_set_int(&options, "cuda_context", reinterpret_cast<intptr_t>(externalCudaContext_), 0);
    }
    const int rc = av_hwdevice_ctx_create(&deviceRef, AV_HWDEVICE_TYPE_CUDA, "cuvid", options, 0);
    av_dict_free(&options);
    if (rc < 0) return NewAVEncoderError(rc, "");
  }
  CHECK(deviceRef != nullptr);
  AVBufferRef* hwframeCtxRef = av_hwframe_ctx_alloc(deviceRef);
  // The frames context holds its own reference to the device, so the local one is no longer
  // needed.
  av_buffer_unref(&deviceRef);
  CHECK(hwframeCtxRef != nullptr);
  auto* frames = reinterpret_cast<AVHWFramesContext*>(hwframeCtxRef->data);
  // Format and size must be filled in before av_hwframe_ctx_init, which builds the pool from them.
  // NV12 is the layout of the pixels inside the CUDA frames.
  frames->format = AV_PIX_FMT_CUDA;
  frames->sw_format = AV_PIX_FMT_NV12;
  frames->width = c->width;
  frames->height = c->height;
  const int rc = av_hwframe_ctx_init(hwframeCtxRef);
  if (rc < 0) {
    LLOG(VERBOSE) << "av_hwframe_ctx_init failed:" << rc << ", err:" << AVErrorToString(rc);
    av_buffer_unref(&hwframeCtxRef);
    return NewAVEncoderError(rc, "");
  }
  // From here the codec context owns this reference and releases it when it is freed, so it must
  // not be unreferenced here as on the failure path above.
  c->hw_frames_ctx = hwframeCtxRef;
  c->pix_fmt = AV_PIX_FMT_CUDA;
  c->sw_pix_fmt = AV_PIX_FMT_NV12;
  hwaccelContext_ = std::make_shared<HwaccelContext>(hwframeCtxRef);
  return nullptr;
}

}  // namespace cvn
