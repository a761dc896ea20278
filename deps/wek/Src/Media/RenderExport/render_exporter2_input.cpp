// The input side of the chain, in front of the render road: the freeze
// stage that repeats single frames of slowed stretches, and the repeat
// stage that lays 24 and 25 fps clips onto a 30 fps grid; and their
// per-clip steps.
#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/Filter/original_frame_insert_filter.h"
#include "Media/RenderExport/Filter/original_repeat_frame_filter.h"
#include "Media/RenderExport/default_frame_mapper.h"
#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/render_exporter2.h"
#include "llog/llog.h"

namespace wek {

void RenderExporter2::BuildInputFilters(const RenderExporterSource& source, const ExporterInfo2& info) {
  if (source.HasFreeze()) {
    originalFrameInsertFilter_ = std::make_shared<OriginalFrameInsertFilter>(info.originalFrameInsertQueueSize);
    std::shared_ptr<FrameMapper2> mapper = freezeFrameMapper_;
    if (mapper == nullptr) {
      LLOG(INFO) << " use default freeze mapper";
      auto defaultMapper = std::make_shared<DefaultFrameMapper>("FreezeFrameMapper");
      defaultMapper->SetCVMatColorType(info.freezeColorType);
      mapper = defaultMapper;
    }
    originalFrameInsertFilter_->SetFrameMapper(mapper);
    originalFrameInsertFilter_->SetOutputFrameDurationMs(videoFrameDurationMs_);
  }
  if (source.HasRepeatInterval()) {
    originalRepeatFrameFilter_ =
        std::make_shared<OriginalRepeatFrameFilter>(info.videoEncodeOption->fps, info.originalRepeatQueueSize);
  }
}

void RenderExporter2::LinkInputFilters() {
  std::shared_ptr<ExportFilter<InputUnit>> head;
  {
    // The render road's head, the video render filter, is in place.
    std::lock_guard<std::mutex> lock(filterMutex_);
    CHECK(firstFilter_ != nullptr) << " firstFilter_ error null";
    head = firstFilter_;
  }
  if (originalRepeatFrameFilter_ != nullptr) {
    originalRepeatFrameFilter_->SetNextFilter(head);
    head = originalRepeatFrameFilter_;
  }
  if (originalFrameInsertFilter_ != nullptr) {
    originalFrameInsertFilter_->SetNextFilter(head);
    head = originalFrameInsertFilter_;
  }
  SetFirstFilter(head);
}

// Repetitions at the clip's end stop past its source range.
bool RenderExporter2::RepeatLimitReached(const ExporterClip2& clip, double srcTimeMs) {
  return greate(srcTimeMs, clip.GetEndSrcTimeMs()) || clip.IsCutsceneRepeatTailOver();
}

void RenderExporter2::SetInputClipSteps(const std::shared_ptr<ExporterClip2>& clip) {
  hasRepeatInterval_ = false;
  if (originalRepeatFrameFilter_ != nullptr) {
    const auto* file = dynamic_cast<const ExporterFileClip2*>(clip.get());
    const int interval = file != nullptr && file->rebuildInterval_ >= 1 ? file->rebuildInterval_ : -1;
    originalRepeatFrameFilter_->SetFrameInterval(interval);
    hasRepeatInterval_ = interval >= 1;
  }
  if (originalFrameInsertFilter_ != nullptr) {
    if (clip->HasFreeze()) {
      originalFrameInsertFilter_->progressLimit_ = [clip](double srcTimeMs) {
        return RepeatLimitReached(*clip, srcTimeMs);
      };
    } else {
      originalFrameInsertFilter_->progressLimit_ = nullptr;
    }
  }
}

}  // namespace wek
