/*
 * Checks how the meta database is written to disk and which texts are taken back. The file is a
 * JSON dump followed directly by the 32 lowercase hex digits of its MD5. Doc builds that text by
 * hand and FixedCache() builds the matching cache, so writer and reader are each held against an
 * independent copy of the layout. Damage tests alter a finished file and leave the digest stale,
 * while the parameterized rows alter a field first and then compute the digest, so that the value
 * checks have to decide.
 */
#include "av_toolbox/iosource/MetaPersistentUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "av_toolbox/iosource/CommonDef.h"
#include "format_file_bytes.h"
#include "test_dir.h"

namespace cvn {
namespace {

using iosource_test::kUrl1;
using iosource_test::kUrl1Md5;
using iosource_test::kUrl2Md5;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The database text as the layout gives it: the JSON dump with one blank of
// indent and sorted keys.
struct Doc {
  // The second block crosses a slice boundary. A slice of 1048576 bytes carries 1048572 bytes of
  // data, so offset 1048570 puts 2 bytes into slice 0 and 48 into slice 1. That makes two slice
  // files, hence the 2097152 of diskSpaceSize.
  std::string blocks = "[\n  {\n   \"dataSize\": 100,\n   \"offset\": 0\n  },\n  {\n"
                       "   \"dataSize\": 50,\n   \"offset\": 1048570\n  }\n ]";
  // Numbers are kept as raw JSON text so that a case can insert values that fit no integer type,
  // or a quoted string where a number belongs.
  std::string createTime = "1700000000";
  std::string diskSpaceSize = "2097152";
  std::string filesize = "3000000";
  std::string hashKey = kUrl1Md5;
  std::string lastAccessTime = "1700000100";
  std::string seekable = "1";
  std::string sliceFileSize = "1048576";
  // Goes between quotes unescaped, so a quote inside it ends the JSON string early.
  std::string uri = kUrl1;
  std::string version = "7";
  bool withBlocks = true;

  std::string Text() const {
    std::string t = "{\n";
    if (withBlocks) t += " \"blockList\": " + blocks + ",\n";
    // The order of the keys is part of the expected bytes. Moving one breaks the comparison with
    // the writer's output.
    t += " \"createTime\": " + createTime + ",\n \"diskSpaceSize\": " + diskSpaceSize +
         ",\n \"filesize\": " + filesize + ",\n \"hashKey\": \"" + hashKey +
         "\",\n \"lastAccessTime\": " + lastAccessTime + ",\n \"seekable\": " + seekable +
         ",\n \"sliceFileSize\": " + sliceFileSize + ",\n \"uri\": \"" + uri +
         "\",\n \"version\": " + version + "\n}";
    return t;
  }
  // The digest covers the text up to and including the closing brace, with no separator after it.
  // It is computed on each call, so it fits whatever the fields hold by then.
  std::string File() const { return Text() + Md5HexString(Text()); }
};

// Has to describe the same record as a default Doc; a value changed in one must be changed in the
// other.
std::shared_ptr<SimpleSliceCache> FixedCache() {
  auto info = std::make_shared<BasicMetaInfo>(kUrl1, 3000000, 1);
  info->createTime = 1700000000;
  info->lastAccessTime = 1700000100;
  info->diskSpaceSize = 2097152;
  auto cache = std::make_shared<SimpleSliceCache>(info);
  // Written in descending order on purpose: the expected text lists offset 0 first, so the entry
  // list must have sorted them.
  cache->GetEntryList()->WriteData(1048570, 50);
  cache->GetEntryList()->WriteData(0, 100);
  return cache;
}

TEST(MetaDatabaseTest, WriterMatchesTheLayout) {
  const std::string path = iosource_test::FreshDir() + "/db.json";
  ASSERT_TRUE(MetaPersistentUtil::Serialize(path, FixedCache()));
  EXPECT_EQ(ReadAll(path), Doc().File());
}

TEST(MetaDatabaseTest, RoundTripGivesTheRecordAndTheSlices) {
  const std::string path = iosource_test::FreshDir() + "/db.json";
  ASSERT_TRUE(MetaPersistentUtil::Serialize(path, FixedCache()));
  auto cache = MetaPersistentUtil::Deserialize(path);
  ASSERT_NE(cache, nullptr);
  const auto& info = cache->GetMetaInfo();
  EXPECT_EQ(info->uri, kUrl1);
  EXPECT_EQ(info->filesize, 3000000);
  EXPECT_EQ(info->sliceFileSize, 1048576);
  EXPECT_EQ(info->createTime, 1700000000);
  // Block 0..100 lies in slice 0, and block 1048570..1048620 reaches into slice 1.
  EXPECT_EQ(cache->GetSliceList(), (std::vector<int32_t>{0, 1}));
  cache->RebuildEntryList();
  // The 2 bytes in slice 0 and the 48 in slice 1 must join again into one entry; without the join
  // there would be three.
  EXPECT_EQ(cache->GetEntryList()->Count(), 2);
  EXPECT_NE(MetaPersistentUtil::DeserializeBasic(path), nullptr);
}

TEST(MetaDatabaseTest, CreateTimeZeroIsWrittenAsNow) {
  const std::string path = iosource_test::FreshDir() + "/db.json";
  auto cache = std::make_shared<SimpleSliceCache>(std::make_shared<BasicMetaInfo>(kUrl1, 10, 0));
  ASSERT_TRUE(MetaPersistentUtil::Serialize(path, cache));
  // The time is set in the caller's own record as well, not just in the written text.
  EXPECT_GT(cache->GetMetaInfo()->createTime, 1700000000);
  // An empty list is still written as a key with [], not left out.
  EXPECT_NE(ReadAll(path).find("\"blockList\": []"), std::string::npos);
  EXPECT_FALSE(MetaPersistentUtil::Serialize(path, nullptr));
}

TEST(MetaDatabaseTest, AnyChangedByteIsRefused) {
  const std::string path = iosource_test::FreshDir() + "/db.json";
  const std::string good = Doc().File();
  WriteAll(path, good);
  ASSERT_NE(MetaPersistentUtil::Deserialize(path), nullptr);
  // The positions cover the opening brace, a key, a digit of filesize, the URL, and the first and
  // last digit of the digest.
  for (size_t at : {size_t{0}, good.find("dataSize") + 2, good.find("3000000"), good.find(kUrl1) + 8,
                    good.size() - 32, good.size() - 1}) {
    std::string bad = good;
    // Flipping the lowest bit turns filesize 3000000 into 2000000, which is still valid JSON and
    // still holds both blocks, so the digest alone gives that change away.
    bad[at] ^= 0x01;
    WriteAll(path, bad);
    EXPECT_EQ(MetaPersistentUtil::Deserialize(path), nullptr) << at;
  }
  // With one character missing, the last 32 characters start one place too early and take in the
  // closing brace.
  WriteAll(path, good.substr(0, good.size() - 1));
  EXPECT_EQ(MetaPersistentUtil::Deserialize(path), nullptr);
  // Exactly the length of a digest, with no text in front of it.
  WriteAll(path, std::string(32, 'a'));
  EXPECT_EQ(MetaPersistentUtil::Deserialize(path), nullptr);
  // Holds the unchanged text; just the digest is put into upper case, which shows that its
  // comparison is case-sensitive.
  std::string upper = Doc().Text();
  std::string digest = Md5HexString(upper);
  for (char& c : digest) c = static_cast<char>(std::toupper(c));
  WriteAll(path, upper + digest);
  EXPECT_EQ(MetaPersistentUtil::Deserialize(path), nullptr);
  EXPECT_EQ(MetaPersistentUtil::Deserialize(path + ".missing"), nullptr);
}

// Databases with a correct MD5 and one hostile value each.
struct DocCase {
  // Also becomes the test's name suffix, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::function<void(Doc*)> change;
  bool accepted;
};

// Lets gtest show the case name in place of the raw bytes of the struct.
void PrintTo(const DocCase& c, std::ostream* os) { *os << c.name; }

class MetaDatabaseRowsTest : public testing::TestWithParam<DocCase> {};

TEST_P(MetaDatabaseRowsTest, ReaderDecides) {
  const std::string path = iosource_test::FreshDir() + "/db.json";
  Doc doc;
  GetParam().change(&doc);
  // File() runs after the change, so the MD5 is right and a refusal has to come from parsing or
  // from a check on a value.
  WriteAll(path, doc.File());
  EXPECT_EQ(MetaPersistentUtil::Deserialize(path) != nullptr, GetParam().accepted);
}

// Puts offset before dataSize and uses no indent, so the accepted rows also show that the reader
// does not depend on the writer's key order or spacing.
std::string Block(const std::string& offset, const std::string& size) {
  return "[{\"offset\": " + offset + ", \"dataSize\": " + size + "}]";
}

// Several values would pass if narrowed or added carelessly. Version 4294967303 is 2^32 + 7 and
// becomes 7 in 32 bits; 18446744073709551615 becomes -1 as int64_t; 9223372036854775800 + 100
// overflows int64_t. The file end is exclusive: 2999990 + 10 is accepted, 2999990 + 11 is not. A
// filesize of 2^62 needs more slices than an int32_t index can count. Slice sizes of 4 and less
// leave no data beside the 4-byte trailer. The hash must belong to the URL, and as it becomes part
// of slice file names, path text must not get through.
INSTANTIATE_TEST_SUITE_P(
    Rows, MetaDatabaseRowsTest,
    testing::Values(
        DocCase{"Intact", [](Doc*) {}, true},
        DocCase{"Version6", [](Doc* d) { d->version = "6"; }, false},
        DocCase{"VersionHuge", [](Doc* d) { d->version = "4294967303"; }, false},
        DocCase{"NoBlockList", [](Doc* d) { d->withBlocks = false; }, true},
        DocCase{"EmptyBlockList", [](Doc* d) { d->blocks = "[]"; }, true},
        DocCase{"BlockListObject", [](Doc* d) { d->blocks = "{\"a\": {\"offset\": 0, \"dataSize\": 1}}"; },
                false},
        DocCase{"BlockNotObject", [](Doc* d) { d->blocks = "[5]"; }, false},
        DocCase{"BlockWithoutSize", [](Doc* d) { d->blocks = "[{\"offset\": 0}]"; }, false},
        DocCase{"BlockPastFilesize", [](Doc* d) { d->blocks = Block("2999990", "11"); }, false},
        DocCase{"BlockEndsAtFilesize", [](Doc* d) { d->blocks = Block("2999990", "10"); }, true},
        DocCase{"BlockOffsetNegative", [](Doc* d) { d->blocks = Block("-10", "5"); }, false},
        DocCase{"BlockSizeNegative", [](Doc* d) { d->blocks = Block("100", "-50"); }, false},
        DocCase{"BlockOverflowing", [](Doc* d) { d->blocks = Block("9223372036854775800", "100"); },
                false},
        DocCase{"BlockOffsetFloatHuge", [](Doc* d) { d->blocks = Block("1e300", "1"); }, false},
        DocCase{"BlockOffsetUnsignedHuge",
                [](Doc* d) { d->blocks = Block("18446744073709551615", "1"); }, false},
        DocCase{"BlockFloatTruncated", [](Doc* d) { d->blocks = Block("10.7", "5.2"); }, true},
        DocCase{"FilesizeZero", [](Doc* d) { d->filesize = "0"; d->withBlocks = false; }, false},
        DocCase{"FilesizeString", [](Doc* d) { d->filesize = "\"3000000\""; }, false},
        DocCase{"FilesizeTooManySlices", [](Doc* d) { d->filesize = "4611686018427387904"; }, false},
        DocCase{"SliceFileSizeMax", [](Doc* d) { d->sliceFileSize = "104857600"; }, true},
        DocCase{"SliceFileSizeOverMax", [](Doc* d) { d->sliceFileSize = "104857601"; }, false},
        DocCase{"SliceFileSizeZero", [](Doc* d) { d->sliceFileSize = "0"; }, false},
        DocCase{"SliceFileSizeFour", [](Doc* d) { d->sliceFileSize = "4"; }, false},
        DocCase{"SliceFileSizeOne", [](Doc* d) { d->sliceFileSize = "1"; }, false},
        DocCase{"SeekableOutOfInt", [](Doc* d) { d->seekable = "2147483648"; }, false},
        DocCase{"HashOfAnotherUrl", [](Doc* d) { d->hashKey = kUrl2Md5; }, false},
        DocCase{"HashUpperCase",
                [](Doc* d) { d->hashKey = "6A2A8B186BE2702756D33A62A1749C95"; }, false},
        DocCase{"HashAsPath", [](Doc* d) { d->hashKey = "../../../../tmp/x"; }, false},
        DocCase{"NotJson", [](Doc* d) { d->uri = "\"broken"; }, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace cvn
