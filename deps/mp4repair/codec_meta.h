// Detectors of timecode and timed-metadata samples (timecode, telemetry,
// camera motion, private camera records, boxed metadata, text): each knows
// its samples by a fixed marker or a size field.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <set>

#include "codec.h"

namespace cvn::mp4repair {

// Timecode: one 32-bit frame counter.
class TMCDCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
};

// GPMF telemetry: a sample starts with one of the known KLV keys, and with
// the record of a device the reference's samples began with.
class GPMDCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
  MatchResult Search(const uint8_t* data, int32_t window_length, int32_t limit) override;
  void LearnSample(const uint8_t* data, int32_t length) override;

 private:
  // The devices whose records began the reference's samples (-1: a record
  // of no device).
  std::set<int64_t> first_devices_;
};

// Camera motion metadata: a run of typed packets of fixed payload sizes.
class CAMMCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
  MatchResult Search(const uint8_t* data, int32_t window_length, int32_t limit) override;

 private:
  // The packet types the reference's samples began with (any, while the
  // statistics know none).
  bool KnownType(uint8_t type);

  std::bitset<8> types_;
  size_t types_from_ = 0;
};

// Camera data records that start with the letters "GP".
class FDSCCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
  MatchResult Search(const uint8_t* data, int32_t window_length, int32_t limit) override;

 private:
  bool KnownKind(uint8_t kind);
  // Whether the word after a record of kind 4 gives its payload's length:
  // no record of the reference states one longer than its largest sample
  // (a record that gives the size of the chunk it describes does).
  bool SizedByWord();

  std::bitset<256> kinds_;
  size_t kinds_from_ = 0;
  bool sized_by_word_ = true;
  size_t sized_from_ = 0;
};

// Private camera records: "mijd" with two stored sizes, or a fixed marker.
class MIJDCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
  MatchResult Search(const uint8_t* data, int32_t window_length, int32_t limit) override;
};

// Boxed metadata: the sample is one small box.
class MBEXCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
};

// Timed text: a 16-bit text length, the text, then optional modifier boxes.
class TEXTCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
};

}  // namespace cvn::mp4repair
