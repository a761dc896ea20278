#include <atomic>

#include "Utils/cvt_color.h"
#include "cvt_color_path.h"
#include "cvt_color_simd.h"
#include "hpc/cpu_feature.h"

namespace ulv {
namespace {
std::atomic<bool> g_simd_allowed{true};
}  // namespace

void SetCvtColorSimdAllowed(bool allowed) { g_simd_allowed.store(allowed); }

namespace cvt {

int SimdWidth(int width) {
  return (CpuSupportSSE41() && g_simd_allowed.load(std::memory_order_relaxed)) ? (width & ~15) : 0;
}

const Shuffle3Masks& GetShuffle3Masks() {
  static const Shuffle3Masks masks = [] {
    Shuffle3Masks m{};
    for (int k = 0; k < 3; ++k)
      for (int v = 0; v < 3; ++v)
        for (int i = 0; i < 16; ++i) {
          const int src = 3 * i + k;  // byte of plane k, pixel i, in the packed 48
          m.split[k][v][i] = static_cast<int8_t>(src / 16 == v ? src % 16 : -128);
          const int out = 16 * v + i;  // byte i of output vector v
          m.interleave[v][k][i] = static_cast<int8_t>(out % 3 == k ? out / 3 : -128);
        }
    return m;
  }();
  return masks;
}

}  // namespace cvt
}  // namespace ulv
