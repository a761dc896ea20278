#include "hdr_single_image/hdr_colour_step.h"

#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace ulv {
namespace hdr {

std::vector<EnlargeTap> EnlargeTaps(int32_t source, int32_t target) {
  std::vector<EnlargeTap> taps(static_cast<size_t>(std::max(target, 0)));
  const double scale = static_cast<double>(source) / static_cast<double>(target);
  for (int32_t d = 0; d < target; ++d) {
    const double position = (d + 0.5) * scale - 0.5;
    EnlargeTap tap{0, 0, 0, 0};
    if (position >= source - 1) {
      tap.first = source - 1;
    } else if (position > 0.0) {
      tap.first = static_cast<int32_t>(std::floor(position));
      tap.weight = static_cast<int32_t>(std::lround((position - tap.first) * kTapOne));
      if (tap.weight == kTapOne) {
        ++tap.first;
        tap.weight = 0;
      }
    }
    tap.second = std::min(tap.first + 1, source - 1);
    taps[static_cast<size_t>(d)] = tap;
  }
  return taps;
}

void ForEachEnlargedRow(const cv::Mat& gray, const cv::Mat& map, const std::vector<EnlargeTap>& columns,
                        const std::vector<EnlargeTap>& rows,
                        const std::function<void(int y, const int32_t* grey, const float* enhanced)>& row) {
  const int width = static_cast<int>(columns.size());
  tbb::parallel_for(tbb::blocked_range<int>(0, static_cast<int>(rows.size()), 1),
                    [&](const tbb::blocked_range<int>& range) {
                      std::vector<int32_t> grey(static_cast<size_t>(width));
                      std::vector<float> enhanced(static_cast<size_t>(width));
                      for (int y = range.begin(); y != range.end(); ++y) {
                        const EnlargeTap& r = rows[static_cast<size_t>(y)];
                        const uint8_t* g0 = gray.ptr<uint8_t>(r.first);
                        const uint8_t* g1 = gray.ptr<uint8_t>(r.second);
                        const float* m0 = map.ptr<float>(r.first);
                        const float* m1 = map.ptr<float>(r.second);
                        for (int x = 0; x < width; ++x) {
                          const EnlargeTap& c = columns[static_cast<size_t>(x)];
                          grey[x] = EnlargedGrey(g0[c.first], g0[c.second], g1[c.first], g1[c.second], c, r);
                          enhanced[x] = EnlargedMap(m0[c.first], m0[c.second], m1[c.first], m1[c.second], c, r);
                        }
                        row(y, grey.data(), enhanced.data());
                      }
                    });
}

}  // namespace hdr
}  // namespace ulv
