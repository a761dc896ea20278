// Lays extra clips (background music or sound effects) under an export's
// main audio: a clip starts when the main audio reaches its time, is read
// ahead of the main audio and mixed with it in a two-input graph (0 the
// main audio, 1 the clip); between clips the main audio passes unchanged.
// One clip plays at a time; a looping music clip starts again when it ends.
// Driven from one thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Media/RenderExport/Audio/audio_mixer2.h"
#include "Media/RenderExport/Audio/audio_post_process.h"
#include "Media/RenderExport/Audio/audio_reader.h"
#include "Media/RenderExport/Audio/export_audio_clip.h"

namespace wek {

class AudioExportMixer : public AudioPostProcess {
 public:
  // Background music ("BgmMixer"): every clip takes `clipWeight` of the mix.
  AudioExportMixer(std::list<ExportAudioClipPtr> clips, std::shared_ptr<AudioSampleInfo> sampleInfo,
                   double clipWeight);
  // Sound effects ("AudioEffectMixer"): each clip brings its own weight.
  AudioExportMixer(std::list<ExportAudioClipPtr> clips, std::shared_ptr<AudioSampleInfo> sampleInfo);
  ~AudioExportMixer() override;

  // Rewrites the sample's pts from its media time. Needs a sample.
  FErrorPtr MixSample(const cvn::MediaSamplePtr& sample);
  // Appends the samples that are ready, in order; those that begin after
  // the last main sample are dropped.
  void GetMixedSamples(std::list<cvn::MediaSamplePtr>& out);
  // Ends the playing clip: what its graph still holds comes out.
  FErrorPtr Flush();
  bool IsFinished() const { return !reader_ && clips_.empty(); }
  void SetFadeOut(std::shared_ptr<AfadeValue> fade) { exportFadeOut_ = std::move(fade); }

  const std::string& Name() const { return name_; }

 private:
  AudioExportMixer(std::list<ExportAudioClipPtr> clips, std::shared_ptr<AudioSampleInfo> sampleInfo,
                   double clipWeight, std::string name);

  FErrorPtr InitReader(double mediaMs);
  FErrorPtr OpenClip(double mediaMs, const ExportAudioClip& clip, double weight);
  void CollectMixedOutput();
  void SetLastInput(const cvn::MediaSamplePtr& sample, double mediaMs);
  double PtsToMs(int64_t pts, AVRational timeBase) const;

  double clipWeight_;
  std::list<ExportAudioClipPtr> clips_;
  std::shared_ptr<AudioSampleInfo> sampleInfo_;
  std::shared_ptr<AudioReader> reader_;
  std::shared_ptr<AudioMixer2> mixer_;
  int32_t clipInput_ = -1;
  int32_t mainInput_ = -1;
  std::shared_ptr<AfadeValue> exportFadeOut_;
  FErrorPtr error_;
  std::list<cvn::MediaSamplePtr> output_;
  std::string name_;
  int32_t initialClipCount_;
  AVRational clipTimeBase_{1, 1};
  bool firstClipSamplePending_ = false;
  int64_t firstClipPts_ = 0;
  int64_t clipStartPts_ = 0;
  double lastClipMediaMs_ = -1.0;
  double lastInputAudioMediaMs_ = -1.0;
  double lastInputAudioEndMs_ = -1.0;  // where that sample ends
};

}  // namespace wek
