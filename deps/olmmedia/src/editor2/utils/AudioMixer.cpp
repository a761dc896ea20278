/*
 * Mixes several audio tracks into one through an FFmpeg filter graph. The tracks are registered
 * with AddInput, and the first SendSample builds the graph from them through Init. Each sample
 * then passes its track's resampler and graph source, and SendSample at once pulls whatever the
 * sink has ready, adds metadata and queues it in mixed_ until GetMixedSamples hands it out. The
 * first failure stays in error_: SendSample then does nothing and GetMixedSamples returns it.
 */
#include "editor2/utils/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "av_toolbox/ffmpeg_util.h"
#include "llog/llog.h"
#include "llog/string_printf.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace cvn {

AudioMixer::AudioMixer(int sampleRate, int sampleFormat, uint64_t channelLayout)
    : sampleRate_(sampleRate), sampleFormat_(sampleFormat), channelLayout_(channelLayout) {}

// Freeing the graph also frees the filters created in it, so the source and sink pointers need no
// release of their own. A null graph is accepted.
AudioMixer::~AudioMixer() { avfilter_graph_free(&graph_); }

// Has to be called for each track before the first sample: Init builds the graph once, from the
// inputs present at that moment.
void AudioMixer::AddInput(int track, AVRational timeBase, int sampleRate, int sampleFormat,
                          uint64_t channelLayout, double weight) {
  auto input = std::make_shared<Input>();
  input->track = track;
  input->timeBase = timeBase;
  input->sampleRate = sampleRate;
  input->sampleFormat = sampleFormat;
  input->channelLayout = channelLayout;
  // Narrowed before the check below, so a double beyond float's range, such as 1e300, is caught as
  // infinite too.
  input->weight = static_cast<float>(weight);
  // A weight that is no finite number mixes every sample into one that is
  // none: the mixer fails instead of answering such samples.
  if (!std::isfinite(input->weight) && error_ == nullptr) {
    LLOG(ERROR) << "AudioMixer weight refused: " << weight;
    error_ = NewAVError(AVERROR(EINVAL), "AudioMixer weight");
  }
  // The name comes from the position and not from the track number, so it is unique in the graph.
  // Init uses it as the filter's name and as its label in the description.
  input->name = "in" + std::to_string(inputs_.size());
  // A graph source is set up for one fixed format, so the resampler brings each frame to the
  // format declared here first.
  input->resampler = std::make_shared<AudioResampler>(timeBase);
  input->resampler->set_output_sample_format(sampleFormat);
  input->resampler->set_output_sample_rate(sampleRate);
  input->resampler->set_output_channel_layout(av_popcount64(channelLayout), channelLayout);
  inputs_.push_back(input);
}

// Follows the order of inputs_, which is also the order of the mixer filter's input pads: weights
// 1 and 0.5 give "1 0.5".
std::string AudioMixer::WeightsText() const {
  std::ostringstream text;
  for (size_t i = 0; i < inputs_.size(); ++i) text << (i ? " " : "") << inputs_[i]->weight;
  return text.str();
}

void AudioMixer::FreeInOuts() {
  // The input records form one list from the first one still held.
  for (const auto& input : inputs_) {
    // avfilter_inout_free follows next and frees the whole chain. If Init stops at in0 of three
    // inputs, in1 still leads to in2, so freeing in1 releases both; the pointers left over are
    // cleared below, or a second call would free them again.
    if (input->sourceInOut != nullptr) {
      avfilter_inout_free(&input->sourceInOut);
      break;
    }
  }
  for (const auto& input : inputs_) input->sourceInOut = nullptr;
  avfilter_inout_free(&sinkInOut_);
}

void AudioMixer::Init() {
  CHECK(!inputs_.empty());
  // Set before anything can fail, so a failed Init is not tried again; error_ carries the outcome.
  initialised_ = true;
  if (error_) return;
  // A numerator of 0 means that no output time base was set. The first input's base is then used,
  // and differing inputs are only logged.
  if (outputTimeBase_.num == 0) {
    for (const auto& input : inputs_) {
      if (av_cmp_q(input->timeBase, inputs_[0]->timeBase) != 0) {
        LLOG(ERROR) << "must set output timebase, as input tracks have different timebase";
        break;
      }
    }
    outputTimeBase_ = inputs_[0]->timeBase;
  }
  graph_ = avfilter_graph_alloc();
  // From the last input to the first, each record ahead of the one after it.
  AVFilterInOut* following = nullptr;
  // With three inputs this links in0 to in1 to in2, so the first input's record heads the whole
  // list that the parser gets.
  for (auto it = inputs_.rbegin(); it != inputs_.rend(); ++it) {
    Input& input = **it;
    const std::string args = llog::StringPrintf(
        "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=0x%llx", input.timeBase.num,
        input.timeBase.den, input.sampleRate,
        av_get_sample_fmt_name(static_cast<AVSampleFormat>(input.sampleFormat)),
        static_cast<unsigned long long>(input.channelLayout));
    input.sourceFilter = avfilter_get_by_name("abuffer");
    const int rc = avfilter_graph_create_filter(&input.source, input.sourceFilter, input.name.c_str(), args.c_str(),
                                                nullptr, graph_);
    if (rc < 0) {
      error_ = NewAVError(rc, "AudioMixer create abuffer");
      FreeInOuts();
      return;
    }
    input.sourceInOut = avfilter_inout_alloc();
    input.sourceInOut->name = av_strdup(input.name.c_str());
    input.sourceInOut->filter_ctx = input.source;
    input.sourceInOut->pad_idx = 0;
    input.sourceInOut->next = following;
    following = input.sourceInOut;
  }
  sinkFilter_ = avfilter_get_by_name("abuffersink");
  int rc = avfilter_graph_create_filter(&sink_, sinkFilter_, outputName_.c_str(), nullptr, nullptr, graph_);
  if (rc < 0) {
    error_ = NewAVError(rc, "AudioMixer create abuffersink");
    FreeInOuts();
    return;
  }
  // Both lists hold the one accepted value and end with -1, the terminator named in the calls
  // below.
  const int64_t formats[] = {sampleFormat_, -1};
  const int64_t rates[] = {sampleRate_, -1};
  // FFmpeg 5.1 takes the sink's layouts as "ch_layouts" ("channel_layouts" is
  // deprecated there).
  AVChannelLayout layout{};
  av_channel_layout_from_mask(&layout, channelLayout_);
  char layoutText[64] = "";
  av_channel_layout_describe(&layout, layoutText, sizeof(layoutText));
  if ((rc = av_opt_set_int_list(sink_, "sample_fmts", formats, -1, AV_OPT_SEARCH_CHILDREN)) < 0) {
    error_ = NewAVError(rc, "AudioMixer set sink sample format");
  } else if ((rc = av_opt_set(sink_, "ch_layouts", layoutText, AV_OPT_SEARCH_CHILDREN)) < 0) {
    error_ = NewAVError(rc, "AudioMixer set sink channel layouts");
  } else if ((rc = av_opt_set_int_list(sink_, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN)) < 0) {
    error_ = NewAVError(rc, "AudioMixer set sink sample rate");
  }
  if (error_) {
    FreeInOuts();
    return;
  }
  sinkInOut_ = avfilter_inout_alloc();
  sinkInOut_->name = av_strdup(outputName_.c_str());
  sinkInOut_->filter_ctx = sink_;
  sinkInOut_->pad_idx = 0;
  sinkInOut_->next = nullptr;

  std::ostringstream desc;
  // Two inputs with weights 1 and 0.5 give "[in0][in1]amix=inputs=2:weights=1 0.5" and then the
  // output label. A dropout transition of -1 or an empty duration is left out, which keeps the
  // filter's default.
  for (const auto& input : inputs_) desc << "[" << input->name << "]";
  desc << "amix=inputs=" << inputs_.size();
  if (dropoutTransition_ != -1) desc << ":dropout_transition=" << dropoutTransition_;
  if (!duration_.empty()) desc << ":duration=" << duration_;
  desc << ":weights=" << WeightsText() << "[" << outputName_ << "]";
  LLOG(INFO) << "filter desc: " << desc.str();
  // The parser names the lists from outside the described chain: the sink is the open input that
  // the chain's end feeds, and the sources are the open outputs that feed its start.
  rc = avfilter_graph_parse_ptr(graph_, desc.str().c_str(), &sinkInOut_, &inputs_[0]->sourceInOut, nullptr);
  // The parse took the records it linked: only the first input's list and the
  // sink's are left, as it hands them back.
  for (size_t i = 1; i < inputs_.size(); ++i) inputs_[i]->sourceInOut = nullptr;
  if (rc >= 0) {
    rc = avfilter_graph_config(graph_, nullptr);
    if (rc < 0) error_ = NewAVError(rc, "AudioMixer graph config");
  } else {
    error_ = NewAVError(rc, "AudioMixer graph parse");
  }
  if (!error_) {
    // The link's format is settled only by a successful graph config, hence the check for an error
    // first.
    const AVFilterLink* link = sink_->inputs[0];
    char negotiated[64] = "?";
    av_channel_layout_describe(&link->ch_layout, negotiated, sizeof(negotiated));
    const char* format = av_get_sample_fmt_name(static_cast<AVSampleFormat>(link->format));
    LLOG(INFO) << "AudioMixer Output: srate:" << link->sample_rate << "Hz fmt: " << (format ? format : "?")
               << " chlayout:" << negotiated;
  }
  FreeInOuts();
}

void AudioMixer::SendSample(int track, const std::shared_ptr<MediaSample>& sample) {
  if (!initialised_) Init();
  if (error_) return;
  auto itr = std::find_if(inputs_.begin(), inputs_.end(),
                          [&](const std::shared_ptr<Input>& input) { return input->track == track; });
  // An unknown track number is a programming error and ends the process, unlike the failures kept
  // in error_.
  CHECK(itr != inputs_.end());
  Input& input = **itr;
  std::vector<std::shared_ptr<AVFrame>> converted;
  if (sample) {
    // A sample without a frame flushes the resampler; the track goes on.
    const int rc = input.resampler->Convert(sample->GetFrame(), &converted);
    if (rc < 0) {
      error_ = NewAVError(rc, "Resampler->Convert");
      LLOG(ERROR) << "Resampler->Convert failed, " << AVErrorToString(rc);
      return;
    }
    // A copy, so the input's metadata does not change when the caller later alters the sample's.
    input.lastMeta = std::make_shared<MediaSampleMeta>(*sample->GetMeta());
  } else {
    input.ended = true;
    input.resampler->Flush(&converted);
  }
  for (const auto& frame : converted) {
    // With KEEP_REF the source takes a reference of its own and leaves the frame intact for its
    // shared pointer to free.
    const int rc = av_buffersrc_add_frame_flags(input.source, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
    if (rc < 0) {
      error_ = NewAVError(rc, "AudioMixer add frame");
      return;
    }
  }
  if (input.ended) {
    // A null frame marks the end of this source. It follows the frames flushed out of the
    // resampler, which would be refused after it.
    const int rc = av_buffersrc_add_frame_flags(input.source, nullptr, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (rc < 0) {
      error_ = NewAVError(rc, "AudioMixer add frame");
      return;
    }
  }
  std::vector<std::shared_ptr<AVFrame>> frames;
  if (ReceiveMixed(&frames)) return;
  for (const auto& frame : frames) {
    auto record = std::make_shared<MixedAudioSample>();
    for (const auto& other : inputs_) {
      // Ended tracks and those that have sent no sample yet add no metadata to the mixed frame.
      if (other->ended || !other->lastMeta) continue;
      auto meta = std::make_shared<MediaSampleMeta>(*other->lastMeta);
      meta->mediaTimeMs = double(av_rescale_q(frame->pts, other->timeBase, AVRational{1, 1000000})) / 1e3;
      record->metas.push_back(meta);
    }
    // Once the last track has ended, the loop above finds nothing, so the remaining frames carry
    // the last metadata of the track that was just sent.
    if (record->metas.empty() && input.lastMeta) {
      auto meta = std::make_shared<MediaSampleMeta>(*input.lastMeta);
      meta->mediaTimeMs = double(av_rescale_q(frame->pts, input.timeBase, AVRational{1, 1000000})) / 1e3;
      record->metas.push_back(meta);
    }
    record->sample = std::make_shared<MediaSample>(frame);
    if (!record->metas.empty()) {
      record->sample->SetMeta(std::make_shared<MediaSampleMeta>(*record->metas.front()));
    }
    mixed_.push_back(record);
  }
}

void AudioMixer::SendEOF(int track) {
  LLOG(INFO) << "send eof: " << track;
  SendSample(track, nullptr);
}

ErrorPtr AudioMixer::ReceiveMixed(std::vector<std::shared_ptr<AVFrame>>* frames) {
  if (!initialised_) Init();
  if (error_) return error_;
  while (true) {
    std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    const int rc = av_buffersink_get_frame(sink_, frame.get());
    // EAGAIN means that the graph needs more input, AVERROR_EOF that it is drained; neither is a
    // failure.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) {
      error_ = NewAVError(rc, "AudioMixer get frame");
      return error_;
    }
    const AVRational sinkBase = av_buffersink_get_time_base(sink_);
    if (frame->pts != AV_NOPTS_VALUE) {
      frame->pts = av_rescale_q(frame->pts, sinkBase, outputTimeBase_);
      lastValidOutputPts_ = frame->pts;
      samplesSinceValid_ = frame->nb_samples;
    } else {
      if (lastValidOutputPts_ == AV_NOPTS_VALUE) {
        LLOG(ERROR) << "audio mixer unexpected lastValidOutputPts_ == AV_NOPTS_VALUE";
      }
      // Counts from the last valid pts and not from the last corrected one, so rounding does not
      // add up. With both bases 1/48000, a valid pts of 1000 and frames of 1024 samples, the next
      // two frames without pts get 2024 and 3048.
      frame->pts = lastValidOutputPts_ + av_rescale_q(samplesSinceValid_, sinkBase, outputTimeBase_);
      samplesSinceValid_ += frame->nb_samples;
      LLOG(INFO) << "audio mixer output nopts. correct to: " << frame->pts << " nb_samples "
                 << frame->nb_samples;
    }
    frames->push_back(frame);
  }
  return nullptr;
}

ErrorPtr AudioMixer::GetMixedSamples(std::vector<std::shared_ptr<MixedAudioSample>>& out) {
  // After a failure, records already mixed are withheld too. Otherwise they are appended to what
  // out holds, and each is handed out once.
  if (error_) return error_;
  out.insert(out.end(), mixed_.begin(), mixed_.end());
  mixed_.clear();
  return nullptr;
}

void AudioMixer::UpdateWeights(const std::vector<double>& weights) {
  if (weights.size() != inputs_.size()) {
    LLOG(ERROR) << "AudioMixer UpdateWeights require same size of inputs. Inputs(" << inputs_.size()
                << ") != NewInputs(" << weights.size() << ")";
    return;
  }
  // All weights are checked before one is stored, so a refused call leaves the old set whole.
  for (double weight : weights) {
    if (!std::isfinite(static_cast<float>(weight))) {
      LLOG(ERROR) << "AudioMixer UpdateWeights refused, weight: " << weight;
      return;
    }
  }
  std::ostringstream text;
  for (size_t i = 0; i < weights.size(); ++i) {
    inputs_[i]->weight = static_cast<float>(weights[i]);
    text << (i ? " " : "") << weights[i];
  }
  // Before the graph exists, storing the weights is enough, since Init reads them through
  // WeightsText.
  if (graph_ == nullptr) return;
  char response[256] = {0};
  // FFmpeg 5.1's amix takes its run-time weights as the command "weights".
  const int rc = avfilter_graph_send_command(graph_, "amix", "weights", text.str().c_str(), response,
                                             sizeof(response), 0);
  if (rc != 0) LLOG(ERROR) << "avfilter_graph_send_command failed, " << AVErrorToString(rc);
}

}  // namespace cvn
