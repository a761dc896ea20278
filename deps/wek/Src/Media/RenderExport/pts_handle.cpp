/*
 * Decides how the frames of a clip with speed segments reach the output rate. Handle moves a
 * forward-only cursor to the segment holding the unit's source time, gets an insert or discard
 * count from the frame scale manager, and passes the unit to the repeat, insert, discard or normal
 * handler, which marks it. Groups span several units, so the group position, its total, the next
 * blur ratio and a pending insert flag live in members between calls. Set the manager and the clip
 * before calling Handle, and feed units in rising source time.
 */
#include "Media/RenderExport/pts_handle.h"

#include <algorithm>
#include <iomanip>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/exporter_file_clip2.h"
#include "llog/llog.h"

namespace wek {

namespace {
// The ratio has to exceed this, not just 1, before scaleType can select a repeat or freeze, so a
// ratio that is 1 apart from rounding does not.
constexpr double kScaleThreshold = 1.0001;
constexpr int32_t kDefaultDiscardTotal = 8;

// Keeps the index below the total: 8 of 8 becomes 7. A total of 0 would give -1, which is why
// CloseRun replaces such a total before calling this.
void ClampIndex(MotionBlur& blur, const char* message) {
  if (blur.motionblurIndex >= blur.discardTotal) {
    LLOG(ERROR) << message << blur.motionblurIndex << " >= " << blur.discardTotal;
    blur.motionblurIndex = blur.discardTotal - 1;
  }
}

// Carries an insert over to the unit after it, which is marked for rendering as well. Both fields
// are overwritten, so a false flag also clears them.
void CopyPendingFlags(InputUnit& unit, bool preFrameInsert) {
  unit.renderOut = preFrameInsert;
  unit.preFrameInsert = preFrameInsert;
}
}  // namespace

PtsHandle::PtsHandle(double outVideoFps, bool /*flag*/) {
  CHECK(greate(outVideoFps,0.)) << "error outVideoFps " << outVideoFps;
}

void PtsHandle::SetFrameScaleManager(std::shared_ptr<FrameScaleManager> manager) {
  LLOG(INFO) << " set frame scale manager ";
  frameScaleManager_ = std::move(manager);
}

// The flag applies to whichever clip is current and outlives SetClip; the index plays no part.
void PtsHandle::SetClipBlockDenoise(int /*clipIndex*/, bool blockDenoise) {
  clipBlockDenoise_ = blockDenoise;
}

void PtsHandle::SetClip(std::shared_ptr<ExporterClip2> clip) {
  if (discardFrame_ != 0) {
    LLOG(WARNING) << "force discard to 0 for old error init discardFrame_ " << discardFrame_;
    if (clip_) LLOG(WARNING) << " old clip index " << clip_->GetClipIndex();
    discardFrame_ = 0;
  }
  clip_ = std::move(clip);
  // With -1 the next unit counts as entering a new segment, which resets the frame scale manager
  // at that unit's time. nextMotionBlurDiscardTotal_ can keep its old value, as it is read only
  // while nextMotionBlurRatio_ is above 0.
  clipTimeRangeId_ = -1;
  nextMotionBlurRatio_ = -1.0;
  preFrameInsert_ = false;
  lastDiscardTotal_ = -1;
  spareFirstDiscard_ = spareFirstDiscardSetting_;
}

// Builds the record but resets nothing; the callers clear the run's state afterwards. With two
// units of a run already blended, discardFrame_ is 2 and the pending ratio 1/3, so the closing
// unit gets index 2 and ratio 1/3.
std::shared_ptr<MotionBlur> PtsHandle::CloseRun(const char* totalError, const char* clampError) {
  auto blur = std::make_shared<MotionBlur>();
  blur->isTarget = true;
  blur->ratio = nextMotionBlurRatio_;
  blur->motionblurIndex = discardFrame_;
  blur->discardTotal = nextMotionBlurDiscardTotal_;
  // The total is missing when one unit crosses two segment borders at once: the first crossing
  // saves the run's total, the second overwrites it with -1.
  if (blur->discardTotal <= 0) {
    LLOG(ERROR) << totalError << blur->discardTotal;
    blur->discardTotal = kDefaultDiscardTotal;
  }
  ClampIndex(*blur, clampError);
  return blur;
}

std::shared_ptr<PtsHandle::PtsResult> PtsHandle::Handle(const std::shared_ptr<InputUnit>& inputUnit) {
  auto result = std::make_shared<PtsResult>();
  CHECK(clip_ != nullptr) << " clip_ null";
  if (dynamic_cast<ExporterFileClip2*>(clip_.get()) == nullptr) {
    LLOG(ERROR) << " no file clip";
    return result;
  }
  InputUnit& unit = *inputUnit;
  if (!unit.IsVideoSample()) return result;
  CHECK(!inputUnit->HasCutscene()) << " error pts handle cutscene ";
  const double t = unit.GetSrcTimeMs();
  const std::vector<ExporterTimeScale2> segments = clip_->GetTimeScales();
  bool newClipRangeId = false;
  // The search starts at the current segment and does not go back. With segments 0-1000 and
  // 1000-2000, a unit at 1000 fails the first test and moves the cursor to the second, where it
  // stays.
  for (size_t j = static_cast<size_t>(std::max(clipTimeRangeId_, 0)); j < segments.size(); ++j) {
    if (static_cast<int32_t>(j) != clipTimeRangeId_) {
      frameScaleManager_->Reset(clip_->GetClipIndex(), t);
      newClipRangeId = true;
      clipTimeRangeId_ = static_cast<int32_t>(j);
      // The open run's total has to be saved before lastDiscardTotal_ is cleared, because CloseRun
      // still needs it in the new segment.
      if (greate(nextMotionBlurRatio_, 0)) nextMotionBlurDiscardTotal_ = lastDiscardTotal_;
      lastDiscardTotal_ = -1;
    }
    const ExporterTimeScale2& segment = segments[j];
    const double r = segment.factor / clip_->exporterFpsScale_;
    int insertCnt = -1;
    int discardCnt = -1;
    // The first unit of a discard group fixes its total, so below a ratio of 1 the manager is not
    // asked again until the group ends. Both counts then stay -1, and lastDiscardTotal_ alone
    // leads the unit to HandleDiscard.
    if (!(lastDiscardTotal_ > 0 && less(r, 1.0))) {
      frameScaleManager_->HandleFrameScale(r, insertCnt, discardCnt);
    }
    if (greate(r, kScaleThreshold) && segment.scaleType == 4) {
      // The window is shifted 1 ms early to accept a frame time just short of the segment start:
      // for 1000-1040, a unit at 999.4 matches. A unit that misses it still goes through the
      // ordinary range test.
      if (greateEqual(t, segment.startTimeMs - 1.0) && less(t, segment.endTimeMs - 1.0)) {
        HandleRepeatSingle(unit, insertCnt);
        return result;
      }
      LLOG(ERROR) << std::fixed << " time scale repeat single but time not match " << t
                  << " range id " << clipTimeRangeId_;
    }
    if (greateEqual(t, segment.startTimeMs) && less(t, segment.endTimeMs)) {
      // This has to come before the handlers, since HandleInsert, HandleDiscard and HandleNormal
      // may raise the flags again.
      CopyPendingFlags(unit, preFrameInsert_);
      if (insertCnt > 0) {
        HandleInsert(unit, segment, r, insertCnt, newClipRangeId);
      } else if (lastDiscardTotal_ > 0 || discardCnt > 0) {
        if (!HandleDiscard(unit, segment, t, discardCnt, newClipRangeId)) return result;
      } else {
        HandleNormal(unit, segment, r);
      }
      if (const std::shared_ptr<MotionBlur>& motionBlur = unit.GetMotionblur()) {
        CHECK(motionBlur->motionblurIndex >= 0) << " error motionblur index ";
        CHECK(motionBlur->discardTotal >= 0) << " error discard total ";
        ClampIndex(*motionBlur, "final workaround for error motion blur idx  ");
      }
      return result;
    }
  }
  LLOG(ERROR) << std::fixed
              << " pts_handle not match but still force set pre frame insert flag clip index "
              << clip_->GetClipIndex() << " src time " << t;
  // Reached when no segment from the cursor on holds the time. The unit gets no count and no blur
  // here, and the pending insert flag stays set for the next one.
  CopyPendingFlags(unit, preFrameInsert_);
  return result;
}

void PtsHandle::HandleRepeatSingle(InputUnit& unit, int insertCnt) {
  const ExporterTimeScale2 segment = clip_->GetTimeScales()[static_cast<size_t>(clipTimeRangeId_)];
  LLOG(INFO) << std::fixed << " found repeat single srcTimeMs " << unit.GetSrcTimeMs()
             << " timescale start  " << segment.startTimeMs << " range id " << clipTimeRangeId_;
  // This path returns before the shared copy in Handle, so the pending insert is handed over here
  // and then cleared.
  CopyPendingFlags(unit, preFrameInsert_);
  preFrameInsert_ = false;
  auto info = std::make_shared<InsertInfo>();
  info->repeatNum = insertCnt;
  unit.SetInsertInfo(info);
  if (greate(nextMotionBlurRatio_, 0)) {
    LLOG(ERROR) << std::fixed
                << " force discard frame for repeat single to 0 when before frame insert "
                   "discardFrame_ "
                << discardFrame_ << " nextMotionBlurRatio_ " << nextMotionBlurRatio_;
    nextMotionBlurRatio_ = -1.0;
    nextMotionBlurDiscardTotal_ = -1;
  }
  discardFrame_ = 0;
}

void PtsHandle::HandleInsert(InputUnit& unit, const ExporterTimeScale2& segment, double r,
                             int insertCnt, bool newClipRangeId) {
  if (greate(nextMotionBlurRatio_, 0)) {
    LLOG(ERROR) << std::fixed << " skip new frame insert after motion blur not finish "
                << discardFrame_ << " nextMotionBlurRatio_ " << nextMotionBlurRatio_
                << " newClipRangeId " << newClipRangeId << " clipTimeRangeId_ " << clipTimeRangeId_;
    nextMotionBlurRatio_ = -1.0;
    nextMotionBlurDiscardTotal_ = -1;
  }
  // A new insert ends whatever group was open. The pending flag is cleared too, because a freeze
  // repeats one frame and involves no following one; only the frame-insert branch sets it again.
  discardFrame_ = 0;
  preFrameInsert_ = false;
  lastDiscardTotal_ = -1;
  auto info = std::make_shared<InsertInfo>();
  if (greate(r, kScaleThreshold) && segment.scaleType == 3) {
    info->freezeNum = insertCnt;
  } else {
    info->frameInsertNum = insertCnt;
    preFrameInsert_ = true;
    unit.renderOut = true;
    unit.preFrameInsert = true;
  }
  unit.SetInsertInfo(info);
}

bool PtsHandle::HandleDiscard(InputUnit& unit, const ExporterTimeScale2& segment, double t,
                              int discardCnt, bool newClipRangeId) {
  // When a new segment begins during an open blur run, this unit becomes the run's target. The new
  // segment's own group starts with the next unit, which asks the manager for a fresh total.
  if (newClipRangeId) {
    if (greate(nextMotionBlurRatio_, 0)) {
      preFrameInsert_ = false;
      LLOG(ERROR) << std::fixed
                  << " newClipRangeId with timescale discard to force discard frame to 0 when "
                     "before frame insert discardFrame_ "
                  << discardFrame_ << " nextMotionBlurRatio_ " << nextMotionBlurRatio_
                  << " nextMotionBlurDiscardTotal_ " << nextMotionBlurDiscardTotal_
                  << " newClipRangeId " << 1 << " clipTimeRangeId_ " << clipTimeRangeId_;
      std::shared_ptr<MotionBlur> blur = CloseRun(" error nextMotionBlurDiscardTotal_ ",
                                                  " workaround for error motion blur idx  ");
      lastDiscardTotal_ = -1;
      nextMotionBlurDiscardTotal_ = -1;
      nextMotionBlurRatio_ = -1.0;
      discardFrame_ = 0;
      unit.SetMotionBlur(blur);
      return false;
    }
    discardFrame_ = 0;
  }
  int32_t total = lastDiscardTotal_;
  if (total <= 0) total = lastDiscardTotal_ = discardCnt;
  // The position is kept from before the increments below, for the tail record at the end.
  const int32_t d0 = discardFrame_;
  const InputUnit* inputUnit = &unit;
  CHECK(inputUnit->GetMotionblur() == nullptr) << " inputUnit->motionBlur_ not null";
  const int32_t m = segment.motionBlurCount;
  if (m > 0) {
    // With a motionBlurCount of 3 and a total of 5, units 0, 1 and 2 get ratios 1, 1/2 and 1/3,
    // unit 2 is the target, and units 3 and 4 are dropped. Mixed one onto the other at these
    // ratios, the three frames weigh the same.
    const int32_t c = std::min(m, total);
    if (discardFrame_ < c) {
      auto blur = std::make_shared<MotionBlur>();
      blur->ratio = 1.0 / (discardFrame_ + 1);
      blur->motionblurIndex = discardFrame_;
      blur->discardTotal = total;
      if (discardFrame_ == c - 1) {
        blur->isTarget = true;
        preFrameInsert_ = false;
        nextMotionBlurRatio_ = -1.0;
      } else {
        nextMotionBlurRatio_ = 1.0 / (discardFrame_ + 2);
        unit.renderOut = true;
      }
      unit.SetMotionBlur(blur);
    } else {
      unit.discard = true;
    }
    if (++discardFrame_ >= total) {
      lastDiscardTotal_ = -1;
      discardFrame_ = 0;
    }
  } else {
    // Without blur the last unit of the group survives: a total of 3 gives drop, drop, keep. A
    // spared first unit takes its count back, so the full group still follows: keep, drop, drop,
    // keep.
    ++discardFrame_;
    if (discardFrame_ < total) {
      if (spareFirstDiscard_) {
        spareFirstDiscard_ = false;
        --discardFrame_;
      } else {
        unit.discard = true;
      }
    } else {
      // The pending insert is cleared only at the surviving unit, so the dropped ones do not use
      // it up.
      preFrameInsert_ = false;
      lastDiscardTotal_ = -1;
      discardFrame_ = 0;
    }
  }
  const std::shared_ptr<MotionBlur>& blur = unit.GetMotionblur();
  const bool dropped = unit.discard || (blur && !blur->isTarget);
  // A clip that repeats its tail needs a real frame past the tail time. A blur contribution
  // therefore becomes the target early, and a dropped unit is restored as a target of ratio 1.
  // Clearing the group state lets the next unit start afresh.
  if (dropped && clip_->IsCutRepeatTail() && greate(t, clip_->GetTailSrcMs())) {
    LLOG(ERROR) << std::fixed << " force tail to be motionblur target to repeat cutscene " << t;
    if (blur) {
      blur->isTarget = true;
    } else {
      auto target = std::make_shared<MotionBlur>();
      target->ratio = 1.0;
      target->motionblurIndex = d0;
      target->discardTotal = total;
      ClampIndex(*target, "b workaround for error motion blur idx  ");
      LLOG(ERROR) << "tail non motion blur not set target? clipTimeRangeId_ " << clipTimeRangeId_;
      target->isTarget = true;
      unit.SetMotionBlur(target);
    }
    unit.discard = false;
    discardFrame_ = 0;
    nextMotionBlurRatio_ = -1.0;
    preFrameInsert_ = false;
    lastDiscardTotal_ = -1;
  }
  return true;
}

void PtsHandle::HandleNormal(InputUnit& unit, const ExporterTimeScale2& segment, double r) {
  // With block denoise on, a slowed unit of scale type 0 to 2 is marked as if it followed an
  // insert, even when no insert is due on it.
  if (clipBlockDenoise_ && greate(r, kScaleThreshold) && segment.scaleType >= 0 && segment.scaleType <= 2 &&
      !preFrameInsert_) {
    unit.renderOut = true;
    unit.preFrameInsert = true;
  }
  if (greate(nextMotionBlurRatio_, 0)) {
    LLOG(ERROR) << std::fixed
                << "normal force discard frame to 0 when before direct return discardFrame_ "
                << discardFrame_ << " nextMotionBlurRatio_ " << nextMotionBlurRatio_
                << " lastDiscardTotal_ " << lastDiscardTotal_ << " nextMotionBlurDiscardTotal_ "
                << nextMotionBlurDiscardTotal_;
    unit.SetMotionBlur(CloseRun(" 2error nextMotionBlurDiscardTotal_ ",
                                "c workaround for error motion blur idx  "));
    nextMotionBlurDiscardTotal_ = -1;
    nextMotionBlurRatio_ = -1.0;
    discardFrame_ = 0;
  } else if (discardFrame_ != 0) {
    // A count can be left without a pending ratio when a plain group, or the dropped rest of a
    // blur group, is cut off at a segment border. It is cleared so the next group starts at 0.
    LLOG(ERROR) << "just force discard to 0 for no reset motion blur because of "
                   "nextMotionBlurRatio_ is -1.0";
    discardFrame_ = 0;
  }
  lastDiscardTotal_ = -1;
  preFrameInsert_ = false;
}

}  // namespace wek
