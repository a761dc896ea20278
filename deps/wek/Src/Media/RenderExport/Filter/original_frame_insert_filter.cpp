/*
 * Feeds stretches of marked units through a FrameInsert and forwards what it gives, on the
 * dispatch queue. originalFrameInsert_ is set only while such a run is open: a marked unit opens
 * it, the units that follow are its further input, an unmarked unit closes it, and the clip end
 * flushes what is left. Since the tasks alone use it, it needs no lock, but the order of units and
 * clip calls must be kept.
 */
#include "Media/RenderExport/Filter/original_frame_insert_filter.h"

#include <iomanip>

#include "Media/RenderExport/sample_meta_util.h"
#include "llog/llog.h"

namespace wek {

OriginalFrameInsertFilter::OriginalFrameInsertFilter(int queueSize)
    : ExportFilter<InputUnit>("OriginalFrameInsertFilter", queueSize) {}

OriginalFrameInsertFilter::~OriginalFrameInsertFilter() {
  // Queued tasks use the members; stop the worker first.
  dispatchQueue_.reset();
}

bool OriginalFrameInsertFilter::IsMarked(const InputUnit& unit) {
  const std::shared_ptr<InsertInfo>& info = unit.GetInsertInfo();
  return info != nullptr && (info->freezeNum >= 1 || info->repeatNum >= 1);
}

FErrorPtr OriginalFrameInsertFilter::Start() {
  DispatchTask([this] {
    if (nextFilter_) SetError(nextFilter_->Start());
  });
  return kWekNoError;
}

FErrorPtr OriginalFrameInsertFilter::FilterClipStart(int clipIndex) {
  CHECK(nextFilter_ != nullptr) << "OriginalFrameInsertFilter FilterClipStart but no nextFilter ";
  // Queued rather than called directly, so the next filter sees the clip start behind the units of
  // the clip before.
  DispatchTask([this, clipIndex] { SetError(nextFilter_->FilterClipStart(clipIndex)); });
  return ExportFilter<InputUnit>::FilterClipStart(clipIndex);
}

FErrorPtr OriginalFrameInsertFilter::Filter(const std::shared_ptr<InputUnit>& unit) {
  // A task's failure is reported by a later call than the one that queued the unit.
  if (FErrorPtr error = GetError()) return error;
  if (unit->HasCutscene()) LLOG(ERROR) << " original frame insert cutscene?";
  CheckTimeError(unit->GetClipIndex(), unit->GetProgressSrcTimeMs(), unit->GetMediaTimeMs());
  DispatchTask([this, unit] { UnitTask(unit); });
  return kWekNoError;
}

bool OriginalFrameInsertFilter::Forward(const std::shared_ptr<InputUnit>& unit) {
  const FErrorPtr error = nextFilter_->Filter(unit);
  SetError(error);
  return error == kWekNoError;
}

void OriginalFrameInsertFilter::UnitTask(const std::shared_ptr<InputUnit>& unit) {
  // After an error or a cancel the units still in the queue are dropped here.
  if (GetError() != kWekNoError || !IsNotCancelled()) return;
  if (unit->IsFilterRenderDirect()) {
    LLOG(INFO) << " original frame insert filter render directly meta " << SampleMetaToString(unit->GetSampleMeta());
    // A direct unit ends any run, so that later units are not fed into a stale one.
    if (originalFrameInsert_) {
      LLOG(ERROR) << " IsFilterRenderDirect but orginal frame insert still not null?";
      originalFrameInsert_.reset();
    }
    Forward(unit);
    return;
  }
  // The open run takes the unit before the unit's own marks are looked at, so even the unmarked
  // unit behind a run serves as its input. With A and B marked and C not: A opens the run, B and C
  // each go in and draw frames out, then C closes the run and is forwarded itself.
  if (originalFrameInsert_) {
    if (FErrorPtr error = originalFrameInsert_->SetInput(unit)) {
      SetError(error);
      return;
    }
    while (IsNotCancelled()) {
      std::shared_ptr<InputUnit> out;
      if (FErrorPtr error = originalFrameInsert_->GetFrame(out)) {
        SetError(error);
        return;
      }
      // No error and no unit means the run has nothing more to give until its next input.
      if (!out) break;
      if (!Forward(out)) return;
    }
  }
  if (!IsNotCancelled()) {
    LLOG(INFO) << " original frame insert filter cancel";
    return;
  }
  if (!IsMarked(*unit)) {
    originalFrameInsert_.reset();
    // A discarded unit may still have been input for the run above, but goes no further.
    if (unit->IsDiscard()) return;
    Forward(unit);
    return;
  }
  // A marked unit is not forwarded directly; its frames come out of the run at the next unit or at
  // the clip end. With a run already open, SetInput above has taken it.
  if (!originalFrameInsert_) {
    originalFrameInsert_ = std::make_shared<FrameInsert>(false, unit->GetSamples().size() == 2);
    originalFrameInsert_->SetFrameMapper(frameMapper_);
    originalFrameInsert_->SetOutputFrameDurationMs(outputFrameDurationMs_);
    SetError(originalFrameInsert_->SetInput(unit));
  }
}

FErrorPtr OriginalFrameInsertFilter::FilterClipEnd(int clipIndex) {
  CHECK(nextFilter_ != nullptr) << "OriginalFrameInsertFilter FilterClipEnd but no nextFilter ";
  DispatchTask([this, clipIndex] { ClipEndTask(clipIndex); });
  WaitDispatchEmpty();
  // What the stages behind met reaches the caller, not only the next Filter.
  return GetError();
}

void OriginalFrameInsertFilter::ClipEndTask(int clipIndex) {
  if (originalFrameInsert_) {
    LLOG(INFO) << " originalFrameInsert_ not null when FilterClipEnd";
    std::shared_ptr<InputUnit> pending;
    // A run that cannot give its last frame still ends: its repetitions and
    // the clip end go on, and the failure stays the clip's error.
    SetError(originalFrameInsert_->GetFrame(pending));
    if (pending) LLOG(ERROR) << " OriginalFrameInsertFilter FilterClipEnd not clean";
    // The index j counts the repetitions from 0; a null unit tells that they are used up, and the
    // progress limit can stop them sooner.
    for (int j = 0;; ++j) {
      std::shared_ptr<InputUnit> out;
      originalFrameInsert_->GetRepeatLastFrame(out, j);
      if (!out) break;
      if (progressLimit_ && progressLimit_(out->GetProgressSrcTimeMs())) {
        LLOG(ERROR) << std::fixed << " original insert src progress exceed " << out->GetProgressSrcTimeMs();
        break;
      }
      if (!Forward(out)) return;
    }
    originalFrameInsert_.reset();
  }
  // Sent behind the run's last frames, so that they still belong to this clip for the next filter.
  SetError(nextFilter_->FilterClipEnd(clipIndex));
}

FErrorPtr OriginalFrameInsertFilter::End() {
  DispatchTask([this] {
    if (originalFrameInsert_) LLOG(ERROR) << "cancelled? originalFrameInsert_ not null when end";
    if (nextFilter_) SetError(nextFilter_->End());
  });
  WaitDispatchEmpty();
  // What the stages behind met reaches the caller, not only the next Filter.
  return GetError();
}

void OriginalFrameInsertFilter::FilterCancel() {
  // Runs on the caller's thread, not through the queue, so the cancel does not wait for pending
  // tasks.
  if (nextFilter_) nextFilter_->FilterCancel();
  ExportFilter<InputUnit>::FilterCancel();
}

}  // namespace wek
