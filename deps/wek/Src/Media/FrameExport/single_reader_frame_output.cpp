/*
 * Runs the packets of one track through a decoder, one step per call. The packet info cache is
 * handed to the decode step and used again to stamp the frame that comes out, so the two must stay
 * in step. Init has to open the decoder before packets are sent.
 */
#include "Media/FrameExport/single_reader_frame_output.h"

#include "Media/track_decoding.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/error.h>
}

namespace wek {

SingleReaderFrameOutput::SingleReaderFrameOutput(
    const std::shared_ptr<cvn::MediaAssetTrack>& track, const cvn::OutputSettings& settings)
    : settings_(TrackDecoderSettings(*track, settings)) {
  fixOutputKeyFrame_ = KeyFlagFollowsPacket(settings_);
  decoder_ = std::make_unique<cvn::FFmpegDecoder>();
}

cvn::ErrorPtr SingleReaderFrameOutput::Init() {
  if (inited_) return initError_;
  initError_ = OpenWithSoftwareRetry(
      decoder_, settings_, [] { return std::make_unique<cvn::FFmpegDecoder>(); }, "SingleReaderFrameOutput",
      false);
  inited_ = true;
  return initError_;
}

cvn::ErrorPtr SingleReaderFrameOutput::DecodePacket(const cvn::MediaSamplePtr& packet,
                                                    cvn::MediaSamplePtr& outSample, bool sendEof) {
  const DecodeStep step = DecodeOne(*decoder_, packetInfoCache_, packet, sendEof, outSample, " DecodePacket fatal error ");
  if (step.gotFrame) PostProcessOutSample(outSample);
  // With sendEof, a step that gave neither a frame nor a fatal error goes on to drain the decoder,
  // and the result of SendEOF replaces its own.
  if (step.fatal || step.gotFrame || !sendEof) return step.error;
  return SendEOF(outSample);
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
      // outSample is written only when there is a frame. Success with outSample still null tells
      // the frame reader that nothing is left.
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
  // Cleared together with the decoder, or packet info from before a seek could be matched with
  // frames after it.
  packetInfoCache_.Clear();
}

void SingleReaderFrameOutput::PostProcessOutSample(const cvn::MediaSamplePtr& sample) {
  StampFromPacket(packetInfoCache_, sample, fixOutputKeyFrame_, "SingleReaderFrameOutput");
}

}  // namespace wek
