// The envelope of decoded source samples on their way into the render
// stage: the samples of one point in time (the first holds the unit's
// times), an optional cut-scene sample and the marks the filters set.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "Media/RenderExport/insert_info.h"
#include "editor2/MediaSample.h"

namespace wek {

class InputUnit {
 public:
  // Needs at least one sample.
  InputUnit(std::vector<cvn::MediaSamplePtr> samples, cvn::MediaSamplePtr cutsceneSample);
  // An independent copy over the same frames.
  explicit InputUnit(const std::shared_ptr<InputUnit>& source);

  bool HasCutscene() const { return cutscenesSamples_ != nullptr; }
  const cvn::MediaSamplePtr& GetCutsceneSample() const;
  std::shared_ptr<AVFrame> GetCutsceneFrame() const;
  void SetCutsceneClipIndex(int32_t clipIndex);
  std::shared_ptr<AVFrame> GetFrame(int32_t index) const;
  const std::vector<cvn::MediaSamplePtr>& GetSamples() const { return samples_; }
  const std::shared_ptr<cvn::MediaSampleMeta>& GetSampleMeta() const;
  int32_t GetClipIndex() const;
  double GetSrcTimeMs() const;
  double GetProgressSrcTimeMs() const;
  double GetMediaTimeMs() const;
  void SetMediaTimeMs(double ms);
  void UpdateMediaTimeMs(double ms);
  void SetProgressSrcTimeMs(double ms);
  bool IsImageSample() const;
  bool IsVideoSample() const;
  bool IsDiscard() const { return discard; }
  const std::shared_ptr<MotionBlur>& GetMotionblur() const { return motionBlur_; }
  // A frame of a motion-blur group that only feeds the group's target.
  bool IsMotionblurNonTarget() const { return motionBlur_ != nullptr && !motionBlur_->isTarget; }
  void SetMotionBlur(std::shared_ptr<MotionBlur> motionBlur) { motionBlur_ = std::move(motionBlur); }
  void SetInsertInfo(std::shared_ptr<InsertInfo> info) { insertInfo_ = std::move(info); }
  const std::shared_ptr<InsertInfo>& GetInsertInfo() const { return insertInfo_; }
  int32_t GetFrameInsertNum() const;
  int32_t GetFreezeOrRepeatCnt() const;
  void AddRepeatHeadSrcProgressMs(double ms) { repeatHeadSrcProgressMsList.push_back(ms); }
  void AddRepeatHeadMediaMs(double ms) { repeatHeadMediaMsList.push_back(ms); }
  void SetRepeatTail(double value) { repeatTail = value != 0.0; }
  // Repeat-tail units go to the render as they are, past the time rebuilding.
  bool IsFilterRenderDirect() const { return repeatTail; }

  // The fields with operations of their own are private.
 private:
  std::vector<cvn::MediaSamplePtr> samples_;
  cvn::MediaSamplePtr cutscenesSamples_;

 public:
  bool renderOut = false;
  int32_t cutsceneRenderType = 0;

 private:
  std::shared_ptr<MotionBlur> motionBlur_;

 public:
  bool preFrameInsert = false;
  bool discard = false;
  double repeatClipMediaMs = -1.0;

 private:
  std::shared_ptr<InsertInfo> insertInfo_;

 public:
  int32_t newFrameInsertCnt = -1;
  bool skipAudio = false;
  bool emptyFrame = false;
  bool mediaTimeSet = false;
  double clipMediaMs = -1.0;
  std::list<double> repeatHeadSrcProgressMsList;
  std::list<double> repeatHeadMediaMsList;
  double presetMediaTimeMs = -1.0;
  bool repeatTail = false;
  double repeatBaseMediaMs = -1.0;
};

using InputUnitPtr = std::shared_ptr<InputUnit>;

}  // namespace wek
