// The fisheye stabiliser driver: two passes over a single-fisheye video
// through one vision stabiliser. The analysis pass hands every frame to the
// stabiliser at a long side of 720 pixels and lets it compute one correction
// per frame; the output pass warps every full-size frame through its map and
// writes the stabilised video, which then gets the input's sound back.
//
// The repair job runs it on its task thread and polls GetProgress and calls
// Suspend from another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "vision_stab/vision_stabilizer_fisheye.h"
#include "vstab_fisheye/fisheye_stab_info.h"

class Vstab_Fisheye {
 public:
  // Paths in UTF-8.
  Vstab_Fisheye(std::string inputPath, std::string outputPath, FisheyeStabInfo info);

  // 0 the output was written completely, 1 an empty path, 2 a failure,
  // 3 suspended. No output file is left unless the result is 0.
  int32_t Run_Vstab_Fisheye();
  // 0 to 1: the analysis pass counts 0.3, the output pass 0.7.
  double GetProgress() const;
  // The run stops before its next frame read.
  void Suspend() { suspended_ = true; }

 private:
  // Written beside the output: the stabilised pictures before the sound
  // joins them.
  std::string VideoOnlyPath() const;

  std::string input_path_;
  std::string output_path_;
  std::atomic<double> analysis_progress_{0};
  std::atomic<double> output_progress_{0};
  std::atomic<bool> suspended_{false};
  FisheyeStabInfo info_;
  std::shared_ptr<cvn::visionstab::VisionStabilizerFisheye> stabilizer_;
};
