/*
 * Checks a format record in memory and in its file form. The first tests write byte blocks at
 * offsets, read them back and watch the dirty flag, the merging of blocks and the recording limit.
 * SerializeToMemory merges the blocks and yields the file bytes, and CreateFromMemory turns such
 * bytes back into a record or answers null. FormatFile builds the same layout independently, so
 * the writer is compared byte for byte, and the reader is fed files that are damaged or that carry
 * a right checksum over one odd field.
 */
#include "av_toolbox/iosource/FormatMemcache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "av_toolbox/iosource/CommonDef.h"
#include "fake_source.h"
#include "format_file_bytes.h"

namespace cvn {
namespace {

using iosource_test::FileBlock;
using iosource_test::FormatFile;
using iosource_test::FormatJson;
using iosource_test::PatternBytes;
using Bytes = std::vector<uint8_t>;

// Whole seconds since the epoch, the unit of createTime in the file.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Answers how many bytes the record served. A miss is a count of 0 with a return value of 0, not
// an error; the count starts at -1 so that a ReadData that leaves it unset is noticed.
int64_t ReadAt(FormatMemcache& record, int64_t offset, size_t want, Bytes* out = nullptr) {
  Bytes buf(want);
  int64_t count = -1;
  EXPECT_EQ(record.ReadData(offset, rtc::ArrayView<uint8_t>(buf), &count), 0);
  // The max keeps the end iterator from landing before begin if the count stays -1.
  if (out != nullptr) out->assign(buf.begin(), buf.begin() + std::max<int64_t>(count, 0));
  return count;
}

// WriteData answers 0 even when it keeps nothing, as for a negative offset, an empty view or a
// record past its limit. Tests see the difference in BlockCount and IsDirty.
void Write(FormatMemcache& record, int64_t offset, const Bytes& bytes) {
  EXPECT_EQ(record.WriteData(offset, rtc::ArrayView<const uint8_t>(bytes)), 0);
}

TEST(FormatMemcacheTest, KeysAreTheMd5OfTheUrlWithoutQuery) {
  FormatMemcache a(std::string(iosource_test::kUrl1) + "?token=1", "");
  FormatMemcache b(std::string(iosource_test::kUrl1) + "?token=2", "");
  EXPECT_EQ(a.Uri(), iosource_test::kUrl1);
  EXPECT_EQ(a.HashKey(), iosource_test::kUrl1Md5);
  EXPECT_EQ(b.HashKey(), a.HashKey());
  // A key given by the caller is taken as it is, and no hash is made.
  EXPECT_EQ(FormatMemcache("x", "given").HashKey(), "given");
}

TEST(FormatMemcacheTest, RecordsServesAndMergesBlocks) {
  const Bytes source = PatternBytes(300);
  FormatMemcache record(iosource_test::kUrl1, "");
  // A negative offset and an empty write are both dropped without an error and must not mark the
  // record as changed.
  Write(record, -1, Bytes{1, 2});
  Write(record, 10, Bytes{});
  EXPECT_FALSE(record.IsDirty());
  EXPECT_EQ(ReadAt(record, 0, 10), 0);

  Write(record, 0, Bytes(source.begin(), source.begin() + 100));
  Bytes other(100, 0xEE);  // overlaps [50, 100) with other bytes
  Write(record, 50, other);
  EXPECT_TRUE(record.IsDirty());
  Bytes got;
  // Bytes up to 150 are recorded by now, but in two blocks: the read from 60 stops at 100, where
  // the first block ends.
  EXPECT_EQ(ReadAt(record, 60, 200, &got), 40);  // a read never spans blocks
  EXPECT_EQ(got, Bytes(source.begin() + 60, source.begin() + 100));
  // The end of a block is exclusive: [50, 150) does not hold offset 150.
  EXPECT_EQ(ReadAt(record, 150, 10), 0);

  Write(record, 200, Bytes(source.begin() + 200, source.begin() + 210));
  // Leaves a gap of one byte at 210, so these two blocks must not be joined.
  Write(record, 211, Bytes(source.begin() + 211, source.begin() + 220));
  ASSERT_NE(record.SerializeToMemory(), nullptr);  // merges
  EXPECT_EQ(record.BlockCount(), 3u);
  // After the merge [0, 150) is one block, so a read from 60 gives 90 bytes. Index 39 is offset
  // 99, the last one the earlier block covers, and index 40 is offset 100.
  EXPECT_EQ(ReadAt(record, 60, 200, &got), 90);
  EXPECT_EQ(got[39], source[99]);
  EXPECT_EQ(got[40], 0xEE);  // the earlier block won where they overlapped
  EXPECT_EQ(ReadAt(record, 205, 100), 5);

  // Fills the gap. [200, 210), [210, 211) and [211, 220) share no byte but touch, and become [200,
  // 220).
  Write(record, 210, Bytes{source[210]});
  ASSERT_NE(record.SerializeToMemory(), nullptr);
  EXPECT_EQ(record.BlockCount(), 2u);  // touching blocks join
  EXPECT_EQ(ReadAt(record, 200, 100), 20);
}

TEST(FormatMemcacheTest, StopsRecordingPastTheLimit) {
  FormatMemcache record(iosource_test::kUrl1, "");
  record.SetSourceInfo({5000000, 1});
  const Bytes chunk(1 << 20, 7);
  // The fourth write is still taken, because the 3 MiB held before it are not over the limit.
  for (int i = 0; i < 4; ++i) Write(record, i * chunk.size(), chunk);  // 4 MiB > 3 MiB
  EXPECT_EQ(record.BlockCount(), 4u);
  // With 4 MiB already held, this write drops every block instead of adding one.
  Write(record, 5 << 20, chunk);
  EXPECT_EQ(record.BlockCount(), 0u);
  // Recording stays off afterwards, even for a write that would fit again. The source info
  // outlives the blocks.
  Write(record, 0, chunk);
  EXPECT_EQ(record.BlockCount(), 0u);
  SourceInfo info;
  record.GetSourceInfo(&info);
  EXPECT_EQ(info.filesize, 5000000);
}

TEST(FormatMemcacheTest, SourceInfoChangesMakeItDirty) {
  FormatMemcache record(iosource_test::kUrl1, "");
  // These are the values a new record already has, so setting them changes nothing.
  record.SetSourceInfo({0, -1});
  EXPECT_FALSE(record.IsDirty());
  record.SetSourceInfo({10, -1});
  EXPECT_TRUE(record.IsDirty());
  // Cleared so that the next check shows that a change of seekable alone is enough.
  record.ClearDirty();
  record.SetSourceInfo({10, 1});
  EXPECT_TRUE(record.IsDirty());
  record.SetSourceError(kCacheSizeMismatchError);
  EXPECT_EQ(record.GetSourceError(), kCacheSizeMismatchError);
}

// The file of a fixed record, as the layout tables give it.
FormatFile FixedFile(int64_t createTime, const Bytes& source) {
  // Describes the merged form of what FixedRecord writes: two blocks in order of offset, [0, 100)
  // and [1000, 1050). The two functions must be changed together.
  FormatFile file;
  file.json = FormatJson(createTime, "5000", iosource_test::kUrl1Md5, "1",
                         iosource_test::kUrl1Base64);
  file.blocks = {FileBlock{0, Bytes(source.begin(), source.begin() + 100)},
                 FileBlock{1000, Bytes(source.begin() + 1000, source.begin() + 1050)}};
  return file;
}

std::shared_ptr<FormatMemcache> FixedRecord(const Bytes& source) {
  auto record = std::make_shared<FormatMemcache>(iosource_test::kUrl1, "");
  record->SetSourceInfo({5000, 1});
  // Recorded out of order and overlapping, as an open reads.
  record->WriteData(1020, rtc::ArrayView<const uint8_t>(source.data() + 1020, 30));
  // The pieces [0, 60) and [40, 100) must become [0, 100), and [1000, 1030) with [1020, 1050) must
  // become [1000, 1050). Overlapping parts carry equal bytes, so it does not matter here which
  // piece wins.
  record->WriteData(0, rtc::ArrayView<const uint8_t>(source.data(), 60));
  record->WriteData(1000, rtc::ArrayView<const uint8_t>(source.data() + 1000, 30));
  record->WriteData(40, rtc::ArrayView<const uint8_t>(source.data() + 40, 60));
  return record;
}

// The writer puts the current second into the JSON, so no single expected file exists. The test
// takes the time before and after and accepts a match for any second between them.
TEST(FormatFileTest, WriterMatchesTheLayout) {
  const Bytes source = PatternBytes(5000);
  auto record = FixedRecord(source);
  const int64_t before = Now();
  const auto written = record->SerializeToMemory();
  const int64_t after = Now();
  ASSERT_NE(written, nullptr);
  const Bytes bytes(written->data(), written->data() + written->size());
  bool matched = false;
  for (int64_t t = before; t <= after; ++t) matched |= FixedFile(t, source).Build() == bytes;
  // The JSON starts after 20 bytes: 8 of checksum and 4 each for version, JSON length and block
  // count.
  EXPECT_TRUE(matched) << std::string(bytes.begin() + 20, bytes.end());
}

TEST(FormatFileTest, RoundTripRestoresTheRecord) {
  const Bytes source = PatternBytes(5000);
  auto record = FixedRecord(source);
  const auto written = record->SerializeToMemory();
  auto loaded = FormatMemcache::CreateFromMemory(rtc::ArrayView<const uint8_t>(*written));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Uri(), iosource_test::kUrl1);
  EXPECT_EQ(loaded->HashKey(), iosource_test::kUrl1Md5);
  // A loaded record counts as saved; otherwise each load would lead to another write of the same
  // file.
  EXPECT_FALSE(loaded->IsDirty());
  SourceInfo info;
  loaded->GetSourceInfo(&info);
  EXPECT_EQ(info.filesize, 5000);
  EXPECT_EQ(info.seekable, 1);
  Bytes got;
  EXPECT_EQ(ReadAt(*loaded, 10, 200, &got), 90);
  EXPECT_EQ(got, Bytes(source.begin() + 10, source.begin() + 100));
  // 1049 is the last offset of the block [1000, 1050), so one byte is left.
  EXPECT_EQ(ReadAt(*loaded, 1049, 10), 1);

  // The key must come from the file. Hashing the URL again would give kUrl1Md5 and lose the
  // caller's name.
  FormatMemcache named(iosource_test::kUrl1, "named-by-the-caller");
  named.SetSourceInfo({5000, 1});
  const auto namedFile = named.SerializeToMemory();
  auto namedBack = FormatMemcache::CreateFromMemory(rtc::ArrayView<const uint8_t>(*namedFile));
  ASSERT_NE(namedBack, nullptr);
  EXPECT_EQ(namedBack->HashKey(), "named-by-the-caller");
  EXPECT_EQ(namedBack->Uri(), iosource_test::kUrl1);

  FormatMemcache empty("/local/clip.mp4", "");
  const auto noBlocks = empty.SerializeToMemory();
  auto reread = FormatMemcache::CreateFromMemory(rtc::ArrayView<const uint8_t>(*noBlocks));
  ASSERT_NE(reread, nullptr);  // a local path may have size 0
  EXPECT_EQ(reread->Uri(), "/local/clip.mp4");
  EXPECT_EQ(reread->BlockCount(), 0u);
}

// Flips one bit in each part of a good file. The checksum covers everything from byte 8 on, and
// bytes 4 to 7 must be zero, so byte 5 counts too.
TEST(FormatFileTest, AnyChangedByteIsRefused) {
  const Bytes source = PatternBytes(5000);
  const Bytes good = FixedFile(1700000000, source).Build();
  ASSERT_NE(FormatMemcache::CreateFromMemory(rtc::ArrayView<const uint8_t>(good)), nullptr);
  // A block head is an 8-byte offset and a 4-byte size. So jsonEnd + 2 falls in the offset,
  // jsonEnd + 9 in the size and jsonEnd + 12 + 50 in the middle of the first block's 100 bytes.
  const size_t jsonEnd = 20 + FixedFile(1700000000, source).json.size();
  // checksum low and high half, version, JSON length, count, JSON, block head, block bytes
  for (size_t at : {size_t{0}, size_t{5}, size_t{8}, size_t{12}, size_t{16}, size_t{30},
                    jsonEnd + 2, jsonEnd + 9, jsonEnd + 12 + 50, good.size() - 1}) {
    Bytes bad = good;
    bad[at] ^= 0x01;
    EXPECT_EQ(FormatMemcache::CreateFromMemory(rtc::ArrayView<const uint8_t>(bad)), nullptr) << at;
  }
  // Ends after the version, before the JSON length and the count, so the reader must check the
  // size before it reads the whole head.
  const Bytes twelve(good.begin(), good.begin() + 12);
  EXPECT_EQ(FormatMemcache::CreateFromMemory(rtc::ArrayView<const uint8_t>(twelve)), nullptr);
}

// Files with a correct checksum and one hostile field each.
struct HostileCase {
  const char* name;
  // Runs before Build, which then computes the checksum over the changed content. A refusal is
  // therefore due to the field and not to the checksum.
  std::function<void(FormatFile*)> change;
  bool accepted;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// The values go into the JSON as raw text, so a case can pass a quoted string, true or 1e300 where
// a plain number belongs.
std::string Json(const std::string& filesize, const std::string& seekable,
                 const std::string& hashKey = iosource_test::kUrl1Md5) {
  return FormatJson(1700000000, filesize, hashKey, seekable, iosource_test::kUrl1Base64);
}

class FormatFileHostileTest : public testing::TestWithParam<HostileCase> {};

TEST_P(FormatFileHostileTest, ReaderDecides) {
  // Built anew for each case, so no change leaks into the next one.
  FormatFile file = FixedFile(1700000000, PatternBytes(5000));
  GetParam().change(&file);
  const Bytes bytes = file.Build();
  auto record = FormatMemcache::CreateFromMemory(rtc::ArrayView<const uint8_t>(bytes));
  EXPECT_EQ(record != nullptr, GetParam().accepted);
}

// At namespace scope, so the lambdas below can use it without a capture. At offset 4990 the ten
// bytes end exactly at filesize 5000 and are accepted; at 4995 they would end at 5005.
const Bytes kTen(10, 1);

// Some numbers are chosen to catch careless arithmetic. 4294967297 is 2^32 + 1 and would become a
// valid 1 if cut to 32 bits. INT64_MAX - 2 plus the block's 50 bytes overflows, so the range check
// must not simply add them. 0x80000000 is negative as a 32-bit size. A count of -1 is written as
// 0xffffffff because -1 itself tells Build to use the real number, and the negative JSON length is
// -5 for the same reason. A claimed size of 51 stays inside filesize but exceeds the 50 bytes
// stored.
INSTANTIATE_TEST_SUITE_P(
    Rows, FormatFileHostileTest,
    testing::Values(
        HostileCase{"Intact", [](FormatFile*) {}, true},
        HostileCase{"Version3", [](FormatFile* f) { f->version = 3; }, false},
        HostileCase{"Version5", [](FormatFile* f) { f->version = 5; }, false},
        HostileCase{"JsonLengthZero", [](FormatFile* f) { f->jsonLength = 0; }, false},
        HostileCase{"JsonLengthNegative", [](FormatFile* f) { f->jsonLength = -5; }, false},
        HostileCase{"JsonLengthPastEnd", [](FormatFile* f) { f->jsonLength = 1 << 30; }, false},
        HostileCase{"CountNegative", [](FormatFile* f) { f->count = -1 & 0xffffffff; }, false},
        HostileCase{"CountMoreThanStored", [](FormatFile* f) { f->count = 3; }, false},
        HostileCase{"CountFewerExtraIgnored", [](FormatFile* f) { f->count = 1; }, true},
        HostileCase{"TailIgnored", [](FormatFile* f) { f->tail = Bytes(40, 9); }, true},
        HostileCase{"NotJson", [](FormatFile* f) { f->json = "{\"uri\": "; }, false},
        HostileCase{"JsonArray", [](FormatFile* f) { f->json = "[1, 2]"; }, false},
        HostileCase{"FilesizeString", [](FormatFile* f) { f->json = Json("\"5000\"", "1"); },
                    false},
        HostileCase{"FilesizeZeroHttp", [](FormatFile* f) { f->json = Json("0", "1"); f->blocks.clear(); },
                    false},
        HostileCase{"FilesizeHuge", [](FormatFile* f) { f->json = Json("1e300", "1"); }, false},
        HostileCase{"FilesizeFraction", [](FormatFile* f) { f->json = Json("5000.9", "1"); }, true},
        HostileCase{"SeekableTrue", [](FormatFile* f) { f->json = Json("5000", "true"); }, true},
        HostileCase{"SeekableOutOfInt32", [](FormatFile* f) { f->json = Json("5000", "4294967297"); },
                    false},
        // The key is taken as stored; the manager matches it with the file it read.
        HostileCase{"OtherFilesKey",
                    [](FormatFile* f) { f->json = Json("5000", "1", iosource_test::kUrl2Md5); },
                    true},
        HostileCase{"UpperCaseKey",
                    [](FormatFile* f) { f->json = Json("5000", "1", "6A2A8B186BE2702756D33A62A1749C95"); },
                    true},
        HostileCase{"PathAsKey", [](FormatFile* f) { f->json = Json("5000", "1", "../../../etc/passwd"); },
                    true},
        HostileCase{"BlockOffsetNegative", [](FormatFile* f) { f->blocks[0].offset = -10; }, false},
        HostileCase{"BlockEndsAtFilesize",
                    [](FormatFile* f) { f->blocks[1] = FileBlock{4990, kTen}; }, true},
        HostileCase{"FilesizeTrue", [](FormatFile* f) { f->json = Json("true", "1"); }, false},
        HostileCase{"BlockOffsetPastFilesize", [](FormatFile* f) { f->blocks[1].offset = 5001; },
                    false},
        HostileCase{"BlockRunsPastFilesize",
                    [](FormatFile* f) { f->blocks[1] = FileBlock{4995, kTen}; }, false},
        HostileCase{"BlockOffsetNearInt64Max",
                    [](FormatFile* f) { f->blocks[1].offset = INT64_MAX - 2; }, false},
        HostileCase{"BlockSizeNegative",
                    [](FormatFile* f) { f->blocks[1].claimedSize = 0x80000000LL; }, false},
        HostileCase{"BlockEmpty", [](FormatFile* f) { f->blocks[0].bytes.clear(); }, false},
        HostileCase{"BlockSizePastEnd", [](FormatFile* f) { f->blocks[1].claimedSize = 51; },
                    false},
        HostileCase{"BlockHeadCut",
                    [](FormatFile* f) {
                      f->blocks.pop_back();
                      // Set by hand, because Build would otherwise count the one block left and
                      // the reader would ignore the tail. With 2 it takes the 12 zero bytes as the
                      // place of a second block: offset 0, size 0 and no data after it.
                      f->count = 2;
                      f->tail = Bytes(12, 0);
                    },
                    false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace cvn
