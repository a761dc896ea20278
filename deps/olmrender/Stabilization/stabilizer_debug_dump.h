// Text dumps of a sequence stabiliser and the objects behind it, for
// diagnosing a clip's stabilisation.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include <Eigen/Geometry>
#include <glm/gtc/quaternion.hpp>

#include "Stabilization/gyro_filter.h"
#include "stabilizer/gyro_stabilizer.h"
#include "view_filters/footage/footage_filter_base_fir.h"

namespace olmrender {

class SequenceStabilizer;

// " x y z w", each "%f".
std::string QuatText(const glm::quat& q);
std::string QuatText(const Eigen::Quaterniond& q);

bool DumpSequenceStabilizer(std::ostream& out, const std::shared_ptr<SequenceStabilizer>& stabilizer);
bool DumpGyroStabilizer(std::ostream& out, const std::shared_ptr<cvn::Stabilizer::GyroStabilizer>& core);
bool DumpGyroFilter(std::ostream& out, const std::shared_ptr<GyroFilter>& filter);
bool DumpFootageFilter(std::ostream& out, const std::shared_ptr<cvn::FootageFilterBase_FIR>& filter);
// The four sections into a new file; false with the reason in error.
bool WriteStabilizerDebugFile(const std::string& path, const std::shared_ptr<SequenceStabilizer>& stabilizer,
                              std::string& error);

}  // namespace olmrender
