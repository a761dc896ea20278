/*
 * Computes how far and how long a fling coasts, then samples that motion against the clock. Fling
 * fixes the duration and the clamped end point once; each Update derives the current position from
 * the elapsed time alone, so irregular frame times do not add up to an error. The normalised curve
 * is a table shared by all scrollers and built by the first one constructed.
 */
#include "Engine/Control/FlingScroller.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "Core/Time/Clock.h"

namespace Kestrel {

namespace {

constexpr float kPhysicalCoefficient = 29188.236f;
constexpr float kInflexion = 0.35f;
const float kDecelerationRate = static_cast<float>(std::log(0.78) / std::log(0.9));

constexpr int kSamples = 100;
float splinePosition[kSamples + 1];
std::once_flag splineOnce;

// For each time step alpha, bisects for the curve parameter x whose time value is alpha, then
// stores the position at that x. The lower bound xMin carries over between steps because the
// solutions rise with alpha; only xMax starts again at 1.
void buildSpline() {
  float xMin = 0;
  for (int i = 0; i < kSamples; ++i) {
    const float alpha = static_cast<float>(i) / kSamples;
    float xMax = 1;
    float x, c, t;
    for (;;) {
      x = xMin + (xMax - xMin) / 2;
      c = 3 * x * (1 - x);
      t = c * ((1 - x) * 0.175f + x * 0.35f) + x * x * x;
      if (std::fabs(t - alpha) < 1e-5f) break;
      if (t > alpha)
        xMax = x;
      else
        xMin = x;
    }
    splinePosition[i] = c * ((1 - x) * 0.5f + x) + x * x * x;
  }
  // Set exactly, so that the last interval ends at the full distance.
  splinePosition[kSamples] = 1;
}

float clampTo(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

FlingScroller::FlingScroller() { std::call_once(splineOnce, buildSpline); }

float FlingScroller::GetPhysicalCoefficient() { return kPhysicalCoefficient; }

// The logarithm from which both duration and distance follow. With friction 0.015 a speed of 1000
// gives about -0.224, hence a fling of about 0.85 s over about 297 units.
float FlingScroller::GetSplineDeceleration(float speed) const {
  return std::log(kInflexion * std::fabs(speed) / (friction * kPhysicalCoefficient));
}

int64_t FlingScroller::GetSplineFlingDuration(float speed) const {
  return static_cast<int64_t>(std::exp(GetSplineDeceleration(speed) / (kDecelerationRate - 1.0)) * 1000 * 1000);
}

double FlingScroller::GetSplineFlingDistance(float speed) const {
  return friction * kPhysicalCoefficient *
         std::exp(kDecelerationRate / (kDecelerationRate - 1.0) * GetSplineDeceleration(speed));
}

void FlingScroller::Fling(float sx, float sy, float vx, float vy, float minx, float maxx, float miny, float maxy) {
  // The reset below restores the default friction too, so the value from SetFriction has to be
  // carried across it.
  const float keepFriction = friction;
  *this = FlingScroller();
  friction = keepFriction;
  started = true;
  // One speed for both axes: duration and travel come from the length of the vector, and the
  // direction is applied afterwards.
  velocity = std::hypot(vx, vy);
  // A velocity that is not a number has no fling: it coasts nowhere, as a
  // still one does.
  if (!std::isfinite(velocity)) vx = vy = velocity = 0;
  const float l = std::log(kInflexion * std::fabs(velocity) / (friction * kPhysicalCoefficient));
  // A duration beyond the clock's range (a huge speed, or a friction of 0)
  // is the longest the clock can count.
  const double micros = std::exp(l / (kDecelerationRate - 1.0)) * 1000 * 1000;
  duration = micros < 9.2e18 ? static_cast<int64_t>(micros) : std::numeric_limits<int64_t>::max();
  startTime = Clock::Now();
  startX = sx;
  startY = sy;
  float cosine = 1, sine = 1;
  // Avoids dividing zero by zero for a still fling.
  if (std::fabs(velocity) > 1e-6f) {
    cosine = vx / velocity;
    sine = vy / velocity;
  }
  const float travel =
      static_cast<float>(std::exp(kDecelerationRate / (kDecelerationRate - 1.0) * l) * friction * kPhysicalCoefficient);
  distance = std::copysign(travel, velocity);
  minX = minx;
  maxX = maxx;
  minY = miny;
  maxY = maxy;
  // Only the end point is clamped; the duration stays. From 0 with a travel of 500 and maxX 300,
  // the motion ends at 300 and takes the full time.
  finalX = std::min(std::max(sx + cosine * travel, minX), maxX);
  finalY = std::min(std::max(sy + sine * travel, minY), maxY);
}

void FlingScroller::Update() {
  const int64_t elapsed = Clock::Now() - startTime;
  // Also catches a duration of 0, which would otherwise be a divisor below.
  if (elapsed >= duration) {
    currX = finalX;
    currY = finalY;
    finished = true;
    return;
  }
  const float t = static_cast<float>(elapsed) / static_cast<float>(duration);
  const int index = static_cast<int>(t * kSamples);
  float distanceCoef = 1, velocityCoef = 0;
  // For an elapsed time just short of a long duration, t can round to 1 and index to 100; the
  // check then keeps index + 1 inside the table and leaves the coefficient at 1.
  if (index < kSamples) {
    const float t0 = static_cast<float>(index) / kSamples;
    const float t1 = static_cast<float>(index + 1) / kSamples;
    const float p0 = splinePosition[index], p1 = splinePosition[index + 1];
    velocityCoef = (p1 - p0) / (t1 - t0);
    distanceCoef = p0 + (t - t0) * velocityCoef;
  }
  // The duration becomes milliseconds and the result is scaled back, giving units per second.
  currVelocity = velocityCoef * distance / (static_cast<float>(duration) / 1000) * 1000;
  // The coefficient scales the clamped path, so a shortened fling slows into its limit instead of
  // hitting it: halfway along the curve from 0 to 300 is 150.
  currX = clampTo(startX + distanceCoef * (finalX - startX), minX, maxX);
  currY = clampTo(startY + distanceCoef * (finalY - startY), minY, maxY);
  // Ends early once both axes have arrived, for instance when the fling starts at its limit.
  if (std::fabs(currX - finalX) <= 1e-6f && std::fabs(currY - finalY) <= 1e-6f) finished = true;
}

// Coordinates go to 0 rather than staying where the motion was, so read them before stopping.
// Friction is kept.
void FlingScroller::Stop() {
  startX = startY = minX = minY = maxX = maxY = finalX = finalY = currX = currY = 0;
  velocity = distance = currVelocity = 0;
  started = finished = false;
}

}  // namespace Kestrel
