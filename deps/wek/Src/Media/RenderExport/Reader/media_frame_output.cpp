/*
 * Decodes one track's packets into frames stamped from the packets they came from. The constructor
 * gathers settings and makes a decoder, and Init opens it; then DecodePacket feeds it, SendEOF
 * drains it one frame per call, and FlushBuffer readies it for a new position. packetInfoCache_
 * links the two ends: DecodeOne gets it with each packet and StampFromPacket reads it for each
 * frame.
 */
#include "Media/RenderExport/Reader/media_frame_output.h"

#include "Media/track_decoding.h"
#include "llog/llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

namespace wek {

using cvn::OutputSettingKey;

MediaFrameOutput::MediaFrameOutput(const std::shared_ptr<cvn::MediaAssetTrack>& track,
                                   const cvn::OutputSettings& settings)
    : settings_(TrackDecoderSettings(*track, settings)) {
  fixOutputKeyFrame_ = KeyFlagFollowsPacket(settings_);
  const AVMediaType type = avcodec_get_type(track->codecId);
  if (type == AVMEDIA_TYPE_VIDEO) {
    isVideo_ = true;
  } else if (type == AVMEDIA_TYPE_AUDIO) {
    // Only audio needs these from the track; they must be in settings_ before Init passes it to
    // the decoder.
    settings_[OutputSettingKey::kPacketTimebase] = track->timeBase;
    settings_[OutputSettingKey::kAudioSampleRate] = track->sampleRate;
    settings_[OutputSettingKey::kAudioChannelLayout] = track->channelLayout;
    settings_[OutputSettingKey::kAudioChannels] = track->channels;
    settings_[OutputSettingKey::kAudioSampleFormat] = track->format;
    settings_[OutputSettingKey::kBitsPerCodedSample] = track->bitsPerCodedSample;
  }
  decoder_ = NewDecoder();
}

MediaFrameOutput::~MediaFrameOutput() {
  LLOG(INFO) << " MediaFrameOutput destruct " << static_cast<const void*>(this);
}

// Every decoder of the stage, the retry's included, relays its reports.
std::unique_ptr<cvn::FFmpegDecoder> MediaFrameOutput::NewDecoder() {
  auto decoder = std::make_unique<cvn::FFmpegDecoder>();
  // The member is looked up at each report, so a callback set after construction still reaches
  // this decoder. The lambda holds this, which fits the deleted copy operations.
  decoder->videoDecoderInfoCallback_ = [this](const cvn::VideoDecoderInfo& info) {
    if (videoDecoderInfoCallback_) videoDecoderInfoCallback_(info);
  };
  return decoder;
}

FErrorPtr MediaFrameOutput::Init() {
  // A failure is remembered too: calling again does not try to open again.
  if (inited_) return initError_;
  initError_ =
      ToFError(OpenWithSoftwareRetry(decoder_, settings_, [this] { return NewDecoder(); }, "MediaFrameOutput", true));
  inited_ = true;
  eof_ = false;
  return initError_;
}

FErrorPtr MediaFrameOutput::DecodePacket(const cvn::MediaSamplePtr& packet,
                                         cvn::MediaSamplePtr& outSample, bool sendEof) {
  const DecodeStep step = DecodeOne(*decoder_, packetInfoCache_, packet, sendEof, outSample,
                                    " DecodePacket fatal error interrupt?");
  if (step.gotFrame) PostProcessOutSample(outSample);
  // Draining starts only if the caller asked for it and the packet gave neither a frame nor a
  // fatal error. A frame found here goes out first, which keeps it to one per call.
  if (step.fatal || step.gotFrame || !sendEof) return ToFError(step.error);
  return SendEOF(outSample);
}

FErrorPtr MediaFrameOutput::SendEOF(cvn::MediaSamplePtr& outSample) {
  cvn::MediaSamplePtr sample;
  cvn::ErrorPtr result = decoder_->SendEOF(sample);
  if (result == nullptr) {
    // Success without a sample is the one sign that the decoder is empty. Until then eof_ stays
    // false and the caller has to call again.
    if (sample == nullptr) {
      eof_ = true;
    } else if (sample->GetFrame() != nullptr) {
      outSample = std::move(sample);
      PostProcessOutSample(outSample);
    }
  } else if (result->code == AVERROR(EAGAIN)) {
    LLOG(ERROR) << " eof eagain never happen?";
  } else {
    LLOG(ERROR) << " SendEOF error " << result->description;
  }
  return ToFError(result);
}

void MediaFrameOutput::FlushBuffer() {
  decoder_->FlushBuffer();
  packetInfoCache_.Clear();
  // Without this the reader would go on skipping packets after a seek made at the end of the file,
  // because it feeds no decoder that reports its end.
  eof_ = false;
}

void MediaFrameOutput::Interrupt() {
  if (!inited_) {
    LLOG(ERROR) << " media frame out interrupt when not init";
    return;
  }
  decoder_->Interrupt();
}

void MediaFrameOutput::PostProcessOutSample(const cvn::MediaSamplePtr& sample) {
  StampFromPacket(packetInfoCache_, sample, fixOutputKeyFrame_, "MediaFrameOutput");
}

}  // namespace wek
