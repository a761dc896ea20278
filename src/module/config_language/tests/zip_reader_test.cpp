/*
 * Checks that the zip reader lists entries, keeps its limits, extracts bytes unchanged and reports
 * bad input. The archives are built in memory and passed as string streams, so no file on disk is
 * involved. An archive that can't be opened makes the constructor throw, while an entry that can't
 * be found or is too large makes the extraction return false.
 */
#include "config_language/zip_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "support/zip_builder.h"

namespace repair {
namespace {

using online_test::BuildZip;

TEST(ZipReaderTest, ListsEntriesInArchiveOrderWithTheirDetails) {
  const std::string large(20000, 'x');  // more than one 8192-byte chunk
  std::istringstream input(BuildZip({{"pack/b.json", "{\"k\":\"v\"}"}, {"pack/a.json", large}}));
  ZipReader reader(input, "");
  const auto entries = reader.GetEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "pack/b.json");
  EXPECT_EQ(entries[1].name, "pack/a.json");
  EXPECT_EQ(entries[1].uncompressed_size, large.size());
  EXPECT_LT(entries[1].compressed_size, large.size());
  // The month counts from 0, so this is the second of January.
  EXPECT_EQ(entries[0].timestamp, "2024-0-2 3:4:6");
  EXPECT_EQ(entries[0].year, 2024);
}

TEST(ZipReaderTest, EntryCountAndSizeLimits) {
  std::istringstream input(BuildZip({{"a", "1"}, {"b", "22"}, {"c", std::string(9000, 'c')}}));
  ZipReader reader(input, "");
  // The limit is inclusive: three entries pass a limit of 3, while with a limit of 2 the third one
  // throws.
  EXPECT_EQ(reader.GetEntries(3).size(), 3u);
  EXPECT_THROW(reader.GetEntries(2), std::runtime_error);
  std::ostringstream fits, too_long;
  // The entry holds exactly 9000 bytes. One byte less is refused from the size in the archive's
  // directory, before anything is written.
  EXPECT_TRUE(reader.ExtractEntryToStream("c", fits, 9000));
  EXPECT_FALSE(reader.ExtractEntryToStream("c", too_long, 8999));
}

TEST(ZipReaderTest, ExtractsEntriesByteForByte) {
  std::string binary;
  // Multiplying by 7 runs through all 256 byte values, zero and line ends included. The 30000
  // bytes take four chunks: three of 8192 and one of 5424.
  for (int i = 0; i < 30000; ++i) binary.push_back(static_cast<char>(i * 7));
  std::istringstream input(BuildZip({{"one.bin", binary}, {"two.txt", "é\n\"q\""}}));
  ZipReader reader(input, "");
  for (const auto& [name, content] : {std::pair<std::string, std::string>{"one.bin", binary},
                                      {"two.txt", "é\n\"q\""}}) {
    std::ostringstream out;
    ASSERT_TRUE(reader.ExtractEntryToStream(name, out)) << name;
    EXPECT_EQ(out.str(), content) << name;
  }
}

TEST(ZipReaderTest, MissingOrEmptyNameIsNotExtracted) {
  std::istringstream input(BuildZip({{"a.txt", "a"}}));
  ZipReader reader(input, "");
  std::ostringstream out;
  EXPECT_FALSE(reader.ExtractEntryToStream("b.txt", out));
  EXPECT_FALSE(reader.ExtractEntryToStream("", out));
  EXPECT_TRUE(out.str().empty());
}

TEST(ZipReaderTest, FailedOutputStreamGivesFalse) {
  std::istringstream input(BuildZip({{"a.txt", std::string(50000, 'a')}}));
  ZipReader reader(input, "");
  std::ostringstream out;
  // With the bad bit set the first write fails, which ends the extraction loop early.
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(reader.ExtractEntryToStream("a.txt", out));
}

TEST(ZipReaderTest, UnreadableArchivesThrow) {
  const std::string zip = BuildZip({{"a.txt", "hello"}});
  // The third case lacks the directory at the end of the zip, without which it can't be opened.
  const std::string cases[] = {"", "not a zip archive at all", zip.substr(0, zip.size() / 2)};
  for (const std::string& bytes : cases) {
    std::istringstream input(bytes);
    try {
      ZipReader reader(input, "");
      ADD_FAILURE() << "opened " << bytes.size() << " bytes";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Error loading zip in memory!");
    }
  }
}

TEST(ZipReaderTest, CorruptEntryDataIsNotReportedAsSuccess) {
  const std::string content(4000, 'z');
  std::string zip = BuildZip({{"a.txt", content}});
  // The deflated data starts after the 30-byte local header and the name.
  zip[30 + 5 + 2] ^= 0x5a;
  std::istringstream input(zip);
  ZipReader reader(input, "");
  std::ostringstream out;
  // Either outcome is accepted: an exception leaves this false, just as a false result does.
  bool extracted = false;
  try {
    extracted = reader.ExtractEntryToStream("a.txt", out);
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(extracted);
}

TEST(ZipReaderTest, CloseTwiceAndUseAfterCloseAreHarmless) {
  std::istringstream input(BuildZip({{"a.txt", "a"}}));
  ZipReader reader(input, "");
  // The first call marks the reader closed; the second then returns before touching the released
  // handle.
  reader.Close();
  reader.Close();
  std::ostringstream out;
  EXPECT_FALSE(reader.ExtractEntryToStream("a.txt", out));
  EXPECT_TRUE(reader.GetEntries().empty());
}

}  // namespace
}  // namespace repair
