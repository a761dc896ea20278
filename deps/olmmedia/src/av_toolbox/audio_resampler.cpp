/*
 * Runs audio frames through one libswresample context and queues the results, then hands the queue
 * out as it stands or recut into frames of a fixed sample count. Convert fills unset output
 * parameters from its input and rebuilds the context when the input changes, queuing the samples
 * still held in the old one first. Flush drains the same way and lets a short last frame out. Each
 * queue entry pairs a frame with the number of its samples already used, so one frame can be
 * spread over several outputs.
 */
#include "av_toolbox/audio_resampler.h"

#include <cstring>

#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/frame_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace cvn {
namespace {

// n samples at `rate` in the time base, as (n × den) / (num × rate).
int64_t Ticks(int64_t samples, AVRational base, int rate) {
  // Multiplying first keeps the precision: 1024 samples at 48000 Hz in a base of 1/1000 give
  // 1024000 / 48000 = 21 ticks, rounded toward zero.
  return (samples * base.den) / (int64_t{base.num} * rate);
}

// Zero stands for a layout without a native channel mask; MakeOutput and Convert then fall back on
// the default layout for the channel count.
uint64_t LayoutMask(const AVChannelLayout& layout) {
  return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

}  // namespace

AudioResampler::AudioResampler(AVRational timeBase) : timeBase_(timeBase), last_(NewAVFrame()) {}

AudioResampler::~AudioResampler() { swr_free(&swr_); }

// Times and metadata come from props, but format, layout and rate are the output's. The copied pts
// is that of props, so callers set their own where the samples start elsewhere. With no samples
// the frame has no buffer.
std::shared_ptr<AVFrame> AudioResampler::MakeOutput(const AVFrame* props, int samples) {
  std::shared_ptr<AVFrame> frame = NewAVFrame();
  av_frame_copy_props(frame.get(), props);
  frame->format = outFormat_;
  av_channel_layout_uninit(&frame->ch_layout);
  if (outLayout_ != 0) {
    av_channel_layout_from_mask(&frame->ch_layout, outLayout_);
  } else {
    av_channel_layout_default(&frame->ch_layout, outChannels_);
  }
  frame->sample_rate = outRate_;
  frame->nb_samples = samples;
  if (samples > 0) av_frame_get_buffer(frame.get(), 32);
  return frame;
}

// Zero turns the cutting off, and frames then leave in the sizes the conversion gives.
void AudioResampler::set_output_frame_size(int samples) {
  // A negative size would cut frames of no samples without end.
  if (samples < 0) {
    LLOG(ERROR) << "output frame size refused: " << samples;
    return;
  }
  frameSize_ = samples;
}

int AudioResampler::Convert(const std::shared_ptr<AVFrame>& in,
                            std::vector<std::shared_ptr<AVFrame>>* out) {
  if (!in) return Flush(out);
  if (outFormat_ == -1) outFormat_ = in->format;
  if (outChannels_ == 0 || outLayout_ == 0) {
    outChannels_ = in->ch_layout.nb_channels;
    outLayout_ = LayoutMask(in->ch_layout);
  }
  if (outRate_ == 0) outRate_ = in->sample_rate;
  // Without a unit the times are one tick per input sample, not a division by zero.
  if (timeBase_.num <= 0 || timeBase_.den <= 0) timeBase_ = AVRational{1, in->sample_rate > 0 ? in->sample_rate : 1};
  const uint64_t inLayout = LayoutMask(in->ch_layout);
  if (swr_ == nullptr || in->format != lastFormat_ || inLayout != lastLayout_ ||
      in->sample_rate != lastRate_) {
    // The old context still holds samples of the previous input, and swr_free would lose them.
    PushDelayed();
    swr_free(&swr_);
    AVChannelLayout outLayout = {};
    if (outLayout_ != 0) {
      av_channel_layout_from_mask(&outLayout, outLayout_);
    } else {
      av_channel_layout_default(&outLayout, outChannels_);
    }
    int ret = swr_alloc_set_opts2(&swr_, &outLayout, static_cast<AVSampleFormat>(outFormat_), outRate_,
                                  &in->ch_layout, static_cast<AVSampleFormat>(in->format),
                                  in->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (ret >= 0) ret = swr_init(swr_);
    // A null swr_ after a failure makes the next Convert try the setup again.
    if (ret < 0) {
      LLOG(ERROR) << "swr init failed, " << AVErrorToString(ret);
      swr_free(&swr_);
      return ret;
    }
  }
  // The drain above still used the previous input; now this one is the last.
  av_frame_copy_props(last_.get(), in.get());
  last_->format = in->format;
  av_channel_layout_uninit(&last_->ch_layout);
  av_channel_layout_copy(&last_->ch_layout, &in->ch_layout);
  last_->sample_rate = in->sample_rate;
  last_->nb_samples = in->nb_samples;
  lastFormat_ = in->format;
  lastLayout_ = inLayout;
  lastRate_ = in->sample_rate;
  int64_t pts = in->pts;
  // The delay is read before converting: the first sample to come out is older than this input by
  // that much. With 480 samples waiting at 48000 Hz and a base of 1/1000, a pts of 100 becomes 90.
  const int64_t delay = swr_get_delay(swr_, outRate_);
  if (delay > 0 && pts != AV_NOPTS_VALUE) pts -= Ticks(delay, timeBase_, outRate_);
  // An upper bound that includes samples already held in the context; the true count replaces it
  // after the conversion.
  const int room = swr_get_out_samples(swr_, in->nb_samples);
  std::shared_ptr<AVFrame> dst = MakeOutput(in.get(), room);
  const int outSamples = swr_convert(swr_, dst->extended_data, room,
                                     const_cast<const uint8_t**>(in->extended_data), in->nb_samples);
  if (outSamples < 0) {
    LLOG(ERROR) << "swr convert met error, " << AVErrorToString(outSamples);
    return outSamples;
  }
  CHECK_OP(outSamples, dst->nb_samples, <=);
  dst->nb_samples = outSamples;
  dst->pts = pts;
  out_frames_.emplace_back(dst, 0);
  Output(out, false);
  return 0;
}

// Null input makes swr_convert give up what it holds. Those samples end where the last input
// ended, so the start is counted back from there: a last pts of 100 with 480 samples at 48000 Hz
// ends at 110 ms, and 240 drained samples start at 105.
void AudioResampler::PushDelayed() {
  if (swr_ == nullptr || last_->sample_rate <= 0 || last_->nb_samples <= 0) return;
  const int64_t delay = swr_get_delay(swr_, outRate_);
  if (delay <= 0) return;
  std::shared_ptr<AVFrame> frame = MakeOutput(last_.get(), static_cast<int>(delay));
  const int converted = swr_convert(swr_, frame->extended_data, static_cast<int>(delay), nullptr, 0);
  if (converted <= 0) return;
  CHECK_OP(converted, delay, <=);
  frame->nb_samples = converted;
  if (last_->pts != AV_NOPTS_VALUE) {
    frame->pts = last_->pts + Ticks(last_->nb_samples, timeBase_, last_->sample_rate) -
                 Ticks(converted, timeBase_, outRate_);
  }
  out_frames_.emplace_back(frame, 0);
}

void AudioResampler::Output(std::vector<std::shared_ptr<AVFrame>>* out, bool flushing) {
  if (frameSize_ == 0) {
    for (auto& [frame, consumed] : out_frames_) out->push_back(frame);
    out_frames_.clear();
    return;
  }
  auto waiting = [&] {
    int64_t n = 0;
    for (const auto& [frame, consumed] : out_frames_) n += frame->nb_samples - consumed;
    return n;
  };
  const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(outFormat_));
  const int bytesPerSample = av_get_bytes_per_sample(static_cast<AVSampleFormat>(outFormat_));
  int64_t available = waiting();
  // With a frame size of 1024 and 1500 samples waiting, one frame leaves and 476 samples stay
  // queued; when flushing they leave as a short frame.
  while (available >= frameSize_ || (flushing && available > 0)) {
    const int samples = static_cast<int>(std::min<int64_t>(available, frameSize_));
    CHECK_EQ(out_frames_.empty(), false);
    const auto& [oldest, oldestConsumed] = out_frames_.front();
    std::shared_ptr<AVFrame> frame = MakeOutput(oldest.get(), samples);
    // Taken before the copy loop, which may pop the list entry these references point into.
    frame->pts = oldest->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE
                                               : oldest->pts + Ticks(oldestConsumed, timeBase_, outRate_);
    int filled = 0;
    while (filled < samples) {
      CHECK_EQ(out_frames_.empty(), false);
      auto& [source, consumed] = out_frames_.front();
      const int take = std::min(source->nb_samples - consumed, samples - filled);
      const int channels = frame->ch_layout.nb_channels;
      if (planar && channels > 1) {
        for (int c = 0; c < channels; ++c) {
          std::memcpy(frame->extended_data[c] + size_t(filled) * bytesPerSample,
                      source->extended_data[c] + size_t(consumed) * bytesPerSample,
                      size_t(take) * bytesPerSample);
        }
      } else {
        // Packed samples interleave the channels, so stereo 16-bit moves in units of 4 bytes.
        // Planar mono has a single plane and is copied here too.
        const size_t unit = size_t(bytesPerSample) * (planar ? 1 : channels);
        std::memcpy(frame->extended_data[0] + filled * unit, source->extended_data[0] + consumed * unit,
                    take * unit);
      }
      filled += take;
      consumed += take;
      if (consumed >= source->nb_samples) out_frames_.pop_front();
    }
    out->push_back(frame);
    available -= samples;
  }
}

int AudioResampler::Flush(std::vector<std::shared_ptr<AVFrame>>* out) {
  PushDelayed();
  Output(out, true);
  return 0;
}

// Counts what the context holds, not the frames still queued for cutting.
int64_t AudioResampler::GetDelayMs() { return swr_ != nullptr ? swr_get_delay(swr_, 1000) : 0; }

// Queued and delayed samples are dropped without output. The output parameters stay, and the null
// context makes the next Convert build a new one.
void AudioResampler::Reset() {
  out_frames_.clear();
  swr_free(&swr_);
}

}  // namespace cvn
