/*
 * Averages accelerometer samples over windows after turning each neighbour into the frame of the
 * sample in the middle.
 */
#include "lens/aligned_acceleration_mean.h"

#include "lens/rotation_helpers.h"

namespace cvn {
namespace {

Eigen::Vector3d Acc(const ImuSample& s) { return {s.acc[0], s.acc[1], s.acc[2]}; }

}  // namespace

bool CentreAlignedAccelerationMean(const std::deque<ImuSample>& samples,
                                   const std::deque<Eigen::Quaterniond>& rotations, Eigen::Vector3d& out) {
  // Six samples give c = 2 and m = 5, so sample 5 is left out.
  const size_t c = (samples.size() - 1) / 2, m = 2 * c + 1;
  QuaternionList r(m, Eigen::Quaterniond::Identity());
  Eigen::Vector3d sum = Acc(samples[c]);
  for (size_t k = 1; k <= c; ++k) {
    const size_t j = c - k, i = c + k;
    // Going back, r[j] turns sample j into the centre frame, built from the step next to the
    // centre outwards.
    r[j] = r[j + 1] * rotations[j];
    sum += r[j] * Acc(samples[j]);
    // Going forward, r[i] turns the centre frame into that of sample i, hence the conjugate below.
    r[i] = rotations[i - 1] * r[i - 1];
    sum += r[i].conjugate() * Acc(samples[i]);
  }
  out = sum / static_cast<double>(m);
  return true;
}

void AlignedAccelerationMeans(const std::vector<ImuSample>& samples, std::vector<Eigen::Vector3d>& out, int h) {
  out.resize(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) CompensatedAccelMean(samples, h, static_cast<unsigned>(i), out[i]);
}

void AlignAccelerationMeans(std::vector<ImuSample>& samples, int h) {
  // Means are collected separately so that no window reads a sample already overwritten.
  std::vector<Eigen::Vector3d> means;
  AlignedAccelerationMeans(samples, means, h);
  for (size_t i = 0; i < samples.size(); ++i) {
    for (int k = 0; k < 3; ++k) samples[i].acc[k] = means[i][k];
  }
}

}  // namespace cvn
