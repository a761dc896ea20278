/*
 * Builds small byte streams of fixed-size records and reads them back through the raw data buffers
 * and the classes that interpret them. Times are laid out as bytes first, then wrapped as a memory
 * buffer or written to a scratch file, so that both kinds of buffer can be held to the same
 * answers. The first tests cover counting, reading, seeking, walking and dropping records; the
 * later ones build gyro, exposure, time-lapse, time map and 3A data on such buffers. Damaged
 * ranges, empty data and out-of-range times are tried beside the ordinary cases, since they must
 * end in a defined answer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Source/mem_cached_file_buffer.h"
#include "Stabilization/exposure_raw_data.h"
#include "Stabilization/gyro_raw_data.h"
#include "llog/testing/log_capture.h"

namespace olmrender {
namespace {

// Appends the value's bytes in the host's own order, which is the order in which the tests expect
// the buffers to read them back. The width follows T, so a caller has to name the type it means,
// as in uint32_t{64}.
template <typename T>
void Put(std::vector<uint8_t>& out, T value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

// Here `size` is the length of one record, not of the whole buffer. Callers pass temporaries, as
// in Mem(Records({1}, 56), 56), and go on using the result, so the buffer must not depend on
// `bytes` outliving this call.
std::shared_ptr<RawDataMemBuffer> Mem(const std::vector<uint8_t>& bytes, uint64_t size) {
  return std::make_shared<RawDataMemBuffer>(
      awl::WritableBufferRef(bytes.data(), static_cast<int>(bytes.size())), size);
}

// Records of `size` bytes whose first eight bytes are the given times.
std::vector<uint8_t> Records(const std::vector<int64_t>& times, size_t size) {
  std::vector<uint8_t> out;
  for (int64_t t : times) {
    Put(out, t);
    // The size already counts the eight bytes just put, so only the rest of the record is filled
    // with zeros: at 16 bytes a record the vector grows 8, 16, then 24, 32. A record size under 8
    // would cut into the time itself.
    out.resize(out.size() + size - 8, 0);
  }
  return out;
}

std::string FileOf(const std::string& name, const std::vector<uint8_t>& bytes) {
  const auto dir = std::filesystem::path(SALVORA_TEST_TMP) / "olmrender-stab";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  // The stream is a temporary and closes at the end of this statement, so the bytes are in the
  // file before a buffer opens the path. An existing file of that name is replaced, hence each
  // test uses a name of its own.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

TEST(RawDataBufferTest, MemoryBuffer) {
  auto buffer = Mem(std::vector<uint8_t>(100, 1), 48);
  // Only whole records count: 100 bytes hold two of 48, and the last 4 bytes are left out.
  EXPECT_EQ(buffer->Count(), 2u);
  auto seven = Mem(Records({1, 2, 3, 4, 5, 6, 7}, 8), 8);
  std::vector<uint64_t> chunks;
  // Seven items in chunks of three arrive as 3, 3 and a short last chunk of 1. The final false
  // keeps the items, which the next walk needs.
  seven->ConsumeClear(3, [&](const uint8_t*, uint64_t n, bool&) { chunks.push_back(n); }, false);
  EXPECT_EQ(chunks, (std::vector<uint64_t>{3, 3, 1}));
  chunks.clear();
  // With clear set, stopping after the first chunk still empties the buffer: the callback sees 3
  // of the 7 items, yet none is left afterwards.
  seven->ConsumeClear(3, [&](const uint8_t*, uint64_t n, bool& stop) {
    chunks.push_back(n);
    stop = true;
  }, true);
  EXPECT_EQ(chunks, std::vector<uint64_t>{3});
  EXPECT_EQ(seven->Count(), 0u);
  uint8_t item[8];
  // On an empty buffer LastItem is a failed check that ends the process, while Advance merely
  // answers false. The death test runs in a child process, so the buffer is still there for the
  // next line.
  EXPECT_DEATH(seven->LastItem(item), "Check failed \\(buffer_.Size\\(\\) >= elementSize_\\)");
  EXPECT_FALSE(seven->Advance(8));
}

TEST(RawDataBufferTest, FileBufferMatchesMemory) {
  const std::vector<uint8_t> bytes = Records({10, 20, 30, 40, 50}, 16);
  // The 64 bytes of 0xee stand for content ahead of the records. A read that ignored the begin
  // offset would return them instead of a time, and the comparison with the memory buffer would
  // fail.
  std::vector<uint8_t> file(64, 0xee);
  file.insert(file.end(), bytes.begin(), bytes.end());
  const std::string path = FileOf("records.bin", file);
  RawDataFileBuffer onFile(path, 64, 64 + bytes.size(), 16, "");
  auto inMemory = Mem(bytes, 16);
  ASSERT_EQ(onFile.Count(), inMemory->Count());
  for (uint64_t i = 0; i < 5; ++i) {
    uint8_t a[16], b[16];
    ASSERT_TRUE(onFile.ReadItem(a, i));
    ASSERT_TRUE(inMemory->ReadItem(b, i));
    EXPECT_EQ(std::memcmp(a, b, 16), 0);
  }
  // The lower bound is the first item whose time is not less than the one asked: 25 falls between
  // 20 and 30 and gives index 2, and 60 lies behind all five and gives the count.
  EXPECT_EQ(LowerBound(onFile, 25, SignedTime), 2u);
  EXPECT_EQ(LowerBound(*inMemory, 25, SignedTime), 2u);
  EXPECT_EQ(LowerBound(onFile, 60, SignedTime), 5u);
  // Without clear a second walk yields the same items.
  for (int walk = 0; walk < 2; ++walk) {
    std::vector<int64_t> seen;
    EXPECT_TRUE(onFile.ConsumeClear(2, [&](const uint8_t* p, uint64_t n, bool&) {
      for (uint64_t i = 0; i < n; ++i) seen.push_back(SignedTime(p + 16 * i));
    }, false));
    EXPECT_EQ(seen, (std::vector<int64_t>{10, 20, 30, 40, 50}));
  }
  // Advance takes bytes, not items. 1000 is more than the 80 bytes held and is refused without
  // dropping anything; 16 drops exactly one record, so four remain.
  EXPECT_FALSE(onFile.Advance(1000));
  EXPECT_TRUE(onFile.Advance(16));
  EXPECT_EQ(onFile.Count(), 4u);

  // A begin past the end of the file: every read fails.
  RawDataFileBuffer beyond(path, 10000, 10016, 16, "");
  uint8_t item[16];
  EXPECT_FALSE(beyond.ReadItem(item, 0));
  // A range past the file's end is not read.
  RawDataFileBuffer longer(path, 64, 64 + 16 * 100, 16, "");
  // The range claims 100 records, but item 50 would start at byte 64 + 50 * 16 = 864 of a file of
  // 144 bytes.
  EXPECT_FALSE(longer.ReadItem(item, 50));
  // A damaged trailer naming a range of a terabyte: the walk fails without
  // asking for a scratch of that size.
  RawDataFileBuffer huge(path, 64, 64 + (uint64_t{1} << 40), 16, "");
  bool called = false;
  EXPECT_FALSE(huge.ConsumeClear(0, [&](const uint8_t*, uint64_t, bool&) { called = true; }, false));
  EXPECT_FALSE(called);
}

// The file buffers read through a byte source that stands at the next item:
// reading on needs no seek, a source that cannot stand at the first item is
// logged, and a moved first item is sought again.
TEST(RawDataBufferTest, FileBuffersPositionTheirSource) {
  const std::vector<uint8_t> bytes = Records({10, 20, 30, 40, 50}, 16);
  std::vector<uint8_t> file(64, 0xee);
  file.insert(file.end(), bytes.begin(), bytes.end());
  const std::string path = FileOf("positions.bin", file);
  uint8_t item[16];

  RawDataFileBuffer onFile(path, 64, 64 + bytes.size(), 16, "");
  ASSERT_TRUE(onFile.ReadItem(item, 1));
  // A read leaves the source behind the item it read, so reading item 1 puts the position at 2.
  EXPECT_EQ(onFile.Position(), 2u);
  onFile.Interrupt();
  EXPECT_TRUE(onFile.Seek(2));              // already there: the source is not asked
  EXPECT_FALSE(onFile.ReadItem(item, 2));   // the interrupted source reads nothing
  EXPECT_FALSE(onFile.Seek(0));
  // A failed seek leaves the position at the count, an index no item has, so that a later read
  // cannot take the source to be standing at a valid item.
  EXPECT_EQ(onFile.Position(), onFile.Count());

  // After the first two items are dropped, item 1 is the record at 40, not
  // the one the source stood at.
  RawDataFileBuffer advanced(path, 64, 64 + bytes.size(), 16, "");
  ASSERT_TRUE(advanced.ReadItem(item, 0));
  ASSERT_TRUE(advanced.Advance(32));
  ASSERT_TRUE(advanced.ReadItem(item, 1));
  EXPECT_EQ(SignedTime(item), 40);
  ASSERT_TRUE(advanced.LastItem(item));
  EXPECT_EQ(SignedTime(item), 50);

  // Through the disk cache under a cache directory, the same records.
  const std::string cacheDir = (std::filesystem::path(SALVORA_TEST_TMP) / "olmrender-stab-cache").string();
  RawDataFileBuffer cached(path, 64, 64 + bytes.size(), 16, cacheDir);
  MemCachedFileBuffer<RawExposureItem> typedCached(path, 64, 64 + bytes.size(), cacheDir);
  // The order 3, 0, 4 makes both cached buffers jump forward, back and forward again instead of
  // merely reading on.
  for (uint64_t i : {3u, 0u, 4u}) {
    RawExposureItem exposure{};
    ASSERT_TRUE(cached.ReadItem(item, i));
    ASSERT_TRUE(typedCached.ReadItem(exposure, i));
    EXPECT_EQ(SignedTime(item), static_cast<int64_t>(10 * (i + 1)));
    EXPECT_EQ(exposure.time, static_cast<int64_t>(10 * (i + 1)));
  }

  llog::testing::LogCapture log;
  RawDataFileBuffer beyond(path, 10000, 10016, 16, "");
  EXPECT_FALSE(beyond.ReadItem(item, 0));
  EXPECT_FALSE(beyond.Seek(0));  // tried again, failed again
  const std::string text = log.Text();
  // One line is expected from the read and one from the explicit seek. The second search starts
  // one character after the first hit, or it would find the same line again.
  const size_t first = text.find("failed seek to: 10000");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find("failed seek to: 10000", first + 1), std::string::npos) << text;

  // A typed buffer whose source cannot stand at its first item reads none.
  MemCachedFileBuffer<RawExposureItem> typed(path, 10000, 10032, "");
  EXPECT_NE(log.Text().find("MemCachedFileBuffer: failed seek to: 10000"), std::string::npos);
  RawExposureItem exposure{};
  EXPECT_FALSE(typed.ReadItem(exposure, 0));
  MemCachedFileBuffer<RawExposureItem> moved(path, 64, 64 + bytes.size(), "");
  ASSERT_TRUE(moved.ReadItem(exposure, 3));
  // After item 3 the position is 4, so the seek to 4 succeeds even though the source is
  // interrupted, and only the read shows the interruption.
  moved.Interrupt();
  EXPECT_TRUE(moved.Seek(4));
  EXPECT_FALSE(moved.ReadItem(exposure, 4));
}

TEST(RawDataBufferTest, TypedFileBuffer) {
  const std::vector<uint8_t> bytes = Records({10, 20, 30, 40, 50}, 16);
  std::vector<uint8_t> file(64, 0xee);
  file.insert(file.end(), bytes.begin(), bytes.end());
  const std::string path = FileOf("exposure16.bin", file);
  MemCachedFileBuffer<RawExposureItem> records(path, 64, 64 + bytes.size(), "");
  EXPECT_EQ(records.Count(), 5u);
  EXPECT_TRUE(records.IsFileBacked());
  RawExposureItem item{};
  ASSERT_TRUE(records.ReadItem(item, 3));
  EXPECT_EQ(item.time, 40);
  EXPECT_EQ(records.Position(), 4u);
  EXPECT_FALSE(records.ReadItem(item, 5));
  std::vector<RawExposureItem> some;
  // The arguments are first index and count: 1 and 3 give items 1 to 3, with times 20, 30 and 40.
  // Asking for 2 from index 4 would need an item 5 and is refused whole.
  ASSERT_TRUE(records.ReadItems(1, 3, some));
  ASSERT_EQ(some.size(), 3u);
  EXPECT_EQ(some[2].time, 40);
  EXPECT_FALSE(records.ReadItems(4, 2, some));
  // A damaged trailer naming a terabyte of items: refused without room made for them.
  MemCachedFileBuffer<RawExposureItem> huge(path, 64, 64 + (uint64_t{1} << 40), "");
  std::vector<RawExposureItem> none;
  EXPECT_FALSE(huge.ReadItems(0, huge.Count(), none));
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(huge.ConsumeClear(0, [](const RawExposureItem*, uint64_t, bool&) {}, false));
  EXPECT_EQ(LowerBound(records, 25), 2u);
  EXPECT_EQ(LowerBound(records, 50), 4u);
  EXPECT_EQ(LowerBound(records, 51), 5u);

  // Without clear a walk can be repeated; with clear nothing remains.
  for (int walk = 0; walk < 2; ++walk) {
    std::vector<int64_t> seen;
    std::vector<uint64_t> chunks;
    EXPECT_TRUE(records.ConsumeClear(2, [&](const RawExposureItem* first, uint64_t n, bool&) {
      chunks.push_back(n);
      for (uint64_t i = 0; i < n; ++i) seen.push_back(first[i].time);
    }, false));
    EXPECT_EQ(chunks, (std::vector<uint64_t>{2, 2, 1}));
    EXPECT_EQ(seen, (std::vector<int64_t>{10, 20, 30, 40, 50}));
    // A walk that keeps its items ends with the source back at the first one, which is what lets
    // the second pass see the same chunks.
    EXPECT_EQ(records.Position(), 0u);
  }
  // Consume drops the items even when the callback stops at once, the same rule as a clearing walk
  // of the memory buffer.
  EXPECT_TRUE(records.Consume(0, [](const RawExposureItem*, uint64_t, bool& stop) { stop = true; }));
  EXPECT_EQ(records.Count(), 0u);

  // A begin past the end of the file: broken, every read fails.
  MemCachedFileBuffer<RawTimelapseItem> beyond(path, 10000, 10080, "");
  RawTimelapseItem stamp{};
  EXPECT_FALSE(beyond.ReadItem(stamp, 0));
  EXPECT_FALSE(beyond.Seek(1));
  // When no item can be read the search answers the count, "nothing found", although time 0 would
  // otherwise give index 0.
  EXPECT_EQ(LowerBound(beyond, 0), beyond.Count());
  // Items past the file's end are not read.
  MemCachedFileBuffer<RawTimelapseItem> longer(path, 64, 64 + 8 * 100, "");
  EXPECT_TRUE(longer.ReadItem(stamp, 0));
  EXPECT_EQ(stamp.time, 10);
  EXPECT_FALSE(longer.ReadItem(stamp, 50));
}

TEST(FixGyroDataTest, ConsumesEveryBufferOnce) {
  auto a = Mem(Records({1, 2, 3}, 56), 56);
  auto b = Mem(Records({4, 5}, 56), 56);
  FixGyroData gyro(26, std::vector<double>{0, 10}, {a, b});
  EXPECT_EQ(gyro.Size(), 5u);
  std::vector<uint64_t> batches;
  EXPECT_TRUE(gyro.Consume(0, [&](const uint8_t*, uint64_t n, uint64_t index, bool&) {
    // Packs buffer index and item count into one number: buffer 0 with three records gives 3,
    // buffer 1 with two gives 102. A chunk size of 0 hands over each buffer in one call.
    batches.push_back(index * 100 + n);
  }));
  EXPECT_EQ(batches, (std::vector<uint64_t>{3, 102}));
  batches.clear();
  // A second Consume still reports success but has nothing to hand out, so callers cannot read a
  // true result as "records were delivered".
  EXPECT_TRUE(gyro.Consume(0, [&](const uint8_t*, uint64_t, uint64_t, bool&) { batches.push_back(1); }));
  EXPECT_TRUE(batches.empty());

  FixGyroData none(26, std::vector<double>{}, {});
  EXPECT_FALSE(none.Consume(0, [](const uint8_t*, uint64_t, uint64_t, bool&) {}));
  // One missing buffer fails the whole call, even though the first buffer is complete.
  FixGyroData hole(26, std::vector<double>{0, 0}, {Mem(Records({1}, 56), 56), nullptr});
  EXPECT_FALSE(hole.Consume(0, [](const uint8_t*, uint64_t, uint64_t, bool&) {}));
}

TEST(FixGyroDataTest, TrimsOverlapOfFileSegments) {
  // Ten records of 20 bytes in one file: bytes 0 to 100 hold times 1 to 5, bytes 100 to 200 hold 3
  // to 7. Building the gyro data drops 3, 4 and 5 from the second buffer, as the first already
  // covers them, and leaves 6 and 7.
  const std::string path = FileOf("gyro20.bin", Records({1, 2, 3, 4, 5, 3, 4, 5, 6, 7}, 20));
  auto first = std::make_shared<RawDataFileBuffer>(path, 0, 100, 20, "");
  auto second = std::make_shared<RawDataFileBuffer>(path, 100, 200, 20, "");
  FixGyroData gyro(145, std::vector<double>{0, 0}, {first, second});
  EXPECT_EQ(second->Count(), 2u);
  uint8_t item[20];
  ASSERT_TRUE(second->ReadItem(item, 0));
  EXPECT_EQ(UnsignedTime(item), 6);
  // The assets build gyro buffers of 56- and 20-byte records only.
  auto odd = std::make_shared<RawDataFileBuffer>(path, 0, 160, 16, "");
  EXPECT_DEATH(FixGyroData(145, std::vector<double>{0}, {odd}), "buffer has invaild gyro item");
}

TEST(ExposureRawDataTest, FrameRatesAndNearestIndex) {
  FixedExposureRawData data(0.0, Mem(Records({0, 33, 67, 100}, 16), 16), 1.0);
  // Three intervals over 100 ms make 30 frames a second. A rate that is set by hand replaces this,
  // and 30 is then taken as 30 * 1000 / 1001, while 45 stays as it is.
  EXPECT_EQ(data.GetFrameRate(), 30.0);
  data.SetFrameRate(30);
  EXPECT_DOUBLE_EQ(data.GetFrameRate(), 29.97002997002997);
  data.SetFrameRate(45);
  EXPECT_EQ(data.GetFrameRate(), 45.0);
  auto buffer = Mem(Records({0, 33, 67, 100}, 16), 16);
  // 50 is 17 away from both 33 and 67; the tie goes to the later record, index 2.
  EXPECT_EQ(FixedExposureRawData::NearestIndexToExposureTimeOffset(50, *buffer), 2);
}

TEST(ExposureRawDataTest, VideoTimeToCaptureTime) {
  std::vector<int64_t> times;
  for (int i = 0; i < 100; ++i) times.push_back(1000 * i);
  FixedExposureRawData data(0.0, Mem(Records(times, 16), 16), 1.0);
  data.SetFrameRate(30);
  // At 29.97 fps, 1000 ms of video is frame 29.97, and between records 29 and 30 that gives
  // 29970.03. A time far past the end stays at the last record, 99000.
  EXPECT_NEAR(data.SystemTimestampMsFromVideoPts({0, 1000.0}), 29970.03, 0.01);
  EXPECT_EQ(data.SystemTimestampMsFromVideoPts({0, 1e9}), 99000.0);
  // Times before the first frame clamp to the first record, not the last.
  for (double ms : {-40.0, -20.0, -1e9}) EXPECT_EQ(data.SystemTimestampMsFromVideoPts({0, ms}), 0.0) << ms;
  // A segment it has no offset of, and data without records, give the input.
  EXPECT_EQ(data.SystemTimestampMsFromVideoPts({3, 500.0}), 500.0);
  FixedExposureRawData empty(0.0, Mem({}, 16), 1.0);
  empty.SetFrameRate(30);
  EXPECT_EQ(empty.SystemTimestampMsFromVideoPts({0, 500.0}), 500.0);
  EXPECT_EQ(empty.GetExposureTimeAt(10), 0.0);
}

TEST(TimelapseRawDataTest, Conversions) {
  FixedTimelapseRawData fifteen(15, Mem(Records({0, 1000, 2000, 3000}, 8), 8));
  // The rate 15 is taken as 15 * 1000 / 1001, so 133.4 ms is frame 1.999, which answers record 2.
  EXPECT_EQ(fifteen.SystemTimestampFromVideoPts(133.4), 2000);
  EXPECT_NEAR(fifteen.SystemTimestampToVideoPts(2000), 2 * 1000 / (15 * 1000.0 / 1001), 1e-9);
  FixedTimelapseRawData one(1.0, Mem(Records({0, 1000, 2000}, 8), 8));
  // At a rate of 1.0 the two directions are not inverses of each other: a video time of 34 answers
  // 1000, and 1000 converts to 1000, not back to 34.
  EXPECT_EQ(one.SystemTimestampFromVideoPts(34), 1000);
  EXPECT_EQ(one.SystemTimestampToVideoPts(1000), 1000);
  EXPECT_EQ(one.GetTimestampsMs(), (std::vector<double>{0, 1000, 2000}));
  FixedTimelapseRawData empty(30, Mem({}, 8));
  EXPECT_EQ(empty.SystemTimestampToVideoPts(77), 77);
}

TEST(ExposureRawDataTest, SegmentOffsetsRecordsAndFrameIndexes) {
  auto buffer = Mem(Records({10, 20, 30}, 16), 16);
  FixedExposureRawData data(std::vector<double>{5.0, 7.0}, buffer, 1.0);
  EXPECT_EQ(data.GetExposureTimeOffsetMsAt(1), 7.0);
  EXPECT_EQ(data.GetExposureTimeOffsetMs(), 5.0);
  EXPECT_FALSE(data.GetExposureTimeOffsetMsAt(2).has_value());  // refused, not an abort
  std::vector<RawExposureItem> records;
  ASSERT_TRUE(data.ReadAllRecords(records));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].time, 30);
  // The list starts with an entry so that the refused read is seen to empty it: 16-byte records do
  // not fit the 8-byte time-lapse item.
  std::vector<RawTimelapseItem> frames{{1}};
  FixedTimelapseRawData wrongSize(30, Mem(Records({1, 2}, 16), 16));
  EXPECT_FALSE(wrongSize.ReadAllRecords(frames));
  EXPECT_TRUE(frames.empty());
  FixedTimelapseRawData timelapse(30, Mem(Records({1, 2}, 8), 8));
  ASSERT_TRUE(timelapse.ReadAllRecords(frames));
  EXPECT_EQ(frames.size(), 2u);
  // 1000 ms at 30 fps (NTSC 29.97) is frame 30; at 25 fps frame 25.
  EXPECT_EQ(FrameIndexFromMs(1000, 30), 30);
  EXPECT_EQ(FrameIndexFromMs(1000, 25), 25);
  // The result is rounded: 10 s at 29.97 fps is 299.7, so frame 300, and at 59.94 fps it is 599.4,
  // so frame 599.
  EXPECT_EQ(FrameIndexFromMs(10000, 30), 300);
  EXPECT_EQ(FrameIndexFromMs(10000, 60), 599);
}

TEST(TimeMapRawDataTest, MapsThroughTheTable) {
  std::vector<uint8_t> payload;
  // The four words give the byte length and record count of two tables, 64 and 2, then 32 and 2.
  // The header takes 24 bytes, the first table is left zero, and the second holds the pairs 0 to 0
  // and 1000 to 2000.
  Put(payload, uint32_t{64});
  Put(payload, uint32_t{2});
  Put(payload, uint32_t{32});
  Put(payload, uint32_t{2});
  payload.resize(24 + 64, 0);
  for (double v : {0.0, 0.0, 1000.0, 2000.0}) Put(payload, v);
  FixedTimeMapRawData map(awl::ReadOnlyBufferRef(payload.data(), static_cast<int>(payload.size())));
  ASSERT_TRUE(map.IsValid());
  EXPECT_EQ(map.MapTime(500), 1000);
  // Past the last pair the line is carried on, 1500 to 3000, but before the first pair the answer
  // stays at its value. A map that is not valid returns its input.
  EXPECT_EQ(map.MapTime(1500), 3000);
  EXPECT_EQ(map.MapTime(-10), 0);
  payload.resize(100);  // the map table cut short
  FixedTimeMapRawData cut(awl::ReadOnlyBufferRef(payload.data(), static_cast<int>(payload.size())));
  EXPECT_FALSE(cut.IsValid());
  EXPECT_EQ(cut.MapTime(500), 500);
}

TEST(ThreeARawDataTest, ValuesBetweenRecords) {
  auto item = [](uint32_t time, uint32_t value) {
    std::vector<uint8_t> out(48, 0);
    std::memcpy(out.data(), &time, 4);
    // The value sits in the upper 13 bits of the word at byte 16, so the test values must stay
    // below 8192.
    const uint32_t word = value << 19;
    std::memcpy(out.data() + 16, &word, 4);
    return out;
  };
  auto join = [](std::initializer_list<std::vector<uint8_t>> items) {
    std::vector<uint8_t> out;
    for (const auto& i : items) out.insert(out.end(), i.begin(), i.end());
    return out;
  };
  FixedThreeARawData data(100, Mem(join({item(100, 10), item(200, 30), item(300, 20)}), 48));
  // The offset of 100 is added to the time asked: -50 becomes 50, before the first record, and
  // gives 10; 50 becomes 150, halfway from 10 to 30; 150 becomes 250, halfway from 30 to 20; 1000
  // lies past the end and gives 20.
  EXPECT_EQ(data.GetValueAt(-50), 10);
  EXPECT_EQ(data.GetValueAt(50), 20);
  EXPECT_EQ(data.GetValueAt(150), 25);
  EXPECT_EQ(data.GetValueAt(1000), 20);
  // Equal and unsorted times stay defined.
  FixedThreeARawData equal(0, Mem(join({item(100, 10), item(100, 30)}), 48));
  EXPECT_EQ(equal.GetValueAt(100), 10);
  EXPECT_EQ(equal.GetValueAt(150), 30);
  FixedThreeARawData unsorted(0, Mem(join({item(300, 10), item(100, 30)}), 48));
  EXPECT_GE(unsorted.GetValueAt(200), 10);
  FixedThreeARawData empty(0, Mem({}, 48));
  EXPECT_EQ(empty.GetValueAt(5), 0);
  std::vector<ThreeAItem> all;
  EXPECT_TRUE(data.GetAllItems(all));
  EXPECT_EQ(all.size(), 3u);
}

}  // namespace
}  // namespace olmrender
