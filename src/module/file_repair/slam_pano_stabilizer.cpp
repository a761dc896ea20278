#include "file_repair/slam_pano_stabilizer.h"

#include "slam_stabilizer.h"

namespace repair {

SlamPanoStabilizer::SlamPanoStabilizer(const Paths& paths)
    : driver_(std::make_unique<Slam_Stabilizer>(paths.full_res_video, paths.low_res_video, paths.output,
                                                 paths.use_gpu, paths.temp_video, paths.vocabulary,
                                                 paths.slam_config, paths.work_dir)) {
  driver_->SetPicturesAfterLoss(paths.pictures_after_loss);
}

SlamPanoStabilizer::~SlamPanoStabilizer() = default;

int SlamPanoStabilizer::Run() { return driver_->Run_Slam_Stabilize(); }
double SlamPanoStabilizer::GetProgress() { return driver_->GetProgress(); }
void SlamPanoStabilizer::Suspend() { driver_->Suspend(); }

PanoStabilizerFactory SlamPanoStabilizer::Factory() {
  return [](const Paths& paths) { return std::make_shared<SlamPanoStabilizer>(paths); };
}

}  // namespace repair
