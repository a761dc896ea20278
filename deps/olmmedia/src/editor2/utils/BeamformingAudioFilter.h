// Four-channel spatial audio to a stereo track: the first two channels as
// left and right (the beam-forming DSP is never available here).
#pragma once

#include <memory>

#include "av_toolbox/audio_resampler.h"
#include "editor2/utils/AbstractSisoFilter.h"

extern "C" {
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

namespace cvn {

class BeamformingAudioFilter : public AbstractSisoFilter {
 public:
  BeamformingAudioFilter(int beamLevel, AVRational outputTimeBase);
  ~BeamformingAudioFilter() override;

  void SetRotation(float heading, float second, float third);
  void EnableBeamFormingAlgorithm(bool enable);
  ErrorPtr Filter(const std::shared_ptr<MediaSample>& in, std::vector<std::shared_ptr<MediaSample>>& out) override;
  std::string Name() override { return std::string(); }
  // Needs inputSampleFormat_, which Filter reads from the first frame, so samples should come in
  // through Filter.
  ErrorPtr BFSelectTwoChannels(const std::shared_ptr<MediaSample>& in,
                               std::vector<std::shared_ptr<MediaSample>>& out);

  static bool IsBeamFormingAvailable();
  static bool IsLeftRightAvailable() { return true; }

  int mode() const { return mode_; }

 private:
  // Set for a channel count other than four or a sample format without a planar counterpart, and
  // kept for the rest of the object's life.
  bool passThrough_ = false;
  std::shared_ptr<AudioResampler> resampler_;
  AVSampleFormat inputSampleFormat_ = AV_SAMPLE_FMT_NONE;
  // 0 copies the first two channels, 1 selects the DSP.
  int mode_ = 0;
  // heading_ lies within -pi to pi; the other two are stored unchecked.
  float heading_ = 0, second_ = 0, third_ = 0;
  int beamLevel_;
  void* dsp_ = nullptr;
  // A copy, not the sample's own meta, used for frames that the resampler releases at the end.
  std::shared_ptr<MediaSampleMeta> lastMeta_;
  AVRational outputTimeBase_;
};

}  // namespace cvn
