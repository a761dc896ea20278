// Mixes audio tracks into one through FFmpeg's "amix" filter, each track
// converted to its declared format first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/audio_resampler.h"
#include "av_toolbox/media_error.h"
#include "editor2/MediaSample.h"

struct AVFilter;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFilterInOut;

namespace cvn {

// A mixed sample and the meta of every track still running when it came out.
struct MixedAudioSample {
  std::shared_ptr<MediaSample> sample;
  std::vector<std::shared_ptr<MediaSampleMeta>> metas;
};

class AudioMixer {
 public:
  AudioMixer(int sampleRate, int sampleFormat, uint64_t channelLayout);
  ~AudioMixer();
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  // Before the first send.
  void AddInput(int track, AVRational timeBase, int sampleRate, int sampleFormat, uint64_t channelLayout,
                double weight);
  void set_output_time_base(AVRational timeBase) { outputTimeBase_ = timeBase; }
  void set_dropout_transition(int value) { dropoutTransition_ = value; }
  void set_duration(const std::string& mode) { duration_ = mode; }

  // An empty sample ends the track.
  void SendSample(int track, const std::shared_ptr<MediaSample>& sample);
  void SendEOF(int track);
  ErrorPtr GetMixedSamples(std::vector<std::shared_ptr<MixedAudioSample>>& out);
  void UpdateWeights(const std::vector<double>& weights);

 private:
  struct Input {
    int track = -1;
    AVRational timeBase{0, 1};
    int sampleRate = 0;
    int sampleFormat = -1;
    uint64_t channelLayout = 0;
    float weight = 1.0f;
    std::string name;
    const AVFilter* sourceFilter = nullptr;
    AVFilterContext* source = nullptr;
    // Only while the graph is built.
    AVFilterInOut* sourceInOut = nullptr;
    std::shared_ptr<AudioResampler> resampler;
    std::shared_ptr<MediaSampleMeta> lastMeta;
    bool ended = false;
  };

  void Init();
  // Frees the filter in/out records that building the graph left.
  void FreeInOuts();
  ErrorPtr ReceiveMixed(std::vector<std::shared_ptr<AVFrame>>* frames);
  std::string WeightsText() const;

  std::vector<std::shared_ptr<Input>> inputs_;
  int sampleRate_;
  int sampleFormat_;
  uint64_t channelLayout_;
  std::string outputName_ = "out";
  const AVFilter* sinkFilter_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  // Only while the graph is built.
  AVFilterInOut* sinkInOut_ = nullptr;
  AVFilterGraph* graph_ = nullptr;
  bool initialised_ = false;
  ErrorPtr error_;
  int dropoutTransition_ = -1;
  std::string duration_ = "longest";
  AVRational outputTimeBase_{0, 1000};
  std::vector<std::shared_ptr<MixedAudioSample>> mixed_;
  int64_t lastValidOutputPts_ = AV_NOPTS_VALUE;
  int64_t samplesSinceValid_ = 0;
};

}  // namespace cvn
