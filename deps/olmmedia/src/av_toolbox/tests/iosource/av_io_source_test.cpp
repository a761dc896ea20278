/*
 * Runs AVIOSource against real files on disk and checks the option list that AVIOSourceOpenOptions
 * returns for different URLs. The fixture writes a known 1000-byte file before each of its tests,
 * which then compare sizes, positions, error codes and bytes with it. The option test needs no
 * fixture and compares whole lists, so the order of the pairs counts too.
 */
#include "av_toolbox/io_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "test_dir.h"

namespace cvn {
namespace {

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // The i / 251 term breaks the 256-byte repeat of i * 7: byte 256 is 1792 + 1, stored as 1, while
  // byte 0 is 0.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

class AVIOSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = iosource_test::FreshDir() + "/f.bin";
    bytes_ = Pattern(1000);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test opens it.
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
  }

  std::string path_;
  std::vector<uint8_t> bytes_;
};

TEST_F(AVIOSourceTest, MissingFileKeepsItsOpenError) {
  AVIOSource source(path_ + ".missing", true, AVIO_FLAG_READ, -2147483648LL, false);
  // Construction reports nothing for a missing path; the failure shows once a call needs the file,
  // and the later calls repeat its code.
  EXPECT_EQ(source.GetError(), 0);
  uint8_t buf[8];
  const int32_t error = source.Read(buf, sizeof(buf));
  EXPECT_EQ(error, AVERROR(ENOENT));
  EXPECT_EQ(source.Seek(0, SEEK_SET), error);
  EXPECT_EQ(source.Size(), error);
  EXPECT_FALSE(source.IsSeekable());
  EXPECT_EQ(source.GetError(), error);
}

TEST_F(AVIOSourceTest, SeeksByEveryWhence) {
  AVIOSource source(path_, true, AVIO_FLAG_READ, -2147483648LL, false);
  EXPECT_TRUE(source.IsSeekable());
  EXPECT_FALSE(source.IsWritable());
  EXPECT_EQ(source.Size(), 1000);
  EXPECT_EQ(source.Seek(-10, SEEK_END), 990);
  EXPECT_EQ(source.Seek(0, AVSEEK_SIZE), 1000);
  EXPECT_EQ(source.Seek(0, AVSEEK_SIZE | AVSEEK_FORCE), 1000);
  // Counts from 990, so the two size queries above must not have moved the position; 995 leaves 5
  // bytes for the 16-byte read.
  EXPECT_EQ(source.Seek(5, SEEK_CUR | AVSEEK_FORCE), 995);
  uint8_t buf[16];
  ASSERT_EQ(source.Read(buf, sizeof(buf)), 5);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), std::vector<uint8_t>(bytes_.end() - 5, bytes_.end()));
}

TEST_F(AVIOSourceTest, EndOfDataRepeatsAndIsNotKept) {
  AVIOSource source(path_, false, AVIO_FLAG_READ, -2147483648LL, false);
  std::vector<uint8_t> all(2000);
  ASSERT_EQ(source.Read(all.data(), 2000), 1000);
  all.resize(1000);
  EXPECT_EQ(all, bytes_);
  uint8_t buf[4];
  EXPECT_EQ(source.Read(buf, 4), AVERROR_EOF);
  EXPECT_EQ(source.Read(buf, 4), AVERROR_EOF);
  // Reaching the end is not an error state, so the seek below makes the source readable again.
  EXPECT_EQ(source.GetError(), 0);
  EXPECT_EQ(source.Seek(100, SEEK_SET), 100);
  ASSERT_EQ(source.Read(buf, 4), 4);
  EXPECT_EQ(buf[0], bytes_[100]);
}

TEST_F(AVIOSourceTest, WritesThroughFFmpeg) {
  const std::string out = path_ + ".out";
  {
    // The inner scope destroys the sink before the file is reopened to check its size.
    AVIOSource sink(out, true, AVIO_FLAG_WRITE, -2147483648LL, false);
    EXPECT_TRUE(sink.IsWritable());
    EXPECT_EQ(sink.Write(bytes_.data(), 1000), 1000);
  }
  AVIOSource source(out, true, AVIO_FLAG_READ, -2147483648LL, false);
  EXPECT_EQ(source.Size(), 1000);
}

TEST(AVIOSourceOpenOptionsTest, OptionsPerUrlKind) {
  using Options = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(AVIOSourceOpenOptions("/a/b.mp4", -2147483648LL, false),
            (Options{{"timeout", "8000000"}, {"network_id", "-2147483648"}}));
  // The last argument adds the reconnect pairs and lowers the timeout from 8000000 to 5000000.
  EXPECT_EQ(AVIOSourceOpenOptions("http://h/v.mp4", 3, true),
            (Options{{"reconnect", "1"},
                     {"reconnect_delay_max", "1"},
                     {"timeout", "5000000"},
                     {"network_id", "3"},
                     {"tls_verify", "1"}}));
  EXPECT_EQ(AVIOSourceOpenOptions("HTTPS://h/v.mp4?k=1", 0, false),
            (Options{{"timeout", "8000000"}, {"network_id", "0"}, {"tls_verify", "1"}}));
  // For RTMP "timeout" is a listen time-out that would make the open a server.
  EXPECT_EQ(AVIOSourceOpenOptions("rtmp://h/live/s", 1, true),
            (Options{{"reconnect", "1"}, {"reconnect_delay_max", "1"}, {"network_id", "1"}}));
  EXPECT_EQ(AVIOSourceOpenOptions("rtmps://h/live/s", 1, false), (Options{{"network_id", "1"}}));
}

}  // namespace
}  // namespace cvn
