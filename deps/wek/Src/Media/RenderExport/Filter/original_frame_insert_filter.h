// The first filter of the input side: turns a run of units that a freeze
// or repeat stretch marks with a count into the frames the stretch needs
// (through FrameInsert), before anything is rendered; at a clip's end it
// gives the run's last unit and its repetitions. Other units pass.
#pragma once

#include <memory>

#include "Media/RenderExport/Algorithm/frame_insert.h"
#include "Media/RenderExport/Filter/ExportFilter.h"
#include "Media/RenderExport/Filter/filter_post_process.h"
#include "Media/RenderExport/Filter/frame_mapper_manager.h"
#include "Media/RenderExport/render_input_base.h"

namespace wek {

class OriginalFrameInsertFilter : public ExportFilter<InputUnit>, public FrameMapperManager, public FilterPostProcess {
 public:
  explicit OriginalFrameInsertFilter(int queueSize);
  ~OriginalFrameInsertFilter() override;

  void SetNextFilter(const std::shared_ptr<ExportFilter<InputUnit>>& next) { nextFilter_ = next; }
  // Lets a run of one marked unit at a clip's end fill its count.
  void SetOutputFrameDurationMs(double ms) { outputFrameDurationMs_ = ms; }

  FErrorPtr Start() override;
  FErrorPtr FilterClipStart(int clipIndex) override;
  FErrorPtr Filter(const std::shared_ptr<InputUnit>& unit) override;
  FErrorPtr FilterClipEnd(int clipIndex) override;
  FErrorPtr End() override;
  void FilterCancel() override;

 private:
  void UnitTask(const std::shared_ptr<InputUnit>& unit);
  void ClipEndTask(int clipIndex);
  // Hands the unit on; false when the next filter failed.
  bool Forward(const std::shared_ptr<InputUnit>& unit);
  static bool IsMarked(const InputUnit& unit);

  std::shared_ptr<ExportFilter<InputUnit>> nextFilter_;
  std::shared_ptr<FrameInsert> originalFrameInsert_;
  double outputFrameDurationMs_ = 0.0;
};

}  // namespace wek
