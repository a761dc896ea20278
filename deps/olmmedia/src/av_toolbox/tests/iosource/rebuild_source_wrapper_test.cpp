/*
 * Checks a source that can drop its inner source and make a new one on demand without the consumer
 * noticing. Dispose() releases the inner source, and the next read or question builds another that
 * starts at 0, so the wrapper has to remember the consumer's position and seek there before it
 * reads on. The tests compare the bytes read with a patterned file, which shows the position each
 * read really started from. Errors and interrupts are followed through the same path, including an
 * interrupt that arrives while no inner source exists.
 */
#include "av_toolbox/iosource/RebuildSourceWrapper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "av_toolbox/buffered_io_source.h"
#include "av_toolbox/iosource/CachedSource2.h"
#include "fake_source.h"
#include "test_dir.h"
#include "test_proxy.h"

namespace cvn {
namespace {

using Bytes = std::vector<uint8_t>;

class RebuildSourceWrapperTest : public testing::Test {
 protected:
  void SetUp() override {
    bytes_ = iosource_test::PatternBytes(100000);
    path_ = iosource_test::FreshDir() + "/clip.mp4";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a source opens it.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
  }

  IOSourceParam Param() {
    IOSourceParam param(path_);
    // ReadFull() relies on this: a partial read would return less than the size it expects.
    param.readPartial = false;  // whole reads
    param.enableDispose = true;
    // Makes the inner source a BufferedIOSource. It may have read ahead of the consumer, so the
    // position to resume from is that of the bytes handed out.
    param.EnableBuffering(16384, 4096);
    return param;
  }

  Bytes ReadFull(IOSource& source, int32_t size) {
    Bytes buf(size);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a short read
    // the rest of buf stays zero, and the caller's comparison is still made.
    EXPECT_EQ(source.Read(buf.data(), size), size);
    return buf;
  }

  std::string path_;
  Bytes bytes_;
};

TEST_F(RebuildSourceWrapperTest, ResumesAtTheConsumersPositionAfterDispose) {
  RebuildSourceWrapper source(Param(), nullptr);
  EXPECT_EQ(ReadFull(source, 1000), Bytes(bytes_.begin(), bytes_.begin() + 1000));
  auto first = source.InnerSource();
  EXPECT_NE(dynamic_cast<BufferedIOSource*>(first.get()), nullptr);
  // Without this the test's own reference would keep the old inner source alive beyond Dispose().
  first.reset();
  source.Dispose();
  EXPECT_EQ(source.InnerSource(), nullptr);
  source.Dispose();  // nothing to release
  EXPECT_EQ(ReadFull(source, 500), Bytes(bytes_.begin() + 1000, bytes_.begin() + 1500));
  EXPECT_NE(source.InnerSource(), nullptr);
}

// FFmpeg asks for the size (or the wrapper for seekability) between reads; a
// source rebuilt by such a question stands at 0, and the next read must still
// go on from where the consumer stopped. A real seek positions it instead.
TEST_F(RebuildSourceWrapperTest, AQuestionAfterDisposeKeepsTheResume) {
  struct Case {
    const char* name;
    // Runs after Dispose(), so it is the call that makes the new inner source.
    std::function<void(IOSource&)> between;
    size_t next;  // where the read after it starts
  };
  // The three questions must leave the pending position of 1000 in place, even though the rebuilt
  // source itself stands at 0. The seek replaces it with 5000.
  const Case cases[] = {
      {"size by seek", [](IOSource& s) { EXPECT_EQ(s.Seek(0, AVSEEK_SIZE), 100000); }, 1000},
      {"size", [](IOSource& s) { EXPECT_EQ(s.Size(), 100000); }, 1000},
      {"seekable", [](IOSource& s) { EXPECT_TRUE(s.IsSeekable()); }, 1000},
      {"seek from the start", [](IOSource& s) { EXPECT_EQ(s.Seek(5000, SEEK_SET), 5000); }, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RebuildSourceWrapper source(Param(), nullptr);
    ReadFull(source, 1000);
    source.Dispose();
    c.between(source);
    EXPECT_EQ(ReadFull(source, 500), Bytes(bytes_.begin() + c.next, bytes_.begin() + c.next + 500));
    // The resume happens once: the following read goes straight on.
    EXPECT_EQ(ReadFull(source, 10), Bytes(bytes_.begin() + c.next + 500, bytes_.begin() + c.next + 510));
  }
}

TEST_F(RebuildSourceWrapperTest, RelativeSeekRecordsAnAbsoluteBase) {
  RebuildSourceWrapper source(Param(), nullptr);
  ASSERT_EQ(source.Seek(200, SEEK_SET), 200);
  ReadFull(source, 50);
  // 200 plus the 50 bytes read is 250, and 100 more gives 350. The absolute result has to be
  // remembered: repeating the relative seek on a rebuilt source would end at 100.
  ASSERT_EQ(source.Seek(100, SEEK_CUR), 350);
  source.Dispose();
  EXPECT_EQ(ReadFull(source, 10), Bytes(bytes_.begin() + 350, bytes_.begin() + 360));
  ASSERT_EQ(source.Seek(-100, SEEK_END), 99900);
  ReadFull(source, 30);
  source.Dispose();
  // The seek went to 99900 and 30 bytes were read, so the resume is at 99930, with exactly 70
  // bytes left.
  EXPECT_EQ(ReadFull(source, 70), Bytes(bytes_.end() - 70, bytes_.end()));
  EXPECT_EQ(source.Size(), 100000);
}

TEST_F(RebuildSourceWrapperTest, InnerOpenErrorPassesThrough) {
  IOSourceParam param(path_ + ".missing");
  param.enableDispose = true;
  RebuildSourceWrapper source(param, nullptr);
  uint8_t b;
  // The constructor reports nothing; the failed open shows at the first read, and GetError() keeps
  // the same code.
  EXPECT_EQ(source.Read(&b, 1), AVERROR(ENOENT));
  EXPECT_EQ(source.GetError(), AVERROR(ENOENT));
  EXPECT_EQ(source.Write(&b, 1), -22);
}

TEST_F(RebuildSourceWrapperTest, InterruptIsFinal) {
  RebuildSourceWrapper source(Param(), nullptr);
  ReadFull(source, 10);
  source.Interrupt();
  uint8_t b;
  // Read and Seek answer with the exit code, while Size() and GetCacheInfo() have no error to
  // return and fall back to 0 and -1.
  EXPECT_EQ(source.Read(&b, 1), AVERROR_EXIT);
  EXPECT_EQ(source.Seek(0, SEEK_SET), AVERROR_EXIT);
  EXPECT_EQ(source.Size(), 0);
  EXPECT_EQ(source.GetCacheInfo().capacity, -1);
}

// An interrupt that comes while there is no inner source (before the first
// use, or after a dispose) still reaches the source made afterwards.
TEST_F(RebuildSourceWrapperTest, AnInterruptWithoutASourceReachesTheNextOne) {
  // Both ways of having no inner source are tried, as the interrupt must be remembered by the
  // wrapper in each.
  for (bool disposedFirst : {false, true}) {
    SCOPED_TRACE(disposedFirst ? "after a dispose" : "before the first use");
    RebuildSourceWrapper source(Param(), nullptr);
    if (disposedFirst) {
      ReadFull(source, 10);
      source.Dispose();
    }
    source.Interrupt();
    source.IsSeekable();  // makes the inner source
    auto inner = source.InnerSource();
    ASSERT_NE(inner, nullptr);
    uint8_t b;
    // Reads from the inner source directly. Going through the wrapper would not show that the
    // interrupt was passed on.
    EXPECT_EQ(inner->Read(&b, 1), AVERROR_EXIT);
  }
}

TEST_F(RebuildSourceWrapperTest, RebuildsOverTheFormatCache) {
  auto record = std::make_shared<FormatMemcache>("http://h/clip.mp4", "");
  auto proxy = std::make_shared<iosource_test::TestProxy>(record);
  IOSourceParam param = Param();
  param.enableFormatCache = true;
  auto source = CreateIOSourceWithCache(param, proxy);
  // The factory returns the general type; the cast shows that enableDispose still puts the
  // rebuilding wrapper outermost, with the cache inside it.
  auto* wrapper = dynamic_cast<RebuildSourceWrapper*>(source.get());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(ReadFull(*source, 100), Bytes(bytes_.begin(), bytes_.begin() + 100));
  EXPECT_NE(dynamic_cast<CachedSource2*>(wrapper->InnerSource().get()), nullptr);
  // The test holds on to the record, so it can see that the read of 100 bytes left one block in
  // it.
  EXPECT_EQ(record->BlockCount(), 1u);
}

}  // namespace
}  // namespace cvn
