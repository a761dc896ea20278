/*
 * Reduces four-channel audio to stereo by copying the first two channels, and hands audio with
 * another channel count through unchanged. The first frame settles the sample format and whether
 * the filter acts at all. In mode 0, Filter passes each sample to BFSelectTwoChannels, which
 * converts interleaved audio to planar first, so that a channel is one block of memory. An empty
 * input sample marks the end of the stream and drains the resampler, whose last frames take their
 * meta from the last real sample.
 */
#include "editor2/utils/BeamformingAudioFilter.h"

#include <cstring>

#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/frame_util.h"
#include "editor2/utils/MobvoiDspWrapper.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace cvn {

bool BeamformingAudioFilter::IsBeamFormingAvailable() { return MobvoiDspWrapper::IsAvailable(); }

BeamformingAudioFilter::BeamformingAudioFilter(int beamLevel, AVRational outputTimeBase)
    : beamLevel_(beamLevel), outputTimeBase_(outputTimeBase) {
  if (MobvoiDspWrapper::IsAvailable()) {
    mode_ = 1;
    // Levels above 2 fall back to 1, not to 2. The level is checked only when the DSP is
    // available.
    if (beamLevel_ > 2) {
      LLOG(WARNING) << "invalid beamform level: " << beamLevel_;
      beamLevel_ = 1;
    }
    LLOG(INFO) << "select beamform::MobvoiDsp, beamform level " << beamLevel_ << ", output timebase {"
               << outputTimeBase_.num << ", " << outputTimeBase_.den << "}";
  } else {
    LLOG(INFO) << "select beamform::left/right, output timebase {" << outputTimeBase_.num << ", "
               << outputTimeBase_.den << "}";
  }
}

BeamformingAudioFilter::~BeamformingAudioFilter() {
  // dsp_ is a raw handle owned by this object; it is released here or when the algorithm is
  // switched off, which also clears the pointer.
  if (mode_ == 1 && dsp_ != nullptr) MobvoiDspWrapper::MobvoiDspDestroy(dsp_);
}

void BeamformingAudioFilter::SetRotation(float heading, float second, float third) {
  // The heading is in radians, from -pi to pi. An out-of-range heading rejects the whole call, so
  // all three earlier values stay in force.
  if (heading < -3.1415927f || heading > 3.1415927f) {
    LLOG(WARNING) << "invalid value: heading " << heading;
    return;
  }
  heading_ = heading;
  second_ = second;
  third_ = third;
}

void BeamformingAudioFilter::EnableBeamFormingAlgorithm(bool enable) {
  LLOG(INFO) << "set enable beam forming audio: " << enable << " current mode: " << mode_;
  if (enable && mode_ == 0) {
    // Without the DSP the beam-forming mode yields no sound at all: the
    // stream would lose its audio while every call reports success.
    if (!MobvoiDspWrapper::IsAvailable()) {
      LLOG(WARNING) << "beam forming dsp not available, keep beamform::left/right";
      return;
    }
    mode_ = 1;
    // Dropped with the mode, so a later return to mode 0 creates a new resampler from the first
    // frame it then sees.
    resampler_.reset();
  } else if (!enable && mode_ == 1) {
    mode_ = 0;
    if (dsp_ != nullptr) {
      MobvoiDspWrapper::MobvoiDspDestroy(dsp_);
      dsp_ = nullptr;
    }
    resampler_.reset();
  }
}

// Appends to `out` without clearing it. Samples may come out later than they went in, since the
// resampler can hold some back until the flush.
ErrorPtr BeamformingAudioFilter::Filter(const std::shared_ptr<MediaSample>& in,
                                        std::vector<std::shared_ptr<MediaSample>>& out) {
  // Once set, this is never cleared, and the end-of-stream call with its empty sample is forwarded
  // too.
  if (passThrough_) {
    out.push_back(in);
    return nullptr;
  }
  // Runs until a first frame has given the format. BFSelectTwoChannels then insists on that
  // format, so a stream that changes it midway fails the CHECK there.
  if (inputSampleFormat_ == AV_SAMPLE_FMT_NONE && in && in->GetFrame()) {
    const AVFrame* frame = in->GetFrame().get();
    inputSampleFormat_ = static_cast<AVSampleFormat>(frame->format);
    CHECK(inputSampleFormat_ != AV_SAMPLE_FMT_NONE);
    if (frame->ch_layout.nb_channels != 4) {
      LLOG(INFO) << "Beamforming disabled. unexpected audio channels " << frame->ch_layout.nb_channels;
      passThrough_ = true;
      out.push_back(in);
      return nullptr;
    }
  }
  if (mode_ == 0) return BFSelectTwoChannels(in, out);
  return nullptr;
}

ErrorPtr BeamformingAudioFilter::BFSelectTwoChannels(const std::shared_ptr<MediaSample>& in,
                                                     std::vector<std::shared_ptr<MediaSample>>& out) {
  std::shared_ptr<AVFrame> frame = in ? in->GetFrame() : nullptr;
  const bool planar = av_sample_fmt_is_planar(inputSampleFormat_) != 0;
  // Created once, from the first interleaved frame. A flush that comes before any frame has
  // nothing to drain and returns without output.
  if (!planar && !resampler_) {
    if (!frame) return nullptr;
    const AVSampleFormat planarFormat = av_get_planar_sample_fmt(inputSampleFormat_);
    // With no planar counterpart the channels cannot be copied as planes, so the filter gives up
    // on this stream and forwards it from here on.
    if (planarFormat == AV_SAMPLE_FMT_NONE) {
      LLOG(INFO) << "av_get_planar_sample_fmt failed, unknown sample format " << inputSampleFormat_;
      out.push_back(in);
      passThrough_ = true;
      return nullptr;
    }
    resampler_ = std::make_shared<AudioResampler>(outputTimeBase_);
    resampler_->set_output_sample_format(planarFormat);
    resampler_->set_output_sample_rate(frame->sample_rate);
    const char* name = av_get_sample_fmt_name(planarFormat);
    LLOG(INFO) << "Beamforming::left/right created" << " sample_rate: " << frame->sample_rate
               << " format: " << (name ? name : "null");
  }
  if (const AVFrame* inFrame = frame.get()) {
    CHECK(inputSampleFormat_ == static_cast<AVSampleFormat>(inFrame->format));
  }
  std::vector<std::shared_ptr<AVFrame>> sources;
  if (planar) {
    if (frame) sources.push_back(frame);
  } else {
    // Either call can yield no frame, one or several, hence the list of sources; a negative code
    // is an FFmpeg error.
    int rc = 0;
    if (frame) {
      frame->time_base = outputTimeBase_;
      rc = resampler_->Convert(frame, &sources);
    } else {
      rc = resampler_->Flush(&sources);
    }
    if (rc < 0) {
      LLOG(ERROR) << "Resampler->Convert failed, " << AVErrorToString(rc);
      return NewAVError(rc, "resampler convert failed");
    }
  }
  for (const auto& source : sources) {
    const auto format = static_cast<AVSampleFormat>(source->format);
    std::shared_ptr<AVFrame> stereo =
        NewAudioAVFrame(AV_CH_LAYOUT_STEREO, source->sample_rate, source->nb_samples, format);
    // The size of one channel, as the data is planar here: 1024 float samples take 1024 * 4 = 4096
    // bytes in each plane.
    const size_t bytes = size_t(source->nb_samples) * av_get_bytes_per_sample(format);
    std::memcpy(stereo->extended_data[0], source->extended_data[0], bytes);
    std::memcpy(stereo->extended_data[1], source->extended_data[1], bytes);
    // Carries over the timestamp and other properties, but neither samples nor channel layout, so
    // the new frame stays stereo.
    av_frame_copy_props(stereo.get(), source.get());
    auto sample = std::make_shared<MediaSample>(stereo);
    // Each output sample gets its own copy of the meta, so changing one later leaves the input and
    // its siblings alone. The input's meta must not be null, as it is dereferenced.
    if (in) {
      sample->SetMeta(std::make_shared<MediaSampleMeta>(*in->GetMeta()));
    } else if (lastMeta_) {
      sample->SetMeta(std::make_shared<MediaSampleMeta>(*lastMeta_));
    } else {
      LLOG(ERROR) << "can not set meta from sample";
    }
    out.push_back(sample);
  }
  // Kept for the flush, where no input sample is there to copy from.
  if (in) lastMeta_ = std::make_shared<MediaSampleMeta>(*in->GetMeta());
  return nullptr;
}

}  // namespace cvn
