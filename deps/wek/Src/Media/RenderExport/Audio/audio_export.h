// The audio half of an export. Per clip: speed change by the clip's speed
// segments, optional denoise and beam-forming, the clip's volume and fades,
// then the background music and effects; a cross-fade between two clips
// joined by a transition; silence where a clip has no audio. Everything
// runs inside the call that delivers a sample; finished samples wait in
// one list the caller empties. Driven from the exporter's dispatcher thread.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "Media/RenderExport/Audio/audio_export_mixer.h"
#include "Media/RenderExport/Audio/audio_mixer2.h"
#include "Media/RenderExport/Audio/audio_post_process.h"
#include "Media/RenderExport/Audio/audio_scale_filter2.h"
#include "Media/RenderExport/Audio/export_audio_clip.h"
#include "Media/RenderExport/render_exporter_source.h"
#include "Media/RenderExport/render_input_base.h"
#include "editor2/utils/AudioSampleDenoise.h"
#include "editor2/utils/BeamformingAudioFilter.h"

namespace wek {

class AudioExport : public AudioPostProcess {
 public:
  using SpatialInfoCallback =
      std::function<void(double mediaTimeMs, std::shared_ptr<AudioSpatialInfo>& info)>;

  // Channel layout 3 (stereo) or 4 (mono).
  AudioExport(int32_t beamformLevel, int64_t channelLayout);
  ~AudioExport() override;

  void InitMixers(const std::list<ExportAudioClipPtr>& bgmClips, double bgmWeight,
                  const std::list<ExportAudioClipPtr>& effectClips);
  void SetOnGetSpatialInfo(SpatialInfoCallback callback) { onGetSpatialInfo_ = std::move(callback); }

  FErrorPtr StartClip(int32_t clipIndex, double volume, double clipStartMediaMs,
                      double clipStartSrcTimeMs, double clipMediaDurationMs, double fadeInMs,
                      double fadeOutMs, AVRational srcAudioTimeBase,
                      const std::vector<ExporterTimeScale2>& exporterTimeScales, bool hasAudio,
                      int32_t beamformingMode, bool denoise, float denoiseWeight0,
                      float denoiseWeight1);
  // Flushes every stage of the clip in order; each flush's output goes on
  // through the stages after it.
  FErrorPtr EndClip(int32_t clipIndex);
  FErrorPtr StartTransform(int32_t prevClipIndex, int32_t nextClipIndex, double prevVolume,
                           double nextVolume, double startS, double durationS);
  // The unit's main sample is the next clip's audio, its cut-scene sample
  // the previous clip's.
  FErrorPtr SendTransform(const InputUnitPtr& inputUnit);
  FErrorPtr EndTransform(int32_t prevClipIndex, int32_t clipIndex);
  // A null sample ends the clip's stream.
  FErrorPtr SendSample(const cvn::MediaSamplePtr& sample);
  FErrorPtr SendSilentSample(double mediaTimeMs, int32_t clipIndex);
  // 1024 silent samples at that media time, not sent anywhere.
  cvn::MediaSamplePtr MakeSilentSample(double mediaTimeMs) const;
  void TakeOutputSamples(std::vector<cvn::MediaSamplePtr>& out);
  // At the end of the export: what the effect and music mixers still hold.
  FErrorPtr FlushMixers();
  // Forwarded to the music mixer.
  void SetFadeOut(std::shared_ptr<AfadeValue> fade);

  const std::shared_ptr<AudioSampleInfo>& GetSampleInfo() const { return sampleInfo_; }

 private:
  std::shared_ptr<AudioMixer2> NewMixer(const char* name) const;
  FErrorPtr SendAudioScaleInternal(const cvn::MediaSamplePtr& sample);
  FErrorPtr SendAudioDenoiseInternal(const cvn::MediaSamplePtr& sample);
  FErrorPtr SendBeamformingInternal(const cvn::MediaSamplePtr& sample);
  // The stages after the speed filter, after the denoiser, after beam-forming.
  FErrorPtr SendAfterScale(const cvn::MediaSamplePtr& sample);
  FErrorPtr SendAfterDenoise(const cvn::MediaSamplePtr& sample);
  FErrorPtr SendClipMixerInternal(const cvn::MediaSamplePtr& sample);
  FErrorPtr RecvClipMixerInternal();
  FErrorPtr MixSample(const cvn::MediaSamplePtr& sample);
  FErrorPtr MixTransformSample();

  std::shared_ptr<AudioSampleInfo> sampleInfo_;
  std::shared_ptr<AudioMixer2> transformMixer_;
  std::shared_ptr<AudioMixer2> clipMixer_;
  std::shared_ptr<AudioExportMixer> bgmMixer_;
  std::shared_ptr<AudioExportMixer> effectMixer_;
  int32_t transformPrevInput_ = 0;
  int32_t transformNextInput_ = 1;
  FErrorPtr lastError_;
  std::vector<cvn::MediaSamplePtr> outputSamples_;
  std::list<double> mixedTransformMsList_;
  std::shared_ptr<cvn::BeamformingAudioFilter> beamformingAudioFilter_;
  SpatialInfoCallback onGetSpatialInfo_;
  bool enableBeamForming_ = true;
  int32_t beamformLevel_;
  double clipStartMediaMs_ = 0.0;
  std::shared_ptr<AudioScaleFilter2> audioScaleFilter2_;
  std::shared_ptr<cvn::AudioSampleDenoise> audioDenoise_;
};

}  // namespace wek
