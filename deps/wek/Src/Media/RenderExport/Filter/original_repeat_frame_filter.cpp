/*
 * Gives units new clip times on a fixed grid of frame slots and sends a second copy of a unit
 * whenever the count of rendered frames reaches a multiple of frameInterval_. The work runs as
 * queue tasks, and its counters carry over from unit to unit, so units must come in clip order. A
 * unit with a frame insert leaves its count behind, to be settled by the time of the next unit.
 * Direct units skip the rebuilding and only get times for their repeated head; with no positive
 * interval ordinary units pass unchanged. A clip end that succeeds clears the counters and the
 * interval.
 */
#include "Media/RenderExport/Filter/original_repeat_frame_filter.h"

#include <iomanip>
#include <sstream>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/pts_manager.h"
#include "Media/RenderExport/prores_frame_rate.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "llog/llog.h"

namespace wek {

namespace {

bool HasFrameInsert(const InputUnit& unit) {
  return unit.GetInsertInfo() != nullptr && unit.GetInsertInfo()->frameInsertNum >= 1;
}

}  // namespace

OriginalRepeatFrameFilter::OriginalRepeatFrameFilter(double fps, int queueSize)
    : ExportFilter<InputUnit>("OriginalRepeatFrameFilter", queueSize), fps_(fps) {
  // The numerator starts at 0, so a frame rate that was not filled in fails the CHECK below
  // instead of giving a useless time base.
  AVRational rate{0, 1};
  AChoosProresFrameRate(fps_, rate);
  CHECK(rate.num > 0 && rate.den > 0) << " OriginalRepeatFrameFilter fps " << fps_;
  // The time base is the rate inverted, one frame's length in seconds: 30000/1001 becomes
  // 1001/30000, and a slot is about 33.37 ms.
  frameTimeBase_ = {rate.den, rate.num};
  frameDurationMs_ = SlotMs(1);
}

OriginalRepeatFrameFilter::~OriginalRepeatFrameFilter() {
  // Queued tasks use the members; stop the worker first.
  dispatchQueue_.reset();
}

double OriginalRepeatFrameFilter::SlotMs(int64_t n) const { return PtsToMs(n, frameTimeBase_); }

// Hands out head slots from a count of their own and leaves frameCnt_ alone, but the frames do
// count toward the next duplicate.
double OriginalRepeatFrameFilter::NextRepeatHeadMediaMs() {
  const double ms = SlotMs(repeatHeadCnt_);
  ++repeatHeadCnt_;
  ++renderFrameCnt_;
  return ms;
}

// Leaves lastFrameMediaMs_ as it is; ClipStartTask clears that one.
void OriginalRepeatFrameFilter::ResetRepeatCnt(int clipIndex) {
  LLOG(INFO) << " ResetRepeatCnt " << clipIndex;
  frameCnt_ = 0;
  repeatHeadCnt_ = 0;
  renderFrameCnt_ = 0;
  oneTimescaleFrameInsertCnt_ = 0;
  lastFrameInsertCnt_ = -1;
}

// Takes slots up to the last one not past limitMediaMs, and returns that slot's time with the
// number taken. With 40 ms slots, frameCnt_ 3 and a limit of 200, it takes slots 3, 4 and 5, sets
// consumed to 3 and returns 200; frameCnt_ is then 6. If the next free slot already lies past the
// limit, nothing is taken and both results are -1.
double OriginalRepeatFrameFilter::GetRebuildMediaTimeRepeatForInsertFrame(int frameInsertNum, double limitMediaMs,
                                                                          int& consumed) {
  if (lessEqual(limitMediaMs, 0)) {
    LLOG(ERROR) << std::fixed << std::setprecision(6) << " GetRebuildMediaTimeRepeatForInsertFrame limitMediaMs error but "
                << limitMediaMs << " last frame media " << lastFrameMediaMs_;
  }
  if (greate(SlotMs(frameCnt_), limitMediaMs)) {
    LLOG(INFO) << " not frame insert reset frameInsertNum " << frameInsertNum;
    consumed = -1;
    return -1.0;
  }
  int k = 0;
  do {
    ++k;
    ++frameCnt_;
    ++oneTimescaleFrameInsertCnt_;
  } while (!greate(SlotMs(frameCnt_), limitMediaMs));
  consumed = k;
  return SlotMs(frameCnt_ - 1);
}

FErrorPtr OriginalRepeatFrameFilter::Start() {
  DispatchTask([this] {
    if (nextFilter_ != nullptr) SetError(nextFilter_->Start());
  });
  return kWekNoError;
}

FErrorPtr OriginalRepeatFrameFilter::FilterClipStart(int clipIndex) {
  DispatchTask([this, clipIndex] { ClipStartTask(clipIndex); });
  return ExportFilter<InputUnit>::FilterClipStart(clipIndex);
}

void OriginalRepeatFrameFilter::ClipStartTask(int clipIndex) {
  if (frameCnt_ != 0 || renderFrameCnt_ != 0) {
    LLOG(WARNING) << "FilterClipStart clip " << clipIndex << " frameCnt_ not 0 but " << frameCnt_
                  << " renderFrameCnt_ " << renderFrameCnt_;
    ResetRepeatCnt(clipIndex);
  }
  CHECK(nextFilter_ != nullptr) << "OriginalRepeatFrameFilter FilterClipStart but no nextFilter ";
  const FErrorPtr error = nextFilter_->FilterClipStart(clipIndex);
  if (error == kWekNoError) {
    // A negative value means that no frame of this clip has a slot yet; the motion blur branch of
    // RebuildOrdinary depends on it.
    lastFrameMediaMs_ = -1.0;
  } else {
    SetError(error);
  }
}

FErrorPtr OriginalRepeatFrameFilter::Filter(const std::shared_ptr<InputUnit>& unit) {
  if (FErrorPtr error = GetError()) return error;
  // Dropped before queuing, so a discarded unit takes no slot and does not count toward a
  // duplicate.
  if (unit->IsDiscard()) return kWekNoError;
  if (unit->HasCutscene()) LLOG(ERROR) << " original frame repeat cutscene?";
  CheckTimeError(unit->GetClipIndex(), unit->GetProgressSrcTimeMs(), unit->GetMediaTimeMs());
  DispatchTask([this, unit] { UnitTask(unit); });
  return kWekNoError;
}

bool OriginalRepeatFrameFilter::Forward(const std::shared_ptr<InputUnit>& unit) {
  const FErrorPtr error = nextFilter_->Filter(unit);
  SetError(error);
  return error == kWekNoError;
}

void OriginalRepeatFrameFilter::UnitTask(const std::shared_ptr<InputUnit>& unit) {
  if (GetError() != kWekNoError) return;
  CHECK(nextFilter_ != nullptr) << "OriginalRepeatFrameFilter Filter but no nextFilter ";
  if (unit->IsFilterRenderDirect()) {
    RenderDirect(unit);
  } else {
    RebuildOrdinary(unit);
  }
}

void OriginalRepeatFrameFilter::RenderDirect(const std::shared_ptr<InputUnit>& unit) {
  // Insert state left by ordinary units must not reach beyond a direct unit, so both fields go
  // back to their idle values, 0 and -1.
  if (oneTimescaleFrameInsertCnt_ != 0) {
    LLOG(INFO) << " repeat tail to force one time scale frame cnt from " << oneTimescaleFrameInsertCnt_ << " to 0";
    oneTimescaleFrameInsertCnt_ = 0;
  }
  if (lastFrameInsertCnt_ != -1) {
    LLOG(INFO) << " repeat tail to force last frame insert from " << lastFrameInsertCnt_ << " to -1";
    lastFrameInsertCnt_ = -1;
  }
  if (frameInterval_.load() > 0) {
    const size_t headSize = unit->repeatHeadSrcProgressMsList.size();
    const double firstTailMs = unit->repeatBaseMediaMs;
    std::ostringstream text;
    text << std::fixed << std::setprecision(6) << " original repeat frame filter render directly meta "
         << SampleMetaToString(unit->GetSampleMeta());
    text << " repeatHeadSize " << headSize << " has repeat media " << (unit->repeatHeadMediaMsList.empty() ? 0 : 1)
         << " first tail frame media " << firstTailMs;
    LLOG(INFO) << text.str();
    if (headSize > 0) {
      if (!unit->repeatHeadMediaMsList.empty()) {
        LLOG(ERROR) << " error has repeat media list when repeat tail";
      } else {
        for (size_t k = 0; k < headSize; ++k) {
          // Slots count on from frameCnt_, relative to the first tail time: with a base of 1000,
          // 40 ms slots, frameCnt_ 2 and a head of 3, the times are 1080, 1120 and 1160.
          unit->AddRepeatHeadMediaMs(firstTailMs + SlotMs(frameCnt_));
          ++frameCnt_;
          ++renderFrameCnt_;
        }
      }
    }
  }
  Forward(unit);
}

void OriginalRepeatFrameFilter::RebuildOrdinary(const std::shared_ptr<InputUnit>& unit) {
  // Read once, so that the whole unit is handled with a single interval even if the value changes
  // meanwhile.
  const int interval = frameInterval_.load();
  if (interval <= 0) {
    Forward(unit);
    return;
  }
  // Stays negative unless the unit before had a frame insert and its settling gave this unit a
  // slot.
  double t = -1.0;
  // How many slots the earlier insert fills is known only now, since this unit's clipMediaMs is
  // the limit it has to stay within.
  if (lastFrameInsertCnt_ != -1) {
    int consumed = 0;
    t = GetRebuildMediaTimeRepeatForInsertFrame(lastFrameInsertCnt_, unit->clipMediaMs, consumed);
    if (t < 0) {
      LLOG(ERROR) << std::fixed << std::setprecision(6)
                  << " new unit has frame insert but newFrameMediaTimeMs negative and lastFrameMediaMs_ "
                  << lastFrameMediaMs_ << " limitMediaTime " << unit->clipMediaMs << " unit->HasFrameInsert() "
                  << (HasFrameInsert(*unit) ? 1 : 0);
    } else {
      if (frameCnt_ < 3) {
        LLOG(ERROR) << " error frameCnt_ " << frameCnt_ << " lastFrameInsertCnt_ " << lastFrameInsertCnt_;
      } else {
        // The unit itself holds slot frameCnt_ - 1, so this is the time of the slot just before
        // it.
        lastFrameMediaMs_ = SlotMs(frameCnt_ - 2);
      }
      // Set only when the slots taken differ from the insert count announced by the earlier unit.
      if (consumed != lastFrameInsertCnt_) unit->newFrameInsertCnt = consumed;
    }
    lastFrameInsertCnt_ = -1;
  }

  if (HasFrameInsert(*unit)) {
    if (t >= 0) {
      unit->repeatClipMediaMs = t;
    } else {
      if (oneTimescaleFrameInsertCnt_ != 0) {
        LLOG(ERROR) << " oneTimescaleFrameInsertCnt_ not 0 when first frame insert but "
                    << oneTimescaleFrameInsertCnt_;
      }
      // First unit of an insert stretch: it takes the next free slot and starts the count of slots
      // the stretch uses.
      const double v = SlotMs(frameCnt_);
      ++frameCnt_;
      ++oneTimescaleFrameInsertCnt_;
      lastFrameMediaMs_ = v;
      unit->repeatClipMediaMs = v;
    }
    // Kept for the next unit to settle. This path returns early, so insert units get no duplicate
    // and do not raise renderFrameCnt_; the first ordinary unit behind them makes up for that.
    lastFrameInsertCnt_ = unit->GetFrameInsertNum();
    Forward(unit);
    return;
  }

  if (oneTimescaleFrameInsertCnt_ != 0) {
    // A full group is interval frames plus one duplicate, so whole groups inside the stretch leave
    // the rhythm unchanged and only the remainder counts. With interval 4, 12 slots leave 12 % 5 =
    // 2; renderFrameCnt_ goes from 5 to 7, and this unit, as the eighth, is duplicated.
    const int rest = oneTimescaleFrameInsertCnt_ % (interval + 1);
    renderFrameCnt_ += rest;
    LLOG(INFO) << " add frameInsertRenderRest " << rest << " renderFrameCnt_ " << renderFrameCnt_
               << " restFrameInsertCntDivision " << (interval + 1);
    oneTimescaleFrameInsertCnt_ = 0;
  }
  // Non-target units of a motion blur group take no slot of their own; they get times between
  // slots.
  const bool nonTarget = unit->IsMotionblurNonTarget();
  if (nonTarget) {
    const MotionBlur& blur = *unit->GetMotionblur();
    const double total = blur.discardTotal;
    double time = 0.0;
    if (total <= 0) {
      // A group without members has no sub-frame positions; keep the last slot.
      LLOG(ERROR) << " motion blur discardTotal " << blur.discardTotal;
      time = lastFrameMediaMs_ >= 0 ? lastFrameMediaMs_ : 0.0;
    } else if (lastFrameMediaMs_ >= 0) {
      // Spread over the one slot behind the last frame: from 120 ms, with a total of 4 and 40 ms
      // slots, index 0 gets 130 and index 2 gets 150.
      time = lastFrameMediaMs_ + ((blur.motionblurIndex + 1) / total) * frameDurationMs_;
    } else {
      // At a clip's start there is no frame to count from, so the group begins at 0: index 1 of 4
      // gets 10 ms. Slot 0 then counts as used, and the next frame that takes a slot gets slot 1.
      time = (blur.motionblurIndex / total) * frameDurationMs_;
      if (frameCnt_ > 1) LLOG(ERROR) << " lastFrameMediaMs_ negative but error frameCnt_ " << frameCnt_;
      frameCnt_ = 1;
    }
    unit->repeatClipMediaMs = time;
  } else if (t >= 0) {
    // This slot was already taken while settling the insert, so frameCnt_ must not move again.
    unit->repeatClipMediaMs = t;
  } else {
    const double v = SlotMs(frameCnt_);
    ++frameCnt_;
    lastFrameMediaMs_ = v;
    unit->repeatClipMediaMs = v;
  }
  // Only logged; the unit keeps its rebuilt time.
  if (greate(unit->repeatClipMediaMs, unit->clipMediaMs + 34.0)) {
    LLOG(ERROR) << std::fixed << std::setprecision(6) << " original repeat clip media time too less "
                << unit->clipMediaMs << " < " << unit->repeatClipMediaMs << " and media time "
                << unit->GetMediaTimeMs() << " unit->IsMotionblurNonTarget() " << (nonTarget ? 1 : 0);
  }

  std::shared_ptr<InputUnit> duplicate;
  if (!nonTarget) {
    ++renderFrameCnt_;
    // With interval 4 and fresh counters, four units take slots 0 to 3, the copy of the fourth
    // takes slot 4 and the next unit slot 5. The copy itself does not raise renderFrameCnt_, or
    // the rhythm would shift.
    if (renderFrameCnt_ % interval == 0) {
      duplicate = std::make_shared<InputUnit>(unit);
      duplicate->repeatClipMediaMs = SlotMs(frameCnt_);
      ++frameCnt_;
      lastFrameMediaMs_ = duplicate->repeatClipMediaMs;
      // The original keeps preFrameInsert; the copy gives it up and has renderOut cleared.
      if (!HasFrameInsert(*duplicate) && duplicate->preFrameInsert) {
        duplicate->renderOut = false;
        duplicate->preFrameInsert = false;
      }
    }
  }
  // The original goes first because the copy has the later time; after a failure the copy is not
  // sent.
  if (Forward(unit) && duplicate != nullptr) Forward(duplicate);
}

FErrorPtr OriginalRepeatFrameFilter::FilterClipEnd(int clipIndex) {
  DispatchTask([this, clipIndex] { ClipEndTask(clipIndex); });
  WaitDispatchEmpty();
  // What the stages behind met reaches the caller, not only the next Filter.
  return GetError();
}

void OriginalRepeatFrameFilter::ClipEndTask(int clipIndex) {
  const int interval = frameInterval_.load();
  // The clip ended inside a group, before its duplicate was due; this is logged and nothing is
  // filled up.
  if (interval > 0 && renderFrameCnt_ % interval != 0) {
    LLOG(WARNING) << "FilterClipEnd clip " << clipIndex << " renderFrameCnt_ " << renderFrameCnt_
                  << " frameInterval_ " << interval;
  }
  CHECK(nextFilter_ != nullptr) << "OriginalRepeatFrameFilter FilterClipEnd but no nextFilter ";
  const FErrorPtr error = nextFilter_->FilterClipEnd(clipIndex);
  if (error == kWekNoError) {
    ResetRepeatCnt(clipIndex);
    // Until an interval is set again, ordinary units pass through unchanged.
    frameInterval_.store(-1);
  } else {
    SetError(error);
  }
}

FErrorPtr OriginalRepeatFrameFilter::End() {
  DispatchTask([this] {
    if (nextFilter_ != nullptr) SetError(nextFilter_->End());
  });
  WaitDispatchEmpty();
  // What the stages behind met reaches the caller, not only the next Filter.
  return GetError();
}

void OriginalRepeatFrameFilter::FilterCancel() {
  // Called directly, not queued, so that the stages behind learn of the cancel without waiting for
  // pending units.
  if (nextFilter_ != nullptr) nextFilter_->FilterCancel();
  ExportFilter<InputUnit>::FilterCancel();
}

}  // namespace wek
