// Unit by unit, what the export does with each decoded video frame of a
// clip whose speed segments change the frame rate: shown once, inserted,
// frozen, repeated, blended with its neighbours (motion blur) or dropped.
// The decision is written onto the unit; no times change.
#pragma once

#include <cstdint>
#include <memory>

#include "Foundation/Util/frame_scale_manager.h"
#include "Media/RenderExport/exporter_clip2.h"
#include "Media/RenderExport/render_input_base.h"

namespace wek {

class PtsHandle {
 public:
  struct PtsResult {
    bool value = false;
  };

  // Needs an output rate above 0.
  PtsHandle(double outVideoFps, bool flag);

  void SetFrameScaleManager(std::shared_ptr<FrameScaleManager> manager);
  // The first unit a plain discard group would drop survives, once per clip.
  void SetSpareFirstDiscard(bool spare) { spareFirstDiscardSetting_ = spare; }
  void SetClip(std::shared_ptr<ExporterClip2> clip);
  void SetClipBlockDenoise(int clipIndex, bool blockDenoise);
  std::shared_ptr<PtsResult> Handle(const std::shared_ptr<InputUnit>& inputUnit);

 private:
  void HandleRepeatSingle(InputUnit& unit, int insertCnt);
  void HandleInsert(InputUnit& unit, const ExporterTimeScale2& segment, double ratio, int insertCnt,
                    bool newClipRangeId);
  // False when the unit closed an open motion-blur run and nothing follows.
  bool HandleDiscard(InputUnit& unit, const ExporterTimeScale2& segment, double t, int discardCnt,
                     bool newClipRangeId);
  void HandleNormal(InputUnit& unit, const ExporterTimeScale2& segment, double ratio);
  // A target record closing the open run at the current position.
  std::shared_ptr<MotionBlur> CloseRun(const char* totalError, const char* clampError);

  int32_t discardFrame_ = 0;
  bool preFrameInsert_ = false;
  double nextMotionBlurRatio_ = -1.0;
  int32_t nextMotionBlurDiscardTotal_ = -1;
  bool spareFirstDiscard_ = false;
  int32_t lastDiscardTotal_ = -1;
  int32_t clipTimeRangeId_ = -1;
  std::shared_ptr<ExporterClip2> clip_;
  bool spareFirstDiscardSetting_ = false;
  std::shared_ptr<FrameScaleManager> frameScaleManager_;
  bool clipBlockDenoise_ = false;
};

}  // namespace wek
