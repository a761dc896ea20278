// Re-times one clip's audio for export: into the export's time base, minus
// the clip's start offset, with the tempo changed (or silence) where the
// clip's time scales change its speed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "av_toolbox/audio_resampler.h"
#include "editor2/utils/AbstractSisoFilter.h"
#include "editor2/utils/AudioTimeRemapper.h"

extern "C" {
#include <libavutil/rational.h>
}

// A forward declaration is enough here, since a shared_ptr can hold an incomplete type: its
// deleter is fixed where the stream is created.
struct sonicStreamStruct;

namespace cvn {

class AudioScaleFilter : public AbstractSisoFilter {
 public:
  AudioScaleFilter(AVRational outputTimeBase, AVRational inputTimeBase);
  explicit AudioScaleFilter(AVRational outputTimeBase);

  // These three setters only store their value; none of them recomputes state already derived from
  // the old one.
  void set_time_offset(double ms) { startOffsetMs_ = ms; }
  void set_min_scale(double scale) { minScale_ = scale; }
  void set_input_time_base(AVRational timeBase) { inputTimeBase_ = timeBase; }
  // AudioTimeScale has explicit constructors from both element types, PwTimeScaleInfo and
  // PwTimeScale, and it is the type PutInForce takes.
  void SetTimeScales(const std::vector<PwTimeScaleInfo>& scales);
  void SetTimeScales(const std::vector<PwTimeScale>& scales);
  void SetPlayRate(double rate);

  // Clears `out` first.
  ErrorPtr Filter(const std::shared_ptr<MediaSample>& in, std::vector<std::shared_ptr<MediaSample>>& out) override;
  std::string Name() override { return std::string(); }

 private:
  void PutInForce(const std::vector<AudioTimeScale>& scales);
  ErrorPtr TempoPath(const std::shared_ptr<MediaSample>& in, std::vector<std::shared_ptr<MediaSample>>& out);
  bool Read(std::vector<std::shared_ptr<MediaSample>>& out, bool flush);
  bool Write(const AVFrame* frame, const AudioScalePiece& piece, int first, int* written);
  void Silence(const AVFrame* frame, const AudioScalePiece& piece, double atMs, double srcMs,
               std::vector<std::shared_ptr<MediaSample>>& out);
  int64_t ToOutputTs(double ms) const;
  double OutputTsToMs(int64_t ts) const;
  int SamplesOf(double ms) const;

  uint64_t channelLayout_ = 0;
  int sampleFormat_ = 3;  // interleaved float
  int sampleRate_ = 0;
  int channels_ = 0;
  std::shared_ptr<sonicStreamStruct> sonic_;
  ErrorPtr storedError_;
  // Its lookups move a cursor, so even mapping a time changes state, and calls from several
  // threads would need a lock.
  std::shared_ptr<AudioTimeRemapper> remapper_;
  // In milliseconds, like the times in the scales, not in ticks of either time base.
  double startOffsetMs_ = 0;
  double currentScale_ = 1.0;
  std::shared_ptr<MediaSampleMeta> lastMeta_;
  double playRate_ = 1.0;
  // AV_NOPTS_VALUE stands for "no output time yet"; 0 could not, because it is a valid timestamp.
  int64_t nextOutputTs_ = AV_NOPTS_VALUE;
  std::shared_ptr<AudioResampler> resampler_;
  AVRational outputTimeBase_;
  // Can be replaced through set_input_time_base, while outputTimeBase_ has no setter.
  AVRational inputTimeBase_;
  double minScale_ = 1.0;
};

}  // namespace cvn
