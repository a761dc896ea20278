// Time fields of the header boxes (mvhd, mdhd, tkhd) and of the edit list, in
// either box version. A value that needs 64 bits turns a version-0 box into
// version 1.
#pragma once

#include <cstdint>
#include <vector>

#include "atom.h"

namespace cvn::mp4repair {

int BoxVersion(Atom& box);

// mvhd and mdhd.
uint32_t ReadTimescale(Atom& header);
uint64_t ReadDuration(Atom& header);
void WriteDuration(Atom& header, uint64_t duration);

// tkhd.
uint32_t ReadTrackId(Atom& tkhd);
uint64_t ReadTrackDuration(Atom& tkhd);
void WriteTrackDuration(Atom& tkhd, uint64_t duration);

struct EditEntry {
  uint64_t segment_duration = 0;  // movie timescale
  int64_t media_time = 0;         // media timescale; -1 is an empty edit
  uint32_t rate = 0x00010000;     // 16.16 fixed point
};

// elst; entries beyond what the box holds are not read.
std::vector<EditEntry> ReadEditList(Atom& elst);
void WriteEditList(Atom& elst, const std::vector<EditEntry>& entries);

}  // namespace cvn::mp4repair
