/*
 * Carries one input file through reading, audio mixing and the media write filter, and reports the
 * errors, the video units handed over and whether it was cancelled. Pictures go from the reader to
 * the filter directly, with copies put into holes first. Sound passes through the audio stage,
 * whose finished samples are taken out after a send and given to the same filter. Both paths share
 * result.unitError, so a failure on one stops the other. The clip end and the filter's End run on
 * each way out of the loop.
 */
#include "write_chain.h"

#include <optional>


#include "Media/RenderExport/Audio/audio_export.h"
#include "Media/RenderExport/gap_fill.h"
#include "Media/RenderExport/render_output_base.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "av_toolbox/frame_util.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace wek::testing {

// Given to a reader as its settings callback; the users here register it before they call Prepare.
void SoftwareDecoding(cvn::OutputSettings& settings) {
  settings[cvn::OutputSettingKey::kEnableVideoHwaccel] = false;
  settings[cvn::OutputSettingKey::kDecodeThreads] = 0;
}

std::shared_ptr<VideoEncodeOption> DriverVideoOption(int width, int height, double fps) {
  auto option = std::make_shared<VideoEncodeOption>();
  option->videoFormat = AV_PIX_FMT_YUV420P;
  option->width = width;
  option->height = height;
  option->bitrate = 20000000;
  option->fps = fps;
  option->x264EncodeOption = std::make_shared<X264EncodeOption>();
  option->x264EncodeOption->x264Preset = "veryfast";
  option->x264EncodeOption->videoEncoderProfile = "baseline";
  option->x264EncodeOption->videoEncodeTune = "zerolatency";
  // A request, not a promise: the tests expect 51 for 3840x2160 and 60 for 5760x2880.
  option->x264EncodeOption->videoLevel = 41;
  return option;
}

std::shared_ptr<AudioEncodeOption> DriverAudioOption() {
  auto option = std::make_shared<AudioEncodeOption>();
  option->audioBitrate = 128000;
  option->sampleRate = 48000;
  option->nbSample = 1024;
  option->channelLayout = 2;
  return option;
}

// `video` must not be null and its fps not zero, as the frame interval is computed from it. The
// filter and the reader are locals here, so references kept from onStart die when this returns.
ChainResult RunChain(const std::string& input, const std::string& output,
                     std::shared_ptr<VideoEncodeOption> video, bool withAudio, const ChainControl& control) {
  ChainResult result;
  auto writer = std::make_shared<MediaFrameWriter>(output, video,
                                                   withAudio ? DriverAudioOption() : nullptr);
  std::shared_ptr<ScaledCopyWriter> copy;
  // copyVideo is the switch; a copyUrl alone has no effect.
  if (control.copyVideo) {
    copy = std::make_shared<ScaledCopyWriter>(
        std::make_shared<MediaFrameWriter>(control.copyUrl, control.copyVideo, withAudio ? DriverAudioOption() : nullptr),
        control.copyVideo);
  }
  MediaWriteFilter filter(writer, 1, copy);
  filter.Start();
  filter.FilterClipStart(0);
  MediaFrameReader reader({input}, 0);
  reader.SetConfigurationVideoDecodeSettingCallBack(SoftwareDecoding);
  result.unitError = reader.Prepare(!withAudio, false, false);
  if (result.unitError == kWekNoError) result.unitError = reader.Seek(0, true);
  // Null unless sound was asked for and both Prepare and Seek passed; the audio steps below test
  // this pointer.
  const std::shared_ptr<cvn::MediaAssetTrack> audioTrack =
      withAudio && result.unitError == kWekNoError ? reader.GetAudioTrack() : nullptr;
  // Runs also after a failed Prepare or Seek, and before the first unit is handed over.
  if (control.onStart) control.onStart(filter, reader);
  AudioExport stage(2, 3);
  if (audioTrack && result.unitError == kWekNoError) {
    stage.InitMixers({}, 0.5, {});
    const double durationMs = 1e7;
    result.unitError = stage.StartClip(0, 1.0, 0, 0, durationMs, 0, 0, audioTrack->timeBase,
                                       {ExporterTimeScale2(1.0, 0, durationMs)}, true, 0, false, 0, 0);
  }
  // Empties the stage into the filter. It may find nothing to write, and the first error drops the
  // samples still in the list.
  auto writeAudio = [&]() -> FErrorPtr {
    std::vector<cvn::MediaSamplePtr> finished;
    stage.TakeOutputSamples(finished);
    for (const cvn::MediaSamplePtr& sample : finished) {
      if (FErrorPtr error = filter.Filter(std::make_shared<OutputUnit>(sample, false))) return error;
    }
    return kWekNoError;
  };
  std::optional<int64_t> lastAudioPts;
  int64_t lastAudioDuration = 0;
  cvn::MediaSamplePtr lastVideo;
  // Unlike writeAudio it sets result.unitError itself, so callers test that afterwards. The times
  // are stamped before the sample is wrapped as a unit.
  auto writeVideo = [&](const cvn::MediaSamplePtr& sample, double srcMs) {
    sample->GetMeta()->mediaTimeMs = srcMs;
    sample->GetMeta()->progressSrcTimeMs = srcMs;
    result.unitError = filter.Filter(std::make_shared<OutputUnit>(sample, false));
    if (result.unitError == kWekNoError) ++result.videoFrames;
  };
  while (result.unitError == kWekNoError && filter.IsNotCancelled()) {
    std::vector<cvn::MediaSamplePtr> samples;
    // Leaving here keeps unitError clear, so the sound still in the mixers is flushed below.
    if (reader.NextSample(samples) != kWekNoError || samples.empty()) break;
    const cvn::MediaSamplePtr& sample = samples.front();
    if (IsVideoSample(sample)) {
      // Lost frames are filled with copies of the one before, as the
      // exporter fills them.
      const double intervalMs = 1000.0 / video->fps;
      const std::optional<double> lastMs =
          lastVideo ? std::optional<double>(GetSrcTimeMs(lastVideo)) : std::nullopt;
      // Before the first picture there is nothing earlier to repeat, so a hole in front shows the
      // first one.
      const cvn::MediaSamplePtr& source = lastVideo ? lastVideo : sample;
      for (double ms : VideoGapFillSrcTimes(lastMs, GetSrcTimeMs(sample), intervalMs, 0,
                                            GetSrcTimeMs(sample))) {
        if (result.unitError != kWekNoError) break;
        // Each fill needs a sample with its own meta, because writeVideo stamps a different time
        // on it.
        auto copy = std::make_shared<cvn::MediaSample>(cvn::CloneAVFrame(source->GetFrame()));
        *copy->GetMeta() = *source->GetMeta();
        writeVideo(copy, ms);
      }
      if (result.unitError == kWekNoError) writeVideo(sample, GetSrcTimeMs(sample));
      lastVideo = sample;
      // Called once per decoded picture, but the count includes fills, so it can jump by more than
      // one.
      if (control.onVideoFrame) control.onVideoFrame(result.videoFrames);
      continue;
    }
    if (!audioTrack) continue;
    const AVFrame& frame = *sample->GetFrame();
    // Lost frames are filled with silence, as the exporter fills them.
    std::vector<cvn::MediaSamplePtr> sends =
        SilentAudioFrames(*audioTrack, lastAudioPts, lastAudioDuration, frame.pts, 0, frame.pts);
    // The silence must reach the mixers before the sample that follows it.
    sends.push_back(sample);
    lastAudioPts = frame.pts;
    // In the track's time base: 1024 samples at 48 kHz are 1024 ticks of 1/48000 but 21 ticks of
    // 1/1000.
    lastAudioDuration = av_rescale_q(frame.nb_samples, AVRational{1, frame.sample_rate}, audioTrack->timeBase);
    for (const cvn::MediaSamplePtr& send : sends) {
      if (result.unitError == kWekNoError) result.unitError = stage.SendSample(send);
      if (result.unitError == kWekNoError) result.unitError = writeAudio();
    }
  }
  if (audioTrack && result.unitError == kWekNoError) {
    // The clip is ended before the mixers are flushed, and the samples are taken last, or the tail
    // of the sound would be missing.
    result.unitError = stage.EndClip(0);
    if (result.unitError == kWekNoError) result.unitError = stage.FlushMixers();
    if (result.unitError == kWekNoError) result.unitError = writeAudio();
  }
  filter.FilterClipEnd(0);
  result.endError = filter.End();
  // Read after End, so a cancel that comes while the file is being closed is still reported.
  result.cancelled = !filter.IsNotCancelled();
  return result;
}

}  // namespace wek::testing
