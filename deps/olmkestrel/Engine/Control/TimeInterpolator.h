// Time curves of the key-frame animator: a local fraction x in [0, 1] mapped
// to the fraction of the change done by then.
#pragma once

#include "Core/RefCounted.h"

namespace Kestrel {

class TimeInterpolator : public RefCounted {
 public:
  virtual float GetInterpolation(float x) const = 0;
};

// Slow at both ends: cos((x + 1) pi) / 2 + 1/2.
class AccelerateDecelerateInterpolator : public TimeInterpolator {
 public:
  float GetInterpolation(float x) const override;
};

// Fast at first: 1 - (1 - x)^(2 factor).
class DecelerateInterpolator : public TimeInterpolator {
 public:
  explicit DecelerateInterpolator(float factor = 1.0f) : factor_(factor) {}
  float GetInterpolation(float x) const override;

 private:
  float factor_;
};

}  // namespace Kestrel
