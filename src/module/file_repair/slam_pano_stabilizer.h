// The panoramic stabiliser of the repair job: the SLAM stabiliser driver.
#pragma once

#include <memory>

#include "file_repair/repair_steps.h"

class Slam_Stabilizer;

namespace repair {

class SlamPanoStabilizer : public PanoStabilizer {
 public:
  // Writes the run's SLAM configuration; throws when the one given cannot be read.
  explicit SlamPanoStabilizer(const Paths& paths);
  ~SlamPanoStabilizer() override;

  int Run() override;
  double GetProgress() override;
  void Suspend() override;

  static PanoStabilizerFactory Factory();

 private:
  std::unique_ptr<Slam_Stabilizer> driver_;
};

}  // namespace repair
