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
  // The decoding detectors, on a decoder context opened from a track
  // configuration: one flags byte (bit 0: Skip after the first sample), the
  // 2-byte big-endian length IsWholeSample is asked about, a length byte and
  // that many extradata bytes, then the sample window.
  kMp4vDetector = 7,
  kMp4aDetector = 8,
  kAlacDetector = 9,
  kReaderCount = 10,
};

}  // namespace cvn::mp4repair::fuzzing
