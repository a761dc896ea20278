// Fuzzes our pass over an MP4/MOV file's boxes: camera marks, spatial audio,
// handler types and the sample tables behind the composition offsets.
#include <cstddef>
#include <cstdint>

#include "av_toolbox/box_walker.h"
#include "av_toolbox/mov_reader_pass.h"
#include "llog/llog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    llog::GetLogOptions()->minLevel = llog::kSeverityERROR + 1;
    return true;
  }();
  (void)quiet;
  cvn::MemoryBoxSource source(data, static_cast<int64_t>(size));
  // Touches every reported value; unsigned, so that the sum may wrap.
  uint64_t reported = 0;
  cvn::MovReaderPassResult pass =
      cvn::RunMovReaderPass(source, [&](const char*, int64_t offset, int64_t length) {
        reported += static_cast<uint64_t>(offset) + static_cast<uint64_t>(length);
      });
  for (const cvn::MovTrackInfo& track : pass.tracks) {
    // Read every position the tables give, so the sanitizers see each one.
    for (int64_t position : track.times.samplePositions) reported += static_cast<uint64_t>(position);
  }
  static volatile uint64_t sink;
  sink = reported;
  return 0;
}
