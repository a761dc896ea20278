/*
 * Adapts Slam_Stabilizer to the PanoStabilizer interface: the constructor builds the driver from
 * the paths and hands it the loss list, and Run, GetProgress and Suspend then forward to that one
 * driver.
 */
#include "file_repair/slam_pano_stabilizer.h"

#include <utility>

#include "slam_stabilizer.h"

namespace repair {

SlamPanoStabilizer::SlamPanoStabilizer(const Paths& paths)
    : driver_(std::make_unique<Slam_Stabilizer>(paths.full_res_video, paths.low_res_video, paths.output,
                                                 paths.use_gpu, paths.temp_video, paths.vocabulary,
                                                 paths.slam_config, paths.work_dir)) {
  std::vector<slam_stabilizer::SourceLoss> sources;
  for (const SourceLoss& source : paths.pictures_after_loss) {
    slam_stabilizer::SourceLoss s;
    s.seconds = source.seconds;
    // The axis is optional: a source without one leaves s.lens_axis at its default instead of
    // dereferencing an empty value.
    if (source.lens_axis) s.lens_axis = slam_stabilizer::PanoPoint{source.lens_axis->across, source.lens_axis->down};
    sources.push_back(std::move(s));
  }
  driver_->SetPicturesAfterLoss(std::move(sources));
}

// Defined here because unique_ptr needs the complete Slam_Stabilizer to delete it, and the header
// only forward-declares that type.
SlamPanoStabilizer::~SlamPanoStabilizer() = default;

int SlamPanoStabilizer::Run() { return driver_->Run_Slam_Stabilize(); }
double SlamPanoStabilizer::GetProgress() { return driver_->GetProgress(); }
void SlamPanoStabilizer::Suspend() { driver_->Suspend(); }

PanoStabilizerFactory SlamPanoStabilizer::Factory() {
  return [](const Paths& paths) { return std::make_shared<SlamPanoStabilizer>(paths); };
}

}  // namespace repair
