/*
 * Checks the readers and writers of the time, track and edit list boxes in both layouts, version 0
 * with 32-bit times and version 1 with 64-bit ones. The boxes are built in memory, and the writers
 * change an Atom's content in place. A value too large for 32 bits must switch the box to version
 * 1 and move every later field, so the tests read the neighbouring fields again after each such
 * write.
 */
#include "atomheaders.h"

#include <gtest/gtest.h>

#include "atom.h"
#include "box_bytes.h"

namespace cvn::mp4repair {
namespace {

using testing::Bytes;
using testing::Put32;
using testing::Put64;

std::shared_ptr<Atom> MakeAtom(const char* type, Bytes content) {
  auto atom = std::make_shared<Atom>();
  atom->SetName(type);
  atom->content = std::move(content);
  return atom;
}

// mvhd/mdhd: version, creation, modification, timescale, duration, then 8
// bytes standing for the rest of the box.
Bytes HeaderV0(uint32_t timescale, uint32_t duration) {
  Bytes b;
  Put32(b, 0);
  Put32(b, 11);
  Put32(b, 22);
  Put32(b, timescale);
  Put32(b, duration);
  Put64(b, 0x0102030405060708);
  return b;
}

TEST(AtomHeadersTest, TimesAreReadAtTheOffsetsOfTheirVersion) {
  Bytes v1;
  // The version is the top byte of the first word, above 24 bits of flags.
  Put32(v1, 1u << 24);
  Put64(v1, 11);
  Put64(v1, 22);
  Put32(v1, 90000);
  Put64(v1, 0x123456789);
  auto mdhd = MakeAtom("mdhd", v1);
  EXPECT_EQ(ReadTimescale(*mdhd), 90000u);
  EXPECT_EQ(ReadDuration(*mdhd), 0x123456789u);
  auto mvhd = MakeAtom("mvhd", HeaderV0(1000, 5000));
  EXPECT_EQ(ReadTimescale(*mvhd), 1000u);
  EXPECT_EQ(ReadDuration(*mvhd), 5000u);
}

TEST(AtomHeadersTest, DurationsBeyondThirtyTwoBitsWidenTheBox) {
  auto mdhd = MakeAtom("mdhd", HeaderV0(48000, 7));
  WriteDuration(*mdhd, 100);
  EXPECT_EQ(BoxVersion(*mdhd), 0);
  EXPECT_EQ(ReadDuration(*mdhd), 100u);
  // 5,184,000,000 ticks, above the 32-bit limit of 4,294,967,295.
  const uint64_t hours = uint64_t(48000) * 3600 * 30;  // 30 hours at 48 kHz
  WriteDuration(*mdhd, hours);
  EXPECT_EQ(BoxVersion(*mdhd), 1);
  // Creation time, modification time and duration grow by 4 bytes each.
  EXPECT_EQ(mdhd->ContentSize(), 28 + 12);
  EXPECT_EQ(ReadTimescale(*mdhd), 48000u);
  EXPECT_EQ(ReadDuration(*mdhd), hours);
  EXPECT_EQ(mdhd->ReadInt64(4), 11);
  EXPECT_EQ(mdhd->ReadInt64(12), 22);
  // 4 + 8 + 8 + 4 + 8 = 32 bytes now come before the rest.
  EXPECT_EQ(mdhd->ReadInt64(32), 0x0102030405060708);  // the rest moves along

  // tkhd: version, creation, modification, track id, reserved, duration, rest.
  Bytes t;
  for (uint32_t w : {0u, 11u, 22u, 3u, 0u, 50u, 0xabcdefu}) Put32(t, w);
  auto tkhd = MakeAtom("tkhd", t);
  EXPECT_EQ(ReadTrackId(*tkhd), 3u);
  WriteTrackDuration(*tkhd, hours);
  EXPECT_EQ(BoxVersion(*tkhd), 1);
  EXPECT_EQ(ReadTrackId(*tkhd), 3u);
  EXPECT_EQ(ReadTrackDuration(*tkhd), hours);
  EXPECT_EQ(tkhd->ReadUInt32(36), 0xabcdefu);
}

TEST(AtomHeadersTest, EditListKeepsItsEntriesInEitherVersion) {
  Bytes e;
  Put32(e, 0);
  Put32(e, 2);
  for (uint32_t w : {1000u, 0xffffffffu, 0x10000u, 5000u, 1024u, 0x10000u}) Put32(e, w);
  auto elst = MakeAtom("elst", e);
  auto entries = ReadEditList(*elst);
  ASSERT_EQ(entries.size(), 2u);
  // 0xffffffff is read as signed: -1 marks an empty edit.
  EXPECT_EQ(entries[0].media_time, -1);
  EXPECT_EQ(entries[1].segment_duration, 5000u);
  EXPECT_EQ(entries[1].media_time, 1024);

  entries[1].segment_duration = uint64_t(1) << 33;
  WriteEditList(*elst, entries);
  EXPECT_EQ(BoxVersion(*elst), 1);
  EXPECT_EQ(ReadEditList(*elst)[1].segment_duration, uint64_t(1) << 33);
  // The version covers the whole list, so this entry is widened too and its -1 must keep its sign.
  EXPECT_EQ(ReadEditList(*elst)[0].media_time, -1);

  // A count beyond what the box holds reads only the entries present.
  elst->WriteUInt32(1000000, 4);
  EXPECT_EQ(ReadEditList(*elst).size(), 2u);
}

}  // namespace
}  // namespace cvn::mp4repair
