/*
 * Picks the compute type the denoisers open, probing support through ulv::BlockDenoise.
 */
#include "Algorithm/denoise_compute_type.h"

#include "block_flow_denoise/block_denoise.h"
#include "llog/llog.h"

namespace wek {

const char* const kWekDomain = "com.corvana.wek";

namespace {
constexpr int kUnknown = -1;
constexpr int kCpu = 1;
constexpr int kMetal = 3;
constexpr int kVulkan = 7;
}  // namespace

int GetULVComputeType(int requested) {
  if (requested == kUnknown) {
    // Asked first, so Vulkan wins where Metal is supported too.
    if (ulv::BlockDenoise::IsSupported(kVulkan)) return kVulkan;
    if (ulv::BlockDenoise::IsSupported(kMetal)) return kMetal;
    return kCpu;
  }
  int result = requested;
  // Only 7 and 3 are probed; another explicit value is returned as given.
  if ((requested == kVulkan || requested == kMetal) && !ulv::BlockDenoise::IsSupported(requested)) result = kCpu;
  if (result != requested)
    LLOG(ERROR) << " block denoise update compute type from " << requested << " to " << result;
  return result;
}

}  // namespace wek
