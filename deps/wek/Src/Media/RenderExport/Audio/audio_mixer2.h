// Mixes one or more audio streams into one through an FFmpeg filter graph:
// an abuffer per input with optional volume and fade, amix with a weight
// per input, an optional fade on the mix, and a sink of one format. Each
// input's resampler brings its audio to that format in 1024-sample frames.
// Driven from one thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Media/RenderExport/ferror.h"
#include "av_toolbox/audio_resampler.h"
#include "editor2/MediaSample.h"

extern "C" {
#include <libavutil/rational.h>
}

struct AVFilterGraph;
struct AVFilter;
struct AVFilterContext;
struct AVFilterInOut;

namespace wek {

struct AfadeValue {
  int32_t inputIndex = 0;
  bool fadeOut = false;
  bool bySamples = false;  // start and length count samples, else seconds
  double start = 0.0;
  double length = 0.0;
};

class AudioMixer2 {
 public:
  explicit AudioMixer2(std::string name);
  ~AudioMixer2();
  AudioMixer2(const AudioMixer2&) = delete;
  AudioMixer2& operator=(const AudioMixer2&) = delete;

  void SetOutputFormat(int sampleRate, int sampleFormat, uint64_t channelLayout);
  void SetFrameSize(int32_t frameSize) { frameSize_ = frameSize; }
  void SetOutputTimeBase(AVRational timeBase) { outputTimeBase_ = timeBase; }
  // A negative volume adds no volume filter. Returns the input's index.
  int AddInput(AVRational timeBase, int sampleRate, int sampleFormat, uint64_t channelLayout,
               float weight, double volume);
  void SetInputFades(const std::vector<AfadeValue>& fades) { inputFades_ = fades; }
  void SetOutputFade(std::shared_ptr<AfadeValue> fade) { outputFade_ = std::move(fade); }
  void SetDuration(const char* duration) { duration_ = duration; }
  void SetDropoutTransition(int32_t value) { dropoutTransition_ = value; }
  // Off: the weighted inputs are summed as they are, not scaled down by
  // the sum of the weights.
  void SetNormalize(bool normalize) { normalize_ = normalize; }

  // Needs at least one input.
  FErrorPtr Init();
  // An empty sample ends that input.
  FErrorPtr SendMediaSample(int index, const cvn::MediaSamplePtr& sample);
  FErrorPtr Flush();
  void TakeSamples(std::list<cvn::MediaSamplePtr>& samples);

  std::string BuildFilterDesc() const;
  static std::string FadeDesc(const AfadeValue& fade);

 private:
  struct Input {
    double weight = 1.0;
    double volume = -1.0;
    std::string name;
    int sampleRate = 0;
    int sampleFormat = -1;
    uint64_t channelLayout = 0;
    AVRational timeBase{1, 1};
    std::shared_ptr<cvn::AudioResampler> resampler;
    const AVFilter* sourceFilter = nullptr;
    AVFilterContext* source = nullptr;
    // Open output of the graph description while Init parses it; the
    // records of all inputs run from input 0 upwards.
    AVFilterInOut* sourceLink = nullptr;
    int32_t lastInputPts = -1;
  };

  FErrorPtr Fail(int code, const char* description);
  // Frees the link records Init still holds.
  void FreeLinks();
  FErrorPtr RecvSamples(std::vector<std::shared_ptr<AVFrame>>& frames);

  const char* duration_ = "longest";
  std::vector<std::shared_ptr<Input>> inputs_;
  int outputSampleRate_ = 0;
  int outputSampleFormat_ = -1;
  uint64_t outputChannelLayout_ = 0;
  const std::string outputLabel_ = "out";
  const AVFilter* sinkFilter_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  // Open input of the graph description while Init parses it.
  AVFilterInOut* sinkLink_ = nullptr;
  AVRational outputTimeBase_{0, 1000000};
  AVFilterGraph* graph_ = nullptr;
  bool initialised_ = false;
  int32_t dropoutTransition_ = -1;
  bool normalize_ = true;
  FErrorPtr error_;
  std::list<cvn::MediaSamplePtr> outputSamples_;
  int64_t lastValidOutputPts_;
  int64_t samplesSinceValidPts_ = 0;
  std::shared_ptr<AfadeValue> outputFade_;
  std::vector<AfadeValue> inputFades_;
  int32_t frameSize_ = 0;
  int32_t lastOutputPts_ = -1;
  std::string name_;
};

}  // namespace wek
