/*
 * Holds the samples of one point in time, plus an optional cut-scene sample, while filters mark
 * and retime them. The clip index and times live in the meta of the first sample, so the accessors
 * go through GetSampleMeta. The cut-scene sample has a meta of its own, and its accessors CHECK
 * that it is present. The copying constructor makes a second unit with separate metas over the
 * same frames, so the two can be retimed independently.
 */
#include "Media/RenderExport/render_input_base.h"

#include "Media/RenderExport/sample_meta_util.h"
#include "llog/llog.h"

namespace wek {

InputUnit::InputUnit(std::vector<cvn::MediaSamplePtr> samples, cvn::MediaSamplePtr cutsceneSample)
    : samples_(std::move(samples)), cutscenesSamples_(std::move(cutsceneSample)) {
  CHECK(!samples_.empty()) << "input unit samples_ empty ";
  // A unit with a cut-scene sample does not count as empty, even when its first sample has no
  // frame.
  emptyFrame = cutscenesSamples_ == nullptr && samples_.front()->GetFrame() == nullptr;
}

namespace {
// Shares the source's frame but not its meta; the caller copies over the meta it needs.
cvn::MediaSamplePtr SampleOverFrame(const cvn::MediaSamplePtr& source) {
  return std::make_shared<cvn::MediaSample>(source->GetFrame());
}
}  // namespace

InputUnit::InputUnit(const std::shared_ptr<InputUnit>& source) {
  const std::vector<cvn::MediaSamplePtr>& from = source->samples_;
  samples_.push_back(SampleOverFrame(from.front()));
  // The second sample brings only its frame, since the unit's times are read from the first.
  if (from.size() == 2) samples_.push_back(SampleOverFrame(from[1]));
  *samples_.front()->GetMeta() = *from.front()->GetMeta();
  if (source->cutscenesSamples_ != nullptr) {
    cutscenesSamples_ = SampleOverFrame(source->cutscenesSamples_);
    *cutscenesSamples_->GetMeta() = *source->cutscenesSamples_->GetMeta();
  }
  renderOut = source->renderOut;
  preFrameInsert = source->preFrameInsert;
  mediaTimeSet = source->mediaTimeSet;
  discard = source->discard;
  repeatClipMediaMs = source->repeatClipMediaMs;
  cutsceneRenderType = source->cutsceneRenderType;
  // The motion blur and insert info are shared, not cloned: a change made through one unit shows
  // in the other.
  motionBlur_ = source->motionBlur_;
  insertInfo_ = source->insertInfo_;
  skipAudio = source->skipAudio;
  emptyFrame = source->emptyFrame;
}

const cvn::MediaSamplePtr& InputUnit::GetCutsceneSample() const {
  CHECK(HasCutscene()) << "GetCutsceneSample but cutscenesSamples_ null";
  return cutscenesSamples_;
}

std::shared_ptr<AVFrame> InputUnit::GetCutsceneFrame() const {
  CHECK(HasCutscene()) << "GetCutsceneFrame but cutscenesSamples_ null";
  return cutscenesSamples_->GetFrame();
}

void InputUnit::SetCutsceneClipIndex(int32_t clipIndex) {
  CHECK(HasCutscene()) << " no cutscene when set cutscene clip index";
  cutscenesSamples_->GetMeta()->clipIndex = clipIndex;
}

std::shared_ptr<AVFrame> InputUnit::GetFrame(int32_t index) const {
  CHECK(index >= 0 && static_cast<size_t>(index) < samples_.size()) << " frame index " << index;
  return samples_[static_cast<size_t>(index)]->GetFrame();
}

const std::shared_ptr<cvn::MediaSampleMeta>& InputUnit::GetSampleMeta() const {
  return samples_.front()->GetMeta();
}

int32_t InputUnit::GetClipIndex() const { return GetSampleMeta()->clipIndex; }
double InputUnit::GetSrcTimeMs() const { return GetSampleMeta()->srcTimeMs; }
double InputUnit::GetProgressSrcTimeMs() const { return GetSampleMeta()->progressSrcTimeMs; }
double InputUnit::GetMediaTimeMs() const { return GetSampleMeta()->mediaTimeMs; }

// The time is written even when mediaTimeSet is up; the flag only adds a log line, and it is not
// raised here.
void InputUnit::SetMediaTimeMs(double ms) {
  if (mediaTimeSet) LLOG(VERBOSE) << " SetMediaTimeMs twice";
  GetSampleMeta()->mediaTimeMs = ms;
}

// Does the same write as SetMediaTimeMs, but a unit whose mediaTimeSet is up is logged as an
// error.
void InputUnit::UpdateMediaTimeMs(double ms) {
  if (mediaTimeSet) LLOG(ERROR) << " SetMediaTimeMs twice";
  GetSampleMeta()->mediaTimeMs = ms;
}

void InputUnit::SetProgressSrcTimeMs(double ms) {
  GetSampleMeta()->progressSrcTimeMs = ms;
  if (HasCutscene()) LLOG(ERROR) << " set progress ms for cutscene?";
}

bool InputUnit::IsImageSample() const { return GetMetaFlag(*GetSampleMeta(), kIsImageSample); }
bool InputUnit::IsVideoSample() const { return GetMetaFlag(*GetSampleMeta(), kIsVideoSample); }

int32_t InputUnit::GetFrameInsertNum() const {
  CHECK(insertInfo_ != nullptr) << " GetFrameInsertNum insert cnt ";
  CHECK(insertInfo_->frameInsertNum > 0) << " error GetFrameInsertNum " << insertInfo_->frameInsertNum;
  return insertInfo_->frameInsertNum;
}

// A freeze count wins over a repeat count: freezeNum 3 with repeatNum 5 gives 3, freezeNum 0 with
// repeatNum 5 gives 5, and with both at 0 the CHECK fails.
int32_t InputUnit::GetFreezeOrRepeatCnt() const {
  CHECK(insertInfo_ != nullptr) << " GetFreezeOrRepeatCnt insert cnt ";
  const int32_t count = insertInfo_->freezeNum > 0 ? insertInfo_->freezeNum : insertInfo_->repeatNum;
  CHECK(count > 0) << " error GetFreezeOrRepeatCnt " << count;
  return count;
}

}  // namespace wek
