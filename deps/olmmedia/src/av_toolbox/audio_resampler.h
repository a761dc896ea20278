// Converts audio frames to one sample format, layout and rate, optionally
// in frames of a fixed sample count, with times kept across the delay.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

struct SwrContext;

namespace cvn {

class AudioResampler {
 public:
  // All times, in and out, are in timeBase.
  explicit AudioResampler(AVRational timeBase);
  ~AudioResampler();
  AudioResampler(const AudioResampler&) = delete;
  AudioResampler& operator=(const AudioResampler&) = delete;

  // Left unset (-1 or 0), each follows the first input frame.
  void set_output_sample_format(int format) { outFormat_ = format; }
  // Either left 0 makes both follow the input.
  void set_output_channel_layout(int channels, uint64_t layout) {
    outChannels_ = channels;
    outLayout_ = layout;
  }
  void set_output_sample_rate(int rate) { outRate_ = rate; }
  // A negative count is refused (logged); the size stays as it was.
  void set_output_frame_size(int samples);

  // A null frame flushes.
  int Convert(const std::shared_ptr<AVFrame>& in, std::vector<std::shared_ptr<AVFrame>>* out);
  int Flush(std::vector<std::shared_ptr<AVFrame>>* out);
  int64_t GetDelayMs();
  void Reset();

 private:
  std::shared_ptr<AVFrame> MakeOutput(const AVFrame* props, int samples);
  void PushDelayed();
  void Output(std::vector<std::shared_ptr<AVFrame>>* out, bool flushing);

  int outFormat_ = -1;
  int outChannels_ = 0;
  uint64_t outLayout_ = 0;
  int outRate_ = 0;
  int frameSize_ = 0;
  SwrContext* swr_ = nullptr;
  std::list<std::pair<std::shared_ptr<AVFrame>, int>> out_frames_;
  // The unit of all times.
  AVRational timeBase_;
  // Input parameters of the current conversion.
  int lastFormat_ = 0;
  uint64_t lastLayout_ = 0;
  int lastRate_ = 0;
  std::shared_ptr<AVFrame> last_;  // properties and parameters of the last input
};

}  // namespace cvn
