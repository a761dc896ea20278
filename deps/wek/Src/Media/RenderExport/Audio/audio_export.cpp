/*
 * Carries the clip's main audio through a chain of optional stages, each handing its output
 * straight to the next: speed change, denoise, beam-forming, clip mixer, then effects and music,
 * ending in outputSamples_. A null sample takes the same road as the end marker, so each stage
 * empties itself before the one after it is ended. Samples need a StartClip before them and an
 * EndClip after them; a cross-fade has its own mixer between StartTransform and EndTransform and
 * joins the road at MixSample. The sending calls first look at lastError_, so after a failure they
 * return that error and do no more work.
 */
#include "Media/RenderExport/Audio/audio_export.h"

#include <iomanip>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "av_toolbox/frame_util.h"
#include "llog/llog.h"

namespace wek {

// Fixes the one format the mixers built here work in: 48000 Hz, with pts counted in microseconds.
// The music and effect mixers get the same sampleInfo_ object, so a later change to it would reach
// them too.
AudioExport::AudioExport(int32_t beamformLevel, int64_t channelLayout)
    : sampleInfo_(std::make_shared<AudioSampleInfo>()), beamformLevel_(beamformLevel) {
  sampleInfo_->sampleRate = 48000;
  sampleInfo_->sampleFormat = 8;
  sampleInfo_->channelLayout = channelLayout;
  sampleInfo_->timeBase = AVRational{1, 1000000};
  LLOG(INFO) << " audio export channelLayout " << (channelLayout == 3 ? "stereo" : "mono");
}

AudioExport::~AudioExport() = default;

// An empty list leaves its mixer null, and MixSample and FlushMixers take null to mean that the
// stage is skipped.
void AudioExport::InitMixers(const std::list<ExportAudioClipPtr>& bgmClips, double bgmWeight,
                             const std::list<ExportAudioClipPtr>& effectClips) {
  if (!bgmClips.empty()) bgmMixer_ = std::make_shared<AudioExportMixer>(bgmClips, sampleInfo_, bgmWeight);
  if (!effectClips.empty()) effectMixer_ = std::make_shared<AudioExportMixer>(effectClips, sampleInfo_);
}

// Has an effect only after InitMixers has made the music mixer; without one the fade is dropped.
void AudioExport::SetFadeOut(std::shared_ptr<AfadeValue> fade) {
  if (bgmMixer_) bgmMixer_->SetFadeOut(std::move(fade));
}

// The mixer comes back without inputs and not yet initialised: the caller adds inputs, then fades,
// then calls Init. Its frame size of 1024 equals the length of a silent sample.
std::shared_ptr<AudioMixer2> AudioExport::NewMixer(const char* name) const {
  auto mixer = std::make_shared<AudioMixer2>(name);
  mixer->SetOutputFormat(sampleInfo_->sampleRate, sampleInfo_->sampleFormat,
                         static_cast<uint64_t>(sampleInfo_->channelLayout));
  mixer->SetFrameSize(1024);
  mixer->SetOutputTimeBase(sampleInfo_->timeBase);
  return mixer;
}

// Builds the stages for one clip. Each filter is either made anew or reset, because SendSample and
// the steps after it pick their way by which filters exist; one left over from the clip before
// would be applied to this one.
FErrorPtr AudioExport::StartClip(int32_t clipIndex, double volume, double clipStartMediaMs,
                                 double clipStartSrcTimeMs, double clipMediaDurationMs,
                                 double fadeInMs, double fadeOutMs, AVRational srcAudioTimeBase,
                                 const std::vector<ExporterTimeScale2>& exporterTimeScales,
                                 bool hasAudio, int32_t beamformingMode, bool denoise,
                                 float denoiseWeight0, float denoiseWeight1) {
  LLOG(INFO) << std::fixed << " audio export start clip " << clipIndex << " hasAudio "
             << (hasAudio ? 1 : 0) << " clipStartMediaMs " << clipStartMediaMs
             << " clipStartSrcTimeMs " << clipStartSrcTimeMs;
  const AudioSampleInfo& info = *sampleInfo_;
  clipMixer_ = NewMixer("originialMixer");
  clipMixer_->AddInput(info.timeBase, info.sampleRate, info.sampleFormat,
                       static_cast<uint64_t>(info.channelLayout), 1.0f, volume);
  // An input fade is given in samples and an output fade in seconds, and the third value of
  // AfadeValue tells them apart. With a clip start of 2000 ms and a fade-in of 500 ms this gives
  // start 96000 and length 24000.
  if (greate(fadeInMs, 0)) {
    clipMixer_->SetInputFades({AfadeValue{0, false, true, clipStartMediaMs / 1000 * info.sampleRate,
                                          fadeInMs / 1000 * info.sampleRate}});
  }
  // Counted back from the clip's end on the output timeline, in seconds: a start of 2000 ms, a
  // duration of 10000 ms and a fade of 500 ms give a fade from 11.5 lasting 0.5.
  if (greate(fadeOutMs, 0)) {
    clipMixer_->SetOutputFade(std::make_shared<AfadeValue>(
        AfadeValue{0, true, false, (clipStartMediaMs + clipMediaDurationMs) / 1000 - fadeOutMs / 1000,
                   fadeOutMs / 1000}));
  }
  lastError_ = clipMixer_->Init();
  if (lastError_) return lastError_;

  if (hasAudio) {
    if (beamformingMode == 1) {
      beamformingAudioFilter_ = std::make_shared<cvn::BeamformingAudioFilter>(beamformLevel_, info.timeBase);
      beamformingAudioFilter_->EnableBeamFormingAlgorithm(enableBeamForming_);
      LLOG(INFO) << "create beamformingAudioFilter success ~~~~~~~~~~~~";
    } else {
      beamformingAudioFilter_.reset();
    }
    if (denoise) {
      audioDenoise_ = std::make_shared<cvn::AudioSampleDenoise>(info.timeBase, denoiseWeight0, denoiseWeight1);
    } else {
      audioDenoise_.reset();
    }
    // A clip with audio needs at least one speed segment, since front() is read below.
    CHECK(!exporterTimeScales.empty()) << " errror exporterTimeScales size " << exporterTimeScales.size();
    std::vector<cvn::PwTimeScaleInfo> timeScales;
    timeScales.reserve(exporterTimeScales.size());
    for (const ExporterTimeScale2& scale : exporterTimeScales) {
      timeScales.push_back({scale.startTimeMs, scale.endTimeMs, scale.factor, 30.0, false});
    }
    // Only the first segment is adjusted: a start of -40 becomes 0, while its end and factor stay
    // as they are.
    if (less(timeScales.front().start, 0)) {
      LLOG(ERROR) << std::fixed << " force clip index " << clipIndex << " audio scale front start from "
                  << timeScales.front().start
                  << " to 0. to fix dyr bug that first audio sample media time not same in "
                     "AudioScaleFilter when it has need remapper filter and first scale front is negative";
      timeScales.front().start = 0;
    }
    audioScaleFilter2_ = std::make_shared<AudioScaleFilter2>(srcAudioTimeBase, info.timeBase,
                                                             clipStartSrcTimeMs, timeScales);
    audioScaleFilter2_->SetMinPlayRate(0.125);
  } else {
    // Without audio the clip is fed by SendSilentSample, which expects no speed or beam-forming
    // filter; with all three gone the silence goes straight to the clip mixer.
    beamformingAudioFilter_.reset();
    audioDenoise_.reset();
    audioScaleFilter2_.reset();
  }
  // SendAudioScaleInternal adds this to the speed filter's output times, so it must be set before
  // the first sample of the clip.
  clipStartMediaMs_ = clipStartMediaMs;
  return kWekNoError;
}

// The null sample flushes the stages while clipMixer_ still exists to take what they release; only
// then is the mixer dropped. A second call finds no mixer, logs and succeeds, and after a failed
// flush the mixer stays.
FErrorPtr AudioExport::EndClip(int32_t clipIndex) {
  if (lastError_) return lastError_;
  if (!clipMixer_) {
    LLOG(ERROR) << " end clip twice? clipIndex " << clipIndex;
    return kWekNoError;
  }
  lastError_ = SendSample(nullptr);
  if (lastError_) return lastError_;
  clipMixer_.reset();
  return kWekNoError;
}

// The way in for the clip's samples and for its end marker. A stage that does not exist is passed
// over, here and in the two methods below.
FErrorPtr AudioExport::SendSample(const cvn::MediaSamplePtr& sample) {
  if (lastError_) return lastError_;
  if (audioScaleFilter2_) return SendAudioScaleInternal(sample);
  return SendAfterScale(sample);
}

FErrorPtr AudioExport::SendAfterScale(const cvn::MediaSamplePtr& sample) {
  if (audioDenoise_) return SendAudioDenoiseInternal(sample);
  return SendAfterDenoise(sample);
}

FErrorPtr AudioExport::SendAfterDenoise(const cvn::MediaSamplePtr& sample) {
  if (beamformingAudioFilter_) return SendBeamformingInternal(sample);
  return SendClipMixerInternal(sample);
}

// One input may give no output or several, and each output runs through all the later stages
// before the next one is taken.
FErrorPtr AudioExport::SendAudioScaleInternal(const cvn::MediaSamplePtr& sample) {
  CHECK(audioScaleFilter2_ != nullptr) << " SendAudioScaleInternal but audio scale null";
  std::vector<cvn::MediaSamplePtr> scaled;
  lastError_ = audioScaleFilter2_->Filter(sample, scaled);
  if (lastError_) return lastError_;
  for (const cvn::MediaSamplePtr& out : scaled) {
    // The filter's pts count from the clip's start, so the clip's place in the export is added.
    // For a clip starting at 5000 ms, an output pts of 21333 is 21.333 ms and becomes 5021.333 ms.
    UpdateMediaTimeMsFromPts(out, sampleInfo_->timeBase);
    SetMediaTimeMs(out, GetMediaTimeMs(out) + clipStartMediaMs_);
    if ((lastError_ = SendAfterScale(out))) return lastError_;
  }
  // The end of the stream follows what the flush pushed out.
  if (!sample) lastError_ = SendAfterScale(nullptr);
  return lastError_;
}

FErrorPtr AudioExport::SendAudioDenoiseInternal(const cvn::MediaSamplePtr& sample) {
  CHECK(audioDenoise_ != nullptr) << " audioDenoise_ null";
  if (sample) {
    UpdatePtsFromMediaTimeMs(sample, sampleInfo_->timeBase);
    // The denoiser is given a pts one microsecond lower. The sample's own pts is put back before
    // the error is looked at, so it is restored on failure as well.
    sample->GetFrame()->pts -= 1;
    cvn::ErrorPtr error = audioDenoise_->SendSample(sample);
    sample->GetFrame()->pts += 1;
    if (error) return lastError_ = ToFError(error);
  } else {
    audioDenoise_->Flush();
  }
  // Takes outputs until the denoiser has none ready; after Flush this collects the rest of the
  // clip, which must go on before the end marker below.
  while (true) {
    cvn::MediaSamplePtr out;
    if (cvn::ErrorPtr error = audioDenoise_->RecvSample(out)) return lastError_ = ToFError(error);
    if (!out) break;
    if ((lastError_ = SendAfterDenoise(out))) return lastError_;
  }
  if (!sample) lastError_ = SendAfterDenoise(nullptr);
  return lastError_;
}

FErrorPtr AudioExport::SendBeamformingInternal(const cvn::MediaSamplePtr& sample) {
  CHECK(beamformingAudioFilter_ != nullptr) << " beamformingAudioFilter_ null";
  if (sample) {
    UpdatePtsFromMediaTimeMs(sample, sampleInfo_->timeBase);
    // The rotation is looked up for each sample at its own media time and set before that sample
    // is filtered. When none is found, SetRotation is not called and the sample is still filtered.
    if (onGetSpatialInfo_) {
      std::shared_ptr<AudioSpatialInfo> spatial;
      onGetSpatialInfo_(GetMediaTimeMs(sample), spatial);
      if (spatial) {
        beamformingAudioFilter_->SetRotation(spatial->values[0], spatial->values[1], spatial->values[2]);
      } else {
        LLOG(ERROR) << std::fixed << " audioSpatialInfo null for media time " << GetMediaTimeMs(sample);
      }
    } else {
      LLOG(INFO) << " onGetSpatialInfo_ null when beamforming audio filter not null?";
    }
  }
  std::vector<cvn::MediaSamplePtr> filtered;
  if (cvn::ErrorPtr error = beamformingAudioFilter_->Filter(sample, filtered)) {
    return lastError_ = ToFError(error);
  }
  for (const cvn::MediaSamplePtr& out : filtered) {
    if (!out) continue;  // a pass-through filter hands the end marker back
    UpdateMediaTimeMsFromPts(out, sampleInfo_->timeBase);
    if ((lastError_ = SendClipMixerInternal(out))) return lastError_;
  }
  // Null outputs were skipped in the loop, so this is the one place that ends the clip mixer's
  // input from here, after all real samples.
  if (!sample) lastError_ = SendClipMixerInternal(nullptr);
  return lastError_;
}

// StartClip adds a single input to the clip mixer, hence index 0. The pts is rewritten from the
// media time because the stages before may have changed only the latter.
FErrorPtr AudioExport::SendClipMixerInternal(const cvn::MediaSamplePtr& sample) {
  CHECK(clipMixer_ != nullptr) << " audio sample outside a clip";
  if (sample) UpdatePtsFromMediaTimeMs(sample, sampleInfo_->timeBase);
  lastError_ = clipMixer_->SendMediaSample(0, sample);
  if (lastError_) return lastError_;
  return RecvClipMixerInternal();
}

FErrorPtr AudioExport::RecvClipMixerInternal() {
  std::list<cvn::MediaSamplePtr> mixed;
  clipMixer_->TakeSamples(mixed);
  for (const cvn::MediaSamplePtr& sample : mixed) {
    // The mixer's pts sets the media time, and the pts is then written again from it, so both
    // agree for whatever takes the sample next.
    UpdateMediaTimeMsFromPts(sample, sampleInfo_->timeBase);
    UpdatePtsFromMediaTimeMs(sample, sampleInfo_->timeBase);
    // The two handlers are asked in this order, and the second only if the first did not take the
    // sample. A sample that either one marks as handled is not mixed here.
    bool handled = false;
    lastError_ = AudioPrevCutsceneRender(sample, &handled);
    if (!lastError_ && !handled) lastError_ = AudioPrevCut(sample, &handled);
    if (!lastError_ && !handled) lastError_ = MixSample(sample);
    if (lastError_) return lastError_;
  }
  return kWekNoError;
}

// Effects go in first and music is laid over the result, so music also covers the effects. Each
// mixer may hold samples back or release several, so the number coming out need not match the one
// going in.
FErrorPtr AudioExport::MixSample(const cvn::MediaSamplePtr& sample) {
  if (effectMixer_) {
    if ((lastError_ = effectMixer_->MixSample(sample))) return lastError_;
    std::list<cvn::MediaSamplePtr> samples;
    // Fetched before the finished test, as the reset would throw away what the mixer still holds.
    // Once effectMixer_ is null, later samples take the branches below.
    effectMixer_->GetMixedSamples(samples);
    if (effectMixer_->IsFinished()) {
      LLOG(INFO) << " effet mixer eof to reset";
      effectMixer_.reset();
    }
    if (bgmMixer_) {
      // A music mixer that failed keeps its error and takes no more main
      // audio: everything after it would be lost, so the export fails.
      for (const cvn::MediaSamplePtr& effected : samples) {
        if ((lastError_ = bgmMixer_->MixSample(effected))) return lastError_;
      }
      // The list now holds samples the music mixer has already taken; left in, they would be
      // output a second time without music.
      samples.clear();
      bgmMixer_->GetMixedSamples(samples);
      if (bgmMixer_->IsFinished()) {
        LLOG(INFO) << " dyr mixer eof to reset";
        bgmMixer_.reset();
      }
    }
    outputSamples_.insert(outputSamples_.end(), samples.begin(), samples.end());
  } else if (bgmMixer_) {
    if ((lastError_ = bgmMixer_->MixSample(sample))) return lastError_;
    std::list<cvn::MediaSamplePtr> samples;
    bgmMixer_->GetMixedSamples(samples);
    outputSamples_.insert(outputSamples_.end(), samples.begin(), samples.end());
    if (bgmMixer_->IsFinished()) bgmMixer_.reset();
  } else {
    outputSamples_.push_back(sample);
  }
  return kWekNoError;
}

// Sets only the media time; later stages derive the pts from it. 1024 samples at 48000 Hz last
// about 21.333 ms, so gapless silence needs calls that far apart.
cvn::MediaSamplePtr AudioExport::MakeSilentSample(double mediaTimeMs) const {
  auto sample = std::make_shared<cvn::MediaSample>(
      cvn::NewAudioAVFrame(static_cast<uint64_t>(sampleInfo_->channelLayout), sampleInfo_->sampleRate,
                           1024, sampleInfo_->sampleFormat));
  SetMediaTimeMs(sample, mediaTimeMs);
  return sample;
}

// Meant for a clip started with hasAudio false. If a speed or beam-forming filter exists, that is
// logged and the sample still goes through it.
FErrorPtr AudioExport::SendSilentSample(double mediaTimeMs, int32_t clipIndex) {
  if (lastError_) return lastError_;
  if (audioScaleFilter2_) {
    LLOG(ERROR) << std::fixed << " error audioScaleFilter2_ not null when SendSilentSample clipIndex "
                << clipIndex << " mediaTimeMs " << mediaTimeMs;
  }
  if (beamformingAudioFilter_) {
    LLOG(ERROR) << std::fixed << " error beamformingAudioFilter_ not null when SendSilentSample clipIndex "
                << clipIndex << " mediaTimeMs " << mediaTimeMs;
  }
  return SendSample(MakeSilentSample(mediaTimeMs));
}

// Replaces the contents of out rather than adding to them. The clear is needed because a
// moved-from vector has no guaranteed contents.
void AudioExport::TakeOutputSamples(std::vector<cvn::MediaSamplePtr>& out) {
  out = std::move(outputSamples_);
  outputSamples_.clear();
}

// Prepares the cross-fade of two clips: the previous one fades out while the next fades in over
// the same stretch, each at its own volume.
FErrorPtr AudioExport::StartTransform(int32_t prevClipIndex, int32_t nextClipIndex, double prevVolume,
                                      double nextVolume, double startS, double durationS) {
  LLOG(INFO) << " audio export start transform prev clip " << prevClipIndex << " next clip "
             << nextClipIndex;
  if (transformMixer_) {
    LLOG(ERROR) << " transformMixer_ not null, no send eof?, prev clip audio cut not finish ? prev clip "
                << prevClipIndex << " next clip " << nextClipIndex;
  }
  if (lastError_) return lastError_;
  const AudioSampleInfo& info = *sampleInfo_;
  const auto layout = static_cast<uint64_t>(info.channelLayout);
  transformMixer_ = NewMixer("transformMixer");
  // The two fades sum to one: weights of one each, summed unscaled, keep
  // the level across the join (halved weights would drop it by 6 dB there).
  transformMixer_->SetNormalize(false);
  transformPrevInput_ =
      transformMixer_->AddInput(info.timeBase, info.sampleRate, info.sampleFormat, layout, 1.0f, prevVolume);
  transformNextInput_ =
      transformMixer_->AddInput(info.timeBase, info.sampleRate, info.sampleFormat, layout, 1.0f, nextVolume);
  // Both fades count in samples: a start of 10 s and a duration of 0.5 s become 480000 and 24000.
  const double start = startS * info.sampleRate;
  const double length = durationS * info.sampleRate;
  transformMixer_->SetInputFades({AfadeValue{transformPrevInput_, true, true, start, length},
                                  AfadeValue{transformNextInput_, false, true, start, length}});
  lastError_ = transformMixer_->Init();
  return lastError_;
}

// Takes one pair of samples, both required. The cut-scene sample's own pts is overwritten with the
// main sample's, so that the mixer lines the two up.
FErrorPtr AudioExport::SendTransform(const InputUnitPtr& inputUnit) {
  if (lastError_) return lastError_;
  CHECK(inputUnit->HasCutscene()) << " audio send transform but not cutscene ";
  CHECK(transformMixer_ != nullptr) << " transformMixer_ null ";
  const cvn::MediaSamplePtr& main = inputUnit->GetSamples().front();
  const cvn::MediaSamplePtr& cut = inputUnit->GetCutsceneSample();
  const double mediaMs = GetMediaTimeMs(main);
  // The exact media time waits here for the mixed sample, because a pts holds whole microseconds
  // only. MixTransformSample hands the times back first in, first out, which relies on one output
  // per pair.
  mixedTransformMsList_.push_back(mediaMs);
  const int64_t pts = MsToPts(mediaMs, sampleInfo_->timeBase);
  main->GetFrame()->pts = pts;
  cut->GetFrame()->pts = pts;
  if ((lastError_ = transformMixer_->SendMediaSample(transformPrevInput_, cut))) return lastError_;
  if ((lastError_ = transformMixer_->SendMediaSample(transformNextInput_, main))) return lastError_;
  return MixTransformSample();
}

// Goes directly to MixSample, past the clip mixer and its handlers. With no stored time left, the
// sample keeps the time it came with.
FErrorPtr AudioExport::MixTransformSample() {
  std::list<cvn::MediaSamplePtr> mixed;
  transformMixer_->TakeSamples(mixed);
  for (const cvn::MediaSamplePtr& sample : mixed) {
    if (mixedTransformMsList_.empty()) {
      LLOG(ERROR) << " mixedTransformMsList_ empty";
    } else {
      SetMediaTimeMs(sample, mixedTransformMsList_.front());
      mixedTransformMsList_.pop_front();
    }
    if ((lastError_ = MixSample(sample))) return lastError_;
  }
  return kWekNoError;
}

// The flush releases the last mixed samples, which must be taken before the mixer is dropped. A
// second call logs and succeeds.
FErrorPtr AudioExport::EndTransform(int32_t prevClipIndex, int32_t clipIndex) {
  if (lastError_) return lastError_;
  if (!transformMixer_) {
    LLOG(ERROR) << " audio end transform twice? prev clip " << prevClipIndex << " clip index " << clipIndex;
    return kWekNoError;
  }
  lastError_ = transformMixer_->Flush();
  if (!lastError_) lastError_ = MixTransformSample();
  if (!lastError_) transformMixer_.reset();
  return lastError_;
}

// To be called after the last EndClip or EndTransform, whose flushes still feed these mixers. The
// effect mixer goes first, so that its last samples still get music before the music mixer is
// flushed in turn. The results wait in outputSamples_, so the caller has to take the output once
// more afterwards.
FErrorPtr AudioExport::FlushMixers() {
  if (lastError_) return lastError_;
  std::list<cvn::MediaSamplePtr> samples;
  if (effectMixer_) {
    if ((lastError_ = effectMixer_->Flush())) return lastError_;
    effectMixer_->GetMixedSamples(samples);
    effectMixer_.reset();
  }
  if (bgmMixer_) {
    for (const cvn::MediaSamplePtr& sample : samples) {
      if ((lastError_ = bgmMixer_->MixSample(sample))) return lastError_;
    }
    if ((lastError_ = bgmMixer_->Flush())) return lastError_;
    samples.clear();
    bgmMixer_->GetMixedSamples(samples);
    bgmMixer_.reset();
  }
  outputSamples_.insert(outputSamples_.end(), samples.begin(), samples.end());
  return kWekNoError;
}

}  // namespace wek
