// Debug dump of a box tree.
#include <algorithm>
#include <iostream>

#include "atom.h"
#include "atomerror.h"
#include "llog/llog.h"

namespace cvn::mp4repair {

namespace {

// A negative depth gives no spaces instead of wrapping to a huge size_t length.
std::string Indent(int depth) { return std::string(size_t(std::max(depth, 0)), ' '); }

// Reads over a const box; the readers only look at the content.
Atom& Mutable(const Atom& atom) { return const_cast<Atom&>(atom); }

std::string FourCC(Atom& atom, int64_t offset) {
  char text[5];
  atom.ReadChars(text, offset, 4);
  return text;
}

// Logs every byte of the `count` length-prefixed parameter sets that follow
// the count byte at `at`, a record per byte; returns where they end.
int64_t PrintParameterSets(Atom& a, const std::string& pad, int64_t at, int count) {
  // `at` holds the count itself, so the sets start one byte on. With `at` 107 and one set of 24
  // bytes, the length is read at 108, the bytes at 110 to 133, and 134 is returned.
  int64_t p = at + 1;
  for (int s = 0; s < count; ++s) {
    const int n = a.ReadUInt16(p);
    p += 2;
    for (int k = 0; k < n; ++k) LLOG(INFO) << pad << int(a.ReadUInt8(p++)) << ' ';
  }
  return p;
}

void PrintSampleEntries(Atom& a, const std::string& pad) {
  const int32_t entries = a.ReadInt32(4);
  int64_t entry = 8;
  // The stored count alone does not end the walk: the eight bytes of an entry's size and type must
  // also lie inside the content.
  for (int32_t i = 0; i < entries && entry + 8 <= a.ContentSize(); ++i) {
    const uint32_t size = a.ReadUInt32(entry);
    const std::string type = FourCC(a, entry + 4);
    if (type == "mp4a") {
      LLOG(INFO) << pad << "Media Sample Type: " << type
                 << " N. channels: " << a.ReadUInt16(entry + 24)
                 << " Sample size: " << a.ReadUInt16(entry + 26)
                 << " Compression ID: " << a.ReadUInt16(entry + 28)
                 << " Packet size: " << a.ReadUInt16(entry + 30)
                 << " Sample Rate: " << a.ReadUInt16(entry + 32);
    } else if (type == "avc1") {
      // The name is a length byte followed by its text. A length byte of 200 is cut to 31, which
      // leaves one byte of the 32-byte buffer beyond the text.
      const int name_length = std::min<int>(a.ReadUInt8(entry + 50), 31);
      char compressor[32];
      a.ReadChars(compressor, entry + 51, name_length);
      LLOG(INFO) << pad << "Media Sample Type: " << type << " w: " << a.ReadUInt16(entry + 32)
                 << " h: " << a.ReadUInt16(entry + 34) << " compressor: " << compressor
                 << " depth: " << a.ReadUInt16(entry + 82);
      // The fixed avc1 fields end at `entry + 86`, where the first child box starts: its size
      // comes first, its type at 90 and its content at 94.
      const std::string extension = FourCC(a, entry + 90);
      LLOG(INFO) << pad << "Extension: " << extension;
      if (extension == "avcC") {
        const int64_t record = entry + 94;
        LLOG(INFO) << pad << "Profile " << int(a.ReadUInt8(record + 1));
        LLOG(INFO) << pad << " SPS: ";
        // The low five bits hold the SPS count, so a byte of 0xE1 means one set. The PPS list has
        // no fixed place; it starts where the SPS list ends.
        const int64_t pps = PrintParameterSets(a, pad, record + 5, a.ReadUInt8(record + 5) & 31);
        LLOG(INFO) << pad << " PPS: ";
        PrintParameterSets(a, pad, pps, a.ReadUInt8(pps));
      }
    }
    // A size below 8 cannot cover the entry's own header, and a size of 0 would print the same
    // entry again.
    if (size < 8) break;
    entry += size;
  }
}

void PrintTable(Atom& a, const std::string& pad, const std::string& type) {
  // The word after version and flags is the entry count, except in stsz, where it is the common
  // sample size. It is read signed, so a value with the top bit set is negative and gives no rows.
  const int32_t n = a.ReadInt32(4);
  if (type == "stts") {
    // The time table's count goes to the console alone, not to the log.
    std::cout << pad << " Entries: " << n << std::endl;
    for (int32_t i = 0; i < std::min(n, 30); ++i) {
      LLOG(INFO) << pad << " samples: " << a.ReadInt32(8 + 8 * i)
                 << " for: " << a.ReadInt32(12 + 8 * i);
    }
  } else if (type == "stss") {
    LLOG(INFO) << pad << " Entries: " << n;
    for (int32_t i = 0; i < std::min(n, 10); ++i) {
      LLOG(INFO) << pad << " Keyframe: " << a.ReadInt32(8 + 4 * i);
    }
  } else if (type == "stsc") {
    LLOG(INFO) << pad << " Entries: " << n;
    for (int32_t i = 0; i < std::min(n, 10); ++i) {
      LLOG(INFO) << pad << " chunk: " << a.ReadInt32(8 + 12 * i)
                 << " nsamples: " << a.ReadInt32(12 + 12 * i)
                 << " id: " << a.ReadInt32(16 + 12 * i);
    }
  } else if (type == "stsz") {
    const int32_t entries = a.ReadInt32(8);
    LLOG(INFO) << pad << " Sample size: " << n << " Entries: " << entries;
    // A nonzero common size applies to the whole track, and no table of single sizes follows it.
    if (n == 0) {
      for (int32_t i = 0; i < std::min(entries, 10); ++i) {
        LLOG(INFO) << pad << " Size " << a.ReadInt32(12 + 4 * i);
      }
    }
  } else if (type == "stco" || type == "co64") {
    // Adding `width - 4` reaches the low half of a big-endian offset: the first co64 entry is read
    // at byte 12, the first stco entry at byte 8.
    const int width = type == "stco" ? 4 : 8;
    LLOG(INFO) << pad << " Entries: " << n;
    for (int32_t i = 0; i < std::min(n, 10); ++i) {
      // co64 shows the low 32 bits of its offsets.
      LLOG(INFO) << pad << " chunk: " << a.ReadUInt32(8 + width * i + width - 4);
    }
  }
}

}  // namespace

void Atom::Print(int depth) const {
  LLOG(INFO) << std::string(size_t(std::max(depth, 0)), '-') << name << " [" << start << ", "
             << length << "]";
  try {
    // A box too short for its fields ends only its own details: the text thrown is logged in their
    // place, lines already logged stay, and the children are still printed.
    PrintDetails(depth);
  } catch (const std::string& error) {
    LLOG(INFO) << Indent(depth) << " (" << error << ")";
  }
  for (const auto& child : children) child->Print(depth + 1);
}

void Atom::PrintDetails(int depth) const {
  Atom& a = Mutable(*this);
  const std::string pad = Indent(depth);
  const std::string type = NameText();
  if (type == "mvhd" || type == "mdhd") {
    LLOG(INFO) << pad << " Timescale: " << a.ReadInt32(12) << " Duration: " << a.ReadInt32(16);
  } else if (type == "tkhd") {
    LLOG(INFO) << pad << " Trak: " << a.ReadInt32(12) << " Duration: " << a.ReadInt32(20);
  } else if (type == "hdlr") {
    LLOG(INFO) << pad << " Type: " << FourCC(a, 8);
  } else if (type == "dref") {
    LLOG(INFO) << pad << " Entries: " << a.ReadInt32(4);
  } else if (type == "stsd") {
    PrintSampleEntries(a, pad);
  } else if (type == "stts" || type == "stss" || type == "stsc" || type == "stsz" ||
             type == "stco" || type == "co64") {
    PrintTable(a, pad, type);
  }
}

}  // namespace cvn::mp4repair
