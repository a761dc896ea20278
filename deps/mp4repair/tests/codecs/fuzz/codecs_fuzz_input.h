// Layout of the detectors fuzzer's inputs, shared with its seed generator:
// byte 0 picks the reader, the rest is its data.
#pragma once

#include <cstdint>

namespace cvn::mp4repair::fuzzing {

enum Reader : uint8_t {
  // 2-byte big-endian avcC length, the avcC record, then the sample window.
  kAvc1 = 0,
  kHevc = 1,
  kRtpHint = 2,
  // One byte of statistics choice, then the window for every marker detector.
  kMarkers = 3,
  // The 24-byte ALAC cookie, then one frame.
  kAlacFrame = 4,
  kMpeg4 = 5,
  kAvcC = 6,
  kReaderCount = 7,
};

}  // namespace cvn::mp4repair::fuzzing
