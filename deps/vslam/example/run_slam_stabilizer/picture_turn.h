// What the SLAM pass measured of one fed picture: its turn from the picture
// before, how well the matches support it, and, where it ends a run of
// pictures drawn from lost references, its turn across that run.
#pragma once

#include <Eigen/Core>
#include <Eigen/StdVector>
#include <vector>

#include "vslam/module/f2f_quality.h"

namespace slam_stabilizer {

using TurnList = std::vector<Eigen::Matrix3d, Eigen::aligned_allocator<Eigen::Matrix3d>>;

struct PictureTurn {
  // Current rays = turn * the picture before's rays.
  Eigen::Matrix3d turn = Eigen::Matrix3d::Identity();
  vslam::module::f2f_quality quality;
  // Drawn from lost references: part of it shows an earlier instant.
  bool concealed = false;
  // Its turn refined on the part of it that is whole (whole_part_turn.h).
  bool refined = false;
  // The first picture after concealed ones: its turn from the last picture
  // before them, when it could be measured.
  bool measured_across = false;
  Eigen::Matrix3d across = Eigen::Matrix3d::Identity();
  vslam::module::f2f_quality across_quality;
};

using PictureTurns = std::vector<PictureTurn, Eigen::aligned_allocator<PictureTurn>>;

}  // namespace slam_stabilizer
