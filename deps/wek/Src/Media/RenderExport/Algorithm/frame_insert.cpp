#include "Media/RenderExport/Algorithm/frame_insert.h"

#include <iomanip>
#include <string>

#include "Foundation/Util/float_util.h"
#include "llog/llog.h"

namespace wek {

const char* const FrameInsert::kDomain = "com.corvana.wek.FrameInsert";

FrameInsert::FrameInsert(bool /*isPano*/, bool /*dualLens*/) {}

FrameInsert::~FrameInsert() = default;

bool FrameInsert::HasCount(const InputUnit& unit) {
  const std::shared_ptr<InsertInfo>& info = unit.GetInsertInfo();
  return info != nullptr && (info->freezeCnt > 0 || info->repeatCnt > 0);
}

std::shared_ptr<InputUnit> FrameInsert::CloneUnit(const std::shared_ptr<InputUnit>& unit) {
  const std::vector<cvn::MediaSamplePtr>& from = unit->GetSamples();
  std::vector<cvn::MediaSamplePtr> samples{std::make_shared<cvn::MediaSample>(from.front()->GetFrame())};
  if (from.size() == 2) samples.push_back(std::make_shared<cvn::MediaSample>(from[1]->GetFrame()));
  samples.front()->SetMeta(std::make_shared<cvn::MediaSampleMeta>(*from.front()->GetMeta()));
  auto clone = std::make_shared<InputUnit>(std::move(samples), nullptr);
  clone->SetInsertInfo(unit->GetInsertInfo());
  return clone;
}

FErrorPtr FrameInsert::SetInput(const std::shared_ptr<InputUnit>& unit) {
  if (!firstInput_) {
    firstInput_ = unit;
    return kWekNoError;
  }
  if (secInput_) firstInput_ = secInput_;
  secInput_ = unit;
  const InputUnit& a = *firstInput_;
  const InputUnit& b = *secInput_;
  repeatIntervalSrcMs_ = b.GetSrcTimeMs() - a.GetSrcTimeMs();
  const double mediaDiff = b.GetMediaTimeMs() - a.GetMediaTimeMs();
  if (HasCount(b)) {
    repeatIntervalMediaMs_ = mediaDiff;
    limitMediaMs_ = -1.0;
  } else {
    if (lessEqual(repeatIntervalMediaMs_, 0)) {
      LLOG(ERROR) << std::fixed << " first input freeze, sec non-freeze but less repeatIntervalMediaMs_ "
                  << repeatIntervalMediaMs_;
      repeatIntervalMediaMs_ = mediaDiff;
    } else {
      LLOG(INFO) << std::fixed << " use last freeze interval ms " << repeatIntervalMediaMs_;
    }
    limitMediaMs_ = b.GetMediaTimeMs();
    LLOG(INFO) << std::fixed << " sec input frame not freeze limit media " << limitMediaMs_ << " first media "
               << a.GetMediaTimeMs() << " interval ms " << mediaDiff;
  }
  if (lessEqual(repeatIntervalSrcMs_, 0)) LLOG(ERROR) << " input repeatIntervalSrcMs_ less than 0, 25fps->30fps?";
  CHECK(totalFrame_ <= 0 || frameIndex_ == totalFrame_)
      << " error frameIndex_  (" << frameIndex_ << " != " << totalFrame_ << ")";
  totalFrame_ = a.GetFreezeOrRepeatCnt();
  if (lessEqual(repeatIntervalMediaMs_, 0)) {
    LLOG(ERROR) << std::fixed << " error input repeatIntervalMediaMs_ " << repeatIntervalMediaMs_;
    repeatIntervalMediaMs_ = totalFrame_ * 33.33;
    LLOG(ERROR) << std::fixed << " workaround to " << repeatIntervalMediaMs_;
  }
  frameIndex_ = 0;
  if (a.GetInsertInfo()->repeatCnt <= 0 && totalFrame_ > 1) {
    // A freeze stretch is filled with frames interpolated between A and B.
    return NewFError(-1,
                     "unit at media time " + std::to_string(a.GetMediaTimeMs()) + " asks for " +
                         std::to_string(totalFrame_ - 1) + " interpolated frames, which this build does not make",
                     kDomain);
  }
  return kWekNoError;
}

void FrameInsert::GetFrame(std::shared_ptr<InputUnit>& out) {
  if (!secInput_) {
    CHECK(totalFrame_ == 0) << " original frame insert secUnit null but error totalFrame_ " << totalFrame_;
    return;
  }
  const int k = frameIndex_, n = totalFrame_;
  if (k == 0) {
    out = CloneUnit(firstInput_);
    out->GetSampleMeta()->insertOffsetMs = 0.0;
    out->clipMediaMs = firstInput_->clipMediaMs;
    out->renderOut = firstInput_->renderOut;
    out->preFrameInsert = firstInput_->preFrameInsert;
    frameIndex_ = 1;
    return;
  }
  if (k >= n) return;
  // Only copies reach here: SetInput refuses pairs that need interpolation.
  const double r = static_cast<double>(k) / n;
  const double s = r * repeatIntervalSrcMs_;
  const double m = r * repeatIntervalMediaMs_;
  std::shared_ptr<InputUnit> unit = CloneUnit(firstInput_);
  unit->renderOut = firstInput_->renderOut;
  unit->preFrameInsert = firstInput_->preFrameInsert;
  cvn::MediaSampleMeta& meta = *unit->GetSampleMeta();
  meta.progressSrcTimeMs += s;
  meta.sampleTime.timeMs += s;
  meta.sampleTime.timelineMs += s;
  meta.mediaTimeMs += m;
  meta.insertOffsetMs = m;
  if (greate(limitMediaMs_, 0) && greateEqual(meta.mediaTimeMs, limitMediaMs_)) {
    LLOG(INFO) << std::fixed << " skip freeze frame insert output unit: media exceed " << meta.mediaTimeMs << " > "
               << limitMediaMs_ << " frameIndex_ " << k << " totalFrame_ " << n;
    out.reset();
    return;
  }
  unit->clipMediaMs = firstInput_->clipMediaMs + m;
  out = unit;
  frameIndex_ = k + 1;
}

void FrameInsert::GetRepeatLastFrame(std::shared_ptr<InputUnit>& out, int index) {
  if (secInput_) {
    if (!HasCount(*secInput_)) {
      LLOG(ERROR) << " error no input frame insert for sec ";
      out.reset();
      secInput_.reset();
      return;
    }
    const int c = secInput_->GetFreezeOrRepeatCnt();
    if (index >= c) {
      out.reset();
      return;
    }
    out = CloneUnit(secInput_);
    const double r = static_cast<double>(index) / c;
    const double s = r * repeatIntervalSrcMs_;
    out->SetProgressSrcTimeMs(secInput_->GetProgressSrcTimeMs() + s);
    out->GetSampleMeta()->insertOffsetMs = s;
    out->GetSampleMeta()->mediaTimeMs += r * repeatIntervalMediaMs_;
    out->clipMediaMs = secInput_->clipMediaMs + s;
    return;
  }
  if (firstInput_) {
    if (!less(repeatIntervalSrcMs_, 0)) {
      LLOG(ERROR) << std::fixed << " only first input but interval not 0 but " << repeatIntervalSrcMs_;
    }
    const int c = HasCount(*firstInput_) ? firstInput_->GetFreezeOrRepeatCnt() : 1;
    if (index == 0) {
      out = firstInput_;
    } else if (index < c && greate(outputFrameDurationMs_, 0)) {
      // The stretch's frames would be lost at the clip's end: its copies
      // take the following output frames, at the source time of A.
      const double m = index * outputFrameDurationMs_;
      out = CloneUnit(firstInput_);
      out->GetSampleMeta()->mediaTimeMs += m;
      out->GetSampleMeta()->insertOffsetMs = m;
      out->presetMediaTimeMs = firstInput_->GetMediaTimeMs() + m;
      out->clipMediaMs = firstInput_->clipMediaMs + m;
    } else {
      out.reset();
      firstInput_.reset();
      return;
    }
    if (!greate(outputFrameDurationMs_, 0)) firstInput_.reset();
    return;
  }
  LLOG(ERROR) << "GetRepeatLastFrame first and sec input empty frameIndex_ " << frameIndex_ << " totalFrame_ "
              << totalFrame_;
}

}  // namespace wek
