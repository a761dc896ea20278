// Table files: what loads, what is refused, and that a damaged file is an
// error rather than a crash or a huge allocation.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>

#include "isp/curve/lut3d/lut3d.h"
#include "lut3d_test_support.h"

using namespace lut3d_test;

namespace {

// Reverses the channel order, so a loader that mixed up axes or bytes would be caught: the node at
// (32, 64, 96) holds (96, 64, 32).
std::array<uint8_t, 3> Swap(int c0, int c1, int c2) {
  return {static_cast<uint8_t>(c2), static_cast<uint8_t>(c1), static_cast<uint8_t>(c0)};
}

}  // namespace

TEST(Lut3dFile, LoadsNodesAndTrailers) {
  // Range 256 at step 16 gives (256 + 14) / 16 + 1 = 17 nodes per axis, so the body is 17^3 * 3 =
  // 14739 bytes.
  const std::vector<uint8_t> nodes = Nodes(256, 16, Swap);
  const std::string title_text = "deep blue";
  const int32_t version_value = 7;
  struct Case {
    bool with_title, with_version, ask_title, ask_version;
    std::string want_title;
    int want_version;
  } cases[] = {
      {false, false, false, false, "before", -1},
      {true, true, true, true, "deep blue", 7},
      {true, false, true, true, "deep blue", 0},   // version missing: 0, warned
      {false, false, true, false, "before", -1},   // title missing: kept, warned
      {true, true, false, false, "before", -1},    // trailers not asked for
  };
  for (const Case& c : cases) {
    const std::string path = WriteTable(16, 256, 16, nodes, c.with_title ? &title_text : nullptr,
                                        c.with_version ? &version_value : nullptr);
    ulv::LUT3d lut;
    // The starting values "before" and -1 tell an output that was left alone from one that was
    // written; a missing version is reported as 0, not -1.
    std::string title = "before";
    int version = -1;
    EXPECT_EQ(lut.LoadFromFile(path, c.ask_title ? &title : nullptr, c.ask_version ? &version : nullptr).code, 0);
    EXPECT_EQ(title, c.want_title);
    EXPECT_EQ(version, c.want_version);
    EXPECT_EQ(lut.Range(), 256);
    EXPECT_EQ(lut.Step(), 16);
    EXPECT_EQ(lut.Size(), 17);
    // The three inputs are multiples of 16 and hit node (2, 4, 6) exactly, so the expected values
    // need no rounding tolerance.
    const auto v = lut.Interpolate(32, 64, 96);
    EXPECT_EQ(v[0], 96);
    EXPECT_EQ(v[2], 32);
    std::remove(path.c_str());
  }
}

TEST(Lut3dFile, DamagedFilesAreErrors) {
  const std::vector<uint8_t> nodes = Nodes(256, 16, Swap);
  // One byte under the 14739 that the header promises, which must fail the load instead of leaving
  // a last node half filled.
  std::vector<uint8_t> short_nodes(nodes.begin(), nodes.end() - 1);
  struct Case {
    const char* what;
    int32_t type, range, step;
    const std::vector<uint8_t>* body;
    int want;
    // True where the refusal must come before the old table is dropped. Only the wrong type code
    // behaves so; the other cases must leave the object empty.
    bool geometry_kept;
  } cases[] = {
      {"wrong element type", 21, 256, 16, &nodes, -10, true},
      {"one node byte short", 16, 256, 16, &short_nodes, -4, false},
      {"step 0", 16, 256, 0, &nodes, -4, false},
      {"negative step", 16, 256, -16, &nodes, -4, false},
      {"range 0", 16, 0, 16, &nodes, -4, false},
      {"negative range", 16, -256, 16, &nodes, -4, false},
      // 2^31 - 1 levels at step 1 would ask for an absurd table: refused
      // from the header, nothing allocated.
      {"huge range", 16, 2147483647, 1, &nodes, -4, false},
      {"range of 2^16 + 1", 16, 65537, 1, &nodes, -4, false},
      {"nodes for a larger table", 16, 256, 8, &nodes, -4, false},
  };
  // The last two rows probe the size arithmetic. 65537 nodes per axis square to 2^32 + 2^17 + 1,
  // which no longer fits 32 bits, and step 8 needs 33^3 * 3 = 107811 bytes where the file has
  // 14739.
  for (const Case& c : cases) {
    const std::string path = WriteTable(c.type, c.range, c.step, *c.body);
    // Starts with a real 17-node table, so the checks can tell a kept table from a cleared one.
    ulv::LUT3d lut(256, 16);
    EXPECT_EQ(lut.LoadFromFile(path).code, c.want) << c.what;
    if (c.geometry_kept) {
      EXPECT_EQ(lut.Size(), 17) << c.what;
      EXPECT_FALSE(lut.Empty()) << c.what;
    } else {
      EXPECT_TRUE(lut.Empty()) << c.what;
      EXPECT_EQ(lut.Size(), 0) << c.what;
      EXPECT_EQ(lut.Step(), 0) << c.what;
    }
    std::remove(path.c_str());
  }
}

TEST(Lut3dFile, TrailersCutShortKeepTheNodes) {
  const std::vector<uint8_t> nodes = Nodes(256, 16, Swap);
  const std::string title_text = "deep blue";
  const int32_t version_value = 7;
  // Offset at which the trailers begin: three int32 header fields plus the nodes, 12 + 14739 =
  // 14751. A whole file adds 128 title bytes and 4 version bytes.
  const uintmax_t body = 12 + nodes.size();
  const struct {
    const char* what;
    uintmax_t length;
    bool ask_title, ask_version;
    const char* want_title;
    int want_version;
  } cases[] = {
      {"whole file", body + 132, true, true, "deep blue", 7},
      {"no title at all", body, true, true, "before", -1},
      {"no version at all", body + 128, true, true, "deep blue", 0},
      {"title cut after 50 bytes", body + 50, true, true, "before", -1},
      {"title cut after one byte", body + 1, true, false, "before", -1},
      {"version cut after 2 bytes", body + 130, true, true, "deep blue", 0},
      {"title cut but not asked for", body + 50, false, false, "before", -1},
      {"version cut but not asked for", body + 130, true, false, "deep blue", -1},
  };
  for (const auto& c : cases) {
    // Each case starts from a complete file and is then cut to its length, so the length alone
    // decides which trailer is damaged.
    const std::string path = WriteTable(16, 256, 16, nodes, &title_text, &version_value);
    std::filesystem::resize_file(path, c.length);
    ulv::LUT3d lut;
    std::string title = "before";
    int version = -1;
    // A damaged trailer is no load error: the code stays 0 and the nodes are usable. A cut title
    // leaves the caller's string as it was, while a cut version yields 0 and not a half-read
    // number.
    EXPECT_EQ(lut.LoadFromFile(path, c.ask_title ? &title : nullptr, c.ask_version ? &version : nullptr).code, 0)
        << c.what;
    EXPECT_FALSE(lut.Empty()) << c.what;
    EXPECT_EQ(title, c.want_title) << c.what;
    EXPECT_EQ(version, c.want_version) << c.what;
    std::remove(path.c_str());
  }
}

TEST(Lut3d, MergeStrengthMustBeFinite) {
  ulv::LUT3d identity(256, 16), other(256, 16);
  identity.SetIdentity();
  other.SetIdentity();
  // The control case: the same two tables merge at a finite strength, so the empty results below
  // can only come from the strength.
  EXPECT_FALSE(identity.MergeParallel(other, 0.5f).Empty());
  for (const float strength : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()}) {
    EXPECT_TRUE(identity.MergeParallel(other, strength).Empty()) << strength;
  }
}

// A step beyond the range leaves two nodes per axis: every colour lies
// between the first two, however large the step the file gives.
TEST(Lut3dFile, AStepBeyondTheRangeIsATableOfTwoNodesPerAxis) {
  // Two nodes on each of three axes, three bytes each: 24 bytes. For step 512 the count is (256 +
  // 510) / 512 + 1 = 2; for step 2147483647 the sum passes the int range before the division,
  // which is why SizeFor adds in long long.
  const std::vector<uint8_t> nodes(3 * 2 * 2 * 2, 0);
  for (const int32_t step : {512, 2147483647}) {
    const std::string path = WriteTable(16, 256, step, nodes);
    ulv::LUT3d lut;
    EXPECT_EQ(lut.LoadFromFile(path).code, 0) << step;
    EXPECT_EQ(lut.Size(), 2) << step;
    EXPECT_EQ(lut.Interpolate(255, 255, 255), (std::array<int, 3>{0, 0, 0})) << step;
    std::remove(path.c_str());
  }
}

TEST(Lut3dFile, ShortHeaderAndMissingFileAreReadErrors) {
  const std::string path = media::ScratchPath("table", "lut");
  // Seven bytes hold the type code and three of the four range bytes, so reading must fail inside
  // the header.
  media::WriteBytes(path, {16, 0, 0, 0, 0, 1, 0});
  ulv::LUT3d lut(256, 16);
  EXPECT_EQ(lut.LoadFromFile(path).code, -4);
  EXPECT_TRUE(lut.Empty());
  std::remove(path.c_str());
  // The test never creates this name. A file that cannot be opened gives the same -4 as one that
  // ends too early.
  EXPECT_EQ(lut.LoadFromFile(path + ".absent").code, -4);
}
