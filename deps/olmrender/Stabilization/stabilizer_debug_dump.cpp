/*
 * Writes the settings and orientations of a sequence stabiliser as plain text, one labelled value
 * or sample per line. WriteStabilizerDebugFile drives the rest: it opens the file, then has the
 * stabiliser, its first core, its gyro filter and, where the type fits, its footage filter each
 * append a section to the same stream. Format flags set on that stream by one section therefore
 * carry over to the next.
 */
#include "Stabilization/stabilizer_debug_dump.h"

#include <cstdio>
#include <fstream>

#include "Stabilization/sequence_stabilizer.h"
#include "view_filters/boundary/rectilinear_project_boundry.h"
#include "view_filters/boundary/stereoscopic_project_boundry.h"

namespace olmrender {
namespace {

template <typename T>
std::string FourText(T x, T y, T z, T w) {
  // snprintf cuts the text at 127 characters and still terminates it, so very large components
  // lose their tail instead of overrunning the buffer. Ordinary unit quaternions take about 40.
  char text[128];
  std::snprintf(text, sizeof text, " %f %f %f %f", static_cast<double>(x), static_cast<double>(y),
                static_cast<double>(z), static_cast<double>(w));
  return text;
}

std::string Fixed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

const char* Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string QuatText(const glm::quat& q) { return FourText(q.x, q.y, q.z, q.w); }
std::string QuatText(const Eigen::Quaterniond& q) { return FourText(q.x(), q.y(), q.z(), q.w()); }

bool DumpSequenceStabilizer(std::ostream& out, const std::shared_ptr<SequenceStabilizer>& s) {
  const auto converter = s->GetTimeConverter();
  const auto filter = s->GetGyroFilter();
  out << "--- ---\nSequenceStabilizer.\n--- ---\n";
  // The delay is narrowed to float before printing, so long delays show float rounding: 123456.7
  // prints as 123456.703125.
  out << "DelayTime:" << Fixed(static_cast<float>(converter->delayTimeMs_)) << '\n';
  out << "SweepTime:" << Fixed(s->GetSweepTime()) << '\n';
  out << "PtsFreeze:" << Bool(converter->ptsFreeze_) << '\n';
  out << "FreezedTimestamp:" << converter->freezedTimestampMs_ << '\n';
  out << "DarklightStabOptimize:" << Bool(filter->feedExposure_) << '\n';
  out << "Filter_type:" << static_cast<int>(s->GetFilterType()) << '\n';
  {
    // Both getters want the lock as an argument. The block ends it before the further calls on s.
    GyroFilter::Lock lock(filter->mutex_);
    out << "Online_Filter_Type:" << static_cast<int>(filter->GetOnlineFilterType(lock)) << '\n';
    out << "Footage_Filter_Type:" << static_cast<int>(filter->GetFootageFilterType(lock)) << '\n';
  }
  out << "Stab_Type:" << static_cast<int>(s->GetStabType()) << '\n';
  out << "IsLoadedFromSerializedStabilizerBuffer:" << Bool(s->IsLoadedFromSerializedStabilizerBuffer()) << '\n';
  out << "IsUseMainOrientationWhileStabOff:" << Bool(s->IsUseMainOrientationWhileStabOff()) << '\n';
  out << "SubMediaType:" << s->GetSubMediaType() << '\n';
  out << "BatchConsumeCount:" << s->GetBatchConsumeCount() << '\n';
  out << "BidirectionOptimize:" << Bool(s->GetBidirectionOptimize()) << '\n';
  out << "--- 1000 Quat data.\n";
  for (int i = 0; i < 1000; ++i) {
    // The grid is fixed and ignores the clip's length: the last sample, i = 999, is at about
    // 33333.3 ms. On a shorter clip the later lines show what the stabiliser answers past its end.
    const double t = i * 33.36666666666667;
    out << "i:" << i << " timestampInMs:" << t << " StabQuat:" << QuatText(s->GetStabilizerQuaternion(t)) << '\n';
    out << "i:" << i << " timestampInMs:" << t << " DirtQuat:" << QuatText(s->GetFilterQuaternion(t)) << '\n';
  }
  out << "--- 1000 timeConvert data.\n";
  for (int i = 0; i < 1000; ++i) {
    const double t = i * 33.36666666666667;
    // The conversion is sampled on the same grid as the quaternions above, so lines with the same
    // index can be read side by side.
    out << "Pts:" << t << " GyroTime:" << s->ToGyroTimeMs(cvn::MediaSampleTime(0, t, -1.0), 0) << '\n';
  }
  out << "--- ---\n";
  return true;
}

bool DumpGyroStabilizer(std::ostream& out, const std::shared_ptr<cvn::Stabilizer::GyroStabilizer>& core) {
  const auto& times = core->GetTimestampRing();
  const auto& orientations = core->GetOrientationRing();
  // The shorter ring sets the count, so each index is valid in both: 5 times and 4 orientations
  // give 4 lines.
  const size_t n = std::min(times.size(), orientations.size());
  out << "--- cvn::Stabilizer::GyroStabilizer ---\n";
  out << "Count: " << n << '\n';
  for (size_t i = 0; i < n; ++i) {
    out << "i:" << i << " ts:" << times.at(i) << " forwardQuat:" << QuatText(orientations.at(i)) << '\n';
  }
  out << "--- ---\n";
  return true;
}

bool DumpGyroFilter(std::ostream& out, const std::shared_ptr<GyroFilter>& filter) {
  // A missing filter counts as nothing to write, not as a failure.
  if (!filter) return true;
  GyroFilter::Lock lock(filter->mutex_);
  out << "--- GyroFilter\n";
  out << "stab type:" << filter->GetStabType(lock) << '\n';
  // boolalpha stays set on the stream, so later bools written to it come out as words too.
  out << std::boolalpha << "feed exposure:" << filter->feedExposure_ << '\n';
  out << "exposure time offset:" << filter->GetExposureTimeOffsetMs() << '\n';
  out << "filter category:" << filter->category_ << '\n';
  out << "offline filter type:" << static_cast<int>(filter->GetFootageFilterType(lock)) << '\n';
  out << "online filter type:" << static_cast<int>(filter->GetOnlineFilterType(lock)) << '\n';
  out << "offset:" << filter->GetLensOffset(lock) << '\n';
  return true;
}

bool DumpFootageFilter(std::ostream& out, const std::shared_ptr<cvn::FootageFilterBase_FIR>& filter) {
  // Without a boundary this part is left out and the filter's own values still follow. A boundary
  // of neither named type gets no heading, but its numbers are written.
  if (const auto& b = filter->boundary_) {
    if (std::dynamic_pointer_cast<cvn::StereoscopicProjectBoundry>(b)) out << "--- StereoscopicProjectBoundry\n";
    if (std::dynamic_pointer_cast<cvn::PerspectiveProjectBoundry>(b)) out << "--- PerspectiveProjectBoundry\n";
    const Eigen::Vector2d source = b->GetLensImageSize(), destination = b->GetOutputSize();
    const Eigen::Vector2d fov = b->GetFovDegrees();
    out << "Source_Resolution:" << source.x() << " " << source.y() << '\n';
    out << "Destination_Resolution:" << destination.x() << " " << destination.y() << '\n';
    out << "MinimalRotateThreshold:" << b->GetTolerance() << '\n';
    out << "CamreaFace:" << b->GetOrientationClass() << '\n';
    // The labels take fov as (vertical, horizontal), hence y before x.
    out << "HFov:" << fov.y() << " VHov:" << fov.x() << '\n';
    out << "--- ---\n";
  }
  out << "FootageFilterBase_FIR\n";
  out << "Max_Fov:" << filter->GetMaxFov() << '\n';
  out << "Min_Fov:" << filter->GetMinFov() << '\n';
  out << "Threshold:" << filter->GetRecommendedMaxFov() << '\n';
  out << "orient\n";
  // The two lists are walked separately, each to its own size, so they may differ in length.
  for (size_t i = 0; i < filter->smoothed_.size(); ++i) {
    out << "i:" << i << " orient:" << QuatText(filter->smoothed_[i]) << '\n';
  }
  out << "ori_orient\n";
  for (size_t i = 0; i < filter->fed_.size(); ++i) {
    out << "i:" << i << " ori_orient:" << QuatText(filter->fed_[i]) << '\n';
  }
  out << "--- ---\n";
  return true;
}

bool WriteStabilizerDebugFile(const std::string& path, const std::shared_ptr<SequenceStabilizer>& stabilizer,
                              std::string& error) {
  // This test has to come before the open: opening truncates, and a null stabiliser would
  // otherwise wipe an existing dump.
  if (!stabilizer) {
    error = "input sequenceStabilizer is empty.";
    return false;
  }
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out) {
    error = "ofstream open failed. file:" + path;
    return false;
  }
  DumpSequenceStabilizer(out, stabilizer);
  // Later cores, if there are several, are not written.
  DumpGyroStabilizer(out, stabilizer->GetMultiCvnStabilizers().front());
  DumpGyroFilter(out, stabilizer->GetGyroFilter());
  // A filter of another kind, such as a sliding window, yields no footage section, and the dump
  // still counts as written.
  if (auto fir = std::dynamic_pointer_cast<cvn::FootageFilterBase_FIR>(stabilizer->GetGyroFilter()->GetFilter())) {
    DumpFootageFilter(out, fir);
  }
  return true;
}

}  // namespace olmrender
