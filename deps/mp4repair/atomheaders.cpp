/*
 * Reads and writes header fields whose place and width depend on the version in the box's first
 * byte. Readers pick the offsets by that version. Duration writers first widen a version-0 box
 * when the value exceeds 32 bits, then look at the version again to choose the field. The edit
 * list is instead rebuilt whole, in the narrowest version that holds its entries.
 */
#include "atomheaders.h"

#include <algorithm>
#include <limits>

namespace cvn::mp4repair {

namespace {

constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

// Widens the two leading 32-bit times (creation, modification) and the 32-bit
// field at `duration_offset` of a version-0 box to 64 bits.
void ConvertToVersion1(Atom& box, int64_t duration_offset) {
  std::vector<uint8_t>& old = box.content;
  std::vector<uint8_t> wide;
  // Three fields grow by four bytes each, hence 12 more.
  wide.reserve(old.size() + 12);
  auto put32 = [&wide](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) wide.push_back(uint8_t(v >> s));
  };
  auto put64 = [&put32](uint64_t v) {
    put32(uint32_t(v >> 32));
    put32(uint32_t(v));
  };
  // The version becomes 1 in the top byte; the 24 flag bits stay as they were.
  put32((1u << 24) | (box.ReadUInt32(0) & 0xffffff));
  put64(box.ReadUInt32(4));
  put64(box.ReadUInt32(8));
  // Fields between the times and the duration keep their width but move by eight bytes. With a
  // duration offset of 16, the timescale goes from 12 to 20 and the duration to 24; with 20, the
  // track id goes from 12 to 20 and the duration to 28.
  for (int64_t p = 12; p < duration_offset; p += 4) put32(box.ReadUInt32(p));
  put64(box.ReadUInt32(duration_offset));
  wide.insert(wide.end(), old.begin() + duration_offset + 4, old.end());
  // Replaced last, since the reads above still take their values from the old content.
  old = std::move(wide);
}

}  // namespace

int BoxVersion(Atom& box) { return box.ReadUInt8(0); }

uint32_t ReadTimescale(Atom& header) {
  return header.ReadUInt32(BoxVersion(header) == 1 ? 20 : 12);
}

uint64_t ReadDuration(Atom& header) {
  if (BoxVersion(header) == 1) return header.ReadUInt64(24);
  return header.ReadUInt32(16);
}

void WriteDuration(Atom& header, uint64_t duration) {
  // 4294967295 still fits version 0; 4294967296 converts the box. A version-1 box stays version 1
  // even for small values.
  if (BoxVersion(header) != 1 && duration > kMax32) ConvertToVersion1(header, 16);
  if (BoxVersion(header) == 1) {
    header.WriteInt64(int64_t(duration), 24);
  } else {
    header.WriteUInt32(uint32_t(duration), 16);
  }
}

uint32_t ReadTrackId(Atom& tkhd) { return tkhd.ReadUInt32(BoxVersion(tkhd) == 1 ? 20 : 12); }

uint64_t ReadTrackDuration(Atom& tkhd) {
  if (BoxVersion(tkhd) == 1) return tkhd.ReadUInt64(28);
  return tkhd.ReadUInt32(20);
}

void WriteTrackDuration(Atom& tkhd, uint64_t duration) {
  if (BoxVersion(tkhd) != 1 && duration > kMax32) ConvertToVersion1(tkhd, 20);
  if (BoxVersion(tkhd) == 1) {
    tkhd.WriteInt64(int64_t(duration), 28);
  } else {
    tkhd.WriteUInt32(uint32_t(duration), 20);
  }
}

std::vector<EditEntry> ReadEditList(Atom& elst) {
  const bool wide = BoxVersion(elst) == 1;
  const int64_t entry_size = wide ? 20 : 12;
  const uint64_t count = elst.ReadUInt32(4);
  // Limits the count to whole entries present: 40 bytes of version-0 content hold (40 - 8) / 12 =
  // 2, so a stored count of 5 yields 2.
  const uint64_t fits = uint64_t(std::max<int64_t>(elst.ContentSize() - 8, 0) / entry_size);
  std::vector<EditEntry> entries(size_t(std::min(count, fits)));
  for (size_t i = 0; i < entries.size(); ++i) {
    const int64_t p = 8 + int64_t(i) * entry_size;
    if (wide) {
      entries[i].segment_duration = elst.ReadUInt64(p);
      entries[i].media_time = elst.ReadInt64(p + 8);
      entries[i].rate = elst.ReadUInt32(p + 16);
    } else {
      entries[i].segment_duration = elst.ReadUInt32(p);
      // Read signed so that the -1 of an empty edit stays -1 in 64 bits rather than becoming
      // 4294967295.
      entries[i].media_time = elst.ReadInt32(p + 4);
      entries[i].rate = elst.ReadUInt32(p + 8);
    }
  }
  return entries;
}

void WriteEditList(Atom& elst, const std::vector<EditEntry>& entries) {
  bool wide = false;
  for (const EditEntry& e : entries) {
    if (e.segment_duration > kMax32 || e.media_time > std::numeric_limits<int32_t>::max() ||
        e.media_time < std::numeric_limits<int32_t>::min()) {
      // The version covers the whole box, so one large entry makes all of them 20 bytes long.
      wide = true;
    }
  }
  // The flags are taken before the content is overwritten below; a box without them gets 0.
  const uint32_t flags = elst.ContentSize() >= 4 ? elst.ReadUInt32(0) & 0xffffff : 0;
  const int64_t entry_size = wide ? 20 : 12;
  elst.content.assign(size_t(8 + entry_size * int64_t(entries.size())), 0);
  elst.WriteUInt32((uint32_t(wide ? 1 : 0) << 24) | flags, 0);
  elst.WriteUInt32(uint32_t(entries.size()), 4);
  for (size_t i = 0; i < entries.size(); ++i) {
    const int64_t p = 8 + int64_t(i) * entry_size;
    if (wide) {
      elst.WriteInt64(int64_t(entries[i].segment_duration), p);
      elst.WriteInt64(entries[i].media_time, p + 8);
      elst.WriteUInt32(entries[i].rate, p + 16);
    } else {
      elst.WriteUInt32(uint32_t(entries[i].segment_duration), p);
      elst.WriteInt32(int32_t(entries[i].media_time), p + 4);
      elst.WriteUInt32(entries[i].rate, p + 8);
    }
  }
}

}  // namespace cvn::mp4repair
