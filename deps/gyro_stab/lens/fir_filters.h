// Windowed-sinc low-pass FIR designs, FIR filters over gyro samples and
// vector tracks, and centred moving averages.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <list>
#include <vector>

#include "view_filters/imu_sample.h"

namespace cvn {

using Vector3dList = std::vector<Eigen::Vector3d>;

// Periodic Hann window (w[0] = 0) and centre n/2. Windows (and taps) of
// more than 65536 values are left empty.
void HannWindow(std::vector<double>& window, int n);
void LowPassFirTaps(std::vector<double>& taps, double cutoff, double sampleRate, int n);
// Symmetric Kaiser window (n ≥ 2) and centre (n − 1)/2.
void KaiserWindow(std::vector<double>& window, int n, double beta);
void LowPassFirTapsKaiser(std::vector<double>& taps, double cutoff, double sampleRate, int n, double beta);

// Streaming FIR over gyro samples; the output carries the time of the
// window's middle sample.
class GyroFilterFIR {
 public:
  // Sets the taps and the window length to their count and empties the window.
  void Configure(std::vector<double> taps);
  ImuSample& Process(ImuSample& out, const ImuSample& in);

 private:
  std::vector<double> taps_;
  std::list<ImuSample> sample_window_;
  uint32_t capacity_ = 0;
};

// The samples replaced by their filtered sequence (2h + 1 taps; N − 2h − 1
// outputs, none when N ≤ 2h + 1).
void FirFilterSamples(std::vector<ImuSample>& samples, double cutoff, double sampleRate, unsigned h);
// Each row filtered along the columns, zero-padded (2h + 1 taps).
void FirFilterColumns(Eigen::Matrix3Xd& matrix, double cutoff, double sampleRate, int h);

// Centred means over windows of 2h + 1 that shrink symmetrically at the ends;
// the vector forms take a window length L (half width L / 2).
void MovingAverage(std::vector<double>& values, int h);
void MovingAverageVec3(const Vector3dList& input, Vector3dList& output, int length);
void MovingAverageColumns(const Eigen::Matrix3Xd& input, Eigen::Matrix3Xd& output, int length);

}  // namespace cvn
