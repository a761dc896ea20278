/*
 * Returns the caller's own clip, uncopied, when no record is bad and otherwise fills the caller's
 * buffer, so the returned reference is valid only while both arguments live and stay unchanged.
 */
#include "stabilizer/finite_samples.h"

#include <algorithm>
#include <iterator>

#include "llog/llog.h"

namespace cvn {

const std::vector<ImuSample>& FiniteSamples(const std::vector<ImuSample>& clip, std::vector<ImuSample>& kept,
                                            const char* caller) {
  const auto finite = [](const ImuSample& s) { return IsFiniteSample(s); };
  const auto good = static_cast<size_t>(std::count_if(clip.begin(), clip.end(), finite));
  if (good == clip.size()) return clip;
  kept.clear();
  kept.reserve(good);
  std::copy_if(clip.begin(), clip.end(), std::back_inserter(kept), finite);
  LLOG(WARNING) << caller << ": skipped " << clip.size() - good << " of " << clip.size()
                << " gyro samples holding a value that is not a finite number";
  return kept;
}

}  // namespace cvn
