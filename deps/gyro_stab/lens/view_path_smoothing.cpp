/*
 * Smooths a path of view orientations and corrects each smoothed view with one of several clamps.
 * The pass functions give ClampedPasses a lambda, which it applies after a three-point step at
 * every interior index, pass after pass. The averaging functions give theirs to AverageThenClamp,
 * which applies it once to a windowed mean. SmoothPathPullIntoBoundary runs its own loop, because
 * it corrects a view by bisecting toward a target in PullTowardsTarget. Functions that take a
 * boundary and read its angles do so before looking at the path's length, so that boundary must
 * not be null even for an empty path.
 */
#include "lens/view_path_smoothing.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include <algorithm>

#include "lens/sequence_smoothing.h"
#include "view_filters/boundary/orientation_limits.h"

namespace cvn {
namespace {

// The tighter bound wins: with limits {0.2, 0.5} and bound 0.3, index 0 gives 0.2, index 1 gives
// 0.3, and index 2, past the end, gives 0.3 too. An empty list therefore leaves bound in force
// everywhere.
double Limit(const AngleLimits& limits, size_t i, double bound) {
  return i < limits.size() ? std::min(bound, limits[i]) : bound;
}

// Runs body for 1 to n - 2 on several threads in no fixed order, so body may write its own index
// but must read neighbours from data that no other call changes. Both callers return first when n
// < 3; with n = 0 the unsigned n - 1 would wrap to a huge end.
template <typename Body>
void ForInterior(size_t n, const Body& body) {
  tbb::task_group_context context;
  tbb::parallel_for(
      tbb::blocked_range<size_t>(1, n - 1),
      [&](const tbb::blocked_range<size_t>& r) {
        for (size_t d = r.begin(); d != r.end(); ++d) body(d);
      },
      tbb::auto_partitioner(), context);
}

// Passes of the three-point step followed by clamp(step, d), from the path
// into a second buffer that is then exchanged with it.
template <typename Clamp>
void ClampedPasses(QuaternionList& path, int passes, bool stopEarly, bool parallel, const Clamp& clamp) {
  const size_t n = path.size();
  if (n < 3) return;
  // A full copy rather than an empty buffer: no pass writes index 0 or n - 1, so both buffers must
  // already hold the endpoints for these to survive each swap.
  QuaternionList next = path;
  for (int pass = 0; pass < passes; ++pass) {
    // Reading path and writing next lets every step see its neighbours as the previous pass left
    // them, whatever the order of the calls. With parallel set, clamp runs on several threads at
    // once and must not change shared state.
    auto body = [&](size_t d) { next[d] = clamp(SlerpSmooth3(path, d), d); };
    if (parallel) {
      ForInterior(n, body);
    } else {
      for (size_t d = 1; d + 1 < n; ++d) body(d);
    }
    // After the swap path holds the newest pass and next the one before it, so stopping at any
    // pass leaves the latest result with the caller.
    path.swap(next);
    if (stopEarly && RotationsConverged(path, next)) break;
  }
}

template <typename Clamp>
void AverageThenClamp(QuaternionList& path, int window, const Clamp& clamp) {
  // The mean is complete before the first clamp, so a clamped view never enters a neighbour's
  // average.
  WindowedQuaternionMean(path, window);
  for (size_t i = 0; i < path.size(); ++i) path[i] = clamp(path[i], i);
}

Eigen::Quaterniond BoundaryClamp(const ProjectBoundryPtr& boundary, const Eigen::Quaterniond& q,
                                 const Eigen::Quaterniond& ref, double a, double l) {
  return boundary->GetLayout() == 2 ? LimitAngleByBoundary(q, ref, boundary, a, l)
                                    : LimitAngleIfOut(q, ref, boundary, a, l);
}

}  // namespace

void SmoothPathWithAngleLimit(QuaternionList& path, const QuaternionList& reference, const AngleLimits& limits,
                              ProjectBoundryPtr boundary, int passes) {
  const double bound = boundary->GetRecommendedMaxFov();
  ClampedPasses(path, passes, false, true, [&](const Eigen::Quaterniond& s, size_t d) {
    return LimitAngle(s, reference[d], boundary, Limit(limits, d, bound));
  });
}

void SmoothPathWithBoundary(QuaternionList& path, const QuaternionList& reference, const AngleLimits& limits,
                            ProjectBoundryPtr boundary, int passes, bool stopEarly) {
  const double bound = boundary->GetMaxFov2();
  // Follows the same layout test as BoundaryClamp, so the two must change together:
  // LimitAngleByBoundary gets the recommended angle, LimitAngleIfOut gets 0.
  const double a = boundary->GetLayout() == 2 ? boundary->GetRecommendedMaxFov() : 0.0;
  ClampedPasses(path, passes, stopEarly, true, [&](const Eigen::Quaterniond& s, size_t d) {
    return BoundaryClamp(boundary, s, reference[d], a, Limit(limits, d, bound));
  });
}

void SmoothPathWithAnchors(QuaternionList& path, const QuaternionList& anchors, const QuaternionList& checkBases,
                           ProjectBoundryPtr boundary, int passes, bool stopEarly) {
  ClampedPasses(path, passes, stopEarly, true, [&](const Eigen::Quaterniond& s, size_t d) {
    // The smoothed view goes in third here, after the anchor and the check base, whereas the other
    // clamps take it first.
    return StepTowardInBoundary(anchors[d], checkBases[d], s, boundary);
  });
}

void SmoothPathWithFixedAngleLimit(QuaternionList& path, const QuaternionList& reference, const AngleLimits& limits,
                                   double maxAngle, int passes) {
  // Keeps the bound positive when maxAngle is zero or negative. Limit still takes the minimum, so
  // an entry of limits below 1e-5 goes under this floor.
  const double bound = std::max(maxAngle, 1e-5);
  ClampedPasses(path, passes, false, false, [&](const Eigen::Quaterniond& s, size_t d) {
    return ClampRotationAngle(s, reference[d], Limit(limits, d, bound));
  });
}

void SmoothPathWithBoundarySerial(QuaternionList& path, const QuaternionList& reference, const AngleLimits& limits,
                                  ProjectBoundryPtr boundary, double minAngle, int passes) {
  const double bound = boundary->GetMaxFov2();
  const double a = std::max(minAngle, 1e-5);
  ClampedPasses(path, passes, false, false, [&](const Eigen::Quaterniond& s, size_t d) {
    return LimitAngleIfOut(s, reference[d], boundary, a, Limit(limits, d, bound));
  });
}

void PullTowardsTarget(const Eigen::Quaterniond& reference, const Eigen::Quaterniond& target,
                       Eigen::Quaterniond& candidate, const ProjectBoundryPtr& boundary) {
  const Eigen::Quaterniond start = candidate;
  // Bisection over the blend, with lo on the outside and hi on the inside. hi = 1 is taken as
  // inside without a test. If the view enters at 0.3, the halvings try 0.5, 0.25, 0.375 and so on,
  // and end with lo = 38/128 and hi = 39/128.
  double lo = 0, hi = 1;
  for (int i = 0; i < 7; ++i) {
    const double h = (lo + hi) / 2;
    candidate = Slerp(start, target, h);
    (boundary->IsOutOfView(reference.conjugate() * candidate) ? lo : hi) = h;
  }
  // The last blend tried may have been outside, so the view is rebuilt from hi.
  candidate = Slerp(start, target, hi);
}

void SmoothPathPullIntoBoundary(QuaternionList& path, const QuaternionList& targets, const QuaternionList& reference,
                                const AngleLimits&, const ProjectBoundryPtr& boundary, int passes) {
  const size_t n = path.size();
  if (n < 3) return;
  // path is changed in place, so the neighbours come from this snapshot; it is refreshed after
  // each pass, once all threads are done.
  QuaternionList previous = path;
  for (int pass = 0; pass < passes; ++pass) {
    ForInterior(n, [&](size_t d) {
      path[d] = SlerpSmooth3(previous, d);
      Eigen::Quaterniond r = reference[d].conjugate() * path[d];
      // A zero quaternion has no direction to scale to unit length and stays as it is.
      if (r.coeffs().squaredNorm() > 0) r.normalize();
      if (boundary->IsOutOfView(r)) PullTowardsTarget(reference[d], targets[d], path[d], boundary);
    });
    previous = path;
  }
}

void AveragePathWithAngleLimit(QuaternionList& path, const QuaternionList& reference, const AngleLimits& limits,
                               ProjectBoundryPtr boundary, int window) {
  const double bound = boundary->GetRecommendedMaxFov();
  AverageThenClamp(path, window, [&](const Eigen::Quaterniond& q, size_t i) {
    return LimitAngle(q, reference[i], boundary, Limit(limits, i, bound));
  });
}

void AveragePathWithBoundary(QuaternionList& path, const QuaternionList& reference, const AngleLimits& limits,
                             ProjectBoundryPtr boundary, int window) {
  const double a = boundary->GetRecommendedMaxFov(), bound = boundary->GetMaxFov2();
  AverageThenClamp(path, window, [&](const Eigen::Quaterniond& q, size_t i) {
    return LimitAngleIfOut(q, reference[i], boundary, a, Limit(limits, i, bound));
  });
}

void AveragePathLevelledWithBoundary(QuaternionList& path, const QuaternionList& reference,
                                     const AngleLimits& limits, ProjectBoundryPtr boundary, double level,
                                     int window) {
  const double a = boundary->GetRecommendedMaxFov(), bound = boundary->GetMaxFov2();
  AverageThenClamp(path, window, [&](const Eigen::Quaterniond& q, size_t i) {
    // Levelling comes before the limit, so the angle is checked on the view that is stored;
    // levelling afterwards could turn a limited view out again.
    return LimitAngleIfOut(LevelRoll(q, level, 0.966), reference[i], boundary, a, Limit(limits, i, bound));
  });
}

void AveragePathWithAnchors(QuaternionList& path, const QuaternionList& anchors, const QuaternionList& checkBases,
                            ProjectBoundryPtr boundary, int window) {
  AverageThenClamp(path, window, [&](const Eigen::Quaterniond& q, size_t i) {
    return StepTowardInBoundary(anchors[i], checkBases[i], q, boundary);
  });
}

void AveragePathWithFixedAngleLimit(QuaternionList& path, const QuaternionList& reference, const AngleLimits& limits,
                                    double maxAngle, int window) {
  AverageThenClamp(path, window, [&](const Eigen::Quaterniond& q, size_t i) {
    return ClampRotationAngle(q, reference[i], Limit(limits, i, maxAngle));
  });
}

}  // namespace cvn
