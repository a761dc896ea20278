/*
 * Combines the processor check with a process-wide switch; relaxed loading is enough because the
 * flag guards no other data.
 */
#include <atomic>

#include "Utils/cvt_color.h"
#include "cvt_color_path.h"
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

}  // namespace cvt
}  // namespace ulv
