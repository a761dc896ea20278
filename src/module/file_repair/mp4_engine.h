// The container rebuild engine of the repair job: the MP4 repair engine.
#pragma once

#include <memory>

#include "file_repair/repair_steps.h"

namespace cvn::mp4repair {
class Mp4;
}

namespace repair {

class Mp4Engine : public Mp4RepairEngine {
 public:
  Mp4Engine();
  ~Mp4Engine() override;
  int Repair(const std::string& damaged, const std::string& reference, const std::string& output) override;
  int GetProgress() override;
  void Cancel() override;
  void KeepPictureCount(int64_t pictures) override;
  LensPictures CountedPictures() const override;
  std::string OutputProblem() const override;

 private:
  std::unique_ptr<cvn::mp4repair::Mp4> engine_;
};

}  // namespace repair
