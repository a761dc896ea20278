// Fills the stretch between two consecutive counted units A and B: gives
// back A again, then count - 1 copies of A whose times advance towards B,
// and at the clip's end B and its repetitions. Frames interpolated between
// A and B need a frame interpolator, which this build does not have: a
// pair that would need one is refused with an error.
#pragma once

#include <cstdint>
#include <memory>

#include "Media/RenderExport/Filter/frame_mapper_manager.h"
#include "Media/RenderExport/ferror.h"
#include "Media/RenderExport/render_input_base.h"

namespace wek {

class FrameInsert : public FrameMapperManager {
 public:
  // Panoramas and second lenses matter to interpolation only.
  FrameInsert(bool isPano, bool dualLens);
  ~FrameInsert() override;

  // Takes the next unit of the run; an error when the pair it completes
  // asks for interpolated frames.
  FErrorPtr SetInput(const std::shared_ptr<InputUnit>& unit);
  // The next unit of the current pair; out stays empty when it is done.
  void GetFrame(std::shared_ptr<InputUnit>& out);
  // At the clip's end: B (index 0) and its repetitions; out emptied when
  // none is left. A run of one unit has no interval of its own: it repeats
  // one output frame duration apart when that is known, else comes once.
  void GetRepeatLastFrame(std::shared_ptr<InputUnit>& out, int index);
  void SetOutputFrameDurationMs(double ms) { outputFrameDurationMs_ = ms; }

  static const char* const kDomain;  // "com.corvana.wek.FrameInsert"

 private:
  static std::shared_ptr<InputUnit> CloneUnit(const std::shared_ptr<InputUnit>& unit);
  static bool HasCount(const InputUnit& unit);

  std::shared_ptr<InputUnit> firstInput_;
  std::shared_ptr<InputUnit> secInput_;
  int32_t totalFrame_ = 0;
  int32_t frameIndex_ = 0;
  double repeatIntervalSrcMs_ = -1.0;
  double repeatIntervalMediaMs_ = -1.0;
  double limitMediaMs_ = -1.0;
  double outputFrameDurationMs_ = 0.0;
};

}  // namespace wek
