/*
 * Tests a source that answers from a recorded copy of the data where it can and turns to the real
 * source for the rest. Tests fill the record directly, while CachedSource2 reaches it through the
 * proxy. To tell the two origins apart, they use a missing file, a file with other content and
 * size, or the counters of the proxy. Several tests pin what happens when the size in the record
 * and the real size disagree.
 */
#include "av_toolbox/iosource/CachedSource2.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fake_source.h"
#include "test_dir.h"
#include "test_proxy.h"

namespace cvn {
namespace {

using Bytes = std::vector<uint8_t>;
using iosource_test::PatternBytes;
using iosource_test::TestProxy;

class CachedSource2Test : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = iosource_test::FreshDir();
    bytes_ = PatternBytes(5000);
    record_ = std::make_shared<FormatMemcache>("http://h/clip.mp4", "");
    // The proxy is built on this very record, so whatever a test puts into record_ is what the
    // source finds; a test that replaces one must replace both.
    proxy_ = std::make_shared<TestProxy>(record_);
  }

  std::string WriteFile(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }

  IOSourceParam Param(const std::string& path, bool readPartial) {
    IOSourceParam param(path);
    param.readPartial = readPartial;
    param.enableFormatCache = true;
    return param;
  }

  // Records a slice of bytes_ at its own offset. The view is not bounds-checked against the
  // vector, so offset + size must stay within 5000.
  void Record(int64_t offset, int64_t size) {
    record_->WriteData(offset, rtc::ArrayView<const uint8_t>(bytes_.data() + offset, size));
  }

  std::string dir_;
  Bytes bytes_;
  std::shared_ptr<FormatMemcache> record_;
  std::shared_ptr<TestProxy> proxy_;
};

TEST_F(CachedSource2Test, RecordedHeadIsServedWithoutOpeningTheRealSource) {
  record_->SetSourceInfo({5000, 1});
  Record(0, 1000);
  // Opening a missing file fails: an open would show in the real source's error.
  CachedSource2 source(Param(dir_ + "/missing.mp4", false), proxy_);
  EXPECT_EQ(source.Size(), 5000);
  EXPECT_TRUE(source.IsSeekable());
  EXPECT_EQ(source.Seek(0, AVSEEK_SIZE), 5000);
  EXPECT_EQ(source.Seek(100, SEEK_SET | AVSEEK_FORCE), 100);
  Bytes buf(900);
  // Offsets 100 to 999 end exactly where the record ends; one byte more would need the missing
  // file.
  ASSERT_EQ(source.Read(buf.data(), 900), 900);
  EXPECT_EQ(buf, Bytes(bytes_.begin() + 100, bytes_.begin() + 1000));
  ASSERT_EQ(source.Seek(0, SEEK_SET), 0);
  ASSERT_EQ(source.Read(buf.data(), 900), 900);
  EXPECT_EQ(buf, Bytes(bytes_.begin(), bytes_.begin() + 900));
  EXPECT_EQ(source.GetError(), 0);
  // An attempted open would have left the file-not-found code here.
  EXPECT_EQ(source.RealSource()->GetError(), 0);
  EXPECT_EQ(record_->GetSourceError(), 0);
}

TEST_F(CachedSource2Test, FullReadJoinsRecordAndRealSourceAndRecordsTheRest) {
  record_->SetSourceInfo({5000, 1});
  Record(0, 1000);
  CachedSource2 source(Param(WriteFile("clip.mp4", bytes_), false), proxy_);
  Bytes buf(2000);
  // The record gives the first 1000 bytes and the file the next 1000, joined in one full-count
  // read.
  ASSERT_EQ(source.Read(buf.data(), 2000), 2000);
  EXPECT_EQ(buf, Bytes(bytes_.begin(), bytes_.begin() + 2000));
  Bytes recorded(1000);
  int64_t count = 0;
  // The bytes fetched from the file must have been added to the record at their own offset.
  record_->ReadData(1000, rtc::ArrayView<uint8_t>(recorded), &count);
  EXPECT_EQ(count, 1000);
  EXPECT_EQ(recorded, Bytes(bytes_.begin() + 1000, bytes_.begin() + 2000));
}

TEST_F(CachedSource2Test, PartialReadStopsAtTheRecord) {
  record_->SetSourceInfo({5000, 1});
  Record(0, 1000);
  CachedSource2 source(Param(WriteFile("clip.mp4", bytes_), true), proxy_);
  Bytes buf(2000);
  // Partial mode returns the 1000 recorded bytes without going on to the file, although 2000 were
  // asked for.
  EXPECT_EQ(source.Read(buf.data(), 2000), 1000);
}

TEST_F(CachedSource2Test, SwitchedOffProxyIsNotUsed) {
  proxy_->enabled = false;
  CachedSource2 source(Param(WriteFile("clip.mp4", bytes_), false), proxy_);
  EXPECT_EQ(source.Size(), 5000);
  Bytes buf(100);
  ASSERT_EQ(source.Read(buf.data(), 100), 100);
  EXPECT_EQ(proxy_->reads, 0);
  EXPECT_EQ(proxy_->writes, 0);
  EXPECT_EQ(record_->BlockCount(), 0u);
}

TEST_F(CachedSource2Test, RecordOfAnotherSizeFailsTheFirstReadThatReachesTheRealSource) {
  record_->SetSourceInfo({1000, 1});
  Record(0, 100);
  // The other seed gives different content, so bytes from the wrong origin are caught as well as a
  // wrong size.
  const Bytes real = PatternBytes(900, 7);
  CachedSource2 source(Param(WriteFile("clip.mp4", real), false), proxy_);
  EXPECT_EQ(source.Size(), 1000);  // the record's answer
  Bytes buf(100);
  ASSERT_EQ(source.Read(buf.data(), 100), 100);
  EXPECT_EQ(buf, Bytes(bytes_.begin(), bytes_.begin() + 100));
  EXPECT_EQ(record_->GetSourceError(), 0);

  // The record ends at 100, so this read needs the file, whose 900 bytes contradict the recorded
  // 1000.
  EXPECT_EQ(source.Read(buf.data(), 100), -1397312835);
  EXPECT_EQ(record_->GetSourceError(), kCacheSizeMismatchError);
  EXPECT_EQ(source.GetError(), 0);  // not kept
  // The real source alone answers from then on.
  EXPECT_EQ(source.Size(), 900);
  ASSERT_EQ(source.Read(buf.data(), 100), 100);
  // The failed read did not advance: the retry delivers offsets 100 to 199, now from the file.
  EXPECT_EQ(buf, Bytes(real.begin() + 100, real.begin() + 200));
  ASSERT_EQ(source.Seek(0, SEEK_SET), 0);
  ASSERT_EQ(source.Read(buf.data(), 100), 100);
  // These offsets are in the record too, but its bytes are no longer used.
  EXPECT_EQ(buf, Bytes(real.begin(), real.begin() + 100));
  // 950 would be valid for the recorded size of 1000 but lies past the real 900.
  EXPECT_EQ(source.Seek(950, SEEK_SET), AVERROR_EOF);
}

// The first read that reaches the real source meets the other size and
// fails whole: neither what the record supplied of it nor any byte of the
// other version is taken or recorded, and the next read gives the bytes it
// asked for from the real source. It meets it half-way through a read the
// record begins, or at once where the record lacks the first bytes and the
// real source already stands there.
TEST_F(CachedSource2Test, MismatchFailsTheFirstRealReadWhole) {
  struct Case {
    const char* name;
    int64_t recordedAt;
    int32_t readSize;
  };
  for (const Case& c : {Case{"half-way", 0, 200}, Case{"no seek needed", 500, 100}}) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh record and proxy, because the record keeps the source error of the
    // case before.
    record_ = std::make_shared<FormatMemcache>("http://h/clip.mp4", "");
    proxy_ = std::make_shared<TestProxy>(record_);
    record_->SetSourceInfo({1000, 1});
    Record(c.recordedAt, 100);
    const Bytes real = PatternBytes(900, 7);
    CachedSource2 source(Param(WriteFile("clip.mp4", real), false), proxy_);
    Bytes buf(static_cast<size_t>(c.readSize));
    EXPECT_EQ(source.Read(buf.data(), c.readSize), kCacheSizeMismatchError);
    EXPECT_EQ(record_->GetSourceError(), kCacheSizeMismatchError);
    // Only the block put in by the test itself is there; the failed read added nothing.
    EXPECT_EQ(record_->BlockCount(), 1u);
    ASSERT_EQ(source.Read(buf.data(), c.readSize), c.readSize);
    // In the half-way case this also shows that the 100 bytes taken from the record were dropped
    // and the position went back to 0.
    EXPECT_EQ(buf, Bytes(real.begin(), real.begin() + c.readSize));
    EXPECT_EQ(source.Size(), 900);
  }
}

TEST_F(CachedSource2Test, SeekRules) {
  CachedSource2 empty(Param(WriteFile("empty.mp4", {}), true), proxy_);
  EXPECT_EQ(empty.Seek(0, AVSEEK_SIZE), 0);  // logs that the size is unknown

  CachedSource2 source(Param(WriteFile("clip.mp4", bytes_), true), proxy_);
  EXPECT_EQ(source.Seek(0, 3), -22);
  // The end itself is a valid position where reads give end of file; one byte further is refused.
  EXPECT_EQ(source.Seek(5000, SEEK_SET), 5000);
  uint8_t b;
  EXPECT_EQ(source.Read(&b, 1), AVERROR_EOF);
  EXPECT_EQ(source.Seek(5001, SEEK_SET), AVERROR_EOF);
  EXPECT_EQ(source.Seek(-10, SEEK_END), 4990);
  // 4990 - 5000 = -10 is refused and the position stays at 4990, as the next read shows.
  EXPECT_EQ(source.Seek(-5000, SEEK_CUR), kIOSourceInvalidArgError);
  ASSERT_EQ(source.Read(&b, 1), 1);
  EXPECT_EQ(b, bytes_[4990]);
  EXPECT_EQ(source.Write(&b, 1), AVERROR(ENOSYS));
  source.Interrupt();
  // The interrupt lasts: reads return the exit code and the source no longer counts as seekable.
  EXPECT_EQ(source.Read(&b, 1), AVERROR_EXIT);
  EXPECT_FALSE(source.IsSeekable());
}

TEST_F(CachedSource2Test, MissingFileKeepsTheOpenError) {
  proxy_->enabled = false;
  CachedSource2 source(Param(dir_ + "/missing.mp4", true), proxy_);
  uint8_t b;
  EXPECT_EQ(source.Read(&b, 1), AVERROR(ENOENT));
  // An open failure is kept by GetError, unlike the size mismatch, which is reported once and then
  // forgotten.
  EXPECT_EQ(source.GetError(), AVERROR(ENOENT));
}

}  // namespace
}  // namespace cvn
