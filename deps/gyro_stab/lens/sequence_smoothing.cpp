/*
 * Smooths sequences of directions and rotations by repeated passes over neighbours, or by a
 * sliding window. The public pass functions differ only in the step they hand to the shared pass
 * loop, which gives it the previous pass and a copy of the starting values. Open sequences keep
 * their end elements. The window mean instead maintains a running sum of q·qᵀ, in which the sign
 * of a quaternion cancels.
 */
#include "lens/sequence_smoothing.h"

#include <algorithm>
#include <cmath>

#include "view_filters/unit_vector_slerp.h"

namespace cvn {
namespace {

// For unit vectors |p + q| is 2·√((1 + p·q)/2), so the division restores unit length. The inputs
// must not be opposite.
Eigen::Vector3d Midpoint(const Eigen::Vector3d& p, const Eigen::Vector3d& q) {
  return (p + q) * 0.5 / std::sqrt((1 + p.dot(q)) / 2);
}

// Runs max(passes, 1) passes of step over the covered indices, reading D
// and writing T, exchanged after each pass.
template <typename Sequence, typename Step>
void RunPasses(Sequence& d, int passes, size_t first, size_t last, Step step) {
  const Sequence initial = d;
  // Starting as a full copy gives t the elements outside [first, last), which no pass writes but
  // the swap exposes. Writing to t also means a step never sees a neighbour already updated in the
  // same pass.
  Sequence t = d;
  for (int pass = 0; pass < std::max(passes, 1); ++pass) {
    for (size_t j = first; j < last; ++j) t[j] = step(d, initial, j);
    std::swap(d, t);
  }
}

template <typename Step>
void SmoothInterior(DirectionList& d, int passes, Step step) {
  if (d.size() < 3) return;
  RunPasses(d, passes, 1, d.size() - 1, step);
}

Eigen::Vector3d PullBack(const Eigen::Vector3d& m, const Eigen::Vector3d& initial, double c) {
  // A soft limit: within it the weight is 0, beyond it half the cosine excess. With 10° allowed
  // and m 30° away, the weight is (0.9848 − 0.8660)/2, about 0.06, so m moves only slightly back.
  return UnitVectorSlerp(m, initial, std::max(0.0, c - m.dot(initial)) * 0.5);
}

}  // namespace

void SmoothDirections(DirectionList& directions, int passes) {
  SmoothInterior(directions, passes,
                 [](const DirectionList& d, const DirectionList&, size_t j) { return Midpoint(d[j - 1], d[j + 1]); });
}

void SmoothDirectionsTowardsInitial(DirectionList& directions, float t, int passes) {
  SmoothInterior(directions, passes, [t](const DirectionList& d, const DirectionList& o, size_t j) {
    return UnitVectorSlerp(Midpoint(d[j - 1], d[j + 1]), o[j], static_cast<double>(t));
  });
}

void SmoothDirectionsWithAngleLimit(DirectionList& directions, double limitDegrees, int passes) {
  const double c = std::cos(limitDegrees * M_PI / 180);
  SmoothInterior(directions, passes, [c](const DirectionList& d, const DirectionList& o, size_t j) {
    return PullBack(Midpoint(d[j - 1], d[j + 1]), o[j], c);
  });
}

void SmoothClosedDirectionsWithAngleLimit(DirectionList& directions, double limitDegrees, int passes) {
  const size_t n = directions.size();
  if (n < 2) return;
  const double c = std::cos(limitDegrees * M_PI / 180);
  RunPasses(directions, passes, 0, n, [c, n](const DirectionList& d, const DirectionList& o, size_t j) {
    // Adding n before subtracting 1 keeps the unsigned index from wrapping: for n = 5 and j = 0
    // the neighbours are 4 and 1.
    return PullBack(Midpoint(d[(j + n - 1) % n], d[(j + 1) % n]), o[j], c);
  });
}

void SmoothRotationsWithAngleLimit(QuaternionList& rotations, double limitDegrees, int passes) {
  if (rotations.size() < 3) return;
  // Dividing by 360 rather than 180 yields half the limit in radians, which is what a quaternion's
  // w measures.
  const double h = limitDegrees * M_PI / 360, c = std::cos(h), s = std::abs(std::sin(h));
  RunPasses(rotations, passes, 1, rotations.size() - 1, [c, s](const QuaternionList& d, const QuaternionList& o, size_t j) {
    const Eigen::Vector4d a = d[j - 1].coeffs(), b = d[j + 1].coeffs();
    const double dot = a.dot(b);
    const double k = 0.5 / std::sqrt((std::abs(dot) + 1) / 2);
    Eigen::Quaterniond m;
    // Neighbours stored with opposite signs would nearly cancel in a plain sum, so one is negated.
    m.coeffs() = (dot > 0 ? Eigen::Vector4d(a + b) : Eigen::Vector4d(a - b)) * k;
    const Eigen::Quaterniond r = m.conjugate() * o[j];
    if (!(std::abs(r.w()) < c)) return m;
    const double sigma = r.w() < 0 ? -1 : 1;
    const Eigen::Vector3d axis = r.vec().normalized() * s;
    // A hard limit, unlike that for directions: the result lies exactly limitDegrees from the
    // initial rotation, on the arc towards m. With a 10° limit, a midpoint 30° away (|w| = cos 15°
    // < cos 5°) ends 10° away. Its overall sign may be flipped, which the dot test of the next
    // pass absorbs.
    return Eigen::Quaterniond(o[j] * Eigen::Quaterniond(-sigma * c, axis.x(), axis.y(), axis.z()));
  });
}

void WindowedQuaternionMeanTo(int length, const QuaternionList& input, QuaternionList& output) {
  if (&output != &input && output.size() < input.size()) output = input;
  const QuaternionList q = input;  // output may be input
  const int n = static_cast<int>(q.size());
  // The window is odd, so length 8 becomes 9, and it is capped by the sequence. The shortest
  // sequence processed has 7 elements: h = 2, w = 5, and 7 > 6.
  const int h = std::min(length / 2, n / 2 - 1), w = 2 * h + 1;
  if (!(w > 3 && n > w + 1)) return;
  Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
  const auto outer = [&](int i) { return Eigen::Matrix4d(q[i].coeffs() * q[i].coeffs().transpose()); };
  for (int i = 0; i < w; ++i) {
    m += outer(i);
    // An odd number of samples has a centre element. For w = 5, i = 0, 2, 4 fill outputs 0, 1, 2
    // from 1, 3 and 5 samples.
    if ((i + 1) % 2 == 1) output[i / 2] = DominantQuaternion(m);
  }
  for (int i = w; i < n; ++i) {
    m += outer(i);
    m -= outer(i - w);
    // The sum now covers i − w + 1 to i, centred on i − h.
    output[i - h] = DominantQuaternion(m);
  }
  int count = w;
  for (int i = n - w; i < n; ++i) {
    m -= outer(i);
    --count;
    // Mirrors the start as samples leave from the front. For n = 7 and w = 5, count 3 fills output
    // 5 from samples 4 to 6, and count 1 fills output 6 from the last sample alone.
    if (count % 2 == 1) output[n - 1 - count / 2] = DominantQuaternion(m);
  }
}

void WindowedQuaternionMean(QuaternionList& quaternions, int length) {
  WindowedQuaternionMeanTo(length, quaternions, quaternions);
}

}  // namespace cvn
