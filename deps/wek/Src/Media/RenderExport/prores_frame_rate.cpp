#include "Media/RenderExport/prores_frame_rate.h"

#include <cmath>
#include <map>

#include "llog/llog.h"

namespace wek {

namespace {
const std::map<double, AVRational>& KnownRates() {
  static const std::map<double, AVRational> table = {
      {23.976, {24000, 1001}},  {29.97, {30000, 1001}},   {59.94, {60000, 1001}},
      {99.9, {100000, 1001}},   {119.88, {120000, 1001}}, {179.82, {180000, 1001}},
      {199.8, {200000, 1001}},  {239.76, {240000, 1001}},
  };
  return table;
}
constexpr double kRateTolerance = 0.01;
}  // namespace

void AChoosProresFrameRate(double frameRate, AVRational& out) {
  const double x = frameRate == 0.0 ? 0.0 : frameRate;
  for (const auto& [key, rational] : KnownRates()) {
    if (key == x) {
      LLOG(INFO) << std::fixed << " find exact fps " << x << " key " << key;
      out = rational;
      return;
    }
  }
  for (const auto& [key, rational] : KnownRates()) {
    if (std::fabs(key - x) < kRateTolerance) {
      LLOG(INFO) << std::fixed << " find workaround fps " << x << " key " << key;
      out = rational;
      return;
    }
  }
  // Any other N·1000/1001 rate, then the rate itself to the thousandth;
  // whole rates stay whole (at low rates N and N·1000/1001 lie within 0.01).
  const double n = std::round(x * 1.001);
  const bool whole = std::fabs(x - std::round(x)) < 0.001;
  if (!whole && n >= 1 && n * 1000 <= 2147483647.0 &&
      std::fabs(n * 1000 / 1001 - x) < kRateTolerance) {
    out = {static_cast<int>(n * 1000), 1001};
    return;
  }
  const double thousandths = std::round(x * 1000);
  out = {thousandths <= 2147483647.0 ? static_cast<int>(thousandths) : 2147483647, 1000};
}

}  // namespace wek
