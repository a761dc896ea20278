/*
 * Fills the time between two neighbouring units A and B with evenly spaced extra units, either on
 * decoded input or on rendered output. SetInput moves the pair on and works out the intervals and
 * the step count n; GetFrame then hands out A as step 0 and the filled-in units as the steps after
 * it. B is not handed out by its own pair but becomes A of the next one, and GetRepeatLastFrame
 * serves the last unit, which has no successor. Both paths share the counters, intervals and
 * algo_, so their calls cannot be mixed on one object.
 */
#include "Media/RenderExport/Algorithm/frame_insert.h"

#include <iomanip>
#include <string>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "llog/llog.h"

namespace wek {

const char* const FrameInsert::kDomain = "com.corvana.wek.FrameInsert";

namespace {

// 33.33 ms a frame stands in for a media interval that does not advance.
constexpr double kWorkaroundFrameMs = 33.33;

}  // namespace

// The second algorithm object exists only for dual-lens material, and later code tests the pointer
// to learn whether a second lens has to be handled.
FrameInsert::FrameInsert(bool isPano, bool dualLens)
    : algo_(std::make_shared<AlgoFrameInsert>()),
      secondAlgo_(dualLens ? std::make_shared<AlgoFrameInsert>() : nullptr),
      isPano_(isPano) {}

FrameInsert::~FrameInsert() = default;

void FrameInsert::SetFrameMapper(const std::shared_ptr<FrameMapper2>& mapper) {
  FrameMapperManager::SetFrameMapper(mapper);
  if (!mapper) return;
  const int colorType = mapper->GetCVMatColorType();
  // This method returns nothing, so a failure is kept in setupError_ and comes back from each
  // later SetInput until a mapper is set successfully.
  setupError_ = algo_->SetImageType(colorType);
  if (secondAlgo_ && setupError_ == kWekNoError) setupError_ = secondAlgo_->SetImageType(colorType);
}

bool FrameInsert::HasCount(const InputUnit& unit) {
  const std::shared_ptr<InsertInfo>& info = unit.GetInsertInfo();
  return info != nullptr && (info->freezeNum > 0 || info->repeatNum > 0);
}

bool FrameInsert::HasCount(const OutputUnit& unit) {
  const std::shared_ptr<InsertInfo>& info = unit.GetInsertInfo();
  return info != nullptr && info->frameInsertNum > 0;
}

// The clone is built on the same frames but gets its own copy of the first sample's meta, so its
// times can be shifted without changing the original. clipMediaMs, renderOut and preFrameInsert
// are not carried over; callers set those they need.
std::shared_ptr<InputUnit> FrameInsert::CloneUnit(const std::shared_ptr<InputUnit>& unit) {
  const std::vector<cvn::MediaSamplePtr>& from = unit->GetSamples();
  std::vector<cvn::MediaSamplePtr> samples{std::make_shared<cvn::MediaSample>(from.front()->GetFrame())};
  if (from.size() == 2) samples.push_back(std::make_shared<cvn::MediaSample>(from[1]->GetFrame()));
  samples.front()->SetMeta(std::make_shared<cvn::MediaSampleMeta>(*from.front()->GetMeta()));
  auto clone = std::make_shared<InputUnit>(std::move(samples), nullptr);
  clone->SetInsertInfo(unit->GetInsertInfo());
  return clone;
}

std::shared_ptr<OutputUnit> FrameInsert::CloneUnit(const std::shared_ptr<OutputUnit>& unit) {
  auto sample = std::make_shared<cvn::MediaSample>(unit->GetSample()->GetFrame());
  sample->SetMeta(std::make_shared<cvn::MediaSampleMeta>(*unit->GetSample()->GetMeta()));
  auto clone = std::make_shared<OutputUnit>(std::move(sample), false);
  clone->SetInsertInfo(unit->GetInsertInfo());
  return clone;
}

FErrorPtr FrameInsert::SampleToMat(const std::shared_ptr<AVFrame>& frame, cv::Mat& mat) const {
  if (!frameMapper_) return NewFError(-1, "no frame mapper to interpolate frames with", kDomain);
  mat = frame ? frameMapper_->MapAVFrame2CVMat(frame) : cv::Mat();
  if (mat.empty()) return NewFError(-1, "a frame to interpolate from cannot be mapped", kDomain);
  return kWekNoError;
}

// Relies on an earlier SampleToMat for the mapper test: the pictures come from a pair that was
// mapped first, and that step fails without a mapper.
FErrorPtr FrameInsert::MatToFrame(const cv::Mat& mat, std::shared_ptr<AVFrame>& frame) const {
  frame = mat.empty() ? nullptr : frameMapper_->MapCVMat2AVFrame(mat);
  if (!frame) return NewFError(-1, "an interpolated frame cannot be mapped back", kDomain);
  return kWekNoError;
}

FErrorPtr FrameInsert::SetPair(AlgoFrameInsert& algo, const std::shared_ptr<AVFrame>& a,
                               const std::shared_ptr<AVFrame>& b) {
  cv::Mat first, second;
  if (FErrorPtr error = SampleToMat(a, first)) return error;
  if (FErrorPtr error = SampleToMat(b, second)) return error;
  return algo.SetFrame(first, second);
}

FErrorPtr FrameInsert::MapRenderedPair(cv::Mat& first, cv::Mat& second) const {
  const cvn::MediaSamplePtr& a = firstOutput_->GetSample();
  const cvn::MediaSamplePtr& b = secOutput_->GetSample();
  if (FErrorPtr error = SampleToMat(a->GetFrame(), first)) return error;
  if (FErrorPtr error = SampleToMat(b->GetFrame(), second)) return error;
  // The renderer gives one size per export: a pair of two sizes is refused.
  const bool cols = first.cols == second.cols;
  if (cols && first.rows == second.rows) return kWekNoError;
  // Columns are compared first, so a pair that differs in both directions is reported as a column
  // mismatch.
  const std::string what = std::string(cols ? "mat1.rows == mat2.rows render frame insert rows mismatch "
                                            : "mat1.cols == mat2.cols render frame insert cols mismatch ") +
                           std::to_string(cols ? first.rows : first.cols) + " != " +
                           std::to_string(cols ? second.rows : second.cols) + " meta1 " +
                           SampleMetaToString(a->GetMeta()) + " meta2 " + SampleMetaToString(b->GetMeta());
  LLOG(ERROR) << what;
  return NewFError(-1, what, kDomain);
}

FErrorPtr FrameInsert::InterpolatedFrame(AlgoFrameInsert& algo, int k, int n, std::shared_ptr<AVFrame>& frame) {
  cv::Mat mat;
  // Steps count from 1 while the algorithm counts its in-between pictures from 0. With n = 4,
  // steps 1, 2 and 3 become pictures 0, 1 and 2 of 3.
  algo.GetInterpFrame(k - 1, n - 1, mat);
  return MatToFrame(mat, frame);
}

// bHasCount tells whether B has extra frames of its own. If so, the media interval is measured and
// no limit applies. If not, the stretch ends at B: the previous interval is reused to keep the
// spacing even, and B's media time becomes a limit. With a previous interval of 400, A at 1000, B
// at 1300 and n = 4, the steps fall on 1100 and 1200, while 1300 is refused.
void FrameInsert::TakeIntervals(double srcA, double srcB, double mediaA, double mediaB, bool bHasCount,
                                bool output) {
  repeatIntervalSrcMs_ = srcB - srcA;
  const double mediaDiff = mediaB - mediaA;
  if (bHasCount) {
    repeatIntervalMediaMs_ = mediaDiff;
    limitMediaMs_ = -1.0;
  } else {
    // There is no earlier interval to reuse, so the distance from A to B has to serve.
    if (lessEqual(repeatIntervalMediaMs_, 0)) {
      if (!output)
        LLOG(ERROR) << std::fixed << " first input freeze, sec non-freeze but less repeatIntervalMediaMs_ "
                    << repeatIntervalMediaMs_;
      repeatIntervalMediaMs_ = mediaDiff;
    } else {
      LLOG(INFO) << std::fixed << (output ? " use last frame-insert interval ms " : " use last freeze interval ms ")
                 << repeatIntervalMediaMs_;
    }
    limitMediaMs_ = mediaB;
    LLOG(INFO) << std::fixed
               << (output ? " sec input frame not frame-insert limit media " : " sec input frame not freeze limit media ")
               << limitMediaMs_ << " first media " << mediaA << " interval ms " << mediaDiff;
  }
  // A source interval that does not advance is only logged, whereas both SetInput methods replace
  // such a media interval.
  if (lessEqual(repeatIntervalSrcMs_, 0)) {
    if (output)
      LLOG(ERROR) << std::fixed << " output repeatIntervalSrcMs_ less than 0, 25fps->30fps?" << repeatIntervalSrcMs_;
    else
      LLOG(ERROR) << " input repeatIntervalSrcMs_ less than 0, 25fps->30fps?";
  }
}

FErrorPtr FrameInsert::SetInput(const std::shared_ptr<InputUnit>& unit) {
  if (setupError_) return setupError_;
  // The first unit has no partner yet. Units U1, U2 and U3 form the pairs U1 with U2, then U2 with
  // U3.
  if (!firstInput_) {
    firstInput_ = unit;
    return kWekNoError;
  }
  if (secInput_) firstInput_ = secInput_;
  secInput_ = unit;
  const InputUnit& a = *firstInput_;
  const InputUnit& b = *secInput_;
  TakeIntervals(a.GetSrcTimeMs(), b.GetSrcTimeMs(), a.GetMediaTimeMs(), b.GetMediaTimeMs(), HasCount(b), false);
  // A pair must be read to its end before it is replaced. With n = 4, four GetFrame calls hand out
  // steps 0 to 3 and leave the index at 4.
  if (totalFrame_ > 0)
    CHECK(frameIndex_ == totalFrame_) << " error frameIndex_  (" << frameIndex_ << " != " << totalFrame_ << ")";
  totalFrame_ = a.GetFreezeOrRepeatCnt();
  if (lessEqual(repeatIntervalMediaMs_, 0)) {
    LLOG(ERROR) << std::fixed << " error input repeatIntervalMediaMs_ " << repeatIntervalMediaMs_;
    // Three frames give 99.99 ms, so the steps are again 33.33 ms apart.
    repeatIntervalMediaMs_ = totalFrame_ * kWorkaroundFrameMs;
    LLOG(ERROR) << std::fixed << " workaround to " << repeatIntervalMediaMs_;
  }
  frameIndex_ = 0;
  // A freeze stretch is filled with frames interpolated between A and B.
  if (a.GetInsertInfo()->repeatNum > 0) return kWekNoError;
  // Only a unit without a repeat count gets here. Repeats are served as copies of A and need no
  // pair in the algorithm.
  if (FErrorPtr error = SetPair(*algo_, a.GetFrame(0), b.GetFrame(0))) return error;
  if (secondAlgo_) {
    if (a.GetSamples().size() != 2 || b.GetSamples().size() != 2)
      return NewFError(-1, "a dual-lens freeze pair without its second lens", kDomain);
    return SetPair(*secondAlgo_, a.GetFrame(1), b.GetFrame(1));
  }
  return kWekNoError;
}

FErrorPtr FrameInsert::GetFrame(std::shared_ptr<InputUnit>& out) {
  // Until a pair exists, the call succeeds and leaves out untouched, so the caller has to look at
  // out as well as at the error.
  if (!secInput_) {
    CHECK(totalFrame_ == 0) << " original frame insert secUnit null but error totalFrame_ " << totalFrame_;
    return kWekNoError;
  }
  const int k = frameIndex_, n = totalFrame_;
  // Step 0 runs even when n is 0, so A is still handed out once; the next call then finds k at or
  // above n and adds nothing.
  if (k == 0) {
    out = CloneUnit(firstInput_);
    out->GetSampleMeta()->auxTime0 = 0.0;
    out->clipMediaMs = firstInput_->clipMediaMs;
    out->renderOut = firstInput_->renderOut;
    out->preFrameInsert = firstInput_->preFrameInsert;
    frameIndex_ = 1;
    return kWekNoError;
  }
  if (k >= n) return kWekNoError;
  // With k = 1, n = 4, a source interval of 100 ms and a media interval of 200 ms, the unit moves
  // 25 ms in source time and 50 ms in media time from A.
  const double r = static_cast<double>(k) / n;
  const double s = r * repeatIntervalSrcMs_;
  const double m = r * repeatIntervalMediaMs_;
  auto meta = std::make_shared<cvn::MediaSampleMeta>(*firstInput_->GetSampleMeta());
  const bool copy = firstInput_->GetInsertInfo()->repeatNum > 0;
  meta->progressSrcTimeMs += s;
  meta->sampleTime.timeMs += s;
  meta->sampleTime.timelineMs += s;
  meta->mediaTimeMs += m;
  meta->auxTime0 = m;
  // A repeat shows A's own picture and so keeps A's source time; only its progress, sample and
  // media times move on.
  if (!copy) meta->srcTimeMs += s;
  // A media time equal to the limit is refused too, because B itself takes that place as step 0 of
  // the next pair.
  if (greate(limitMediaMs_, 0) && greateEqual(meta->mediaTimeMs, limitMediaMs_)) {
    LLOG(INFO) << std::fixed << " skip freeze frame insert output unit: media exceed " << meta->mediaTimeMs << " > "
               << limitMediaMs_ << " frameIndex_ " << k << " totalFrame_ " << n;
    out.reset();
    return kWekNoError;
  }
  std::shared_ptr<InputUnit> unit;
  if (copy) {
    unit = CloneUnit(firstInput_);
    // Replaces the clone's copy of A's meta with the shifted one.
    unit->GetSamples().front()->SetMeta(meta);
    unit->renderOut = firstInput_->renderOut;
    unit->preFrameInsert = firstInput_->preFrameInsert;
  } else {
    std::vector<cvn::MediaSamplePtr> samples;
    std::shared_ptr<AVFrame> frame;
    if (FErrorPtr error = InterpolatedFrame(*algo_, k, n, frame)) return error;
    samples.push_back(std::make_shared<cvn::MediaSample>(frame));
    if (secondAlgo_) {
      // frame is reused for the second lens; the first sample was already built from the earlier
      // pointer. Only the first sample receives meta.
      if (FErrorPtr error = InterpolatedFrame(*secondAlgo_, k, n, frame)) return error;
      samples.push_back(std::make_shared<cvn::MediaSample>(frame));
    }
    samples.front()->SetMeta(meta);
    unit = std::make_shared<InputUnit>(std::move(samples), nullptr);
    unit->SetInsertInfo(firstInput_->GetInsertInfo());
  }
  unit->clipMediaMs = firstInput_->clipMediaMs + m;
  out = unit;
  // Moved on only when the unit is complete, so an interpolation error leaves the index at the
  // same step.
  frameIndex_ = k + 1;
  return kWekNoError;
}

// Called with a rising index once no further unit will come; an empty out ends the stretch. If
// there was a pair, its B is repeated with the intervals of that last pair, otherwise the lone
// first unit is served.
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
    // With c = 4 and a media interval of 200 ms, index 3 lies 150 ms after B.
    const double r = static_cast<double>(index) / c;
    const double s = r * repeatIntervalSrcMs_;
    out->SetProgressSrcTimeMs(secInput_->GetProgressSrcTimeMs() + s);
    out->GetSampleMeta()->auxTime0 = s;
    out->GetSampleMeta()->mediaTimeMs += r * repeatIntervalMediaMs_;
    out->clipMediaMs = secInput_->clipMediaMs + s;
    return;
  }
  if (firstInput_) {
    if (!less(repeatIntervalSrcMs_, 0)) {
      LLOG(ERROR) << std::fixed << " only first input but interval not 0 but " << repeatIntervalSrcMs_;
    }
    // A unit without a count is worth one frame, so index 1 already ends it.
    const int c = HasCount(*firstInput_) ? firstInput_->GetFreezeOrRepeatCnt() : 1;
    if (index == 0) {
      // Index 0 hands out the stored unit itself, not a clone, so a change the caller makes to it
      // shows up in the clones made for later indexes.
      out = firstInput_;
    } else if (index < c && greate(outputFrameDurationMs_, 0)) {
      // The stretch's frames would be lost at the clip's end: its copies
      // take the following output frames, at the source time of A.
      const double m = index * outputFrameDurationMs_;
      // With output frames of 40 ms and A at 1000 ms, index 2 gives an offset of 80 and a media
      // time of 1080.
      out = CloneUnit(firstInput_);
      out->GetSampleMeta()->mediaTimeMs += m;
      out->GetSampleMeta()->auxTime0 = m;
      out->presetMediaTimeMs = firstInput_->GetMediaTimeMs() + m;
      out->clipMediaMs = firstInput_->clipMediaMs + m;
    } else {
      out.reset();
      firstInput_.reset();
      return;
    }
    // Without an output frame duration no copies can follow, so A is released at once. Otherwise
    // it is kept for the next index and released when the index reaches c.
    if (!greate(outputFrameDurationMs_, 0)) firstInput_.reset();
    return;
  }
  LLOG(ERROR) << "GetRepeatLastFrame first and sec input empty frameIndex_ " << frameIndex_ << " totalFrame_ "
              << totalFrame_;
}

// Works like the input version, but takes the times from the rendered samples' meta and maps the
// pair of pictures here unless they are panoramas.
FErrorPtr FrameInsert::SetInput(const std::shared_ptr<OutputUnit>& unit) {
  if (setupError_) return setupError_;
  if (!firstOutput_) {
    firstOutput_ = unit;
    return kWekNoError;
  }
  if (secOutput_) firstOutput_ = secOutput_;
  secOutput_ = unit;
  const cvn::MediaSampleMeta& a = *firstOutput_->GetSample()->GetMeta();
  const cvn::MediaSampleMeta& b = *secOutput_->GetSample()->GetMeta();
  TakeIntervals(a.srcTimeMs, b.srcTimeMs, a.mediaTimeMs, b.mediaTimeMs, HasCount(*secOutput_), true);
  if (totalFrame_ > 0)
    CHECK(frameIndex_ == totalFrame_) << " error frameIndex_  (" << frameIndex_ << " != " << totalFrame_ << ")";
  // A positive filterTag on B decides the step count; otherwise A's own insert count does. With a
  // tag of 3 and a count of 2, n is 3.
  totalFrame_ = secOutput_->filterTag > 0 ? secOutput_->filterTag : firstOutput_->GetFrameInsertNum();
  if (lessEqual(repeatIntervalMediaMs_, 0)) {
    LLOG(ERROR) << std::fixed << " error output repeatIntervalMediaMs_ " << repeatIntervalMediaMs_;
    repeatIntervalMediaMs_ = totalFrame_ * kWorkaroundFrameMs;
    LLOG(ERROR) << std::fixed << " workaround to " << repeatIntervalMediaMs_;
  }
  // This only logs: with 4 steps an interval below 132 ms is reported, and the frames are still
  // interpolated.
  if (less(repeatIntervalMediaMs_, totalFrame_ * 33.0)) {
    LLOG(ERROR) << std::fixed << "error too less media interval " << repeatIntervalMediaMs_ << " totalFrame_ "
                << totalFrame_;
  }
  frameIndex_ = 0;
  // Panoramas are interpolated all at once when the first is asked for.
  if (isPano_) return kWekNoError;
  cv::Mat first, second;
  if (FErrorPtr error = MapRenderedPair(first, second)) return error;
  return algo_->SetFrame(first, second);
}

FErrorPtr FrameInsert::GetFrame(std::shared_ptr<OutputUnit>& out) {
  if (!secOutput_) {
    CHECK(totalFrame_ == 0);
    return kWekNoError;
  }
  const int k = frameIndex_, n = totalFrame_;
  if (k == 0) {
    out = CloneUnit(firstOutput_);
    out->GetSample()->GetMeta()->auxTime0 = 0.0;
    frameIndex_ = 1;
    return kWekNoError;
  }
  if (k >= n) return kWekNoError;
  const double r = static_cast<double>(k) / n;
  const double s = r * repeatIntervalSrcMs_;
  const double m = r * repeatIntervalMediaMs_;
  auto meta = std::make_shared<cvn::MediaSampleMeta>(*firstOutput_->GetSample()->GetMeta());
  meta->progressSrcTimeMs += s;
  meta->sampleTime.timeMs += s;
  meta->sampleTime.timelineMs += s;
  meta->mediaTimeMs += m;
  meta->auxTime0 = m;
  // Moved without a condition, unlike on the input path, because rendered steps after the first
  // are interpolated and not copies of A.
  meta->srcTimeMs += s;
  if (greate(limitMediaMs_, 0) && greateEqual(meta->mediaTimeMs, limitMediaMs_)) {
    LLOG(INFO) << std::fixed << " skip frame insert output unit: media exceed " << meta->mediaTimeMs << " > "
               << limitMediaMs_ << " frameIndex_ " << k << " totalFrame_ " << n;
    out.reset();
    return kWekNoError;
  }
  std::shared_ptr<AVFrame> frame;
  if (isPano_) {
    // The first in-between step computes all n - 1 panoramas, and each step takes one from the
    // front. With n = 4, step 1 makes three, used up by steps 1, 2 and 3.
    if (k == 1) {
      // Pictures left from an earlier pair would otherwise be shown as part of this one.
      if (!panoMats_.empty()) {
        LLOG(ERROR) << " pano mats not empty but " << panoMats_.size();
        panoMats_.clear();
      }
      cv::Mat first, second;
      if (FErrorPtr error = MapRenderedPair(first, second)) return error;
      if (FErrorPtr error = algo_->PanoImageInterp(first, second, n - 1, panoMats_)) return error;
      if (n > 8) LLOG(WARNING) << " pano image interp too large " << n;
    }
    if (panoMats_.empty()) {
      const std::string what = "!panoMats_.empty() panoMats_ empty when frameIndex_ " + std::to_string(k);
      LLOG(ERROR) << what;
      return NewFError(-1, what, kDomain);
    }
    // Copying a cv::Mat shares its pixels by reference count, so they outlive the erase below.
    const cv::Mat next = panoMats_.front();
    panoMats_.erase(panoMats_.begin());
    if (FErrorPtr error = MatToFrame(next, frame)) return error;
  } else if (FErrorPtr error = InterpolatedFrame(*algo_, k, n, frame)) {
    return error;
  }
  auto sample = std::make_shared<cvn::MediaSample>(frame);
  sample->SetMeta(meta);
  // This unit is given no insert info; within a stretch, the clone from step 0 carries it.
  out = std::make_shared<OutputUnit>(std::move(sample), false);
  frameIndex_ = k + 1;
  return kWekNoError;
}

void FrameInsert::GetRepeatLastFrame(std::shared_ptr<OutputUnit>& outUnit, int index) {
  if (secOutput_) {
    CHECK(outUnit == nullptr) << " outUnit not null";
    LLOG(INFO) << "GetRepeatLastFrame with sec output frameIndex_ " << frameIndex_ << " totalFrame_ " << totalFrame_;
    if (!HasCount(*secOutput_)) {
      LLOG(ERROR) << " error no output frame insert for sec";
      outUnit.reset();
      secOutput_.reset();
      return;
    }
    // Here B's own insert count is used, without regard to filterTag.
    const int c = secOutput_->GetFrameInsertNum();
    if (index >= c) {
      outUnit.reset();
      secOutput_.reset();
      return;
    }
    outUnit = CloneUnit(secOutput_);
    const double r = static_cast<double>(index) / c;
    cvn::MediaSampleMeta& meta = *outUnit->GetSample()->GetMeta();
    // srcTimeMs stays at B's value, since the picture is B's own; progress and media time move on
    // by the same fraction of the last intervals.
    meta.progressSrcTimeMs += r * repeatIntervalSrcMs_;
    meta.auxTime0 = r * repeatIntervalMediaMs_;
    meta.mediaTimeMs += r * repeatIntervalMediaMs_;
    return;
  }
  // A lone rendered unit is handed out once, as it is, and then released.
  if (firstOutput_) {
    outUnit = firstOutput_;
    if (less(repeatIntervalSrcMs_, 0))
      LLOG(ERROR) << std::fixed << " only one first output unit error " << repeatIntervalSrcMs_;
    firstOutput_.reset();
    return;
  }
  LLOG(ERROR) << "GetRepeatLastFrame first and sec output empty frameIndex_ " << frameIndex_ << " totalFrame_ "
              << totalFrame_;
}

}  // namespace wek
