// Raw MJPEG streams split into frames, counted and packeted, against what the
// ffmpeg tool finds in them.
#include "av_toolbox/codec_parser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "repair_oracle.h"
#include "test_media.h"

namespace cvn {
namespace {

namespace mt = cvn::mp4repair::testing;

std::string MjpegStream() {
  return mt::Media("-f lavfi -i testsrc=size=160x120:rate=30:duration=1 -c:v mjpeg -f mjpeg", "mjpeg");
}

// Chunks of at most 10240 bytes, as the callers read the file, then a flush.
template <typename Feed>
void FeedInChunks(const std::vector<uint8_t>& bytes, Feed feed) {
  for (size_t at = 0; at < bytes.size(); at += 10240) {
    feed(bytes.data() + at, static_cast<int>(std::min<size_t>(10240, bytes.size() - at)));
  }
  feed(nullptr, 0);
}

TEST(CodecParser, CountsTheFramesParseFinds) {
  const std::string path = MjpegStream();
  const std::vector<uint8_t> bytes = mt::ReadBytes(path);
  const std::vector<mt::Packet> oracle = mt::Packets(path);
  ASSERT_EQ(oracle.size(), 30u);

  CodecParser counter(AV_CODEC_ID_MJPEG);
  ASSERT_TRUE(counter.IsValid());
  int counted = 0;
  FeedInChunks(bytes, [&](const uint8_t* data, int size) {
    const int n = counter.CountFrames(data, size);
    ASSERT_GE(n, 0);
    counted += n;
  });
  EXPECT_EQ(counted, 30);

  CodecParser parser(AV_CODEC_ID_MJPEG);
  std::vector<std::shared_ptr<AVPacket>> packets;
  FeedInChunks(bytes, [&](const uint8_t* data, int size) { ASSERT_EQ(parser.Parse(data, size, &packets), 0); });
  ASSERT_EQ(packets.size(), oracle.size());
  // Frames follow each other through the stream, each a whole JPEG image.
  int64_t next = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    const AVPacket& p = *packets[i];
    EXPECT_EQ(p.pos, next) << i;
    EXPECT_EQ(p.size, oracle[i].size) << i;
    ASSERT_GE(p.size, 4);
    EXPECT_TRUE(p.data[0] == 0xff && p.data[1] == 0xd8 && p.data[p.size - 2] == 0xff && p.data[p.size - 1] == 0xd9) << i;
    EXPECT_TRUE(std::equal(p.data, p.data + p.size, bytes.begin() + p.pos)) << i;
    next = p.pos + p.size;
  }
  EXPECT_EQ(next, static_cast<int64_t>(bytes.size()));
}

TEST(CodecParser, FlagWordReachesTheParser) {
  const std::vector<uint8_t> bytes = mt::ReadBytes(MjpegStream());
  std::vector<std::shared_ptr<AVPacket>> frames;
  {
    CodecParser splitter(AV_CODEC_ID_MJPEG);
    FeedInChunks(bytes, [&](const uint8_t* data, int size) { ASSERT_EQ(splitter.Parse(data, size, &frames), 0); });
  }
  ASSERT_GE(frames.size(), 3u);
  CodecParser parser(AV_CODEC_ID_MJPEG);
  EXPECT_EQ(parser.GetFlags() & PARSER_FLAG_COMPLETE_FRAMES, 0);
  parser.SetFlags(parser.GetFlags() | PARSER_FLAG_COMPLETE_FRAMES);
  EXPECT_NE(parser.GetFlags() & PARSER_FLAG_COMPLETE_FRAMES, 0);
  // Whole frames per call: each is a frame at once, no flush needed.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parser.CountFrames(frames[i]->data, frames[i]->size), 1) << i;
  }

  CodecParser none(AV_CODEC_ID_NONE);
  EXPECT_FALSE(none.IsValid());
  none.SetFlags(PARSER_FLAG_COMPLETE_FRAMES);
  EXPECT_EQ(none.GetFlags(), 0);
}

}  // namespace
}  // namespace cvn
