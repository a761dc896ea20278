/*
 * Changes the tempo of audio by a map of time scales, a scale being output duration over source
 * duration. PutInForce turns a scale list or a play rate into a remapper; Filter then either just
 * restamps frames in the output time base or sends them through TempoPath. There a frame is cut
 * into pieces by scale, and each piece goes through the sonic stream or is replaced by silence.
 * The branches of TempoPath share nextOutputTs_ as their output clock, and the start offset is
 * taken off as samples are stamped. A null sample drains the stream.
 */
#include "editor2/utils/AudioScaleFilter.h"

#include <sonic.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "av_toolbox/frame_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace cvn {
namespace {

// Tolerance for treating two scales or play rates as equal.
constexpr double kEpsilon = 1e-5;
constexpr AVRational kNanoseconds{1, 1000000000};
// Without a flush, fewer samples than this stay in the stream, so that small frames are not given
// out.
constexpr int kReadThreshold = 512;
constexpr int kMaxFrameSamples = 1024;

// Goes through whole nanoseconds so that av_rescale_q can do the rest in integers: 20 ms in a
// 1/44100 time base is 20000000 ns, or 882.
int64_t MsToTs(double ms, AVRational timeBase) {
  return av_rescale_q(static_cast<int64_t>(ms * 1e6), kNanoseconds, timeBase);
}

double TsToMs(int64_t ts, AVRational timeBase) {
  return static_cast<double>(av_rescale_q(ts, timeBase, kNanoseconds)) / 1e6;
}

// Zero means no usable mask; Filter then takes the default layout for the channel count.
uint64_t LayoutMask(const AVChannelLayout& layout) {
  return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

}  // namespace

AudioScaleFilter::AudioScaleFilter(AVRational outputTimeBase, AVRational inputTimeBase)
    : outputTimeBase_(outputTimeBase), inputTimeBase_(inputTimeBase) {}

// Leaves the input time base at 0/0, which Filter rejects until a valid one is set.
AudioScaleFilter::AudioScaleFilter(AVRational outputTimeBase) : AudioScaleFilter(outputTimeBase, {0, 0}) {}

int64_t AudioScaleFilter::ToOutputTs(double ms) const { return MsToTs(ms, outputTimeBase_); }
double AudioScaleFilter::OutputTsToMs(int64_t ts) const { return TsToMs(ts, outputTimeBase_); }
int AudioScaleFilter::SamplesOf(double ms) const {
  return static_cast<int>(av_rescale_q(static_cast<int64_t>(ms * 1e6), kNanoseconds, AVRational{1, sampleRate_}));
}

// The new remapper replaces the old one only if it builds. If it does not, the old one stays but
// the stored error makes every Filter call fail until a later map builds.
void AudioScaleFilter::PutInForce(const std::vector<AudioTimeScale>& scales) {
  auto remapper = std::make_shared<AudioTimeRemapper>();
  std::string error;
  if (remapper->Build(scales, &error)) {
    remapper_ = remapper;
    storedError_.reset();
  } else {
    storedError_ = NewError(-57016301, kAudioScaleDomain, error);
  }
}

void AudioScaleFilter::SetTimeScales(const std::vector<PwTimeScaleInfo>& scales) {
  std::vector<AudioTimeScale> list;
  for (const auto& s : scales) list.emplace_back(s);
  PutInForce(list);
}

void AudioScaleFilter::SetTimeScales(const std::vector<PwTimeScale>& scales) {
  std::vector<AudioTimeScale> list;
  for (const auto& s : scales) list.emplace_back(s);
  PutInForce(list);
}

void AudioScaleFilter::SetPlayRate(double rate) {
  if (std::fabs(playRate_ - rate) <= kEpsilon) return;
  playRate_ = rate;
  LLOG(VERBOSE) << "update playrate: " << rate;
  // A play rate is the inverse of a scale: at rate 2 the scale is 0.5, and 20 ms of source become
  // 10 ms of output.
  PutInForce({AudioTimeScale(PwTimeScale(0, std::numeric_limits<double>::max(), 1 / rate, 30.0, false))});
}

ErrorPtr AudioScaleFilter::Filter(const std::shared_ptr<MediaSample>& in,
                                  std::vector<std::shared_ptr<MediaSample>>& out) {
  out.clear();
  if (storedError_) return storedError_;
  if (inputTimeBase_.num == 0 || inputTimeBase_.den == 0) {
    LLOG(WARNING) << "require a valid timebase for input audio frame";
    return NewError(-57016302, kAudioScaleDomain, "require a valid timebase for input audio frame");
  }
  if (outputTimeBase_.num == 0 || outputTimeBase_.den == 0) {
    LLOG(WARNING) << "require a valid timebase for output audio frame";
    return NewError(-57016303, kAudioScaleDomain, "require a valid timebase for output audio frame");
  }
  if (remapper_ && remapper_->needs_scaling()) {
    if (!sonic_) {
      // The stream is set up from the first real frame, so before that a null sample has nothing
      // to drain.
      if (!in || !in->GetFrame()) return nullptr;
      const AVFrame* frame = in->GetFrame().get();
      channelLayout_ = LayoutMask(frame->ch_layout);
      sampleRate_ = frame->sample_rate;
      channels_ = frame->ch_layout.nb_channels;
      if (sampleRate_ <= 0 || channels_ <= 0) {
        const std::string text = "invalid args, sampleRate: " + std::to_string(sampleRate_) +
                                 ", numChannels: " + std::to_string(channels_);
        LLOG(ERROR) << text;
        return NewError(-57017100, kAudioScaleDomain, text);
      }
      if (channelLayout_ == 0) {
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, channels_);
        channelLayout_ = LayoutMask(layout);
      }
      // The stream keeps this rate and channel count for later frames too. It takes interleaved
      // floats, hence the FLT output of the resampler.
      sonic_.reset(sonicCreateStream(sampleRate_, channels_), sonicDestroyStream);
      resampler_ = std::make_shared<AudioResampler>(outputTimeBase_);
      resampler_->set_output_sample_format(AV_SAMPLE_FMT_FLT);
    }
    return TempoPath(in, out);
  }
  if (in && in->GetFrame()) {
    AVFrame* frame = in->GetFrame().get();
    // The offset is removed in input units before rescaling. With an offset of 1000 ms, pts 1500
    // in 1/1000 becomes 500, which is 24000 in 1/48000, and the media time is 500 ms. The caller's
    // own frame is changed and passed on.
    const int64_t shifted = frame->pts - MsToTs(startOffsetMs_, inputTimeBase_);
    frame->pts = av_rescale_q(shifted, inputTimeBase_, outputTimeBase_);
    in->GetMeta()->mediaTimeMs = TsToMs(shifted, inputTimeBase_);
    out.push_back(in);
  }
  return nullptr;
}

ErrorPtr AudioScaleFilter::TempoPath(const std::shared_ptr<MediaSample>& in,
                                     std::vector<std::shared_ptr<MediaSample>>& out) {
  if (!in) {
    if (!Read(out, true)) return NewError(-57016304, kAudioScaleDomain, "audio scale read frame failed");
    return nullptr;
  }
  std::shared_ptr<AVFrame> source = in->GetFrame();
  if (!source || source->nb_samples <= 0) {
    LLOG(WARNING) << "filter null frame!!";
    return nullptr;
  }
  source->time_base = inputTimeBase_;
  std::vector<std::shared_ptr<AVFrame>> converted;
  resampler_->Convert(source, &converted);
  // The pieces below are cut by sample position within a single frame, so the conversion must give
  // exactly one.
  if (converted.size() != 1) {
    const std::string text = "resample failed, size not eq to 1, " + std::to_string(converted.size());
    LLOG(ERROR) << text;
    return NewError(-57016301, kAudioScaleDomain, text);
  }
  std::shared_ptr<AVFrame> flt = converted.front();
  const double srcMs = TsToMs(source->pts, inputTimeBase_);
  const double durationMs = TsToMs(av_rescale_q(source->nb_samples, {1, source->sample_rate}, inputTimeBase_),
                                   inputTimeBase_);
  double mappedMs = 0;
  std::vector<AudioScalePiece> pieces;
  // A frame the map gives no output time or pieces for is dropped without an error.
  if (!remapper_->MapSrcTime(srcMs, durationMs, &mappedMs, &pieces) || pieces.empty()) return nullptr;
  const int64_t mapped = ToOutputTs(mappedMs);
  // The first mapped frame starts the output clock. It runs without the start offset, which is
  // subtracted only when a sample is stamped.
  if (nextOutputTs_ == AV_NOPTS_VALUE) nextOutputTs_ = mapped;
  const int64_t offsetTs = ToOutputTs(startOffsetMs_);

  const bool allUnit = std::all_of(pieces.begin(), pieces.end(),
                                   [](const AudioScalePiece& p) { return std::fabs(p.scale - 1) <= kEpsilon; });
  if (allUnit) {
    // Audio still in the stream belongs before this frame, so it is drained first; the frame then
    // bypasses sonic.
    if (!Read(out, true)) return NewError(-57016304, kAudioScaleDomain, "audio scale read frame failed");
    currentScale_ = 1;
    sonicSetSpeed(sonic_.get(), 1.0f);
    in->SetFrame(flt);
    flt->pts = mapped - offsetTs;
    in->GetMeta()->mediaTimeMs = OutputTsToMs(flt->pts);
    out.push_back(in);
    // Sets the clock to the end of this frame: mapped at 48000 with 1024 samples in 1/48000, it
    // becomes 49024.
    nextOutputTs_ = mapped + av_rescale_q(flt->nb_samples, {1, sampleRate_}, outputTimeBase_);
    lastMeta_ = in->GetMeta();
    return nullptr;
  }

  double position = 0;
  int consumed = 0;
  bool muting = false;
  for (const AudioScalePiece& p : pieces) {
    const double outputMs = p.scale * p.duration;
    // Slowed pieces (scale above 1) and those faster than minScale_ allows are silenced as well as
    // muted ones. The flag is not reset within the loop, so the rest of the frame is silent too.
    if (p.mute || p.scale - 1 > kEpsilon || minScale_ - p.scale > kEpsilon) muting = true;
    bool write = !muting && currentScale_ == p.scale;
    if (!write) {
      // Drains what was written at the old speed before the speed changes or silence follows, so
      // that the order of the output holds.
      if (!Read(out, true)) return NewError(-57016304, kAudioScaleDomain, "audio scale read frame failed");
      if (currentScale_ != p.scale) {
        // Sonic takes a speed, the inverse of a scale: 0.5 gives speed 2.
        sonicSetSpeed(sonic_.get(), static_cast<float>(1 / p.scale));
        currentScale_ = p.scale;
      }
      write = !muting;
    }
    if (!write) {
      Silence(flt.get(), p, mappedMs + position, srcMs, out);
      position += outputMs;
      consumed += SamplesOf(p.duration);
      // Skips the clock over the silence, so that audio read later is stamped after it. The source
      // samples behind the silence count as consumed.
      nextOutputTs_ = mapped + ToOutputTs(position);
      continue;
    }
    int written = 0;
    if (!Write(flt.get(), p, consumed, &written)) {
      LLOG(ERROR) << "audio scale write block failed";
      return NewError(-57016305, kAudioScaleDomain, "audio scale write block failed");
    }
    // No samples left in the frame for this piece, so the later pieces have none either.
    if (written <= 0) break;
    position += outputMs;
    consumed += written;
  }
  // Set after the loop, so drains inside it still carry the previous frame's meta, while the read
  // below carries this one's.
  lastMeta_ = in->GetMeta();
  if (!Read(out, false)) return NewError(-57016304, kAudioScaleDomain, "audio scale read frame failed");
  return nullptr;
}

bool AudioScaleFilter::Write(const AVFrame* frame, const AudioScalePiece& piece, int first, int* written) {
  // Limits the piece to what the frame still holds: with 1024 samples, 960 of them used, a 20 ms
  // piece at 48 kHz asks for 960 and gets 64.
  const int n = std::min(frame->nb_samples - first, SamplesOf(piece.duration));
  *written = n;
  if (n <= 0) {
    LLOG(WARNING) << "drop 0 nb_samples audio frame";
    return true;
  }
  if (frame->format != AV_SAMPLE_FMT_FLT) {
    LLOG(ERROR) << "frame's format is not FLT";
    return false;
  }
  // Samples are interleaved, so the start position is multiplied by the channel count, while n
  // counts samples per channel.
  auto* samples = reinterpret_cast<float*>(frame->data[0]) + size_t(first) * channels_;
  const int answer = sonicWriteFloatToStream(sonic_.get(), samples, n);
  if (answer > 0) return true;
  LLOG(ERROR) << "sonicWriteFloatToStream return: " << answer << ", maybe out of memory";
  return false;
}

bool AudioScaleFilter::Read(std::vector<std::shared_ptr<MediaSample>>& out, bool flush) {
  // Output needs a meta to copy, so until a frame has left one here nothing is read or flushed.
  if (!lastMeta_) return true;
  if (flush) sonicFlushStream(sonic_.get());
  std::vector<std::shared_ptr<AVFrame>> frames;
  while (true) {
    const int available = sonicSamplesAvailable(sonic_.get());
    // With 2500 samples available and no flush, two frames of 1024 go out and 452 wait for more; a
    // flush takes those as well.
    if (available < 1 || (!flush && available < kReadThreshold)) break;
    const int n = std::min(available, kMaxFrameSamples);
    std::shared_ptr<AVFrame> frame = NewAudioAVFrame(channelLayout_, sampleRate_, n, sampleFormat_);
    const int answer = sonicReadFloatFromStream(sonic_.get(), reinterpret_cast<float*>(frame->data[0]), n);
    if (answer != n) {
      LLOG(ERROR) << "samplesToRead: " << n << " ret: " << answer;
      return false;
    }
    frame->pts = nextOutputTs_;
    nextOutputTs_ += av_rescale_q(n, {1, sampleRate_}, outputTimeBase_);
    frames.push_back(frame);
  }
  const int64_t offsetTs = ToOutputTs(startOffsetMs_);
  for (auto& frame : frames) {
    frame->pts -= offsetTs;
    auto sample = std::make_shared<MediaSample>(frame);
    // Each frame gets its own copy, as the media time differs from one to the next.
    auto meta = std::make_shared<MediaSampleMeta>(*lastMeta_);
    meta->mediaTimeMs = OutputTsToMs(frame->pts);
    sample->SetMeta(meta);
    out.push_back(sample);
  }
  return true;
}

// Emits silent frames as long as the scaled piece, at least one sample in all. A 20 ms piece at
// scale 2 and 48 kHz needs 1920 samples, given out as 1024 and 896. From the source frame only the
// format is used.
void AudioScaleFilter::Silence(const AVFrame* frame, const AudioScalePiece& piece, double atMs, double srcMs,
                               std::vector<std::shared_ptr<MediaSample>>& out) {
  const int total = std::max(1, SamplesOf(piece.scale * piece.duration));
  const int64_t at = ToOutputTs(atMs);
  const int64_t offsetTs = ToOutputTs(startOffsetMs_);
  for (int emitted = 0; emitted < total;) {
    const int n = std::min(kMaxFrameSamples, total - emitted);
    std::shared_ptr<AVFrame> silent = NewAudioAVFrame(channelLayout_, sampleRate_, n, frame->format);
    // Computed from the running total, not by adding rounded steps: in 1/1000 at 48 kHz, 2048
    // samples give 43, where two steps of 21 would give 42.
    silent->pts = av_rescale_q(emitted, {1, sampleRate_}, outputTimeBase_) + at - offsetTs;
    auto sample = std::make_shared<MediaSample>(silent);
    sample->GetMeta()->srcTimeMs = srcMs;
    sample->GetMeta()->values[kIsMuteAudioData] = true;
    sample->GetMeta()->mediaTimeMs = OutputTsToMs(silent->pts);
    out.push_back(sample);
    emitted += n;
  }
}

}  // namespace cvn
