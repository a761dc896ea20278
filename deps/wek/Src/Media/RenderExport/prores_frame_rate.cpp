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
  // Any other rate is kept to the thousandth: cut to its whole part, a 12.5
  // or 25.5 fps clip would be written slower than it plays and leave its
  // sound behind.
  const double thousandths = std::round(x * 1000);
  out = {thousandths <= 2147483647.0 ? static_cast<int>(thousandths) : 2147483647, 1000};
}

}  // namespace wek
