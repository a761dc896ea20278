/*
 * Denoises audio in two stages and mixes both results. SendFrame lowers a copy of the frame, runs
 * the suppressor on it and sends it to the mixer's background track; a copy of that suppressed
 * audio goes through voice_ to the voice track. CollectMixed moves what the mixer has ready into
 * output_, from which ReceiveFrame takes one frame a call. SendEof ends both tracks and collects
 * once more.
 */
#include "editor2/utils/AudioDenoise.h"

#include <speex/speex_preprocess.h>

#include "av_toolbox/frame_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace cvn {
namespace {
// The suppressor is created for this frame size and works on exactly so many samples each run,
// which is why SendFrame refuses other lengths.
constexpr int kFrameSamples = 1024;
constexpr int kBgmTrack = 0;
constexpr int kVoiceTrack = 1;
}  // namespace

AudioDenoise::AudioDenoise(AVRational timeBase, float bgmWeight, float voiceWeight)
    : suppressor_(speex_preprocess_state_init(kFrameSamples, 48000)) {
  int on = 1, off = 0;
  float zero = 0.0f;
  speex_preprocess_ctl(suppressor_, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(suppressor_, SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(suppressor_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  speex_preprocess_ctl(suppressor_, SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, &zero);
  speex_preprocess_ctl(suppressor_, SPEEX_PREPROCESS_SET_DEREVERB_DECAY, &zero);
  LLOG(INFO) << "audio denoise bgm weight:" << bgmWeight << " voice weight:" << voiceWeight;
  mixer_ = std::make_shared<AudioMixer>(48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO);
  mixer_->set_output_time_base(timeBase);
  mixer_->AddInput(kBgmTrack, timeBase, 48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, bgmWeight);
  mixer_->AddInput(kVoiceTrack, timeBase, 48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, voiceWeight);
}

AudioDenoise::~AudioDenoise() { speex_preprocess_state_destroy(suppressor_); }

void AudioDenoise::SendFrame(const std::shared_ptr<AVFrame>& frame) {
  if (eof_) return;
  if (!frame) {
    LLOG(ERROR) << "empty audio frame";
    return;
  }
  if (frame->nb_samples != kFrameSamples) {
    LLOG(ERROR) << "audio samples:" << frame->nb_samples << " != " << kFrameSamples;
    return;
  }
  // The samples are changed in place below, so the copy needs buffers of its own; the caller's
  // frame stays as it was.
  std::shared_ptr<AVFrame> lowered = CloneAVFrame(frame);
  if (!lowered || av_frame_make_writable(lowered.get()) < 0) {
    LLOG(ERROR) << "clone frame failed.";
    return;
  }
  auto* samples = reinterpret_cast<int16_t*>(lowered->data[0]);
  // The cast truncates toward zero: 32767 becomes 27851.
  for (int i = 0; i < kFrameSamples; ++i) samples[i] = static_cast<int16_t>(samples[i] * 0.85f);
  speex_preprocess_run(suppressor_, samples);
  mixer_->SendSample(kBgmTrack, std::make_shared<MediaSample>(lowered));
  // The mixer has already been given lowered, so the voice denoiser gets a separate writable copy.
  std::shared_ptr<AVFrame> voiceInput = CloneAVFrame(lowered);
  if (!voiceInput || av_frame_make_writable(voiceInput.get()) < 0) {
    LLOG(ERROR) << "clone frame failed.";
    return;
  }
  voice_.SendFrame(voiceInput);
  if (std::shared_ptr<AVFrame> voice = voice_.ReceiveFrame()) {
    mixer_->SendSample(kVoiceTrack, std::make_shared<MediaSample>(voice));
    CollectMixed();
  }
}

void AudioDenoise::SendEof() {
  if (eof_) return;
  eof_ = true;
  voice_.SendEof();
  if (std::shared_ptr<AVFrame> voice = voice_.ReceiveFrame()) {
    mixer_->SendSample(kVoiceTrack, std::make_shared<MediaSample>(voice));
  }
  // The last voice frame has to go in before this, as an ended graph source takes no more frames.
  mixer_->SendEOF(kBgmTrack);
  mixer_->SendEOF(kVoiceTrack);
  CollectMixed();
}

void AudioDenoise::CollectMixed() {
  std::vector<std::shared_ptr<MixedAudioSample>> mixed;
  if (ErrorPtr error = mixer_->GetMixedSamples(mixed)) {
    error_ = std::move(error);
    return;
  }
  for (const auto& m : mixed) output_.push_back(m->sample->GetFrame());
}

std::shared_ptr<AVFrame> AudioDenoise::ReceiveFrame() {
  // Null means that nothing is ready now, not that the stream has ended.
  if (output_.empty()) return nullptr;
  std::shared_ptr<AVFrame> frame = output_.front();
  output_.pop_front();
  return frame;
}

}  // namespace cvn
