// The envelope of one rendered (or audio) sample on its way to the writer.
#pragma once

#include <memory>

#include "Media/RenderExport/insert_info.h"
#include "editor2/MediaSample.h"

namespace wek {

class OutputUnit {
 public:
  // Needs a sample holding a frame.
  OutputUnit(cvn::MediaSamplePtr sample, bool isCutscene);

  const cvn::MediaSamplePtr& GetSample() const { return sample_; }
  void SetInsertInfo(std::shared_ptr<InsertInfo> info) { insertInfo_ = std::move(info); }
  const std::shared_ptr<InsertInfo>& GetInsertInfo() const { return insertInfo_; }
  int32_t GetFrameInsertNum() const;
  int GetFrameWidth() const { return sample_->GetFrame()->width; }
  int GetFrameHeight() const { return sample_->GetFrame()->height; }
  double GetMediaTimeMs() const { return sample_->GetMeta()->mediaTimeMs; }
  double GetProgressSrcTimeMs() const { return sample_->GetMeta()->progressSrcTimeMs; }

 private:
  cvn::MediaSamplePtr sample_;

 public:
  const bool isCutscene;

 private:
  std::shared_ptr<InsertInfo> insertInfo_;

 public:
  int32_t filterTag = -1;
  bool filterMark = false;
};

using OutputUnitPtr = std::shared_ptr<OutputUnit>;

}  // namespace wek
