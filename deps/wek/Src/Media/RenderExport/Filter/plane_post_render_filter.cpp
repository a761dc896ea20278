/*
 * Moves units through three stages: the filter's own queue takes the calls in order, the render
 * queue runs the renderer, and a hand-over thread gives finished frames to the next filter. Filter
 * lists each unit's metadata in renderInfoList_ before its render, and NextFilterInternal pairs
 * the first waiting entry with the first finished frame, so the renderer must give one frame per
 * unit, in order. renderInfoPending_ tells FilterClipEnd when the last frame has been passed on.
 * Errors of the stages meet in StoreError, which also wakes the waits.
 */
#include "Media/RenderExport/Filter/plane_post_render_filter.h"

#include "llog/llog.h"

namespace wek {

PlanePostRenderFilter::PlanePostRenderFilter(std::shared_ptr<frender::PlanePostRender> render, int queueSize)
    : ExportFilter<OutputUnit>("PlanePostRenderFilter", queueSize), render_(std::move(render)) {
  CHECK(render_ != nullptr) << " render null";
  renderQueue_ = std::make_shared<awl::DispatchQueue>(2, "PlanePostRenderFilter");
  render_->outputCallback_ = [this](const cvn::MediaSamplePtr& sample, bool isCutscene) {
    OnRendered(sample, isCutscene);
  };
  nextFilterThread_ = std::thread([this] { NextFilterThread(); });
}

PlanePostRenderFilter::~PlanePostRenderFilter() {
  // The stages go down from front to back: queue tasks feed the render queue and render tasks feed
  // the hand-over thread, so each feeder has to go before the stage it fills.
  dispatchQueue_.reset();
  // The renderer's GL environment belongs to the render thread.
  if (!renderEnded_) {
    DispatchRender([this] {
      // The exchange lets the renderer's End run once, whether EndTask or the destructor gets here
      // first.
      if (!renderEnded_.exchange(true)) render_->End();
    });
  }
  WaitRenderEmpty();
  renderQueue_.reset();
  StopHandOver();
  // render_ is shared and may outlive this filter, while the callback holds a bare this.
  render_->outputCallback_ = nullptr;
}

// The error is set before the lock is taken: a waiter tests its condition under renderInfoMutex_,
// so it either sees the error or is already waiting when notified. Callers must not hold
// renderInfoMutex_, which one thread cannot lock twice.
void PlanePostRenderFilter::StoreError(const FErrorPtr& error) {
  if (error == kWekNoError) return;
  SetError(error);
  {
    std::lock_guard<std::mutex> lock(renderInfoMutex_);
    renderInfoPending_ = false;
  }
  renderInfoSpaceCondition_.notify_all();
  renderInfoCondition_.notify_all();
}

void PlanePostRenderFilter::DispatchRender(const std::function<void()>& task) {
  std::lock_guard<std::mutex> lock(renderQueueMutex_);
  renderQueue_->Dispatch(task);
}

// Holds renderQueueMutex_ for the whole wait, so nobody can add work meanwhile. A render task must
// therefore not call DispatchRender: it would wait for a mutex that is held until the task itself
// ends.
void PlanePostRenderFilter::WaitRenderEmpty() {
  std::lock_guard<std::mutex> lock(renderQueueMutex_);
  renderQueue_->WaitUntilEmpty();
}

void PlanePostRenderFilter::OnRendered(const cvn::MediaSamplePtr& sample, bool isCutscene) {
  if (GetError() != kWekNoError) return;
  auto unit = std::make_shared<OutputUnit>(sample, isCutscene);
  std::lock_guard<std::mutex> lock(nextUnitMutex_);
  nextUnitList_.push_back(unit);
  nextUnitCondition_.notify_one();
}

FErrorPtr PlanePostRenderFilter::Start() {
  CHECK(nextFilter_ != nullptr) << "PlanePostRenderFilter start but no nextFilter ";
  DispatchTask([this] {
    DispatchRender([this] {
      if (renderEnded_) {
        LLOG(ERROR) << "cancel? render start after end clip Index";
        return;
      }
      StoreError(render_->Start());
    });
    StoreError(nextFilter_->Start());
  });
  return kWekNoError;
}

FErrorPtr PlanePostRenderFilter::FilterClipStart(int clipIndex) {
  CHECK(nextFilter_ != nullptr) << "PlanePostRenderFilter FilterClipStart but no nextFilter ";
  if (FErrorPtr error = GetError()) return error;
  DispatchTask([this, clipIndex] {
    DispatchRender([this, clipIndex] {
      if (renderEnded_) {
        LLOG(ERROR) << "cancel?  FilterClipStart after end clip Index" << clipIndex;
        return;
      }
      StoreError(render_->ClipStart(clipIndex));
    });
    // Kept until the lock is released, because StoreError takes the same mutex.
    FErrorPtr nextError;
    {
      std::lock_guard<std::mutex> lock(renderInfoMutex_);
      if (!renderInfoList_.empty()) {
        LLOG(ERROR) << " clip " << clipIndex << " render info list not empty but " << renderInfoList_.size();
        // A leftover entry would be paired with this clip's first frame and shift all the later
        // pairs.
        renderInfoList_.clear();
      }
      // Called straight from the queue task, past the hand-over thread. The order still holds
      // because FilterClipEnd has waited for the previous clip's frames.
      nextError = nextFilter_->FilterClipStart(clipIndex);
    }
    StoreError(nextError);
  });
  return ExportFilter<OutputUnit>::FilterClipStart(clipIndex);
}

FErrorPtr PlanePostRenderFilter::Filter(const std::shared_ptr<OutputUnit>& unit) {
  if (FErrorPtr error = GetError()) return error;
  DispatchTask([this, unit] {
    if (GetError() != kWekNoError) return;
    auto info = std::make_shared<PlanePostRenderFilterInfo>();
    // A copy, because RenderUnit is still given the entering unit, whose own rotate and auxFlag
    // must stay as they are.
    info->meta = std::make_shared<cvn::MediaSampleMeta>(*unit->GetSample()->GetMeta());
    info->meta->rotate = 0.0;
    info->meta->auxFlag = false;
    {
      std::unique_lock<std::mutex> lock(renderInfoMutex_);
      renderInfoPending_ = true;
      renderInfoList_.push_back(info);
      // Bounds the units in flight. With three entries listed, this unit's makes four and the task
      // waits until NextFilterInternal takes one out. The three earlier renders are already
      // queued, so the wait can end although this unit's own render is queued only after it.
      renderInfoSpaceCondition_.wait(lock,
                                     [this] { return renderInfoList_.size() <= 3 || GetError() != kWekNoError; });
    }
    DispatchRender([this, unit] {
      if (renderEnded_) {
        LLOG(ERROR) << "cancel?  render unit start after end clip index " << unit->GetSample()->GetMeta()->clipIndex;
        return;
      }
      StoreError(render_->RenderUnit(unit));
    });
  });
  return kWekNoError;
}

FErrorPtr PlanePostRenderFilter::FilterClipEnd(int clipIndex) {
  CHECK(nextFilter_ != nullptr) << "PlanePostRenderFilter FilterClipEnd but no nextFilter ";
  if (FErrorPtr error = GetError()) return error;
  DispatchTask([this, clipIndex] {
    if (GetError() != kWekNoError) return;
    DispatchRender([this, clipIndex] {
      if (renderEnded_) {
        LLOG(ERROR) << "cancel?  FilterClipEnd after end clip Index" << clipIndex;
        return;
      }
      StoreError(render_->ClipEnd(clipIndex));
    });
    WaitRenderEmpty();
  });
  // Every unit task has raised the pending flag and rendered once the
  // queue is empty, whatever the queue size.
  WaitDispatchEmpty();
  {
    std::unique_lock<std::mutex> lock(renderInfoMutex_);
    // A clip without units never raised the flag and passes at once.
    renderInfoCondition_.wait(lock, [this] { return !renderInfoPending_ || GetError() != kWekNoError; });
    if (!renderInfoList_.empty())
      LLOG(ERROR) << " plane renderInfoCondition_ over render size " << renderInfoList_.size();
  }
  if (FErrorPtr error = GetError()) return error;
  if (FErrorPtr error = nextFilter_->FilterClipEnd(clipIndex)) {
    StoreError(error);
    return error;
  }
  WaitDispatchEmpty();
  return GetError();
}

void PlanePostRenderFilter::NextFilterThread() {
  for (;;) {
    std::shared_ptr<OutputUnit> unit;
    {
      std::unique_lock<std::mutex> lock(nextUnitMutex_);
      // The stop flag counts only once the list is empty, so frames rendered before the stop are
      // still passed on.
      nextUnitCondition_.wait(lock, [this] { return !nextUnitList_.empty() || nextFilterThreadStop_; });
      if (nextUnitList_.empty()) return;
      unit = nextUnitList_.front();
      nextUnitList_.pop_front();
    }
    const FErrorPtr error = NextFilterInternal(unit);
    if (error == kWekNoError) continue;
    LLOG(ERROR) << " video render next filter error";
    {
      std::lock_guard<std::mutex> lock(renderInfoMutex_);
      if (!renderInfoList_.empty()) {
        LLOG(ERROR) << " clear to avoid full ,rest render info " << renderInfoList_.size();
        renderInfoList_.clear();
      }
    }
    StoreError(error);
    return;
  }
}

FErrorPtr PlanePostRenderFilter::NextFilterInternal(const std::shared_ptr<OutputUnit>& unit) {
  if (FErrorPtr error = GetError()) return error;
  if (unit->isCutscene) LLOG(ERROR) << " output cutscene in plane post render?";
  {
    std::lock_guard<std::mutex> lock(renderInfoMutex_);
    if (renderInfoList_.empty()) {
      LLOG(ERROR) << " plane post NextFilterInternal but renderInfoList_ empty";
    } else {
      const std::shared_ptr<PlanePostRenderFilterInfo> info = renderInfoList_.front();
      renderInfoList_.pop_front();
      // Filter fills in only the metadata, so the other fields carry their defaults: no insert
      // info, a tag of -1 and an unset mark.
      unit->SetInsertInfo(info->insertInfo);
      unit->filterTag = info->frameInsertCnt;
      unit->filterMark = info->overlay;
      unit->GetSample()->SetMeta(info->meta);
      renderInfoSpaceCondition_.notify_all();
    }
  }
  const FErrorPtr result = nextFilter_->Filter(unit);
  // Stored before the flag falls, so a clip end woken by it sees the error.
  StoreError(result);
  {
    std::lock_guard<std::mutex> lock(renderInfoMutex_);
    // With two units in flight the list still holds one entry after the first is passed on, so the
    // flag stays up; it falls after the second.
    if (renderInfoList_.empty()) {
      renderInfoPending_ = false;
      renderInfoCondition_.notify_all();
    }
  }
  return result;
}

void PlanePostRenderFilter::StopHandOver() {
  {
    std::lock_guard<std::mutex> lock(nextUnitMutex_);
    if (nextFilterThreadStop_) return;
    nextFilterThreadStop_ = true;
  }
  nextUnitCondition_.notify_all();
  if (nextFilterThread_.joinable()) nextFilterThread_.join();
}

// The first wait lets queued renders finish while the renderer is still up, the second covers its
// End. The hand-over thread then empties its list and is joined before the next filter ends, so no
// frame reaches that filter after its End.
void PlanePostRenderFilter::EndTask() {
  WaitRenderEmpty();
  DispatchRender([this] {
    if (!renderEnded_.exchange(true)) StoreError(render_->End());
  });
  WaitRenderEmpty();
  StopHandOver();
  if (nextFilter_) StoreError(nextFilter_->End());
}

FErrorPtr PlanePostRenderFilter::End() {
  LLOG(INFO) << " PlanePostRenderFilter::End ";
  DispatchTask([this] { EndTask(); });
  WaitDispatchEmpty();
  return GetError();
}

void PlanePostRenderFilter::FilterCancel() {
  if (nextFilter_) nextFilter_->FilterCancel();
  ExportFilter<OutputUnit>::FilterCancel();
}

}  // namespace wek
