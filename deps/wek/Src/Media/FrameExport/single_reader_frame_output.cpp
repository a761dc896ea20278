#include "Media/FrameExport/single_reader_frame_output.h"

#include "Media/track_decoding.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/error.h>
}

namespace wek {

SingleReaderFrameOutput::SingleReaderFrameOutput(
    const std::shared_ptr<cvn::MediaAssetTrack>& track, const cvn::OutputSettings& settings)
    : settings_(TrackDecoderSettings(*track, settings)),
      decoder_(std::make_unique<cvn::FFmpegDecoder>()),
      fixOutputKeyFrame_(KeyFlagFollowsPacket(settings_)) {}

cvn::ErrorPtr SingleReaderFrameOutput::Init() {
  if (inited_) return initError_;
  initError_ = OpenWithSoftwareRetry(
      decoder_, settings_, [] { return std::make_unique<cvn::FFmpegDecoder>(); }, "SingleReaderFrameOutput");
  inited_ = true;
  return initError_;
}

cvn::ErrorPtr SingleReaderFrameOutput::DecodePacket(const cvn::MediaSamplePtr& packet,
                                                    cvn::MediaSamplePtr& outSample, bool sendEof) {
  std::shared_ptr<AVPacket> avPacket;
  if (packet == nullptr) {
    LLOG(WARNING) << " DecodePacket packet nullptr";
  } else {
    packetInfoCache_.Put(packet);
    avPacket = packet->GetPacket();
  }
  std::vector<cvn::MediaSamplePtr> frames;
  cvn::ErrorPtr result = decoder_->DecodePacket(avPacket, frames, 1);
  if (result != nullptr && result->code == AVERROR(EAGAIN)) {
    LLOG(ERROR) << " DecodePacket eagain ";
    if (!sendEof) {
      LLOG(INFO) << " force error egain to no error when sendEof false";
      result = nullptr;
    }
  } else if (result != nullptr) {
    LLOG(ERROR) << " DecodePacket fatal error ";
    return result;
  }
  if (!frames.empty()) {
    if (sendEof) LLOG(ERROR) << " get packet from DecodePacket, mjpeg?";
    outSample = frames.front();
    PostProcessOutSample(outSample);
    return result;
  }
  if (sendEof) return SendEOF(outSample);
  return result;
}

cvn::ErrorPtr SingleReaderFrameOutput::SendEOF(cvn::MediaSamplePtr& outSample) {
  cvn::MediaSamplePtr sample;
  cvn::ErrorPtr result = decoder_->SendEOF(sample);
  if (result == nullptr) {
    if (sample == nullptr) {
      LLOG(ERROR) << " SingleReaderFrameOutput::SendEOF sample null";
    } else if (sample->GetFrame() == nullptr) {
      LLOG(ERROR) << " SingleReaderFrameOutput::SendEOF sample GetFrame null";
    } else {
      outSample = std::move(sample);
      PostProcessOutSample(outSample);
    }
  } else if (result->code == AVERROR(EAGAIN)) {
    LLOG(ERROR) << " eof eagain never happen?";
  } else {
    LLOG(ERROR) << " SendEOF error " << result->description;
  }
  return result;
}

void SingleReaderFrameOutput::FlushBuffer() {
  decoder_->FlushBuffer();
  packetInfoCache_.Clear();
}

void SingleReaderFrameOutput::PostProcessOutSample(const cvn::MediaSamplePtr& sample) {
  StampFromPacket(packetInfoCache_, sample, fixOutputKeyFrame_, "SingleReaderFrameOutput");
}

}  // namespace wek
