// Transitions between two clips: the rendered frames of the outgoing
// clip's tail wait in the cut-scene cache and its tail audio in
// audioCutCacheList_; the incoming clip pairs each rendered head frame with
// a cached frame, the render stage draws the pair with the transition's
// model, and the head audio is mixed with the cached audio.
#include <algorithm>
#include <iomanip>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/Cutscene/cutscene_cache_mgr.h"
#include "Media/RenderExport/Filter/render_frame_insert_filter.h"
#include "Media/RenderExport/Filter/video_render_filter.h"
#include "Media/RenderExport/audio_complement.h"
#include "Media/RenderExport/render_exporter2.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "llog/llog.h"

namespace wek {
namespace {

// A silent frame of the audio stage that stands for the clip's sound.
cvn::MediaSamplePtr SilenceOfClip(const AudioExport& audio, double mediaMs, int clipIndex) {
  cvn::MediaSamplePtr sample = audio.MakeSilentSample(mediaMs);
  SetClipIndex(sample, clipIndex);
  return sample;
}

}  // namespace

FErrorPtr RenderExporter2::SetCutsceneSteps(const std::shared_ptr<ExporterClip2>& clip) {
  const int index = clip->GetClipIndex();
  if (renderFrameInsertFilter_ == nullptr || videoRenderFilter_ == nullptr) {
    if (!clip->HasPrevCut() && !clip->HasNextCut()) return kWekNoError;
    LLOG(ERROR) << " clip index " << index << " has a transition but the road has no render filters";
    return NewFError(kExporterUnsupportedSource, "a transition on a road without the render filters",
                     kExporter2Domain);
  }
  std::weak_ptr<RenderExporter2> self = weak_from_this();
  if (clip->HasNextCut()) {
    if (!clip->HasPrevCut() && !audioCutCacheList_.empty()) {
      LLOG(VERBOSE) << "no prevcut but audioCutCacheList_ not empty " << audioCutCacheList_.size() << " clip index "
                    << index;
      audioCutCacheList_.clear();
    }
    renderFrameInsertFilter_->cutsceneRender_ = [self, clip](const cvn::MediaSamplePtr& sample, bool& rendered,
                                                             bool&, bool&) {
      auto exporter = self.lock();
      return exporter != nullptr ? exporter->CacheCutVideo(*clip, sample, rendered) : kWekNoError;
    };
    if (audioExport_ != nullptr) {
      audioExport_->onPrevCut_ = [self, clip](const cvn::MediaSamplePtr& sample, bool* handled) {
        auto exporter = self.lock();
        return exporter != nullptr ? exporter->CacheCutAudio(*clip, sample, handled) : kWekNoError;
      };
    }
  } else {
    renderFrameInsertFilter_->cutsceneRender_ = nullptr;
    if (audioExport_ != nullptr) audioExport_->onPrevCut_ = nullptr;
  }
  if (clip->HasPrevCut()) return StartHeadCutscene(clip);
  endCutCacheSize_ = 0;
  renderFrameInsertFilter_->prevCutsceneRender_ = nullptr;
  if (audioExport_ != nullptr) audioExport_->onCutsceneRender_ = nullptr;
  return kWekNoError;
}

FErrorPtr RenderExporter2::StartHeadCutscene(const std::shared_ptr<ExporterClip2>& clip) {
  const int index = clip->GetClipIndex();
  CHECK(index >= 1) << " cut scene next clip  " << index << " < 1";
  endCutCacheSize_ = endCutCacheMgr_ != nullptr ? static_cast<int>(endCutCacheMgr_->GetCacheCount()) : 0;
  std::ostringstream values;
  values << std::fixed << " prev clip index " << index - 1 << " next clip " << index << " prev cut start "
         << clip->GetStartMediaMs() << " end " << clip->GetPreCutEndMediaMs() << " startExtendedSrcTimeMs "
         << clip->GetExtendedStartSrcTimeMs() << " endCutCacheSize_ " << endCutCacheSize_.load()
         << " clipRepeatCutHead_ " << (clipRepeatCutHead_.load() ? 1 : 0);
  if (endCutCacheSize_ == 0) {
    LLOG(INFO) << " error endcutcache empty prev clip index " << values.str();
    renderFrameInsertFilter_->prevCutsceneRender_ = nullptr;
    return kWekNoError;
  }
  LLOG(INFO) << values.str();
  if (FErrorPtr error = videoRenderFilter_->CutsceneStart(index - 1, index, clip->GetStartMediaMs(),
                                                          clip->GetPreCutEndMediaMs())) {
    return error;
  }
  std::weak_ptr<RenderExporter2> self = weak_from_this();
  renderFrameInsertFilter_->prevCutsceneRender_ = [self, clip](const cvn::MediaSamplePtr& sample, bool& rendered,
                                                               bool&, bool&) {
    auto exporter = self.lock();
    return exporter != nullptr ? exporter->SetPrevCutsceneRenderOut(clip, sample, rendered) : kWekNoError;
  };
  StartHeadCutsceneAudio(clip);
  return kWekNoError;
}

void RenderExporter2::StartHeadCutsceneAudio(const std::shared_ptr<ExporterClip2>& clip) {
  if (audioExport_ == nullptr) return;
  const int index = clip->GetClipIndex();
  if (audioCutCacheList_.empty()) {
    // The tail always gets its audio, silence included; without it the
    // clip's head audio goes out unmixed.
    LLOG(ERROR) << " audioCutCacheList_ empty clip index " << index;
    audioExport_->onCutsceneRender_ = nullptr;
    return;
  }
  const double firstMs = GetMediaTimeMs(audioCutCacheList_.front());
  const double lastMs = GetMediaTimeMs(audioCutCacheList_.back());
  double startMs = lastAudioMediaMs_ + audioFrameDurationMs_;
  if (less(lastAudioMediaMs_, 0)) {
    LLOG(VERBOSE) << std::fixed << "clip has prev cut clip index " << index << " but error negative  lastAudioMediaMs_ "
                  << lastAudioMediaMs_;
    startMs = firstMs;
  }
  const double startS = startMs / 1000.0;
  const double durationS = (lastMs - firstMs) / 1000.0;
  LLOG(INFO) << std::fixed << "audio cut front ms " << firstMs << " last + duration " << lastMs + audioFrameDurationMs_
             << " startS " << startS << " durationS " << durationS;
  // Both clips' samples come out of the clip mixer at their clip's volume
  // already; a second volume here would scale the mix by its square.
  if (FErrorPtr error = audioExport_->StartTransform(index - 1, index, 1.0, 1.0, startS, durationS)) {
    LLOG(ERROR) << " audio start transform error " << error->desc;
  }
  audioTransitionRunning_ = true;
  std::weak_ptr<RenderExporter2> self = weak_from_this();
  audioExport_->onCutsceneRender_ = [self, clip](const cvn::MediaSamplePtr& sample, bool* handled) {
    auto exporter = self.lock();
    return exporter != nullptr ? exporter->MixPrevCutAudio(clip, sample, handled) : kWekNoError;
  };
}

FErrorPtr RenderExporter2::CacheCutVideo(const ExporterClip2& clip, const cvn::MediaSamplePtr& sample,
                                         bool& handled) {
  if (!clip.IsMediaInCut(GetMediaTimeMs(sample))) return kWekNoError;
  handled = true;
  return PushCutPrevUnit(std::make_shared<OutputUnit>(sample, false));
}

FErrorPtr RenderExporter2::CacheCutAudio(const ExporterClip2& clip, const cvn::MediaSamplePtr& sample,
                                         bool* handled) {
  if (!clip.IsMediaInCut(GetMediaTimeMs(sample))) return kWekNoError;
  // lastAudioMediaMs_ stays at the last written sample: the next clip's
  // cross-fade starts one frame after it, at the first cached sample, and
  // the head's sound before that is left to the written sound.
  audioCutCacheList_.push_back(sample);
  *handled = true;
  return kWekNoError;
}

FErrorPtr RenderExporter2::PushCutPrevUnit(const std::shared_ptr<OutputUnit>& unit) {
  if (endCutCacheMgr_ == nullptr) return kWekNoError;
  const cvn::MediaSamplePtr& sample = unit->GetSample();
  sample->GetMeta()->rotate = 0.0;
  sample->GetMeta()->auxFlag = false;
  // A frame the cache could not keep would leave a hole in the transition.
  return endCutCacheMgr_->PushCutPrev(sample);
}

bool RenderExporter2::IncreaseCutseneCnt(int /*clipIndex*/, const std::string& tag) {
  const int count = ++renderCutFrame_;
  if (count <= endCutCacheSize_) return true;
  LLOG(VERBOSE) << " render cut frame too much (" << count << " > " << endCutCacheSize_.load() << ")" << tag;
  return false;
}

FErrorPtr RenderExporter2::SetPrevCutsceneRenderOut(const std::shared_ptr<ExporterClip2>& clip,
                                         const cvn::MediaSamplePtr& sample, bool& rendered) {
  const int index = clip->GetClipIndex();
  cvn::MediaSamplePtr cached;
  if (FErrorPtr error = endCutCacheMgr_->PopCutPrev(cached)) {
    LLOG(ERROR) << " cut-scene cache read failed clip index " << index << " " << error->desc;
    return error;
  }
  rendered = cached != nullptr;
  if (rendered) {
    auto unit = std::make_shared<InputUnit>(std::vector<cvn::MediaSamplePtr>{sample}, cached);
    unit->SetCutsceneClipIndex(index - 1);
    if (FErrorPtr error = FilterCutsceneUnit(unit)) return error;
  }
  if (endCutCacheSize_ > 0 && !rendered) CheckRenderCutWait(index, GetMediaTimeMs(sample), "SetPrevCutsceneRenderOut");
  return kWekNoError;
}

FErrorPtr RenderExporter2::FilterCutsceneUnit(const InputUnitPtr& unit) {
  const FErrorPtr filtered = videoRenderFilter_->Filter(unit);
  FErrorPtr ended;
  if (endCutCacheMgr_->IsCacheEmpty()) {
    const int i = unit->GetClipIndex();
    ended = videoRenderFilter_->CutsceneEnd(i - 1, i);
  }
  return filtered != kWekNoError ? filtered : ended;
}

int RenderExporter2::CheckRenderCutWait(int clipIndex, double mediaTimeMs, const std::string& tag) {
  if (renderCutFrame_ <= 0) {
    LLOG(VERBOSE) << " error chek render cut wait when renderCutFrame_ " << renderCutFrame_.load();
    return 0;
  }
  LLOG(INFO) << std::fixed << "wait prev cutscene render over prevIndex " << clipIndex - 1 << " nextIndex "
             << clipIndex << " mediaTimeMs " << mediaTimeMs << " renderCutFrame_ " << renderCutFrame_.load() << " tag "
             << tag << " endCutCacheSize_ " << endCutCacheSize_.load();
  // The cache's pending flag, raised by every push and cleared by each
  // notify, keeps a notify that came first.
  if (renderCutOutFrame_ < endCutCacheSize_ && endCutCacheMgr_ != nullptr) endCutCacheMgr_->WaitCutFinish();
  if (renderCutFrame_ != endCutCacheSize_) {
    LLOG(VERBOSE) << " error render cut frame " << renderCutFrame_.load() << " != " << endCutCacheSize_.load();
  }
  endCutCacheSize_ = 0;
  return renderCutFrame_.exchange(0);
}

FErrorPtr RenderExporter2::FilterCutsceneOutput(const std::shared_ptr<OutputUnit>& unit) {
  const FErrorPtr error = mediaWriteFilter_->Filter(unit);
  const int out = ++renderCutOutFrame_;
  const int expected = endCutCacheSize_.load();
  if (out == expected) {
    NotifyCutFinish();
  } else if (out > expected) {
    LLOG(VERBOSE) << " render cut exceed " << out << " > " << expected;
  }
  return error;
}

void RenderExporter2::NotifyCutFinish() {
  if (endCutCacheMgr_ != nullptr) endCutCacheMgr_->NotifyCutFinish();
}

FErrorPtr RenderExporter2::MixPrevCutAudio(const std::shared_ptr<ExporterClip2>& clip,
                                         const cvn::MediaSamplePtr& sample, bool* handled) {
  const int index = clip->GetClipIndex();
  const double mediaMs = GetMediaTimeMs(sample);
  const double d = audioFrameDurationMs_;
  // The previous clip's written sound reaches past this sample: written
  // there, the pair would be dropped by the writer and its cached half with
  // it. The head's sound of that time is at the very start of its fade-in.
  if (lessEqual(mediaMs, lastAudioMediaMs_)) {
    *handled = true;
    return kWekNoError;
  }
  // Cached sound that ends more than a millisecond before this sample
  // begins is mixed with silence.
  while (!audioCutCacheList_.empty() && less(GetMediaTimeMs(audioCutCacheList_.front()) + d + 1.0, mediaMs)) {
    const cvn::MediaSamplePtr& cached = audioCutCacheList_.front();
    auto unit = std::make_shared<InputUnit>(
        std::vector<cvn::MediaSamplePtr>{SilenceOfClip(*audioExport_, GetMediaTimeMs(cached), index)}, cached);
    unit->SetCutsceneClipIndex(index - 1);
    if (FErrorPtr error = SendTransformUnit(unit)) return error;
    audioCutCacheList_.pop_front();
  }
  if (audioCutCacheList_.empty()) {
    *handled = false;
    audioTransitionRunning_ = false;
    if (FErrorPtr error = audioExport_->EndTransform(index - 1, index)) return error;
    return WriteAudioOutput();
  }
  const double lastMs = GetMediaTimeMs(audioCutCacheList_.back());
  if (less(lastMs + d + 1.0, mediaMs)) {
    LLOG(VERBOSE) << std::fixed << " audioCutCacheList_ end media time too less " << lastMs << " <audioMediaTimeMs>"
                  << mediaMs;
  }
  *handled = true;
  auto unit = std::make_shared<InputUnit>(std::vector<cvn::MediaSamplePtr>{sample}, audioCutCacheList_.front());
  unit->SetCutsceneClipIndex(index - 1);
  if (FErrorPtr error = SendTransformUnit(unit)) return error;
  audioCutCacheList_.pop_front();
  return kWekNoError;
}

FErrorPtr RenderExporter2::SendTransformUnit(const InputUnitPtr& unit) {
  if (FErrorPtr error = audioExport_->SendTransform(unit)) return error;
  WriteAudioOutput();
  return kWekNoError;
}

FErrorPtr RenderExporter2::SendCutAudioRest(int k) {
  LLOG(VERBOSE) << " clip index " << k << " has not cut but had audio cut rest " << audioCutCacheList_.size();
  if (!audioTransitionRunning_) {
    // No transition mixes them (the head had no cached frames to start one
    // with): the stage would stop the process on them.
    LLOG(ERROR) << " no audio transition for the cut rest, dropped clip index " << k;
    audioCutCacheList_.clear();
    return kWekNoError;
  }
  while (!audioCutCacheList_.empty()) {
    const cvn::MediaSamplePtr cached = audioCutCacheList_.front();
    audioCutCacheList_.pop_front();
    auto unit = std::make_shared<InputUnit>(std::vector<cvn::MediaSamplePtr>{cached}, cached);
    unit->SetCutsceneClipIndex(k - 1);
    if (FErrorPtr error = SendTransformUnit(unit)) return error;
  }
  // The clip's last sound goes out after the transition's.
  audioTransitionRunning_ = false;
  audioExport_->onCutsceneRender_ = nullptr;
  if (FErrorPtr error = audioExport_->EndTransform(k - 1, k)) return error;
  return WriteAudioOutput();
}

void RenderExporter2::DropCutVideoRest(const ExporterClip2& clip, int k) {
  if (clip.HasNextCut() || endCutCacheMgr_ == nullptr || endCutCacheMgr_->IsCacheEmpty()) return;
  LLOG(VERBOSE) << " clip index " << k << " has not cut but had video cut rest " << endCutCacheMgr_->GetCacheCount();
  endCutCacheMgr_->ClearErrorCacheEmpty();
}

void RenderExporter2::CompleteCutAudio(int k) {
  if (endCutCacheMgr_->IsCacheEmpty()) {
    LLOG(VERBOSE) << " workaround for endCutCacheMgr_ video empty and audio cut " << audioCutCacheList_.size()
                  << " clip index " << k;
    audioCutCacheList_.clear();
    return;
  }
  double audioMs = lastAudioMediaMs_;
  ComplementAudioCutCache(k, audioMs, endCutCacheMgr_->GetLastMediaTime(), audioFrameDurationMs_, audioCutCacheList_,
                          [this](double mediaMs, int index) { return SilenceOfClip(*audioExport_, mediaMs, index); });
}

}  // namespace wek
