#include "whole_part_turn.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "vslam/camera/base.h"

namespace slam_stabilizer {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Every second pixel of the band each way: enough for three unknowns.
constexpr int kStep = 2;
// Blocks of 8 x 8 samples, 16 pixels a side: the coding's own blocks.
constexpr int kBlock = 8;
// The band away from the poles, whose rows the equirectangular picture
// stretches.
constexpr int kBandEdge = 6;
constexpr int kIterations = 10;
constexpr int kRounds = 2;

cv::Mat Grey(const cv::Mat& picture) {
  cv::Mat grey, out;
  if (picture.channels() == 3) {
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  } else if (picture.channels() == 4) {
    cv::cvtColor(picture, grey, cv::COLOR_BGRA2GRAY);
  } else {
    grey = picture;
  }
  grey.convertTo(out, CV_32F);
  return out;
}

// Brightness and its gradient at a point, bilinear, across the seam and
// held at the top and bottom rows.
struct Sampler {
  const cv::Mat& image;
  float At(int x, int y) const {
    x %= image.cols;
    if (x < 0) x += image.cols;
    y = std::min(std::max(y, 0), image.rows - 1);
    return image.at<float>(y, x);
  }
  double Value(double x, double y) const {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    return (1 - fy) * ((1 - fx) * At(x0, y0) + fx * At(x0 + 1, y0)) +
           fy * ((1 - fx) * At(x0, y0 + 1) + fx * At(x0 + 1, y0 + 1));
  }
  Eigen::Vector2d Gradient(double x, double y) const {
    return {(Value(x + 0.5, y) - Value(x - 0.5, y)), (Value(x, y + 0.5) - Value(x, y - 0.5))};
  }
};

Eigen::Matrix3d Exp(const Eigen::Vector3d& w) {
  const double angle = w.norm();
  if (angle < 1e-15) return Eigen::Matrix3d::Identity();
  return Eigen::AngleAxisd(angle, w / angle).toRotationMatrix();
}

class Alignment {
 public:
  Alignment(const cv::Mat& previous, const cv::Mat& current, const vslam::camera::base& camera)
      : previous_(Grey(previous)), current_(Grey(current)), camera_(camera) {
    const int top = current_.rows / kBandEdge, bottom = current_.rows - current_.rows / kBandEdge;
    rows_ = (bottom - top) / kStep;
    cols_ = current_.cols / kStep;
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < cols_; ++c) {
        const cv::Point2f at(static_cast<float>(c * kStep), static_cast<float>(top + r * kStep));
        bearings_.push_back(camera_.convert_point_to_bearing(at));
        values_.push_back(current_.at<float>(static_cast<int>(at.y), static_cast<int>(at.x)));
        const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
        one_pixel_ += std::abs(previous_.at<float>(y, x) - previous_.at<float>(y, (x + 1) % previous_.cols));
      }
    }
    one_pixel_ /= std::max(1, Samples());
  }

  int Samples() const { return rows_ * cols_; }

  // Each sample's difference from the previous picture turned by `turn`.
  std::vector<float> Differences(const Eigen::Matrix3d& turn) const {
    const Sampler previous{previous_};
    std::vector<float> difference(Samples());
    for (int i = 0; i < Samples(); ++i) {
      const cv::Point2f p = camera_.convert_bearing_to_point(turn.transpose() * bearings_[i]);
      difference[i] = static_cast<float>(std::abs(values_[i] - previous.Value(p.x, p.y)));
    }
    return difference;
  }

  // Whether the whole samples under `turn` differ by less than a share of
  // what the previous picture differs from itself one pixel along.
  bool Agrees(const std::vector<unsigned char>& whole, const Eigen::Matrix3d& turn) const {
    const std::vector<float> difference = Differences(turn);
    double sum = 0;
    int count = 0;
    for (int i = 0; i < Samples(); ++i) {
      if (whole[i]) sum += difference[i], ++count;
    }
    return count > 0 && sum / count <= kAgreementShare * one_pixel_;
  }

  // 1 for every sample in a block whose mean difference under `turn` is at
  // most kWholeBlockShare times the band's median block difference.
  std::vector<unsigned char> Whole(const Eigen::Matrix3d& turn) const {
    std::vector<float> samples = Differences(turn);
    const cv::Mat difference(rows_, cols_, CV_32F, samples.data());
    cv::Mat blocks;
    cv::resize(difference, blocks, cv::Size(std::max(1, cols_ / kBlock), std::max(1, rows_ / kBlock)), 0, 0,
               cv::INTER_AREA);
    std::vector<float> sorted(blocks.begin<float>(), blocks.end<float>());
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double limit = kWholeBlockShare * sorted[sorted.size() / 2];
    std::vector<unsigned char> whole(Samples());
    for (int i = 0; i < Samples(); ++i) {
      const int br = std::min(blocks.rows - 1, (i / cols_) / kBlock), bc = std::min(blocks.cols - 1, (i % cols_) / kBlock);
      whole[i] = blocks.at<float>(br, bc) <= limit ? 1 : 0;
    }
    return whole;
  }

  // Gauss-Newton on the turn's right increment over the whole samples.
  bool Refine(const std::vector<unsigned char>& whole, Eigen::Matrix3d& turn) const {
    const Sampler previous{previous_};
    constexpr double kEps = 1e-6;
    const Eigen::Matrix3d nudge[3] = {Exp(-kEps * Eigen::Vector3d::UnitX()), Exp(-kEps * Eigen::Vector3d::UnitY()),
                                      Exp(-kEps * Eigen::Vector3d::UnitZ())};
    for (int iteration = 0; iteration < kIterations; ++iteration) {
      Eigen::Matrix3d h = Eigen::Matrix3d::Zero();
      Eigen::Vector3d g = Eigen::Vector3d::Zero();
      for (int i = 0; i < Samples(); ++i) {
        if (!whole[i]) continue;
        const Eigen::Vector3d q = turn.transpose() * bearings_[i];
        const cv::Point2f p = camera_.convert_bearing_to_point(q);
        const double r = values_[i] - previous.Value(p.x, p.y);
        const Eigen::Vector2d gradient = previous.Gradient(p.x, p.y);
        Eigen::Vector3d j;
        for (int k = 0; k < 3; ++k) {
          const cv::Point2f moved = camera_.convert_bearing_to_point(nudge[k] * q);
          double dx = moved.x - p.x;
          // Across the seam a step of a fraction of a pixel reads as a whole turn.
          if (dx > current_.cols / 2.0) dx -= current_.cols;
          if (dx < -current_.cols / 2.0) dx += current_.cols;
          j(k) = -(gradient.x() * dx + gradient.y() * (moved.y - p.y)) / kEps;
        }
        h += j * j.transpose();
        g += j * r;
      }
      const Eigen::LDLT<Eigen::Matrix3d> solver(h);
      if (solver.info() != Eigen::Success || !(h.trace() > 0)) return false;
      const Eigen::Vector3d w = -solver.solve(g);
      if (!w.allFinite()) return false;
      turn = turn * Exp(w);
      if (w.norm() < 1e-7) break;
    }
    return true;
  }

 private:
  cv::Mat previous_, current_;
  const vslam::camera::base& camera_;
  int rows_ = 0, cols_ = 0;
  std::vector<Eigen::Vector3d, Eigen::aligned_allocator<Eigen::Vector3d>> bearings_;
  std::vector<float> values_;
  double one_pixel_ = 0;  // the previous picture's mean difference from itself one pixel along
};

}  // namespace

bool RefineOnWholePart(const cv::Mat& previous, const cv::Mat& current, const vslam::camera::base& camera,
                       Eigen::Matrix3d& turn, double* whole_share) {
  if (whole_share) *whole_share = 0;
  // Bearings across the seam are the panorama's: the camera must be one,
  // of the pictures' size.
  if (camera.model_type_ != vslam::camera::model_type_t::Equirectangular || previous.empty() ||
      previous.size() != current.size() || previous.type() != current.type() || previous.depth() != CV_8U ||
      current.cols != static_cast<int>(camera.cols_) || current.rows != static_cast<int>(camera.rows_) ||
      current.rows < 2 * kBandEdge * kStep * kBlock) {
    return false;
  }
  const Alignment alignment(previous, current, camera);
  Eigen::Matrix3d refined = turn;
  std::vector<unsigned char> whole;
  for (int round = 0; round < kRounds; ++round) {
    whole = alignment.Whole(refined);
    const double share = static_cast<double>(std::count(whole.begin(), whole.end(), 1)) / alignment.Samples();
    if (whole_share) *whole_share = share;
    if (share < kFewestWholeShare || !alignment.Refine(whole, refined)) return false;
  }
  const double moved = Eigen::AngleAxisd(Eigen::Matrix3d(refined * turn.transpose())).angle() * 180.0 / kPi;
  if (!(moved <= kLargestRefinementDegrees) || !alignment.Agrees(whole, refined)) return false;
  turn = refined;
  return true;
}

}  // namespace slam_stabilizer
