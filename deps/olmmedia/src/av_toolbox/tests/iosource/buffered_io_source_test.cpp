/*
 * Tests the ring buffer and the source that reads ahead into it on a thread of its own. FakeSource
 * plays the inner source: it can return short counts, stall, fail or hide its size, and it counts
 * the seeks that reach it, which tells a seek served from the ring from one passed on. Tests that
 * need a given state of the reader thread poll for it with WaitFor before they act. The last part
 * replays seeded random reads and seeks and compares each result with the plain byte array.
 */
#include "av_toolbox/buffered_io_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>

#include "fake_source.h"

namespace cvn {
namespace {

using iosource_test::FakeSource;
using iosource_test::PatternBytes;
using iosource_test::WaitFor;
using std::chrono::milliseconds;

// Follows one 8-byte ring with a reserve of 2 through a wrap of both positions. Space for writing
// is the size less the unread bytes, less the reserve, less one slot that stays empty so that a
// full ring differs from an empty one.
TEST(CircleBufferTest, WrapsAndKeepsTheBackReserve) {
  using Bytes = std::vector<uint8_t>;
  CircleBuffer ring(8, 2);
  EXPECT_EQ(ring.WritableBytes(), 5);  // 8 - 2 kept - 1 never written
  const uint8_t in[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(ring.Write(in, 7), 5);
  uint8_t out[8] = {};
  EXPECT_EQ(ring.Read(out, 3), 3);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(ring.BackReadableBytes(), 3);
  // 8 - 2 unread - 2 kept - 1 = 3: of the three bytes already read, only the reserve of two is
  // protected from overwriting.
  EXPECT_EQ(ring.WritableBytes(), 3);
  EXPECT_EQ(ring.Write(in + 5, 3), 3);  // reaches the end: the write position wraps
  EXPECT_EQ(ring.Write(in, 1), 0);
  EXPECT_EQ(ring.Read(out, 8), 5);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{4, 5, 6, 7, 8}));
  // Eight bytes have been read, but the slot at the write position does not count, so at most 7
  // can be stepped back over.
  EXPECT_EQ(ring.BackReadableBytes(), 7);
  EXPECT_EQ(ring.Write(in + 8, 3), 3);
  // The three new bytes overwrote the oldest of the 7, which leaves 5, 6, 7 and 8 to go back to.
  EXPECT_EQ(ring.BackReadableBytes(), 4);
  // Unlike WritableBytes, this ignores the reserve: 8 - 3 unread - 1 = 4.
  EXPECT_EQ(ring.FreeBytes(), 4);
  ring.ReadPosBack(4);  // back across the end
  EXPECT_EQ(ring.Read(out, 8), 7);
  EXPECT_EQ(Bytes(out, out + 7), (Bytes{5, 6, 7, 8, 9, 10, 11}));
  ring.Reset();
  EXPECT_EQ(ring.ReadableBytes(), 0);
  EXPECT_EQ(ring.BackReadableBytes(), 0);
}

TEST(CircleBufferTest, SkipsWithoutDestination) {
  CircleBuffer ring(16, 0);
  const auto bytes = PatternBytes(10);
  ring.Write(bytes.data(), 10);
  // A null destination drops the bytes but still advances the read position, so the next byte read
  // is number 4.
  EXPECT_EQ(ring.Read(nullptr, 4), 4);
  uint8_t b = 0;
  ring.Read(&b, 1);
  EXPECT_EQ(b, bytes[4]);
}

TEST(CircleBufferDeathTest, RefusesBrokenInvariants) {
  // EXPECT_DEATH runs the statement in a child process and matches its error output, so the
  // pattern depends on the exact text of the check, including the two values it prints.
  EXPECT_DEATH(CircleBuffer(100, 100), "CHECK_OP\\(read_back_size_ , size_, <\\).*\\(100 , 100\\)");
  CircleBuffer ring(16, 4);
  EXPECT_DEATH(ring.ReadPosBack(0), "CHECK_OP\\(size , 0, >\\)");
  // Nothing has been read from this ring, so even a single step back is too far.
  EXPECT_DEATH(ring.ReadPosBack(1), "CHECK_OP\\(size , BackReadableBytes\\(\\), <=\\)");
}

class BufferedIOSourceTest : public testing::Test {
 protected:
  // Replaces bytes_ with the content of the new inner source. Tests keep the returned pointer to
  // control the source and read its counters while BufferedIOSource is using it.
  std::shared_ptr<FakeSource> MakeInner(size_t size, FakeSource::Options options = {}) {
    bytes_ = PatternBytes(size);
    return std::make_shared<FakeSource>(bytes_, options);
  }
  std::vector<uint8_t> bytes_;
};

TEST_F(BufferedIOSourceTest, BackSizeMustStayBelowTheBufferSize) {
  EXPECT_DEATH(BufferedIOSource(MakeInner(10), 100, 100, true),
               "CHECK_OP\\(read_back_size_ , size_, <\\).*\\(100 , 100\\)");
}

TEST_F(BufferedIOSourceTest, BackwardSeekInTheReserveCostsNoInnerCall) {
  auto inner = MakeInner(200000);
  BufferedIOSource source(inner, 1048576, 65536, true);
  std::vector<uint8_t> buf(4096);
  // Partial mode may return fewer bytes than asked, so the loop collects the 4096.
  int32_t got = 0;
  while (got < 4096) got += source.Read(buf.data() + got, 4096 - got);
  EXPECT_EQ(source.Seek(0, SEEK_SET), 0);
  std::vector<uint8_t> again(4096);
  got = 0;
  while (got < 4096) got += source.Read(again.data() + got, 4096 - got);
  EXPECT_EQ(again, buf);
  EXPECT_EQ(buf, std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + 4096));
  EXPECT_EQ(inner->seeks, 0);
}

TEST_F(BufferedIOSourceTest, ForwardSeekInTheBufferCostsNoInnerCall) {
  auto inner = MakeInner(50000);
  BufferedIOSource source(inner, 65536, 0, false);
  // At most 50000 bytes can sit in the 65536-byte ring, about 76 percent of it, so the 100 awaited
  // here means that all the data is loaded, not that the ring is full.
  ASSERT_TRUE(WaitFor([&] { return source.GetCacheInfo().percent == 100.0; }));
  EXPECT_EQ(source.Seek(40000, SEEK_SET), 40000);
  uint8_t b = 0;
  EXPECT_EQ(source.Read(&b, 1), 1);
  EXPECT_EQ(b, bytes_[40000]);
  // Going back works even with a reserve of 0: the reserve only protects old bytes from being
  // overwritten, and the exhausted inner source has nothing left to write over them.
  EXPECT_EQ(source.Seek(-5, SEEK_CUR), 39996);
  EXPECT_EQ(inner->seeks, 0);
}

TEST_F(BufferedIOSourceTest, SeekToTheEndTouchesNothing) {
  auto inner = MakeInner(1000);
  BufferedIOSource source(inner, 4096, 0, true);
  EXPECT_EQ(source.Seek(0, SEEK_END), 1000);
  uint8_t buf[16];
  EXPECT_EQ(source.Read(buf, 16), AVERROR_EOF);
  EXPECT_EQ(inner->seeks, 0);
  EXPECT_EQ(source.Seek(0, AVSEEK_SIZE | AVSEEK_FORCE), 1000);
  EXPECT_EQ(source.Seek(0, 7), -1);
  EXPECT_EQ(source.Write(buf, 1), -22);
  EXPECT_FALSE(source.IsWritable());
}

TEST_F(BufferedIOSourceTest, FullCountReadStopsAtTheEnd) {
  auto inner = MakeInner(110);
  BufferedIOSource source(inner, 4096, 0, false);
  ASSERT_EQ(source.Seek(100, SEEK_SET), 100);
  uint8_t buf[64];
  EXPECT_EQ(source.Read(buf, 64), 10);
  EXPECT_EQ(buf[9], bytes_[109]);
  EXPECT_EQ(source.Read(buf, 64), AVERROR_EOF);
}

TEST_F(BufferedIOSourceTest, PartialReadTakesWhatIsBufferedAndAFullReadWaits) {
  FakeSource::Options options;
  options.maxRead = 100;
  options.blockAt = 100;  // the inner source stalls after 100 bytes
  // Both modes meet the same stall at byte 100: the partial read returns those 100 bytes, while
  // the full read must stay blocked until Release lets the rest through.
  for (const bool partial : {true, false}) {
    auto inner = MakeInner(200000, options);
    BufferedIOSource source(inner, 1048576, 0, partial);
    std::vector<uint8_t> buf(65536);
    // The future is declared after the buffer and the source, so it is destroyed first; the
    // destructor of a std::async future waits for its task, which still uses both.
    auto read = std::async(std::launch::async, [&] { return source.Read(buf.data(), 65536); });
    if (partial) {
      ASSERT_EQ(read.wait_for(milliseconds(2000)), std::future_status::ready);
      EXPECT_EQ(read.get(), 100);
      EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 100, bytes_.begin()));
      continue;
    }
    ASSERT_TRUE(WaitFor([&] { return inner->blocked.load(); }));
    // Checked only after the inner source is known to be stalled; otherwise a slow thread start
    // could pass for a waiting read.
    EXPECT_EQ(read.wait_for(milliseconds(100)), std::future_status::timeout);
    inner->Release();
    ASSERT_EQ(read.wait_for(milliseconds(5000)), std::future_status::ready);
    EXPECT_EQ(read.get(), 65536);
    EXPECT_EQ(buf, std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + 65536));
  }
}

TEST_F(BufferedIOSourceTest, SizeQueryDoesNotMoveAndFarSeeksGoToTheReaderThread) {
  auto inner = MakeInner(300000);
  BufferedIOSource source(inner, 16384, 4096, false);
  uint8_t buf[10];
  ASSERT_EQ(source.Read(buf, 10), 10);
  EXPECT_EQ(source.Seek(0, AVSEEK_SIZE), 300000);
  ASSERT_EQ(source.Read(buf, 1), 1);
  EXPECT_EQ(buf[0], bytes_[10]);
  EXPECT_EQ(inner->seeks, 0);
  // Beyond what the ring holds: the reader thread repositions the inner source.
  EXPECT_EQ(source.Seek(250000, SEEK_SET), 250000);
  // The count is already 1 when Seek returns, so Seek waits for the reader thread to move the
  // inner source instead of only leaving a request.
  EXPECT_EQ(inner->seeks, 1);
  ASSERT_EQ(source.Read(buf, 10), 10);
  EXPECT_TRUE(std::equal(buf, buf + 10, bytes_.begin() + 250000));
}

TEST_F(BufferedIOSourceTest, SeekFromTheEndNeedsAKnownSize) {
  FakeSource::Options options;
  options.reportedSize = -1;
  auto inner = MakeInner(1000, options);
  BufferedIOSource source(inner, 4096, 0, true);
  EXPECT_EQ(source.Size(), -1);
  // Without a size there is no end to count from, yet absolute seeks still work, as the one to 500
  // below shows.
  EXPECT_EQ(source.Seek(-10, SEEK_END), AVERROR(ENOSYS));
  EXPECT_EQ(source.Seek(0, AVSEEK_SIZE), -1);
  EXPECT_EQ(source.Seek(500, SEEK_SET), 500);
  uint8_t b = 0;
  ASSERT_EQ(source.Read(&b, 1), 1);
  EXPECT_EQ(b, bytes_[500]);
}

TEST_F(BufferedIOSourceTest, WholeRingReportsItsFill) {
  auto inner = MakeInner(3 << 20);
  BufferedIOSource source(inner, 1048576, 0, true);
  // With no reserve, one slot stays empty: 1048576 - 1 = 1048575 is the most the ring can hold, so
  // the fill stays just under 100 percent.
  ASSERT_TRUE(WaitFor([&] { return source.GetCacheInfo().bufferedBytes == 1048575; }));
  const IOCacheInfo info = source.GetCacheInfo();
  EXPECT_EQ(info.capacity, 1048576);
  EXPECT_LT(info.percent, 100.0);
  EXPECT_GT(info.percent, 99.99);
}

TEST_F(BufferedIOSourceTest, InnerReadErrorFollowsTheBytesBeforeIt) {
  FakeSource::Options options;
  options.failAt = 30000;
  auto inner = MakeInner(100000, options);
  BufferedIOSource source(inner, 8192, 1024, false);
  std::vector<uint8_t> buf(30000);
  // The 8192-byte ring must be filled several times for this read, and the failure at 30000 must
  // not cut off or replace the bytes before it.
  EXPECT_EQ(source.Read(buf.data(), 30000), 30000);
  EXPECT_EQ(buf, std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + 30000));
  EXPECT_EQ(source.Read(buf.data(), 10), AVERROR(EIO));
  EXPECT_EQ(source.GetError(), AVERROR(EIO));
  EXPECT_EQ(source.GetCacheInfo().bufferedBytes, -1);
  // The reader thread has ended: a seek it must serve returns the error.
  EXPECT_EQ(source.Seek(0, SEEK_SET), AVERROR(EIO));
}

TEST_F(BufferedIOSourceTest, FailedInnerSeekDeliversNoStrayBytesAndRecovers) {
  auto inner = MakeInner(300000);
  BufferedIOSource source(inner, 16384, 0, false);
  uint8_t b = 0;
  ASSERT_EQ(source.Read(&b, 1), 1);
  inner->SetFailSeek(true);
  EXPECT_EQ(source.Seek(200000, SEEK_SET), AVERROR(EIO));
  // The read must return the error too; bytes still buffered from near the old position would be
  // wrong for the caller.
  EXPECT_EQ(source.Read(&b, 1), AVERROR(EIO));
  inner->SetFailSeek(false);
  EXPECT_EQ(source.Seek(250000, SEEK_SET), 250000);
  std::vector<uint8_t> buf(100);
  ASSERT_EQ(source.Read(buf.data(), 100), 100);
  EXPECT_EQ(buf, std::vector<uint8_t>(bytes_.begin() + 250000, bytes_.begin() + 250100));
  // A failed seek, unlike a failed read, leaves no lasting error once a later seek succeeds.
  EXPECT_EQ(source.GetError(), 0);
}

TEST_F(BufferedIOSourceTest, InterruptEndsAWaitingRead) {
  FakeSource::Options options;
  options.blockAt = 5000;
  auto inner = MakeInner(100000, options);
  BufferedIOSource source(inner, 4096, 0, false);
  std::vector<uint8_t> buf(8000);
  auto read = std::async(std::launch::async, [&] { return source.Read(buf.data(), 8000); });
  // The ring holds at most 4095 bytes, so the inner source reaches its stall at 5000 only because
  // the waiting read has already taken some.
  ASSERT_TRUE(WaitFor([&] { return inner->blocked.load(); }));
  const auto start = std::chrono::steady_clock::now();
  source.Interrupt();
  ASSERT_EQ(read.wait_for(milliseconds(1000)), std::future_status::ready);
  // The interrupt wins over the bytes already copied: the call returns the exit code, not a short
  // count. The state is lasting, as the calls below show.
  EXPECT_EQ(read.get(), AVERROR_EXIT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(500));
  EXPECT_EQ(source.Read(buf.data(), 1), AVERROR_EXIT);
  EXPECT_EQ(source.Seek(0, SEEK_SET), AVERROR_EXIT);
  EXPECT_EQ(source.GetCacheInfo().bufferedBytes, -1);
}

TEST_F(BufferedIOSourceTest, InterruptEndsTheWaitForTheSize) {
  FakeSource::Options options;
  options.blockSize = true;
  auto inner = MakeInner(1000, options);
  BufferedIOSource source(inner, 4096, 0, true);
  auto size = std::async(std::launch::async, [&] { return source.Size(); });
  auto seekable = std::async(std::launch::async, [&] { return source.IsSeekable(); });
  // Makes sure a size query has entered the inner source before the interrupt.
  ASSERT_TRUE(WaitFor([&] { return inner->sizeQueries.load() == 1; }));
  source.Interrupt();
  ASSERT_EQ(size.wait_for(milliseconds(1000)), std::future_status::ready);
  EXPECT_EQ(size.get(), AVERROR_EXIT);
  // A bool cannot carry an error code, so an interrupted query comes back as not seekable.
  EXPECT_FALSE(seekable.get());
}

TEST_F(BufferedIOSourceTest, DestructionWithABlockedInnerReadIsPrompt) {
  FakeSource::Options options;
  options.blockAt = 100;
  auto inner = MakeInner(100000, options);
  auto source = std::make_unique<BufferedIOSource>(inner, 4096, 0, true);
  ASSERT_TRUE(WaitFor([&] { return inner->blocked.load(); }));
  const auto start = std::chrono::steady_clock::now();
  // Nothing releases the inner source here, so destruction must finish while its read is still
  // stalled.
  source.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(500));
}

// Random reads and seeks compared with the bytes themselves, over a slow
// inner source that returns short counts.
struct ScriptCase {
  bool readPartial;
  int32_t bufferSize;
  int32_t backSize;
  int32_t maxRead;
  uint32_t seed;
  // Must not exceed the 70000-byte buffer of the test. The tiny rings use 50, since long reads
  // through them would take a great many delayed inner calls.
  int32_t maxWant = 70000;  // the longest read asked for
};

class BufferedIOSourceScriptTest : public testing::TestWithParam<ScriptCase> {};

// Keeps the expected position beside the source and checks every count, byte and seek result
// against it. The step number is printed on most failures, and as the generator is seeded from the
// case, the same operations come up again on each run.
TEST_P(BufferedIOSourceScriptTest, MatchesTheMemoryModel) {
  const ScriptCase c = GetParam();
  const auto bytes = PatternBytes(300000, c.seed);
  FakeSource::Options options;
  options.maxRead = c.maxRead;
  options.delay = std::chrono::microseconds(20);
  auto inner = std::make_shared<FakeSource>(bytes, options);
  BufferedIOSource source(inner, c.bufferSize, c.backSize, c.readPartial);
  ASSERT_EQ(source.Size(), 300000);
  ASSERT_TRUE(source.IsSeekable());

  std::mt19937 random(c.seed);
  int64_t position = 0;
  std::vector<uint8_t> buf(70000);
  for (int step = 0; step < 300; ++step) {
    const int kind = random() % 10;
    if (kind < 6) {
      // One kind in ten asks for up to maxWant bytes; the other five read kinds stay at 3000 or
      // below.
      const int32_t want = 1 + random() % (kind == 0 ? c.maxWant : std::min(c.maxWant, 3000));
      const int32_t n = source.Read(buf.data(), want);
      if (position >= 300000) {
        ASSERT_EQ(n, AVERROR_EOF) << step;
        continue;
      }
      ASSERT_GT(n, 0) << step;
      ASSERT_LE(n, want);
      // Full mode may come up short only at the end: at 299000 a request for 3000 must give
      // exactly 1000.
      if (!c.readPartial) ASSERT_EQ(n, std::min<int64_t>(want, 300000 - position)) << step;
      ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + n, bytes.begin() + position)) << step;
      position += n;
    } else {
      const int seeksBefore = inner->seeks;
      // Taken before the seek. No read runs in between, so the reader thread can only add bytes
      // ahead, and the range checked below stays valid.
      const IOCacheInfo info = source.GetCacheInfo();
      int64_t target = 0;
      int64_t result = 0;
      if (kind == 6) {
        // With a reserve of 0 the remainder is 0 and this seeks to the current position.
        target = position - static_cast<int64_t>(random() % (c.backSize + 1));
        target = std::max<int64_t>(target, 0);
        result = source.Seek(target, SEEK_SET);
      } else if (kind == 7) {
        const int64_t delta = static_cast<int64_t>(random() % 5000) - 2500;
        target = std::clamp<int64_t>(position + delta, 0, 300000);
        result = source.Seek(target - position, SEEK_CUR);
      } else if (kind == 8) {
        // The modulus of 300001 lets the target be the end itself, after which reads must return
        // end of file.
        target = random() % 300001;
        result = source.Seek(target - 300000, SEEK_END | AVSEEK_FORCE);
      } else {
        target = random() % 300001;
        result = source.Seek(target, SEEK_SET);
      }
      ASSERT_EQ(result, target) << step;
      // Within what is buffered ahead the inner source is not moved.
      if (target >= position && info.bufferedBytes > 0 && target < position + info.bufferedBytes) {
        EXPECT_EQ(inner->seeks, seeksBefore) << step;
      }
      position = target;
    }
  }
  EXPECT_EQ(source.GetError(), 0);
}

// By the ring's own arithmetic, 20000 with 19999 kept, 2 with 1 and 1 with 0 leave no writable
// byte, yet reads through these sources must still get ahead.
INSTANTIATE_TEST_SUITE_P(Cases, BufferedIOSourceScriptTest,
                         testing::Values(ScriptCase{true, 65536, 16384, 1000, 1},
                                         ScriptCase{false, 65536, 16384, 1000, 2},
                                         ScriptCase{true, 4096, 0, 16384, 3},
                                         ScriptCase{false, 20000, 19999, 777, 4, 2000},
                                         ScriptCase{false, 1048576, 65536, 16384, 5},
                                         ScriptCase{true, 2, 1, 100, 6, 50},
                                         ScriptCase{false, 1, 0, 100, 7, 50}));

}  // namespace
}  // namespace cvn
