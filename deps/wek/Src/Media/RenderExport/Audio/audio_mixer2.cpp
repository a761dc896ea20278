/*
 * Builds an FFmpeg graph from the inputs and settings given beforehand, then turns samples pushed
 * into any input into mixed samples queued for the caller. The graph is built on the first send or
 * flush unless Init ran earlier, so formats, inputs, weights and fades have to be set by then.
 * Sending a sample resamples it, feeds it to that input's source, and at once drains the sink into
 * the queue that TakeSamples hands over. Failures recorded through Fail stick: later sends and
 * flushes return the stored error without touching the graph.
 */
#include "Media/RenderExport/Audio/audio_mixer2.h"

#include <cstdio>
#include <iomanip>
#include <sstream>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "av_toolbox/frame_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace wek {

namespace {
const char* const kMixerDomain = "com.corvana.wek";
}  // namespace

// AV_NOPTS_VALUE marks that no mixed frame with a pts of its own has come out yet.
AudioMixer2::AudioMixer2(std::string name) : lastValidOutputPts_(AV_NOPTS_VALUE), name_(std::move(name)) {}

AudioMixer2::~AudioMixer2() {
  FreeLinks();
  // Freeing the graph also frees the source and sink contexts made in it, so those pointers need
  // no release of their own.
  if (graph_ != nullptr) avfilter_graph_free(&graph_);
}

void AudioMixer2::FreeLinks() {
  // The lowest input that holds a record heads the chain of all of them.
  for (const std::shared_ptr<Input>& input : inputs_) {
    if (input->sourceLink == nullptr) continue;
    avfilter_inout_free(&input->sourceLink);
    break;
  }
  // The records went with the chain they were linked in, so the remaining pointers dangle.
  // Clearing them lets the destructor call this again after a failed Init without a double free.
  for (const std::shared_ptr<Input>& input : inputs_) input->sourceLink = nullptr;
  avfilter_inout_free(&sinkLink_);
}

void AudioMixer2::SetOutputFormat(int sampleRate, int sampleFormat, uint64_t channelLayout) {
  outputSampleRate_ = sampleRate;
  outputSampleFormat_ = sampleFormat;
  outputChannelLayout_ = channelLayout;
}

// The resampler gets the same format that Init declares to this input's abuffer, so converted
// frames match what the source expects. Init makes the source filters from the inputs present at
// that moment, so an input has to be added before it runs.
int AudioMixer2::AddInput(AVRational timeBase, int sampleRate, int sampleFormat,
                          uint64_t channelLayout, float weight, double volume) {
  auto input = std::make_shared<Input>();
  input->weight = weight;
  input->volume = volume;
  input->name = "in" + std::to_string(inputs_.size());
  input->sampleRate = sampleRate;
  input->sampleFormat = sampleFormat;
  input->channelLayout = channelLayout;
  input->timeBase = timeBase;
  input->resampler = std::make_shared<cvn::AudioResampler>(timeBase);
  input->resampler->set_output_sample_format(sampleFormat);
  input->resampler->set_output_sample_rate(sampleRate);
  AVChannelLayout layout;
  // The layout is unpacked from the mask just to obtain its channel count, which the resampler
  // wants next to the mask.
  av_channel_layout_from_mask(&layout, channelLayout);
  input->resampler->set_output_channel_layout(layout.nb_channels, channelLayout);
  av_channel_layout_uninit(&layout);
  if (frameSize_ > 0) input->resampler->set_output_frame_size(1024);
  inputs_.push_back(input);
  return static_cast<int>(inputs_.size()) - 1;
}

// A fade-out from 8.5 s lasting 1.5 s gives afade=t=out:st=8.5:d=1.5:curve=tri.
std::string AudioMixer2::FadeDesc(const AfadeValue& fade) {
  std::ostringstream text;
  text << (fade.fadeOut ? "afade=t=out" : "afade=t=in");
  if (fade.bySamples) {
    // The casts make the stream print whole digits: as a double, 4800000 samples would come out as
    // 4.8e+06.
    text << ":ss=" << static_cast<int64_t>(fade.start) << ":ns=" << static_cast<int64_t>(fade.length);
  } else {
    text << ":st=" << fade.start << ":d=" << fade.length;
  }
  text << ":curve=tri";
  return text.str();
}

// Writes one chain per input that needs a filter, then the amix that joins them. With input 0 at
// volume -1, input 1 at volume 0.5, weights 1 and 0.5, no fades and default settings, the text is
// [in1]volume=volume=0.5[in1Volume];[in0][in1Volume]amix=inputs=2:duration=longest:weights=1
// 0.5[out].
std::string AudioMixer2::BuildFilterDesc() const {
  std::ostringstream text;
  std::vector<std::string> labels;
  for (size_t i = 0; i < inputs_.size(); ++i) {
    const Input& input = *inputs_[i];
    std::string label = "[" + input.name + "]";
    bool wrote = false;
    // Volume 0 still gets a filter and mutes the input.
    if (greateEqual(input.volume, 0)) {
      text << label << "volume=volume=" << input.volume;
      wrote = true;
    }
    for (const AfadeValue& fade : inputFades_) {
      if (fade.inputIndex != static_cast<int32_t>(i)) continue;
      // After a volume filter the fade continues the same chain with a comma; without one it has
      // to open the chain with the input's label.
      text << (wrote ? ", " : label) << FadeDesc(fade);
      wrote = true;
      // One fade per input: the first entry for this index wins and later ones are ignored.
      break;
    }
    if (wrote) {
      label = "[" + input.name + "Volume]";
      text << label << ";";
    }
    // An input without filters goes into amix under its source label, a filtered one under the
    // label that ends its chain.
    labels.push_back(label);
  }
  // The labels follow input order, the same order as the weights below, because amix pairs weights
  // with its pads by position.
  for (const std::string& label : labels) text << label;
  text << "amix=inputs=" << inputs_.size();
  // -1 leaves the option out, so amix uses its own default.
  if (dropoutTransition_ != -1) text << ":dropout_transition=" << dropoutTransition_;
  if (duration_ != nullptr) text << ":duration=" << duration_;
  if (!normalize_) text << ":normalize=0";
  text << ":weights=";
  for (size_t i = 0; i < inputs_.size(); ++i) text << (i ? " " : "") << inputs_[i]->weight;
  if (outputFade_) text << ", " << FadeDesc(*outputFade_);
  text << "[" << outputLabel_ << "]";
  return text.str();
}

// Storing the error is what makes it stick for SendMediaSample and Flush.
FErrorPtr AudioMixer2::Fail(int code, const char* description) {
  error_ = NewFError(code, description, kMixerDomain);
  return error_;
}

// Creates the sources and the sink, parses the description between them and configures the graph.
// Failures before the parse release the link records through FreeLinks; after it, the parser's
// leftover lists are freed here.
FErrorPtr AudioMixer2::Init() {
  CHECK(!inputs_.empty());
  initialised_ = true;
  graph_ = avfilter_graph_alloc();
  // Runs from the last input to the first so that the record each one links to already exists.
  // With three inputs, 2 is made first, then 1 pointing to 2, then 0 pointing to 1, and input 0
  // heads the list.
  for (size_t k = inputs_.size(); k-- > 0;) {
    Input& input = *inputs_[k];
    input.sourceFilter = avfilter_get_by_name("abuffer");
    const char* format = av_get_sample_fmt_name(static_cast<AVSampleFormat>(input.sampleFormat));
    if (format == nullptr) {
      // abuffer reads an empty format name as format 0 and would build the graph on it.
      FreeLinks();
      return Fail(AVERROR(EINVAL), "AudioMixer2 create abuffer");
    }
    char args[512];
    std::snprintf(args, sizeof args,
                  "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=0x%llx",
                  input.timeBase.num, input.timeBase.den, input.sampleRate, format,
                  static_cast<unsigned long long>(input.channelLayout));
    int rc = avfilter_graph_create_filter(&input.source, input.sourceFilter, input.name.c_str(), args,
                                          nullptr, graph_);
    if (rc < 0) {
      FreeLinks();
      return Fail(rc, "AudioMixer2 create abuffer");
    }
    input.sourceLink = avfilter_inout_alloc();
    // The name must be a copy from FFmpeg's allocator, because avfilter_inout_free frees it
    // together with the record. It has to equal the label used in BuildFilterDesc, by which the
    // parser finds the source.
    input.sourceLink->name = av_strdup(input.name.c_str());
    input.sourceLink->filter_ctx = input.source;
    input.sourceLink->pad_idx = 0;
    input.sourceLink->next = k + 1 < inputs_.size() ? inputs_[k + 1]->sourceLink : nullptr;
  }
  sinkFilter_ = avfilter_get_by_name("abuffersink");
  int rc = avfilter_graph_create_filter(&sink_, sinkFilter_, outputLabel_.c_str(), nullptr, nullptr, graph_);
  if (rc < 0) {
    FreeLinks();
    return Fail(rc, "AudioMixer2 create abuffersink");
  }
  // Each list holds the one accepted value and the -1 that ends it. Limiting the sink this way
  // makes the graph convert the mix if amix delivers something else.
  const int formats[] = {outputSampleFormat_, -1};
  const int64_t layouts[] = {static_cast<int64_t>(outputChannelLayout_), -1};
  const int rates[] = {outputSampleRate_, -1};
  if ((rc = av_opt_set_int_list(sink_, "sample_fmts", formats, -1, AV_OPT_SEARCH_CHILDREN)) < 0) {
    FreeLinks();
    return Fail(rc, "AudioMixer2 set sink sample format");
  }
  if ((rc = av_opt_set_int_list(sink_, "channel_layouts", layouts, -1, AV_OPT_SEARCH_CHILDREN)) < 0) {
    FreeLinks();
    return Fail(rc, "AudioMixer2 set sink channel layouts");
  }
  if ((rc = av_opt_set_int_list(sink_, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN)) < 0) {
    FreeLinks();
    return Fail(rc, "AudioMixer2 set sink sample rate");
  }
  sinkLink_ = avfilter_inout_alloc();
  sinkLink_->name = av_strdup(outputLabel_.c_str());
  sinkLink_->filter_ctx = sink_;
  sinkLink_->pad_idx = 0;
  sinkLink_->next = nullptr;
  const std::string desc = BuildFilterDesc();
  LLOG(INFO) << "filter desc: " << desc;
  // The names are seen from the description's side: its open input is where the sink attaches, its
  // open outputs are where the sources attach.
  AVFilterInOut* openInputs = sinkLink_;
  AVFilterInOut* openOutputs = inputs_.front()->sourceLink;
  rc = avfilter_graph_parse_ptr(graph_, desc.c_str(), &openInputs, &openOutputs, nullptr);
  // The parser freed the records it linked and left the others in the two lists.
  for (const std::shared_ptr<Input>& input : inputs_) input->sourceLink = nullptr;
  sinkLink_ = nullptr;
  avfilter_inout_free(&openInputs);
  avfilter_inout_free(&openOutputs);
  if (rc < 0) return Fail(rc, "AudioMixer2 graph parse");
  // Links and formats are settled here, so the sink's input link can be read only after this
  // succeeds.
  if ((rc = avfilter_graph_config(graph_, nullptr)) < 0) return Fail(rc, "AudioMixer2 graph config");
  const AVFilterLink* out = sink_->inputs[0];
  char layoutText[512] = {0};
  av_channel_layout_describe(&out->ch_layout, layoutText, sizeof layoutText);
  const char* formatName = av_get_sample_fmt_name(static_cast<AVSampleFormat>(out->format));
  LLOG(INFO) << "AudioMixer2 Output: srate:" << out->sample_rate
             << "Hz fmt: " << (formatName ? formatName : "?") << " chlayout:" << layoutText;
  return kWekNoError;
}

// Converts the sample, feeds the resulting frames to the input's source and collects whatever the
// graph can mix by then. The index must be one that AddInput returned. Nothing may come out, since
// amix waits for audio from its other running inputs.
FErrorPtr AudioMixer2::SendMediaSample(int index, const cvn::MediaSamplePtr& sample) {
  if (error_) return error_;
  if (!initialised_) {
    if (FErrorPtr error = Init()) return error;
  }
  Input& input = *inputs_[static_cast<size_t>(index)];
  std::vector<std::shared_ptr<AVFrame>> converted;
  if (sample) {
    const std::shared_ptr<AVFrame>& frame = sample->GetFrame();
    // A frame that cannot be brought to the mix's format would leave its
    // sound out of the export unnoticed.
    if (const int rc = input.resampler->Convert(frame, &converted); rc < 0) {
      return Fail(rc, "AudioExportMixer2 convert frame");
    }
    // A pts that does not advance is only logged; the frame still goes in.
    if (input.lastInputPts > 0 && frame->pts <= input.lastInputPts) {
      LLOG(ERROR) << std::fixed << name_ << " send aud sample error pts less than last input index "
                  << index << " pts " << frame->pts << " < " << input.lastInputPts
                  << " error media " << GetMediaTimeMs(sample) << " nb sample " << frame->nb_samples;
    }
    input.lastInputPts = static_cast<int32_t>(frame->pts);
  } else {
    // The resampler may hold samples short of a full frame, which have to reach the source before
    // it is ended.
    input.resampler->Flush(&converted);
  }
  for (const std::shared_ptr<AVFrame>& frame : converted) {
    // KEEP_REF makes the source take its own reference; without it the call would take over the
    // frame's contents and leave the shared frame empty.
    const int rc = av_buffersrc_add_frame_flags(input.source, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
    if (rc < 0) return Fail(rc, "AudioExportMixer2 add frame");
  }
  if (!sample) {
    // A null frame marks the end of this input's stream.
    const int rc = av_buffersrc_add_frame_flags(input.source, nullptr, 0);
    if (rc < 0) return Fail(rc, "AudioExportMixer2 add frame");
  }
  std::vector<std::shared_ptr<AVFrame>> mixed;
  error_ = RecvSamples(mixed);
  if (error_) return error_;
  for (std::shared_ptr<AVFrame>& frame : mixed) {
    auto out = std::make_shared<cvn::MediaSample>(frame);
    if (lastOutputPts_ > 0 && frame->pts <= lastOutputPts_) {
      LLOG(ERROR) << name_ << " rec aud sample error pts less than last input index" << index
                  << " pts " << frame->pts << " < " << lastOutputPts_ << " nb sample "
                  << frame->nb_samples;
    }
    lastOutputPts_ = static_cast<int32_t>(frame->pts);
    if (frame->nb_samples > 1024) LLOG(ERROR) << " error nb samples " << frame->nb_samples;
    outputSamples_.push_back(std::move(out));
  }
  return kWekNoError;
}

// Empties the sink and gives each frame a pts in the output time base.
FErrorPtr AudioMixer2::RecvSamples(std::vector<std::shared_ptr<AVFrame>>& frames) {
  const AVRational sinkTimeBase = av_buffersink_get_time_base(sink_);
  while (true) {
    // A new frame each round, because the previous one now belongs to the caller's list.
    std::shared_ptr<AVFrame> frame = cvn::NewAVFrame();
    const int rc = av_buffersink_get_frame(sink_, frame.get());
    // EAGAIN means the graph needs more input and EOF that all of it has been delivered; both end
    // the drain normally.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return kWekNoError;
    if (rc < 0) return NewFError(rc, "AudioExportMixer2 get frame", kMixerDomain);
    int64_t pts = 0;
    if (frame->pts != AV_NOPTS_VALUE) {
      pts = av_rescale_q(frame->pts, sinkTimeBase, outputTimeBase_);
      lastValidOutputPts_ = pts;
      samplesSinceValidPts_ = frame->nb_samples;
    } else {
      if (lastValidOutputPts_ == AV_NOPTS_VALUE) {
        LLOG(ERROR) << "audio bgm mixer unexpected lastValidOutputPts_ == AV_NOPTS_VALUE";
      }
      // Counts on from the last real pts. With a sink time base of 1/48000 and an output one of
      // 1/1000000, a 1024-sample frame at 2000000 puts the next at 2021333 and the one after at
      // 2042667. Rescaling the running total keeps rounding errors from adding up.
      pts = lastValidOutputPts_ + av_rescale_q(samplesSinceValidPts_, sinkTimeBase, outputTimeBase_);
      samplesSinceValidPts_ += frame->nb_samples;
      LLOG(INFO) << name_ << " audio mixer output nopts. correct to: " << pts << " nb_samples "
                 << frame->nb_samples;
    }
    frame->pts = pts;
    frames.push_back(std::move(frame));
  }
}

FErrorPtr AudioMixer2::Flush() {
  if (error_) return error_;
  // Needed even if nothing was sent, as the sources used below exist only after Init.
  if (!initialised_) {
    if (FErrorPtr error = Init()) return error;
  }
  // Every input's last samples go in before any input ends: amix treats
  // an ended input as gone and re-weights the others over what follows.
  for (const std::shared_ptr<Input>& input : inputs_) {
    std::vector<std::shared_ptr<AVFrame>> rest;
    input->resampler->Flush(&rest);
    for (const std::shared_ptr<AVFrame>& frame : rest) {
      const int rc = av_buffersrc_add_frame_flags(input->source, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
      if (rc < 0) return Fail(rc, "AudioExportMixer2 add frame");
    }
  }
  // amix drops what input 0 still holds once it ends, while a later input
  // that ends keeps its rest until mixed: the first input ends last.
  for (size_t i = inputs_.size(); i-- > 0;) {
    if (FErrorPtr error = SendMediaSample(static_cast<int>(i), nullptr)) return error;
  }
  return kWekNoError;
}

// Replaces the caller's list, so samples still in it are lost.
void AudioMixer2::TakeSamples(std::list<cvn::MediaSamplePtr>& samples) {
  samples = std::move(outputSamples_);
  // A moved-from list has no guaranteed content, so it is emptied explicitly.
  outputSamples_.clear();
}

}  // namespace wek
