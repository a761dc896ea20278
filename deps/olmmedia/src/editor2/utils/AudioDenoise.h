// One mono 48 kHz channel denoised: the noise suppressor's output (the
// background track) and the voice denoiser's output (the voice track) mixed
// by two weights.
#pragma once

#include <deque>
#include <memory>

#include "av_toolbox/rnn_denoise_sync.h"
#include "editor2/utils/AudioMixer.h"

struct SpeexPreprocessState_;

namespace cvn {

class AudioDenoise {
 public:
  AudioDenoise(AVRational timeBase, float bgmWeight, float voiceWeight);
  ~AudioDenoise();
  AudioDenoise(const AudioDenoise&) = delete;
  AudioDenoise& operator=(const AudioDenoise&) = delete;

  // A mono 16-bit frame of exactly 1024 samples.
  void SendFrame(const std::shared_ptr<AVFrame>& frame);
  void SendEof();
  std::shared_ptr<AVFrame> ReceiveFrame();
  // The mixer's failure, once it has failed: no frame comes any more.
  const ErrorPtr& error() const { return error_; }

 private:
  void CollectMixed();

  SpeexPreprocessState_* suppressor_;
  RnnDenoiseSync voice_;
  std::shared_ptr<AudioMixer> mixer_;
  bool eof_ = false;
  std::deque<std::shared_ptr<AVFrame>> output_;
  ErrorPtr error_;
};

}  // namespace cvn
