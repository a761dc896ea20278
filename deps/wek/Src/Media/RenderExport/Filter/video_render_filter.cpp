/*
 * Runs units through the render stage in a chain of queues and threads. An ordinary unit leaves a
 * bookkeeping entry in a list, is prepared on the base queue and drawn on the render queue; the
 * stage's callback then puts the result in an output list, from which a hand-over thread passes it
 * to the next filter. Transition units follow a parallel path with their own queue, lists and
 * thread, sharing only the render queue. Entries and outputs are paired purely by order, so both
 * must keep the same sequence. The first failure is stored, releases the waiting threads and makes
 * later calls return early.
 */
#include "Media/RenderExport/Filter/video_render_filter.h"

#include "llog/llog.h"

namespace wek {

VideoRenderFilter::VideoRenderFilter(std::shared_ptr<frender::RenderExporter2Render> render, int queueSize)
    : ExportFilter<InputUnit>("VideoRenderFilter", queueSize), render_(std::move(render)) {
  CHECK(render_ != nullptr) << " render null";
  renderQueue_ = std::make_shared<awl::DispatchQueue>(2, "VideoRenderFilterRender");
  cutsceneQueue_ = std::make_shared<awl::DispatchQueue>(2, "VideoRenderFilterDispatchCutscene");
  // The callback captures this, while the render stage is shared and may outlive the filter. The
  // destructor therefore clears it, after the hand-over threads have been joined.
  render_->outputCallback_ = [this](const cvn::MediaSamplePtr& sample, bool isCutscene) {
    OnRendered(sample, isCutscene);
  };
  // Started in the constructor body, when the mutexes, conditions and flags that the loops use
  // have been constructed.
  nextFilterThread_ = std::thread([this] { NextFilterThread(); });
  nextFilterCutsceneThread_ = std::thread([this] { NextFilterCutsceneThread(); });
}

VideoRenderFilter::~VideoRenderFilter() {
  // No task of the base queue or the transition queue runs past this.
  dispatchQueue_.reset();
  cutsceneQueue_.reset();
  // The render stage's GL objects belong to the render thread.
  if (!renderEnd_) {
    DispatchRender([this] {
      // The exchange lets the stage end once, whether EndTask or the destructor gets here first.
      if (!renderEnd_.exchange(true)) render_->End();
    });
  }
  WaitRenderEmpty();
  renderQueue_.reset();
  // The render queue is gone by now, so no render task can add an output while the hand-over
  // threads empty their lists.
  StopHandOver();
  render_->outputCallback_ = nullptr;
}

// Copies the metadata for a bookkeeping entry, with rotate and auxFlag reset. NextFilterInternal
// puts this copy on the rendered sample, so later changes to the input unit's metadata do not
// reach the output.
std::shared_ptr<cvn::MediaSampleMeta> VideoRenderFilter::InfoMeta(const cvn::MediaSampleMeta& meta) {
  auto copy = std::make_shared<cvn::MediaSampleMeta>(meta);
  copy->rotate = 0.0;
  copy->auxFlag = false;
  return copy;
}

// Must not be called with renderInfoMutex_ held, since it takes that lock. The error is set before
// the lock and the notifications follow it, so a waiter either sees the error in its predicate or
// is already asleep and gets woken.
void VideoRenderFilter::StoreError(const FErrorPtr& error) {
  if (error == kWekNoError) return;
  SetError(error);
  {
    std::lock_guard<std::mutex> lock(renderInfoMutex_);
    renderClipNormalStart_ = false;
    renderClipCutStart_ = false;
  }
  renderInfoCondition_.notify_all();
  renderCutInfoCondition_.notify_all();
  clipEndCondition_.notify_all();
}

void VideoRenderFilter::DispatchRender(const std::function<void()>& task) {
  std::lock_guard<std::mutex> lock(renderQueueMutex_);
  renderQueue_->Dispatch(task);
}

// Keeps the queue's mutex for the whole wait, so other threads cannot add render tasks until it
// returns. A render task must not call this or DispatchRender: it would wait for a lock whose
// holder waits for that task.
void VideoRenderFilter::WaitRenderEmpty() {
  std::lock_guard<std::mutex> lock(renderQueueMutex_);
  renderQueue_->WaitUntilEmpty();
}

void VideoRenderFilter::DispatchCutscene(const std::function<void()>& task) {
  std::lock_guard<std::mutex> lock(cutsceneQueueMutex_);
  cutsceneQueue_->Dispatch(task);
}

// Blocks new transition tasks while it waits, in the same way as WaitRenderEmpty, so a task of
// this queue must not call it.
void VideoRenderFilter::WaitCutsceneEmpty() {
  std::lock_guard<std::mutex> lock(cutsceneQueueMutex_);
  cutsceneQueue_->WaitUntilEmpty();
}

// Only queues the work and returns before the stage or the next filter has started. A failure of
// either is stored and reported by a later call.
FErrorPtr VideoRenderFilter::Start() {
  CHECK(nextFilter_ != nullptr) << "VideoRenderFilter start but no nextFilter ";
  DispatchTask([this] {
    DispatchRender([this] {
      if (renderEnd_) {
        LLOG(ERROR) << "cancel? render start after end clip Index";
        return;
      }
      StoreError(render_->Start());
    });
    StoreError(nextFilter_->Start());
  });
  return kWekNoError;
}

FErrorPtr VideoRenderFilter::FilterClipStart(int clipIndex) {
  CHECK(nextFilter_ != nullptr) << "VideoRenderFilter FilterClipStart but no nextFilter ";
  if (FErrorPtr error = GetError()) return error;
  {
    // Here, not in the queued task: this thread appends the clip's entries,
    // and the task may run after the first of them.
    std::lock_guard<std::mutex> lock(renderInfoMutex_);
    if (!renderInfoList_.empty()) {
      LLOG(ERROR) << " clip " << clipIndex << " render info list not empty but " << renderInfoList_.size();
      renderInfoList_.clear();
    }
  }
  DispatchTask([this, clipIndex] {
    DispatchRender([this, clipIndex] {
      if (renderEnd_) {
        LLOG(ERROR) << "cancel?  FilterClipStart after end clip Index" << clipIndex;
        return;
      }
      StoreError(render_->ClipStart(clipIndex));
    });
    FErrorPtr nextError;
    {
      std::lock_guard<std::mutex> lock(renderInfoMutex_);
      // While the next filter opens the clip, this lock keeps Filter from appending an entry and
      // the hand-over thread from taking one.
      nextError = nextFilter_->FilterClipStart(clipIndex);
    }
    // Outside the info lock: a failing ClipStart stores its error under it.
    if (nextError == kWekNoError) WaitRenderEmpty();
    StoreError(nextError);
  });
  return ExportFilter<InputUnit>::FilterClipStart(clipIndex);
}

// Sends a transition unit to its own queue and an ordinary one to DispatchUnit. A unit with
// repeated heads is dispatched once per listed time: for progress times 10, 20 and 30 it goes out
// three times, the first with its samples and the other two with a sample that has no frame.
FErrorPtr VideoRenderFilter::Filter(const std::shared_ptr<InputUnit>& unit) {
  if (unit->IsDiscard()) return kWekNoError;
  if (FErrorPtr error = GetError()) return error;
  if (unit->HasCutscene()) {
    DispatchCutscene([this, unit] { CutsceneUnitTask(unit); });
    return kWekNoError;
  }
  if (!unit->repeatHeadSrcProgressMsList.empty()) {
    std::list<double> repeatHeadSrcProgressMsList;
    std::list<double> repeatHeadMediaMsList;
    // Swapping empties the unit's own lists, so the repeats are consumed here.
    repeatHeadSrcProgressMsList.swap(unit->repeatHeadSrcProgressMsList);
    repeatHeadMediaMsList.swap(unit->repeatHeadMediaMsList);
    // Media times are optional. When present they are taken in step with the progress times, so a
    // shorter list would run out inside the loop.
    if (!repeatHeadMediaMsList.empty()) {
      CHECK(repeatHeadSrcProgressMsList.size() == repeatHeadMediaMsList.size())
          << " error head src/media size mismatch " << repeatHeadSrcProgressMsList.size()
          << " != " << repeatHeadMediaMsList.size();
    }
    bool first = true;
    for (double ms : repeatHeadSrcProgressMsList) {
      unit->SetProgressSrcTimeMs(ms);
      if (!repeatHeadMediaMsList.empty()) {
        unit->presetMediaTimeMs = repeatHeadMediaMsList.front();
        repeatHeadMediaMsList.pop_front();
      }
      UpdateInputUnit(unit);
      DispatchUnit(unit, first);
      first = false;
    }
  } else {
    UpdateInputUnit(unit);
    DispatchUnit(unit, true);
  }
  return kWekNoError;
}

// Records the entry first and queues the render afterwards, so the hand-over thread finds the
// entry when the output arrives. With newSample false the render gets one sample carrying metadata
// but no frame.
void VideoRenderFilter::DispatchUnit(const std::shared_ptr<InputUnit>& unit, bool newSample) {
  const std::shared_ptr<MotionBlur>& blur = unit->GetMotionblur();
  // A motion blur unit that is not the target leaves no entry. The pairing by order relies on it
  // giving no output of its own.
  if (!unit->IsMotionblurNonTarget()) {
    auto info = std::make_shared<RenderFilterInfo>();
    info->frameInsertCnt = unit->newFrameInsertCnt;
    info->overlay = unit->renderOut;
    info->insertInfo = unit->GetInsertInfo();
    info->meta = InfoMeta(*unit->GetSampleMeta());
    std::unique_lock<std::mutex> lock(renderInfoMutex_);
    // Raised with the entry, so a hand-over emptying the list in between
    // cannot lower it for this unit.
    renderClipNormalStart_ = true;
    renderInfoList_.push_back(info);
    // Holds the caller back when rendering falls behind. With three entries pending, the fourth is
    // appended and then waits until one is taken or an error is stored. Its own render is not
    // queued until then.
    renderInfoCondition_.wait(lock, [this] { return renderInfoList_.size() <= 3 || GetError() != kWekNoError; });
  }
  // New sample objects: the unit's own samples are changed again by the
  // next repeated head before this one is rendered.
  std::vector<cvn::MediaSamplePtr> samples;
  if (newSample) {
    for (const cvn::MediaSamplePtr& sample : unit->GetSamples()) {
      auto copy = std::make_shared<cvn::MediaSample>(sample->GetFrame());
      copy->SetMeta(std::make_shared<cvn::MediaSampleMeta>(*sample->GetMeta()));
      samples.push_back(copy);
    }
  } else {
    samples.push_back(std::make_shared<cvn::MediaSample>(std::shared_ptr<AVFrame>()));
    samples.front()->SetMeta(std::make_shared<cvn::MediaSampleMeta>(*unit->GetSampleMeta()));
  }
  auto input = std::make_shared<RenderInput>(std::move(samples), unit->renderOut, false, unit->cutsceneRenderType,
                                             blur, nullptr);
  DispatchTask([this, input] {
    if (GetError() != kWekNoError) return;
    if (!input->noFrame_) {
      // Preparation runs on the base queue, ahead of the render thread. When it fails the render
      // is not queued, and the stored error ends the waits for its output.
      if (FErrorPtr error = render_->PrepareUnit(input)) {
        StoreError(error);
        return;
      }
    }
    DispatchRender([this, input] {
      if (renderEnd_) {
        LLOG(ERROR) << "cancel?  render unit start after end clip index " << input->FirstSample()->GetMeta()->clipIndex;
        return;
      }
      StoreError(render_->Render(input));
    });
  });
}

// The transition counterpart of DispatchUnit, run on the transition queue, so a full list stalls
// that queue and not the caller of Filter. The media time comes from the transition sample. The
// unit's samples are passed without copying, as a transition unit is dispatched once and has no
// repeated heads.
void VideoRenderFilter::CutsceneUnitTask(const std::shared_ptr<InputUnit>& unit) {
  if (GetError() != kWekNoError) return;
  unit->UpdateMediaTimeMs(unit->GetCutsceneSample()->GetMeta()->mediaTimeMs);
  auto info = std::make_shared<RenderCutFilterInfo>();
  info->meta = InfoMeta(*unit->GetSampleMeta());
  {
    std::unique_lock<std::mutex> lock(renderInfoMutex_);
    renderClipCutStart_ = true;
    // Appended before the render is queued, so the entry is there when the output comes back.
    renderCutInfoList_.push_back(info);
    renderCutInfoCondition_.wait(lock,
                                 [this] { return renderCutInfoList_.size() <= 3 || GetError() != kWekNoError; });
  }
  auto input = std::make_shared<RenderInput>(unit->GetSamples(), unit->renderOut, unit->preFrameInsert,
                                             unit->cutsceneRenderType, unit->GetMotionblur(),
                                             unit->GetCutsceneSample());
  DispatchRender([this, input] {
    if (renderEnd_) {
      LLOG(ERROR) << " cancel? render cutscene unit after end clip index "
                  << input->FirstSample()->GetMeta()->clipIndex;
      return;
    }
    StoreError(render_->RenderCutscene(input));
  });
}

// Called by the render stage with a finished sample. It only queues the output, which leaves the
// next filter's work to the hand-over threads. Once an error is stored, further outputs are
// dropped.
void VideoRenderFilter::OnRendered(const cvn::MediaSamplePtr& sample, bool isCutscene) {
  if (GetError() != kWekNoError) return;
  auto unit = std::make_shared<OutputUnit>(sample, isCutscene);
  if (isCutscene) {
    std::lock_guard<std::mutex> lock(cutsceneOutputMutex_);
    cutsceneOutputUnitList_.push_back(unit);
    cutsceneOutputCondition_.notify_one();
  } else {
    std::lock_guard<std::mutex> lock(outputMutex_);
    outputUnitList_.push_back(unit);
    outputCondition_.notify_one();
  }
}

void VideoRenderFilter::NextFilterThread() { HandOverLoop(false); }

void VideoRenderFilter::NextFilterCutsceneThread() { HandOverLoop(true); }

// Both hand-over loops: the ordinary outputs go to the next filter, the
// transition outputs back to the exporter.
void VideoRenderFilter::HandOverLoop(bool cutscene) {
  std::mutex& mutex = cutscene ? cutsceneOutputMutex_ : outputMutex_;
  std::condition_variable& condition = cutscene ? cutsceneOutputCondition_ : outputCondition_;
  std::list<std::shared_ptr<OutputUnit>>& list = cutscene ? cutsceneOutputUnitList_ : outputUnitList_;
  const std::atomic<bool>& quit = cutscene ? cutsceneOutputQuit_ : outputQuit_;
  for (;;) {
    std::shared_ptr<OutputUnit> unit;
    {
      std::unique_lock<std::mutex> lock(mutex);
      // A quit request alone does not end the loop: the list is emptied first, and the return
      // below is reached only when nothing is left.
      condition.wait(lock, [&] { return !list.empty() || quit.load(); });
      if (list.empty()) return;
      unit = list.front();
      list.pop_front();
    }
    const FErrorPtr error = NextFilterInternal(unit);
    if (error == kWekNoError) continue;
    LLOG(ERROR) << (cutscene ? " video render next filter cutscene error" : " video render next filter error");
    {
      std::lock_guard<std::mutex> lock(renderInfoMutex_);
      // Emptying the list of the failed side satisfies the size limit that a producer may be
      // waiting on.
      if (cutscene && !renderCutInfoList_.empty()) {
        LLOG(ERROR) << " clear to avoid full ,rest render cut info " << renderCutInfoList_.size();
        renderCutInfoList_.clear();
      } else if (!cutscene && !renderInfoList_.empty()) {
        LLOG(ERROR) << " clear to avoid full ,rest render info " << renderInfoList_.size();
        renderInfoList_.clear();
      }
    }
    // Called after the block above has released renderInfoMutex_, which StoreError takes itself.
    // The thread then ends, and OnRendered adds nothing more once the error is stored.
    StoreError(error);
    return;
  }
}

// Joins an output with the oldest entry of its kind and passes it on, outside the lock so that
// producers can go on meanwhile. Without an entry the unit is still passed on, with the metadata
// it came with.
FErrorPtr VideoRenderFilter::NextFilterInternal(const std::shared_ptr<OutputUnit>& unit) {
  if (FErrorPtr error = GetError()) return error;
  FErrorPtr result;
  if (!unit->isCutscene) {
    {
      std::lock_guard<std::mutex> lock(renderInfoMutex_);
      if (renderInfoList_.empty()) {
        LLOG(ERROR) << " NextFilterInternal but renderInfoList_ empty";
      } else {
        const std::shared_ptr<RenderFilterInfo> info = renderInfoList_.front();
        renderInfoList_.pop_front();
        unit->SetInsertInfo(info->insertInfo);
        // The output carries the input's insert count as filterTag and its renderOut flag, kept in
        // the entry as overlay, as filterMark.
        unit->filterTag = info->frameInsertCnt;
        unit->filterMark = info->overlay;
        unit->GetSample()->SetMeta(info->meta);
        renderInfoCondition_.notify_all();
      }
    }
    result = nextFilter_->Filter(unit);
  } else {
    {
      std::lock_guard<std::mutex> lock(renderInfoMutex_);
      if (renderCutInfoList_.empty()) {
        LLOG(ERROR) << " output cut size exceed but renderCutInfoList_ empty";
      } else {
        unit->GetSample()->SetMeta(renderCutInfoList_.front()->meta);
        renderCutInfoList_.pop_front();
        renderCutInfoCondition_.notify_all();
      }
    }
    result = FilterCutsceneOutputUnit(unit);
  }
  // Stored before the flags fall, so a clip end woken by them sees the error.
  StoreError(result);
  {
    std::lock_guard<std::mutex> lock(renderInfoMutex_);
    // Both lists must be empty before the flags fall, so a pending transition entry also keeps a
    // clip end waiting.
    if (renderInfoList_.empty() && renderCutInfoList_.empty()) {
      renderClipNormalStart_ = false;
      renderClipCutStart_ = false;
      clipEndCondition_.notify_all();
    }
  }
  return result;
}

// Closes the clip in the render stage first and in the next filter last. The base queue drains the
// renders, ends the clip on the render thread and drains again, while the caller waits for the
// hand-over. If neither flag is raised, that wait returns at once.
FErrorPtr VideoRenderFilter::FilterClipEnd(int clipIndex) {
  CHECK(nextFilter_ != nullptr) << "VideoRenderFilter FilterClipEnd but no nextFilter ";
  if (FErrorPtr error = GetError()) return error;
  DispatchTask([this, clipIndex] {
    if (GetError() != kWekNoError) return;
    WaitRenderEmpty();
    DispatchRender([this, clipIndex] {
      if (renderEnd_) {
        LLOG(ERROR) << "cancel?  FilterClipEnd after end clip Index" << clipIndex;
        return;
      }
      StoreError(render_->ClipEnd(clipIndex));
    });
    WaitRenderEmpty();
  });
  {
    std::unique_lock<std::mutex> lock(renderInfoMutex_);
    clipEndCondition_.wait(lock, [this] {
      return !(renderClipNormalStart_ || renderClipCutStart_) || GetError() != kWekNoError;
    });
    if (!renderInfoList_.empty() || !renderCutInfoList_.empty()) {
      LLOG(ERROR) << " renderInfoCondition_ over cut size " << renderCutInfoList_.size() << " render size "
                  << renderInfoList_.size();
    }
  }
  if (FErrorPtr error = GetError()) return error;
  if (FErrorPtr error = nextFilter_->FilterClipEnd(clipIndex)) {
    StoreError(error);
    return error;
  }
  // The render stage's clip end may still be running on the queues; waiting here lets its error be
  // part of the result.
  WaitDispatchEmpty();
  return GetError();
}

// Stops and joins both hand-over threads, so it must not run on either of them. A second call, as
// from the destructor after EndTask, finds nothing to join.
void VideoRenderFilter::StopHandOver() {
  {
    std::lock_guard<std::mutex> lock(outputMutex_);
    // Set under the list's mutex, so the thread cannot miss the notification between testing its
    // predicate and going to sleep.
    outputQuit_ = true;
  }
  outputCondition_.notify_all();
  if (nextFilterThread_.joinable()) nextFilterThread_.join();
  {
    std::lock_guard<std::mutex> lock(cutsceneOutputMutex_);
    cutsceneOutputQuit_ = true;
  }
  cutsceneOutputCondition_.notify_all();
  if (nextFilterCutsceneThread_.joinable()) nextFilterCutsceneThread_.join();
}

// The first wait lets queued renders finish before renderEnd_ turns later ones away. The second
// lets the stage's end complete before the hand-over stops. The next filter ends last, after the
// remaining outputs have been passed to it.
void VideoRenderFilter::EndTask() {
  WaitRenderEmpty();
  DispatchRender([this] {
    if (!renderEnd_.exchange(true)) StoreError(render_->End());
  });
  WaitRenderEmpty();
  // Each hand-over thread first passes on what it still holds.
  StopHandOver();
  if (nextFilter_) StoreError(nextFilter_->End());
}

FErrorPtr VideoRenderFilter::End() {
  LLOG(INFO) << " VideoRenderFilter::End ";
  // Transition tasks queue renders of their own, so they are finished first; otherwise those
  // renders would arrive after renderEnd_ and be skipped.
  WaitCutsceneEmpty();
  DispatchTask([this] { EndTask(); });
  WaitDispatchEmpty();
  return GetError();
}

void VideoRenderFilter::FilterCancel() {
  if (nextFilter_) nextFilter_->FilterCancel();
  ExportFilter<InputUnit>::FilterCancel();
}

FErrorPtr VideoRenderFilter::CutsceneStart(int prevClipIndex, int nextClipIndex, double cutStartMs,
                                           double cutEndMs) {
  if (FErrorPtr error = GetError()) return error;
  DispatchCutscene([this, prevClipIndex, nextClipIndex, cutStartMs, cutEndMs] {
    DispatchRender([this, prevClipIndex, nextClipIndex, cutStartMs, cutEndMs] {
      if (renderEnd_) {
        LLOG(ERROR) << "cancel?  render cutscene start after end prevClipIndex " << prevClipIndex
                    << " nextClipIndex " << nextClipIndex;
        return;
      }
      StoreError(render_->CutsceneStart(prevClipIndex, nextClipIndex, cutStartMs, cutEndMs));
    });
    // Leftover entries are cleared on the transition queue, which also appends them, so the new
    // transition's entries cannot be caught by it. FilterClipStart clears on the calling thread
    // for the same reason.
    std::lock_guard<std::mutex> lock(renderInfoMutex_);
    if (!renderCutInfoList_.empty()) {
      LLOG(ERROR) << " prevClipIndex " << prevClipIndex << " nextClipIndex " << nextClipIndex
                  << " render cut info list not empty but " << renderCutInfoList_.size();
      renderCutInfoList_.clear();
    }
  });
  return kWekNoError;
}

// Waits until the transition has been rendered and ended in the stage, but not until its outputs
// have been handed over. A failing end is stored and shows up in a later call, not in this result.
FErrorPtr VideoRenderFilter::CutsceneEnd(int prevClipIndex, int nextClipIndex) {
  if (FErrorPtr error = GetError()) return error;
  DispatchCutscene([this, prevClipIndex, nextClipIndex] {
    // Lets the transition's own renders finish before its end is queued; the wait after it keeps
    // the task open until that end has run.
    WaitRenderEmpty();
    DispatchRender([this, prevClipIndex, nextClipIndex] {
      if (renderEnd_) {
        LLOG(ERROR) << "cancel?  render cutscene end after end prevClipIndex " << prevClipIndex
                    << " nextClipIndex " << nextClipIndex;
        return;
      }
      StoreError(render_->CutsceneEnd(prevClipIndex, nextClipIndex));
    });
    WaitRenderEmpty();
  });
  WaitCutsceneEmpty();
  return kWekNoError;
}

}  // namespace wek
