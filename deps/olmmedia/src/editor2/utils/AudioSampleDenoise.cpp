/*
 * Converts audio samples to 48 kHz planar 16-bit blocks of 1024, splits each block into one mono
 * frame per channel and hands each to that channel's denoiser. The first sample fixes the channel
 * count, layout and output format, and builds both resamplers. RecvSample pulls denoised blocks on
 * demand, joins the channels, converts them back and attaches the meta of the input matching the
 * output's pts. The caller sends samples and receives until the result is empty, then after the
 * last sample calls Flush and receives again.
 */
#include "editor2/utils/AudioSampleDenoise.h"

#include <cstring>

#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/frame_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace cvn {
namespace {

// Samples per channel in a block, for both resamplers and for the padded tail.
constexpr int kBlock = 1024;

// A layout that is not in native order may have no mask to read, so the default layout for the
// same channel count is used: two channels become stereo.
uint64_t LayoutMask(const AVChannelLayout& layout) {
  if (layout.order == AV_CHANNEL_ORDER_NATIVE) return layout.u.mask;
  AVChannelLayout fallback{};
  av_channel_layout_default(&fallback, layout.nb_channels);
  return fallback.u.mask;
}

}  // namespace

AudioSampleDenoise::AudioSampleDenoise(AVRational timeBase, float bgmWeight, float voiceWeight)
    : timeBase_(timeBase), bgmWeight_(bgmWeight), voiceWeight_(voiceWeight) {}

ErrorPtr AudioSampleDenoise::SendSample(const std::shared_ptr<MediaSample>& in) {
  std::shared_ptr<AVFrame> frame = in->GetFrame();
  // The pts is noted before conversion because the resamplers cut the audio into new blocks, which
  // RecvSample matches back to their inputs by pts.
  pendingMeta_.push_back(std::make_shared<MetaInfo>(MetaInfo{frame->pts, in->GetMeta()}));
  if (denoisers_.empty()) {
    channels_ = frame->ch_layout.nb_channels;
    channelLayout_ = LayoutMask(frame->ch_layout);
    inResampler_ = std::make_shared<AudioResampler>(timeBase_);
    inResampler_->set_output_sample_format(AV_SAMPLE_FMT_S16P);
    inResampler_->set_output_sample_rate(48000);
    inResampler_->set_output_channel_layout(channels_, channelLayout_);
    inResampler_->set_output_frame_size(kBlock);
    outResampler_ = std::make_shared<AudioResampler>(timeBase_);
    outResampler_->set_output_sample_format(frame->format);
    outResampler_->set_output_sample_rate(frame->sample_rate);
    outResampler_->set_output_channel_layout(channels_, channelLayout_);
    outResampler_->set_output_frame_size(kBlock);
    for (int i = 0; i < channels_; ++i) {
      denoisers_.push_back(std::make_shared<AudioDenoise>(timeBase_, bgmWeight_, voiceWeight_));
    }
  }
  // Counted at the input's rate, which is also the output resampler's rate, so RecvSample can
  // compare it directly with samplesOut_.
  samplesIn_ += frame->nb_samples;
  frame->time_base = timeBase_;
  std::vector<std::shared_ptr<AVFrame>> converted;
  const int rc = inResampler_->Convert(frame, &converted);
  if (rc < 0) {
    LLOG(ERROR) << "Resampler->Convert failed, " << AVErrorToString(rc);
    return NewAVError(rc, "resampler convert failed");
  }
  for (const auto& block : converted) {
    if (ErrorPtr err = SendToDenoisers(block)) return err;
  }
  return nullptr;
}

ErrorPtr AudioSampleDenoise::SendToDenoisers(const std::shared_ptr<AVFrame>& frame) {
  std::vector<std::shared_ptr<AVFrame>> channels;
  if (frame->ch_layout.nb_channels == 1) {
    // With one channel, planar and interleaved 16-bit data are laid out alike, so the block goes
    // on uncopied.
    channels.push_back(frame);
  } else {
    for (int i = 0; i < frame->ch_layout.nb_channels; ++i) {
      std::shared_ptr<AVFrame> mono =
          NewAudioAVFrame(AV_CH_LAYOUT_MONO, frame->sample_rate, frame->nb_samples, AV_SAMPLE_FMT_S16);
      av_frame_copy_props(mono.get(), frame.get());
      // Each plane of the block holds one channel at 2 bytes a sample. Unlike data, extended_data
      // also reaches planes past the eighth.
      std::memcpy(mono->data[0], frame->extended_data[i], size_t(frame->nb_samples) * 2);
      channels.push_back(mono);
    }
  }
  if (channels.size() != denoisers_.size()) {
    LLOG(ERROR) << "audio denoise error! seperate channel:" << channels.size()
                << "  denoise chanel:" << denoisers_.size();
    return NewError(-57016201, kAudioSampleDenoiseDomain, "audio denoise seperate channel error");
  }
  for (size_t j = 0; j < channels.size(); ++j) denoisers_[j]->SendFrame(channels[j]);
  return nullptr;
}

ErrorPtr AudioSampleDenoise::CollectOutput(bool* progressed) {
  std::vector<std::shared_ptr<AVFrame>> frames;
  for (const auto& denoiser : denoisers_) {
    // A channel whose mixer failed gives no more frames: the output would
    // end early as if the input had.
    if (const ErrorPtr& error = denoiser->error()) return error;
    // Taking one frame from each denoiser per call keeps the channels in step. Either every
    // channel has a frame or none has; anything between is an error below.
    if (std::shared_ptr<AVFrame> f = denoiser->ReceiveFrame()) frames.push_back(f);
  }
  std::vector<std::shared_ptr<AVFrame>> converted;
  if (frames.empty()) {
    // Once the denoisers are drained, what the output resampler holds.
    if (!flushed_ || outputFlushed_) return nullptr;
    // Marks the one flush of the output resampler. If it yields nothing, RecvSample comes round
    // again, finds no progress and ends.
    outputFlushed_ = true;
    *progressed = true;
    outResampler_->Flush(&converted);
  } else {
    *progressed = true;
    if (frames.size() != size_t(channels_)) {
      LLOG(ERROR) << "audio denoise error! recv frame:" << frames.size()
                  << "  denoise chanel:" << denoisers_.size();
      return NewError(-57016202, kAudioSampleDenoiseDomain, "audio denoise recv frame error");
    }
    std::shared_ptr<AVFrame> joined = frames[0];
    if (frames.size() > 1) {
      joined = NewAudioAVFrame(channelLayout_, frames[0]->sample_rate, frames[0]->nb_samples, AV_SAMPLE_FMT_S16P);
      av_frame_copy_props(joined.get(), frames[0].get());
      for (size_t i = 0; i < frames.size(); ++i) {
        std::memcpy(joined->extended_data[i], frames[i]->data[0], size_t(frames[0]->nb_samples) * 2);
      }
    }
    joined->time_base = timeBase_;
    const int rc = outResampler_->Convert(joined, &converted);
    if (rc < 0) {
      LLOG(ERROR) << "Resampler->Convert failed, " << AVErrorToString(rc);
      return NewAVError(rc, "resampler convert failed");
    }
  }
  for (const auto& f : converted) outSamples_.push_back(std::make_shared<MediaSample>(f));
  return nullptr;
}

ErrorPtr AudioSampleDenoise::RecvSample(std::shared_ptr<MediaSample>& out) {
  out.reset();
  // A short block waiting inside the output resampler is not yet a sample:
  // take denoised blocks until one comes out, or none is left.
  while (outSamples_.empty()) {
    bool progressed = false;
    if (ErrorPtr err = CollectOutput(&progressed)) return err;
    if (!progressed) return nullptr;
  }
  out = outSamples_.front();
  outSamples_.pop_front();
  std::shared_ptr<AVFrame> frame = out->GetFrame();
  if (flushed_) {
    // The padding of the last block must not reach the caller. With 1500 samples in at 48 kHz,
    // blocks of 1024 and 476 go in, the second padded to 1024; after 1024 are out, room is 476 and
    // the next block is cut to that. With no room left, the remaining samples are dropped.
    const int64_t room = samplesIn_ - samplesOut_;
    if (room <= 0) {
      out.reset();
      outSamples_.clear();
      return nullptr;
    }
    if (frame->nb_samples > room) frame->nb_samples = static_cast<int>(room);
  }
  samplesOut_ += frame->nb_samples;
  const int64_t t = frame->pts;
  auto chosen = pendingMeta_.end();
  // Searches from the newest entry for the last input that starts at or before t. With inputs at
  // 0, 1024 and 2048, an output at 1500 takes the meta of 1024.
  for (auto it = pendingMeta_.end(); it != pendingMeta_.begin();) {
    --it;
    if ((*it)->pts <= t) {
      chosen = it;
      break;
    }
  }
  std::shared_ptr<MetaInfo> info;
  if (chosen != pendingMeta_.end()) {
    info = *chosen;
    // Drops the entries before the match but keeps the match itself, since the next output may
    // still start inside the same input.
    pendingMeta_.erase(pendingMeta_.begin(), chosen);
  } else {
    info = pendingMeta_.empty() ? lastMeta_ : pendingMeta_.front();
    LLOG(WARNING) << "meta not found, pts: " << t;
  }
  if (info) {
    lastMeta_ = info;
    // A copy, because several outputs can come from one input and each must be free to change its
    // meta.
    if (info->meta) out->SetMeta(std::make_shared<MediaSampleMeta>(*info->meta));
  }
  return nullptr;
}

void AudioSampleDenoise::Flush() {
  if (flushed_) return;
  // From here on RecvSample trims to the input's length, and CollectOutput may drain the output
  // resampler.
  flushed_ = true;
  if (!inResampler_) return;
  std::vector<std::shared_ptr<AVFrame>> tail;
  inResampler_->Flush(&tail);
  for (const auto& block : tail) {
    std::shared_ptr<AVFrame> padded = block;
    if (block->nb_samples < kBlock) {
      padded = NewAudioAVFrame(channelLayout_, block->sample_rate, kBlock, block->format);
      av_frame_copy_props(padded.get(), block.get());
      for (int c = 0; c < block->ch_layout.nb_channels; ++c) {
        std::memcpy(padded->extended_data[c], block->extended_data[c], size_t(block->nb_samples) * 2);
      }
    }
    SendToDenoisers(padded);
  }
  // The end is signalled after the tail blocks, which would otherwise arrive behind it.
  for (const auto& d : denoisers_) d->SendEof();
}

}  // namespace cvn
