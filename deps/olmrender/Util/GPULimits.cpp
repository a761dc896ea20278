/*
 * Answers questions about the limits and features of the graphics device from one probe, taken on
 * first use. Both queries pass through EnsureProbed first; after that the result is only read, so
 * callers need no lock.
 */
#include "Util/GPULimits.h"

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "Engine/Render/OffscreenEnv.h"
#include "Util/KestrelLogger.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

struct ProbeResult {
  std::map<int, int> limits;
  std::set<int> features;
};

// Written once by the probe thread before the once-flag releases the callers.
ProbeResult& Probed() {
  static ProbeResult result;
  return result;
}

void Probe(ProbeResult* result) {
  // Set before the validity check, so that without a usable device these codes still answer 0 and
  // not the -1 of an unknown code.
  result->limits = {{GPULimits::kMaxTextureSize, 0}, {GPULimits::kEnvironmentReady, 0}, {GPULimits::kReserved, 0}};
  // One sample, no shared context, tolerant of a missing surface.
  Kestrel::OffscreenEnv env(false, nullptr, true);
  Kestrel::Gfx* gfx = env.gfx();
  if (!gfx->IsValid()) return;
  result->limits[GPULimits::kEnvironmentReady] = 1;
  result->limits[GPULimits::kMaxTextureSize] = gfx->QueryCapability(Kestrel::GfxCapability::MaxTextureSize);
  for (int feature = 0; feature < Kestrel::GfxFeature::NumFeatures; ++feature) {
    if (gfx->QueryFeature(feature)) result->features.insert(feature);
  }
}

}  // namespace

void GPULimits::EnsureProbed() {
  SetupKestrelLogger();
  static std::once_flag once;
  std::call_once(once, [] {
    // The environment is created and destroyed on this thread, not the caller's. The join keeps
    // concurrent first callers waiting in call_once until the result is complete.
    std::thread probe(Probe, &Probed());
    probe.join();
  });
}

int GPULimits::QueryGPULimit(int code) {
  EnsureProbed();
  const auto it = Probed().limits.find(code);
  if (it == Probed().limits.end()) {
    LLOG(ERROR) << "QueryGPULimit, invalid query code:" << code;
    return -1;
  }
  return it->second;
}

bool GPULimits::IsFeatureSupport(int feature) {
  EnsureProbed();
  return Probed().features.count(feature) != 0;
}

}  // namespace olmrender
