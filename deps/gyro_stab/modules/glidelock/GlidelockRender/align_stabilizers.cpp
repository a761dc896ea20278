/*
 * Rewrites the orientations of every stabiliser after the first so that they follow the first one.
 * AlignStabilizers finds the time range they share, samples each one's rotation relative to the
 * first over it, smooths those samples and multiplies them into the stored orientations. All
 * checks come before the first write, so a failed call leaves the stabilisers unchanged. The first
 * stabiliser is read but not rewritten.
 */
#include "GlidelockRender/align_stabilizers.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace glidelock {
namespace {

constexpr double kSampleStep = 1.0 / 15;
// Half of 1°: the w of a rotation by more than 1° falls below its cosine.
constexpr double kMaxDeviation = 0.008726646259971648;
// Stored orientations are handled in blocks of this many, each with its own search position, so
// threads share no cursor.
constexpr int kApplyBlock = 32;
constexpr int kForwardScan = 4;

// Moves value from its own position toward raw just far enough to lie within
// the limit, to 1/128 of the arc.
void LimitRotationDeviation(const Eigen::Quaterniond& raw, Eigen::Quaterniond& value, double cosLimit) {
  const Eigen::Quaterniond start = value;
  double lo = 0, hi = 1;
  for (int i = 0; i < 7; ++i) {
    const double h = (lo + hi) / 2;
    value = cvn::Slerp(start, raw, h);
    // q and -q are the same rotation, hence the absolute value. A larger |w| means a smaller
    // angle, so this branch is the side within the limit; raw itself, at hi = 1, has |w| = 1.
    if (std::abs((value * raw.conjugate()).w()) > cosLimit) {
      hi = h;
    } else {
      lo = h;
    }
  }
  value = cvn::Slerp(start, raw, hi);
}

void ParallelFor(int64_t begin, int64_t end, const std::function<void(int64_t)>& body) {
  tbb::parallel_for(tbb::blocked_range<int64_t>(begin, end, 1), [&](const tbb::blocked_range<int64_t>& r) {
    for (int64_t i = r.begin(); i != r.end(); ++i) body(i);
  });
}

// Turns every stored orientation of one stabiliser by the relative rotation
// at its time, sampled at times.
void ApplyRelativeRotations(cvn::Stabilizer::GyroStabilizer& stabilizer, const std::vector<double>& times,
                            const cvn::QuaternionList& rel) {
  cvn::Deque<Eigen::Quaterniond>& ring = stabilizer.GetOrientationRing();
  const cvn::Deque<double>& stamps = stabilizer.GetTimestampRing();
  const int64_t n = static_cast<int64_t>(std::min(ring.size(), stamps.size()));
  const int64_t last = static_cast<int64_t>(times.size()) - 1;
  const double start = times.front(), end = times.back();
  // Index of the last sample at or before tau, clamped so that e + 1 exists. With times {0, 1, 2},
  // tau 1.5 gives 1; tau 2 gives 2, clamped to 1, and the blend weight then becomes 1. The clamp
  // needs at least two times, which AlignStabilizers ensures.
  const auto segmentOf = [&](double tau) {
    const int64_t e = std::upper_bound(times.begin(), times.end(), tau) - times.begin() - 1;
    return std::clamp<int64_t>(e, 0, last - 1);
  };
  // With n = 70 the blocks are 0–31, 32–63 and 64–69. When n is a multiple of 32 the extra block
  // is empty, because its loop starts at n.
  ParallelFor(0, n / kApplyBlock + 1, [&](int64_t block) {
    int64_t e = -1;
    for (int64_t i = block * kApplyBlock; i < std::min(n, (block + 1) * kApplyBlock); ++i) {
      const double tau = stamps.at(static_cast<size_t>(i));
      Eigen::Quaterniond x;
      if (tau <= start) {
        x = rel.front();
      } else if (tau > end) {
        x = rel.back();
      } else {
        if (e < 0) {
          e = segmentOf(tau);
        } else {
          // Neighbouring timestamps usually fall in the same or a nearby segment, so a few steps
          // forward are tried before a new binary search. The cursor never moves back, so
          // timestamps must not decrease within a block.
          for (int s = 0; s < kForwardScan && e < last - 1 && times[e + 1] <= tau; ++s) ++e;
          if (e < last - 1 && times[e + 1] <= tau) e = segmentOf(tau);
        }
        x = cvn::Slerp(rel[e], rel[e + 1], (tau - times[e]) / (times[e + 1] - times[e]));
      }
      Eigen::Quaterniond& p = ring.at(static_cast<size_t>(i));
      // The product must be on the right: S_k · conj(O_k S_k) · O_0 S_0 leaves conj(O_k) O_0 S_0,
      // which under offset O_k equals the first stabiliser's view. Smoothing x is what leaves a
      // difference.
      p = p * x;
    }
  });
}

// Per stabiliser k >= 1 and sample time j: conj(O_k S_k(t_j)) O_0 S_0(t_j);
// entry 0 stays empty.
std::vector<cvn::QuaternionList> ComputeRelativeRotations(
    const std::vector<std::shared_ptr<cvn::Stabilizer::GyroStabilizer>>& s, const cvn::QuaternionList& offsets,
    const std::vector<double>& times) {
  const size_t n = s.size();
  std::vector<cvn::QuaternionList> rel(n);
  // Sized before the parallel loop, so the threads assign separate existing elements and nothing
  // reallocates.
  for (size_t k = 1; k < n; ++k) rel[k].resize(times.size());
  ParallelFor(0, static_cast<int64_t>(times.size()), [&](int64_t j) {
    const auto at = [&](size_t k) {
      Eigen::Quaterniond q;
      s[k]->GetOrientation(q, times[j]);
      return Eigen::Quaterniond(offsets[k] * q);
    };
    const Eigen::Quaterniond reference = at(0);
    for (size_t k = 1; k < n; ++k) rel[k][j] = at(k).conjugate() * reference;
  });
  return rel;
}

}  // namespace

void SmoothRelativeRotations(cvn::QuaternionList& v, double cosLimit) {
  // The limit is measured against these first values in all three passes, so the deviation cannot
  // add up from pass to pass.
  const cvn::QuaternionList raw = v;
  const int64_t m = static_cast<int64_t>(v.size());
  if (m < 3) return;
  for (int pass = 0; pass < 3; ++pass) {
    const cvn::QuaternionList snapshot = v;
    ParallelFor(1, m - 1, [&](int64_t i) {
      v[i] = cvn::SlerpSmooth3(snapshot, static_cast<size_t>(i));
      Eigen::Quaterniond d = v[i] * raw[i].conjugate();
      if (d.squaredNorm() > 0) d.normalize();
      if (cosLimit > std::abs(d.w())) LimitRotationDeviation(raw[i], v[i], cosLimit);
    });
  }
}

int AlignStabilizers(const std::vector<std::shared_ptr<cvn::Stabilizer::GyroStabilizer>>& s,
                     const cvn::QuaternionList& offsets) {
  const size_t n = s.size();
  if (n < 2) return 0;
  if (offsets.size() < n || std::any_of(s.begin(), s.end(), [](const auto& p) { return !p; })) return -1;
  double start = s[0]->GetFirstTimestamp(), end = s[0]->GetLastTimestamp();
  for (const auto& k : s) {
    start = std::max(start, k->GetFirstTimestamp());
    end = std::min(end, k->GetLastTimestamp());
  }
  // Rounds to the nearest number of steps: a range of 1.02 gives 15.8, so 15 steps of 0.068. A
  // range of 0.02 gives 0.8, so none, and the call fails.
  const double steps = std::trunc((end - start) / kSampleStep + 0.5);
  // Written as a negation so that a NaN range is rejected as well.
  if (!(steps >= 1)) return -1;
  const int64_t m = static_cast<int64_t>(steps);
  std::vector<double> times(static_cast<size_t>(m) + 1);
  for (int64_t j = 0; j <= m; ++j) times[j] = start + static_cast<double>(j) * (end - start) / static_cast<double>(m);

  std::vector<cvn::QuaternionList> rel = ComputeRelativeRotations(s, offsets, times);
  // A rotation by angle a has |w| = cos(a/2). The limit is about 0.99996, while a deviation of 2°
  // has |w| of about 0.99985 and is pulled back.
  const double cosLimit = std::cos(kMaxDeviation);
  for (size_t k = 1; k < n; ++k) {
    SmoothRelativeRotations(rel[k], cosLimit);
    ApplyRelativeRotations(*s[k], times, rel[k]);
  }
  return 0;
}

}  // namespace glidelock
