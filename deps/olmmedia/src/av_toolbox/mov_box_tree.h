// An MP4/MOV box tree in memory: parsed from bytes, edited, written back with
// sizes recomputed. Used for the movie box on its way out of the muxer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "av_toolbox/box_walker.h"

namespace cvn {

struct MovBox {
  uint32_t type = 0;
  std::vector<uint8_t> extendedType;  // 16 bytes for "uuid"
  // Payload bytes before the children (a full box's version and flags, a
  // sample entry's fixed fields); the whole payload of a leaf.
  std::vector<uint8_t> data;
  std::vector<MovBox> children;
  bool container = false;
  bool large = false;  // written with a 64-bit size, as it was read

  MovBox* Child(uint32_t childType);
  const MovBox* Child(uint32_t childType) const;
  uint64_t Size() const;
};

// Parses [data, data + size) as a list of boxes, descending into the
// containers of the movie box and into sample entries; false for bytes that
// do not form whole boxes.
bool ParseMovBoxes(const uint8_t* data, size_t size, std::vector<MovBox>* boxes);
void WriteMovBoxes(const std::vector<MovBox>& boxes, std::vector<uint8_t>* out);

MovBox MakeLeafBox(uint32_t type, std::vector<uint8_t> payload);

}  // namespace cvn
