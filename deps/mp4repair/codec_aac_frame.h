// The syntax of the raw data block of AAC LC, Main and LTP, read far enough
// to know its exact length without decoding it: the element loop with each
// element's fields, the individual channel streams' prediction data, section
// data, scale factors, pulse, TNS and gain-control data, and the spectral
// codewords of the Huffman books.
// A frame is accepted where every field holds a value the syntax allows and
// the channel elements are those of the track's configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cvn::mp4repair::aac {

enum ElementType : uint8_t {
  kSingleChannel = 0,
  kChannelPair = 1,
  kCoupling = 2,
  kLowFrequency = 3,
  kDataStream = 4,
  kProgramConfig = 5,
  kFill = 6,
  kEnd = 7,
};

struct ChannelElement {
  uint8_t type = 0;
  uint8_t tag = 0;
  bool operator==(const ChannelElement& other) const {
    return type == other.type && tag == other.tag;
  }
  bool operator<(const ChannelElement& other) const {
    return type != other.type ? type < other.type : tag < other.tag;
  }
};

// What a track's AudioSpecificConfig tells about its raw frames.
struct Config {
  int object_type = 0;
  int sampling_index = 0;
  int channel_configuration = 0;
  // Output samples per frame: 1024, twice that with signalled SBR.
  int frame_samples = 1024;
  // The channel elements (single, pair, low-frequency) of every frame: in
  // order for a standard channel configuration, in any order when a program
  // config element gives them.
  std::vector<ChannelElement> elements;
  bool ordered = true;
};

// False for what is no AAC configuration this parser reads (960-sample
// frames, a configuration that names no channels).
bool ParseConfig(const uint8_t* data, size_t size, Config* config);

// Length in bytes of the raw data block at `data`, or -1 when its first
// `size` bytes hold none of the configuration.
int32_t FrameLength(const Config& config, const uint8_t* data, int32_t size);

// Whether the `size` bytes at `data` begin a raw data block of the
// configuration, whole or running on past them: one of the configuration's
// channel elements comes first (after fill or data elements whole within
// them) and every field read within them holds a value the syntax allows
// (the head of a frame whose tail damage took).
bool BeginsFrame(const Config& config, const uint8_t* data, int32_t size);

}  // namespace cvn::mp4repair::aac
