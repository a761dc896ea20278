/*
 * Lays a list of clips over the main audio, one clip at a time. MixSample passes main samples
 * through untouched until a clip is due, then opens a reader and a two-input mixer for it and
 * reads just enough of the clip to keep pace with the main audio. When the clip runs out both are
 * dropped, and the next main sample may open another. Results gather in output_ until
 * GetMixedSamples takes them, and the first error is kept in error_ and returned by later
 * MixSample calls.
 */
#include "Media/RenderExport/Audio/audio_export_mixer.h"

#include <iomanip>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace wek {

namespace {
constexpr AVRational kNanoseconds{1, 1000000000};
}  // namespace

// The count is read from the member clips_, as the parameter has been moved from by then; this
// needs clips_ to be declared before initialClipCount_.
AudioExportMixer::AudioExportMixer(std::list<ExportAudioClipPtr> clips,
                                   std::shared_ptr<AudioSampleInfo> sampleInfo, double clipWeight,
                                   std::string name)
    : clipWeight_(clipWeight),
      clips_(std::move(clips)),
      sampleInfo_(std::move(sampleInfo)),
      name_(std::move(name)),
      initialClipCount_(static_cast<int32_t>(clips_.size())) {}

AudioExportMixer::AudioExportMixer(std::list<ExportAudioClipPtr> clips,
                                   std::shared_ptr<AudioSampleInfo> sampleInfo, double clipWeight)
    : AudioExportMixer(std::move(clips), std::move(sampleInfo), clipWeight, "BgmMixer") {}

// The 1.0 is not used for effect clips: InitReader takes each one's own weight_.
AudioExportMixer::AudioExportMixer(std::list<ExportAudioClipPtr> clips,
                                   std::shared_ptr<AudioSampleInfo> sampleInfo)
    : AudioExportMixer(std::move(clips), std::move(sampleInfo), 1.0, "AudioEffectMixer") {}

AudioExportMixer::~AudioExportMixer() = default;

// Going through nanoseconds keeps the fraction of a millisecond: pts 21333 in microseconds gives
// 21.333, where whole milliseconds would give 21.
double AudioExportMixer::PtsToMs(int64_t pts, AVRational timeBase) const {
  return static_cast<double>(av_rescale_q(pts, timeBase, kNanoseconds)) / 1000000;
}

FErrorPtr AudioExportMixer::MixSample(const cvn::MediaSamplePtr& sample) {
  if (error_) return error_;
  CHECK(sample != nullptr) << " MixSample sample null";
  const double x = GetMediaTimeMs(sample);
  UpdatePtsFromMediaTimeMs(sample, sampleInfo_->timeBase);
  if (!reader_) {
    if ((error_ = InitReader(x))) return error_;
  }
  if (!reader_) {
    output_.push_back(sample);
    SetLastInput(sample, x);
    return kWekNoError;
  }
  if ((error_ = mixer_->SendMediaSample(mainInput_, sample))) return error_;
  // The clip already reaches beyond this main sample, so nothing needs to be read. The -1 set by
  // OpenClip makes the first sample of a clip go on to the loop.
  if (greate(lastClipMediaMs_, x)) {
    CollectMixedOutput();
    SetLastInput(sample, x);
    return kWekNoError;
  }
  // Reads until a clip sample starts later than x. For a clip opened at 1000 ms with samples 20 ms
  // apart, the one at 1000 continues the loop and the one at 1020 ends it; a main sample at 1010
  // then reads nothing.
  do {
    cvn::MediaSamplePtr clipSample;
    if ((error_ = reader_->NextSample(clipSample))) return error_;
    if (!clipSample) {
      Flush();
      break;
    }
    const std::shared_ptr<AVFrame>& frame = clipSample->GetFrame();
    if (firstClipSamplePending_) {
      firstClipSamplePending_ = false;
      firstClipPts_ = frame->pts;
    }
    // Moves the clip's own times to where it was opened. In a 1/48000 time base, opened at 2000
    // ms, clipStartPts_ is 96000; with a first pts of 480, pts 1504 becomes 97024, or 2021333 in
    // microseconds.
    frame->pts = av_rescale_q(clipStartPts_ + (frame->pts - firstClipPts_), clipTimeBase_,
                              sampleInfo_->timeBase);
    lastClipMediaMs_ = PtsToMs(frame->pts, sampleInfo_->timeBase);
    if ((error_ = mixer_->SendMediaSample(clipInput_, clipSample))) return error_;
    CollectMixedOutput();
  } while (lessEqual(lastClipMediaMs_, x));
  SetLastInput(sample, x);
  return kWekNoError;
}

void AudioExportMixer::SetLastInput(const cvn::MediaSamplePtr& sample, double mediaMs) {
  lastInputAudioMediaMs_ = mediaMs;
  lastInputAudioEndMs_ = mediaMs + GetNbSamples(sample) * 1000 / sampleInfo_->sampleRate;
}

// Opens the first clip in list order whose position is negative or not later than x. It starts at
// x, not at its position: with main samples at 1000 and 1021 ms, a clip placed at 1010 starts at
// 1021. When none is due, reader_ stays null, which is no error.
FErrorPtr AudioExportMixer::InitReader(double x) {
  auto due = clips_.begin();
  for (; due != clips_.end(); ++due) {
    const double start = (*due)->position;
    if (less(start, 0) || greateEqual(x, start)) break;
  }
  if (due == clips_.end()) return kWekNoError;
  const ExportAudioClipPtr clip = *due;
  if (auto effect = std::dynamic_pointer_cast<AudioEffectClip>(clip)) {
    if (FErrorPtr error = OpenClip(x, *effect, effect->weight_)) return error;
    clips_.erase(due);
    LLOG(INFO) << " init audioeffect reader rest clip size " << clips_.size();
    return kWekNoError;
  }
  if (FErrorPtr error = OpenClip(x, *clip, clipWeight_)) return error;
  auto bgmClip = std::dynamic_pointer_cast<ExportBGMClip>(clip);
  CHECK(bgmClip != nullptr) << " dynamic bgm clip null";
  // A looping clip stays in the list, and its negative position makes it due again as soon as this
  // pass ends. The first pass, opened above, keeps the old range; later ones play from 0 to total.
  // The clip object itself is changed.
  if (bgmClip->loop) {
    if (clips_.size() > 1) LLOG(ERROR) << " error bgm loop with multi bgm";
    bgmClip->position = -1.0;
    bgmClip->start = 0;
    bgmClip->end = bgmClip->total;
  } else {
    if (initialClipCount_ == 1) LLOG(ERROR) << " one bgm without loop";
    clips_.erase(due);
  }
  LLOG(INFO) << " init bgm reader rest bgm clip size " << clips_.size();
  return kWekNoError;
}

// The order matters: the reader must be initialised before its track is asked for the time base,
// and inputs and fades must be set before the mixer's Init.
FErrorPtr AudioExportMixer::OpenClip(double x, const ExportAudioClip& clip, double weight) {
  reader_ = std::make_shared<AudioReader>(clip.url, clip.start, clip.end);
  if (FErrorPtr error = reader_->Init()) return error;
  const AudioSampleInfo& info = *sampleInfo_;
  mixer_ = std::make_shared<AudioMixer2>(name_);
  mixer_->SetOutputFormat(info.sampleRate, info.sampleFormat, static_cast<uint64_t>(info.channelLayout));
  mixer_->SetFrameSize(1024);
  mixer_->SetOutputTimeBase(info.timeBase);
  const auto layout = static_cast<uint64_t>(info.channelLayout);
  // The two weights add up to one: a clip weight of 0.3 leaves 0.7 for the main audio.
  mainInput_ = mixer_->AddInput(info.timeBase, info.sampleRate, info.sampleFormat, layout,
                                static_cast<float>(1.0 - weight), -1.0);
  clipInput_ = mixer_->AddInput(info.timeBase, info.sampleRate, info.sampleFormat, layout,
                                static_cast<float>(weight), clip.volume);
  if (greate(clip.fadeIn, 0)) {
    mixer_->SetInputFades({AfadeValue{clipInput_, false, true, x / 1000 * info.sampleRate,
                                      clip.fadeIn / 1000 * info.sampleRate}});
  }
  // From start 5000 to end 15000, opened at 2000 ms, the clip ends at 12 s. If the export's
  // fade-out starts before that, it takes the place of the clip's own; otherwise a clip fade of
  // 1000 ms runs from 11 s for 1 s.
  const double clipEndS = (clip.end - clip.start + x) / 1000;
  // The export's fade-out counts seconds here, as every fade this stage makes.
  if (exportFadeOut_ && greate(clipEndS, exportFadeOut_->start)) {
    mixer_->SetOutputFade(exportFadeOut_);
  } else if (greate(clip.fadeOut, 0)) {
    mixer_->SetOutputFade(std::make_shared<AfadeValue>(
        AfadeValue{clipInput_, true, false, clipEndS - clip.fadeOut / 1000, clip.fadeOut / 1000}));
  }
  if (FErrorPtr error = mixer_->Init()) return error;
  clipTimeBase_ = reader_->GetAudioTrack()->timeBase;
  firstClipSamplePending_ = true;
  clipStartPts_ = MsToPts(x, clipTimeBase_);
  lastClipMediaMs_ = -1.0;
  return kWekNoError;
}

// Ends the open clip, if there is one; the mixer's last samples are collected before it is
// dropped. Clips not yet opened stay in the list.
FErrorPtr AudioExportMixer::Flush() {
  if (mixer_) {
    if ((error_ = mixer_->Flush())) return error_;
    CollectMixedOutput();
    mixer_.reset();
    reader_.reset();
  }
  return kWekNoError;
}

void AudioExportMixer::CollectMixedOutput() {
  if (!mixer_) return;
  std::list<cvn::MediaSamplePtr> mixed;
  mixer_->TakeSamples(mixed);
  output_.splice(output_.end(), mixed);
}

// Adds to out and empties output_. A sample that starts beyond the last main sample is dropped: if
// that one began at 1000 ms and ends near 1021, a piece at 1010 is kept and one at 1030 is not.
void AudioExportMixer::GetMixedSamples(std::list<cvn::MediaSamplePtr>& out) {
  while (!output_.empty()) {
    cvn::MediaSamplePtr sample = std::move(output_.front());
    output_.pop_front();
    const double t = PtsToMs(GetFramePts(sample), sampleInfo_->timeBase);
    // A graph that ends with its clip splits the main sample it holds at
    // the clip's end: the part after it is main audio too.
    if (lessEqual(t, lastInputAudioMediaMs_ + 0.5) || less(t, lastInputAudioEndMs_)) {
      SetMediaTimeMs(sample, t);
      out.push_back(std::move(sample));
    } else {
      LLOG(ERROR) << std::fixed << name_ << " skip large get sample pts :" << GetFramePts(sample)
                  << " media time " << t << " lastInputAudioMediaMs_ " << lastInputAudioMediaMs_
                  << " nb_sample size " << GetNbSamples(sample);
    }
  }
}

}  // namespace wek
