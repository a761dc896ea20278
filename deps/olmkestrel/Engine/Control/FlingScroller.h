// The coasting motion after a fling: distance and duration under friction,
// and the position along a fixed deceleration curve at any later time.
// Times are engine-clock microseconds, velocities units per second.
#pragma once

#include <cstdint>

namespace Kestrel {

class FlingScroller {
 public:
  FlingScroller();

  void Fling(float startX, float startY, float velocityX, float velocityY, float minX, float maxX, float minY,
             float maxY);
  void Update();
  bool IsRunning() const { return started && !finished; }
  void Stop();

  float GetCurrX() const { return currX; }
  float GetCurrY() const { return currY; }
  float GetStartX() const { return startX; }
  float GetStartY() const { return startY; }
  float GetFinalX() const { return finalX; }
  float GetFinalY() const { return finalY; }
  int64_t GetDuration() const { return duration; }
  void SetFriction(float f) { friction = f; }

  static float GetPhysicalCoefficient();
  float GetSplineDeceleration(float speed) const;
  int64_t GetSplineFlingDuration(float speed) const;
  double GetSplineFlingDistance(float speed) const;

 private:
  float friction = 0.015f;
  float startX = 0, startY = 0;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  float finalX = 0, finalY = 0;
  float currX = 0, currY = 0;
  float velocity = 0;
  float distance = 0;
  float currVelocity = 0;
  bool started = false;
  bool finished = false;
  int64_t duration = 0;
  int64_t startTime = 0;
};

}  // namespace Kestrel
