// Linked into every test of the ThreadSanitizer tree. oneTBB's scheduler (and
// OpenCV's parallel loops, which run on it) is not built with the sanitizer:
// the hand-over of a worker's results is invisible, so the memory they touched
// looks raced wherever it is used or reused later. Those loops run on the
// calling thread here; our own threads, locks and atomics stay checked.
#include <tbb/global_control.h>

namespace {
const tbb::global_control serialPools(tbb::global_control::max_allowed_parallelism, 1);
}  // namespace
