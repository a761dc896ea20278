/*
 * Checks how boxes are parsed, searched, edited and written back, mostly on small hand-built
 * files. ParseAll writes the bytes to a scratch file and hangs each top-level box under an Atom
 * that was never parsed itself, so that Find and FindAll can search the whole file from one root.
 * ParseError runs the same path and turns the std::string thrown on a broken box into a value to
 * compare. The round trip takes real ffmpeg files through Parse, UpdateLength and Write, and the
 * last test reads the static box table without any file.
 */
#include "atom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "atomfile.h"
#include "av_toolbox/atomdefinition.h"
#include "box_bytes.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::MakeBox;
using testing::MakeLargeBox;
using testing::Words;

std::string Scratch(const std::string& name) { return testing::TestDir() + "/atom_" + name; }

// Reads every top-level box of `bytes` as the engine does.
std::shared_ptr<Atom> ParseAll(const Bytes& bytes, const std::string& name) {
  const std::string path = Scratch(name);
  testing::WriteBytes(path, bytes);
  AtomFile file;
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_TRUE(file.OpenRead(path));
  auto root = std::make_shared<Atom>();
  // The body runs before the first end check, so even an empty file gets one Parse call.
  do {
    auto atom = std::make_shared<Atom>();
    atom->Parse(file);
    root->children.push_back(atom);
  } while (!file.AtEnd());
  return root;
}

std::string ParseError(const Bytes& bytes, const std::string& name) {
  try {
    ParseAll(bytes, name);
  } catch (const std::string& error) {
    return error;
  }
  // Empty means that parsing succeeded. Exceptions of other types are not caught here and fail the
  // test.
  return "";
}

TEST(AtomTest, ZeroLengthRunsToTheEndOfTheFile) {
  Bytes bytes = MakeBox("ftyp", Words({0x69736f6d, 0}));
  Bytes tail = MakeBox("free", Bytes(12, 7));
  // The box is 20 bytes long, so the three higher bytes of its big-endian length are zero already
  // and clearing this one clears the field.
  tail[3] = 0;  // length 0
  auto root = ParseAll(Concat({bytes, tail}), "zero");
  ASSERT_EQ(root->children.size(), 2u);
  // The length is resolved to the real 8 + 12 bytes, not left at 0.
  EXPECT_EQ(root->children[1]->length, 20);
  EXPECT_EQ(root->children[1]->content, Bytes(12, 7));
}

TEST(AtomTest, LargeLengthTakesTheSixtyFourBitField) {
  auto root = ParseAll(MakeLargeBox("uuid", Bytes(8, 1)), "large");
  const Atom& box = *root->children[0];
  EXPECT_TRUE(box.large);
  // The header takes 16 bytes here: the 32-bit length, the type and the 64-bit length. Eight bytes
  // of content make 24.
  EXPECT_EQ(box.length, 24);
  EXPECT_EQ(box.content_start, 16);
  EXPECT_EQ(box.content, Bytes(8, 1));
  // Recomputing must keep the large header; with a short one the result would be 16.
  root->children[0]->UpdateLength();
  EXPECT_EQ(box.length, 24);
}

TEST(AtomTest, ContainersAreDescendedLeavesKeepTheirBytes) {
  const Bytes udta = MakeBox("udta", MakeBox("name", Bytes(3, 'x')));
  const Bytes stsd = MakeBox("stsd", Concat({Words({0, 1}), MakeBox("avc1", Bytes(10, 2))}));
  const Bytes wide = MakeBox("wide");
  const Bytes moov = MakeBox("moov", Concat({udta, MakeBox("trak", stsd)}));
  auto root = ParseAll(Concat({moov, wide}), "kinds");
  auto parsed_udta = root->Find("udta");
  ASSERT_TRUE(parsed_udta);
  // The box table lists udta as a container, yet parsing keeps its bytes whole, inner header
  // included.
  EXPECT_TRUE(parsed_udta->children.empty());
  EXPECT_EQ(parsed_udta->content, Bytes(udta.begin() + 8, udta.end()));
  // Finding stsd two levels down shows that moov and trak were descended.
  auto parsed_stsd = root->Find("stsd");
  ASSERT_TRUE(parsed_stsd);
  EXPECT_TRUE(parsed_stsd->children.empty());
  EXPECT_EQ(parsed_stsd->content.size(), stsd.size() - 8);
  // The avc1 entry exists only as bytes in the content of stsd, so the search can't see it.
  EXPECT_FALSE(root->Find("avc1"));
  EXPECT_TRUE(root->children[1]->Is("wide"));
}

TEST(AtomTest, BrokenBoxesFailWithTheirMessage) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
  };
  Bytes short_length = MakeBox("free", Bytes(8, 0));
  // 5 is less than the 8 bytes of the header itself.
  short_length[3] = 5;
  Bytes short_large = MakeLargeBox("mdat", Bytes(8, 0));
  // Byte 15 is the lowest of the 64-bit length in bytes 8 to 15. It turns 24 into 12, less than
  // the 16-byte header.
  short_large[15] = 12;
  Bytes truncated = MakeBox("free", Bytes(20, 0));
  // The header still claims 28 bytes, but the file ends after 16.
  truncated.resize(16);
  Bytes deep = MakeBox("free");
  // Each pass wraps the box in one more moov, so the innermost lies 80 levels down while every
  // length stays valid. Only the depth can be refused.
  for (int i = 0; i < 80; ++i) deep = MakeBox("moov", deep);
  const Case cases[] = {
      {"length below header", short_length, "Failed reading atom content: free"},
      {"64-bit length below header", short_large, "Failed reading atom content: mdat"},
      {"leaf past the end", truncated, "Failed reading atom content: free"},
      {"header past the end", Bytes{0, 0, 0}, "Could not read atom length"},
      {"nesting too deep", deep, "Atoms nested too deeply"},
      // A trailer's bytes read as a box: its type shown byte for byte.
      {"unprintable type", Bytes{0, 0, 0, 5, 0, 'G', 0xff, 'x'}, "Failed reading atom content: \\x00G\\xffx"},
  };
  int i = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(ParseError(c.bytes, "broken" + std::to_string(i++)), c.error) << c.name;
  }
}

TEST(AtomTest, MediaDataIsSkippedNotLoaded) {
  const Bytes bytes = Concat({MakeBox("mdat", Bytes(1000, 9)), MakeBox("free", Bytes(4, 1))});
  auto root = ParseAll(bytes, "mdat");
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_TRUE(root->children[0]->content.empty());
  EXPECT_EQ(root->children[0]->length, 1008);
  // The next box starts at 8 + 1000, which shows that the media bytes were stepped over although
  // none were kept.
  EXPECT_EQ(root->children[1]->start, 1008);
}

TEST(AtomTest, FindAllSearchesEveryMovieBox) {
  const Bytes moov1 = MakeBox("moov", Concat({MakeBox("trak", MakeBox("tkhd", Words({1}))),
                                              MakeBox("trak", MakeBox("tkhd", Words({2})))}));
  const Bytes moov2 = MakeBox("moov", MakeBox("trak", MakeBox("tkhd", Words({3}))));
  auto root = ParseAll(Concat({moov1, moov2}), "findall");
  const auto traks = root->FindAll("trak");
  ASSERT_EQ(traks.size(), 3u);
  // The number in each tkhd marks its track, so this checks file order across both moov boxes as
  // well as the count.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(traks[size_t(i)]->Find("tkhd")->ReadInt32(0), i + 1);
}

TEST(AtomTest, PruneShortensEveryBoxOnTheWay) {
  const Bytes stss = MakeBox("stss", Words({0, 1, 1}));
  const Bytes stbl = MakeBox("stbl", Concat({MakeBox("stts", Words({0, 0})), stss}));
  const Bytes trak = MakeBox("trak", MakeBox("mdia", MakeBox("minf", stbl)));
  auto root = ParseAll(trak, "prune");
  auto box = root->children[0];
  const int64_t before = box->length;
  const int64_t stbl_before = box->Find("stbl")->length;
  // stss takes 8 + 12 = 20 bytes. stbl must go from 44 to 24, minf from 52 to 32 and the outer
  // trak from 68 to 48; an ancestor left at its old length would claim bytes that are gone.
  box->Prune("stss");
  EXPECT_FALSE(box->Find("stss"));
  EXPECT_EQ(box->length, before - int64_t(stss.size()));
  EXPECT_EQ(box->Find("stbl")->length, stbl_before - int64_t(stss.size()));
  // minf holds nothing but stbl, so it is longer by just its own 8-byte header.
  EXPECT_EQ(box->Find("minf")->length, stbl_before - int64_t(stss.size()) + 8);
}

TEST(AtomTest, ReplaceAndReadersStayInsideTheirBox) {
  auto root = ParseAll(MakeBox("free", Words({0x01020304})), "readers");
  Atom& box = *root->children[0];
  EXPECT_EQ(box.ReadInt32(0), 0x01020304);
  EXPECT_EQ(box.ReadUInt16(2), 0x0304);
  EXPECT_EQ(box.ReadUInt8(3), 4);
  // True only for this exact message; a read that returns normally gives false.
  auto out_of_buffer = [](auto&& read) {
    try {
      read();
    } catch (const std::string& error) {
      return error == "Out of buffer";
    }
    return false;
  };
  // Content bytes 0 to 3 exist, and four bytes from offset 1 would need byte 4.
  EXPECT_TRUE(out_of_buffer([&] { box.ReadInt32(1); }));
  EXPECT_TRUE(out_of_buffer([&] { box.ReadInt64(0); }));
  EXPECT_TRUE(out_of_buffer([&] { box.ReadUInt8(-1); }));
  EXPECT_TRUE(out_of_buffer([&] { box.WriteInt32(1, 2); }));
  // An offset equal to the content size is refused too, so no one-past-the-end pointer is handed
  // out.
  EXPECT_TRUE(out_of_buffer([&] { box.ContentAt(4); }));
  auto stranger = std::make_shared<Atom>();
  // The box to be replaced must be a child; otherwise Replace throws.
  EXPECT_THROW(root->Replace(stranger, stranger), std::string);
  root->Replace(root->children[0], stranger);
  EXPECT_EQ(root->children[0], stranger);
}

// Boxes read from a file made by ffmpeg come back byte for byte.
TEST(AtomTest, MovieBoxesWrittenBackAreIdentical) {
  const std::string sources =
      "-f lavfi -i testsrc=size=128x96:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 ";
  // The layouts differ: moov after the media, moov moved to the front by faststart, and a
  // QuickTime file with other codecs.
  const std::string files[] = {
      testing::Media(sources + "-c:v libx264 -c:a aac", "mp4"),
      testing::Media(sources + "-c:v libx264 -c:a aac -movflags +faststart", "mp4"),
      testing::Media(sources + "-c:v mpeg4 -c:a pcm_s16le", "mov"),
  };
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const Bytes original = testing::ReadBytes(path);
    AtomFile in;
    ASSERT_TRUE(in.OpenRead(path));
    std::vector<std::shared_ptr<Atom>> top;
    while (!in.AtEnd()) {
      auto atom = std::make_shared<Atom>();
      atom->Parse(in);
      top.push_back(atom);
    }
    // The expected places come from a separate reader in the test helpers, so a parsing error in
    // Atom can't hide itself.
    const auto boxes = testing::TopLevelBoxes(original);
    // mdat is left out because its content is not loaded.
    for (const char* type : {"ftyp", "moov"}) {
      const testing::Box* box = testing::FindBox(boxes, type);
      ASSERT_TRUE(box);
      std::shared_ptr<Atom> atom;
      for (const auto& a : top) {
        if (a->Is(type)) atom = a;
      }
      ASSERT_TRUE(atom);
      // The lengths are computed anew from the contents, so the comparison below covers them too.
      atom->UpdateLength();
      const std::string out_path = Scratch(std::string("roundtrip.") + type);
      AtomFile out;
      ASSERT_TRUE(out.OpenWrite(out_path));
      atom->Write(out);
      // Closed before the file is read back, so that everything written is in it.
      out.Close();
      const Bytes written = testing::ReadBytes(out_path);
      EXPECT_EQ(written, Bytes(original.begin() + box->offset,
                               original.begin() + box->offset + box->size))
          << type;
    }
  }
}

// Every parent of a row is a listed type or one of the markers, and a type
// listed more than once reads as its first row.
TEST(AtomTest, KnownBoxTableNamesItsParentsAndTakesFirstRows) {
  std::set<std::string> types;
  size_t rows = 0;
  for (auto row = AtomDefinition::RowsBegin(); row != AtomDefinition::RowsEnd(); ++row, ++rows) {
    types.insert(row->type);
  }
  // The counts are fixed, so adding or dropping a row means changing them here. 173 rows for 168
  // types leave five rows that repeat a type.
  EXPECT_EQ(rows, 173u);
  EXPECT_EQ(types.size(), 168u);
  const std::set<std::string> markers = {AtomDefinition::kFileLevel, AtomDefinition::kAnyLevel,
                                         AtomDefinition::kSampleDescription};
  for (auto row = AtomDefinition::RowsBegin(); row != AtomDefinition::RowsEnd(); ++row) {
    // Each row needs at least one parent; the list ends at the first null or at the array's end.
    ASSERT_NE(row->parents[0], nullptr) << row->type;
    for (const char* parent : row->parents) {
      if (parent == nullptr) break;
      EXPECT_TRUE(types.count(parent) || markers.count(parent)) << row->type << " in " << parent;
    }
  }
  const struct {
    const char* type;
    AtomDefinition::Kind kind;
  } cases[] = {
      {"alac", AtomDefinition::kDataWithBoxes}, {"rtp ", AtomDefinition::kLeaf},
      {"sbgp", AtomDefinition::kLeaf},          {"name", AtomDefinition::kLeaf},
      {"udta", AtomDefinition::kContainer},     {"----", AtomDefinition::kContainer},
      {"stsd", AtomDefinition::kDataWithBoxes}, {"wide", AtomDefinition::kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(AtomDefinition::Lookup(c.type).kind, c.kind) << c.type;
  EXPECT_STREQ(AtomDefinition::Lookup("alac").parents[0], AtomDefinition::kSampleDescription);
  EXPECT_STREQ(AtomDefinition::Lookup("name").parents[0], "schi");
}

}  // namespace
}  // namespace cvn::mp4repair
