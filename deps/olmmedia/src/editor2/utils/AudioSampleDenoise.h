// Voice denoising of whole audio samples of any format, rate and layout:
// each channel at 48 kHz through its own denoiser, then back to the input's
// format and rate, each output sample with the meta of the input it came from.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "av_toolbox/audio_resampler.h"
#include "av_toolbox/media_error.h"
#include "editor2/MediaSample.h"
#include "editor2/utils/AudioDenoise.h"

namespace cvn {

class AudioSampleDenoise {
 public:
  struct MetaInfo {
    int64_t pts;
    std::shared_ptr<MediaSampleMeta> meta;
  };

  AudioSampleDenoise(AVRational timeBase, float bgmWeight, float voiceWeight);

  ErrorPtr SendSample(const std::shared_ptr<MediaSample>& in);
  // `out` stays empty when nothing is ready.
  ErrorPtr RecvSample(std::shared_ptr<MediaSample>& out);
  // End of input: the rest, the last block padded with silence, comes out,
  // as many samples as went in.
  void Flush();

 private:
  ErrorPtr SendToDenoisers(const std::shared_ptr<AVFrame>& frame);
  // One denoised block from every channel into the output resampler.
  ErrorPtr CollectOutput(bool* progressed);

  AVRational timeBase_;
  float bgmWeight_;
  float voiceWeight_;
  int channels_ = 1;
  uint64_t channelLayout_ = 4;
  std::shared_ptr<AudioResampler> inResampler_;
  std::shared_ptr<AudioResampler> outResampler_;
  std::vector<std::shared_ptr<AudioDenoise>> denoisers_;
  std::list<std::shared_ptr<MetaInfo>> pendingMeta_;
  std::shared_ptr<MetaInfo> lastMeta_;
  std::list<std::shared_ptr<MediaSample>> outSamples_;
  int64_t samplesIn_ = 0;
  int64_t samplesOut_ = 0;
  bool flushed_ = false;
  bool outputFlushed_ = false;
};

}  // namespace cvn
