// A stabiliser for render tests: one fixed quaternion, a settable type and
// a change counter the test moves.
#pragma once

#include <cmath>
#include <cstdint>

#include <glm/gtc/quaternion.hpp>

#include "Stabilization/Stabilizer.h"

namespace olmrender {

class FixedStabilizer : public Stabilizer {
 public:
  int LoadData() override { return 0; }
  int PrepareData() override { return 0; }
  glm::quat GetStabilizerQuaternion(double) override { return quat; }
  glm::quat GetFilterQuaternion(double) override { return glm::quat(1, 0, 0, 0); }
  glm::mat4 GetStabilizerMatrix(double) override { return glm::mat4_cast(quat); }
  glm::mat4 GetFilterMatrix(double) override { return glm::mat4(1.0f); }
  double ToGyroTimeMs(const cvn::MediaSampleTime& t, int) override { return t.timelineMs; }
  void SetStabType(StabType t) override { type = t; }
  StabType GetStabType() override { return type; }
  bool IsChanged(int32_t lastSeen, int32_t& current) override {
    current = counter;
    return counter != lastSeen;
  }

  // A turn of 1 rad about y.
  glm::quat quat{std::cos(0.5f), 0.0f, std::sin(0.5f), 0.0f};
  StabType type = StabType::kFullDirectional;
  int32_t counter = 0;
};

}  // namespace olmrender
