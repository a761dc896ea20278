// Inputs a caller or a file can hand the toolbox's entries that they cannot
// act on: each is answered with a failure the caller can act on, without a
// crash, an endless wait or an abort.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/audio_resampler.h"
#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/buffered_io_source.h"
#include "av_toolbox/demuxer.h"
#include "av_toolbox/frame_util.h"
#include "av_toolbox/iosource/CommonDef.h"
#include "av_toolbox/packet_util.h"
#include "av_toolbox/scaler.h"
#include "test_media.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace cvn {
namespace {

using cvn::mp4repair::testing::Media;

// One video and one audio stream.
std::string TwoStreamClip() {
  return Media(
      "-f lavfi -i testsrc=size=64x48:rate=30:duration=1 -f lavfi -i sine=frequency=440:duration=1 "
      "-c:v mpeg4 -threads 1 -c:a aac -shortest",
      "mp4");
}

int SeekOnStream(int stream) {
  AVDemuxer demuxer(TwoStreamClip());
  if (const int status = demuxer.Open(nullptr, nullptr); status != 0) return status;
  return demuxer.Seek(stream, 0, 0);
}

int SeekThroughTheFacade(int stream) {
  Demuxer demuxer(TwoStreamClip(), 0);
  if (const int status = demuxer.Open(nullptr, nullptr); status != 0) return status;
  return demuxer.Seek(stream, 0, 0);
}

int OpenScaler(int sourceFormat, int outputFormat) {
  std::shared_ptr<AVFrame> source = NewAVFrame();
  source->width = 64;
  source->height = 48;
  source->format = sourceFormat;
  Scaler scaler(32, 24, outputFormat, 0);
  return scaler.Open(source) ? 1 : 0;
}

// A source of `size` bytes of 0x5A.
class PatternSource : public IOSource {
 public:
  explicit PatternSource(int64_t size) : size_(size) {}
  bool IsSeekable() override { return true; }
  bool IsWritable() override { return false; }
  int32_t Read(uint8_t* buf, int32_t n) override {
    if (position_ >= size_) return AVERROR_EOF;
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(n, size_ - position_));
    std::fill(buf, buf + count, 0x5A);
    position_ += count;
    return count;
  }
  int32_t Write(const uint8_t*, int32_t) override { return kIOSourceInvalidArgError; }
  int64_t Seek(int64_t offset, int32_t whence) override {
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) return size_;
    position_ = offset;
    return offset;
  }
  void Interrupt() override {}

 private:
  const int64_t size_;
  int64_t position_ = 0;
};

int ReadThroughRing(int32_t bufferSize, int32_t backSize) {
  BufferedIOSource source(std::make_shared<PatternSource>(4096), bufferSize, backSize, true);
  uint8_t bytes[64];
  return source.Read(bytes, sizeof(bytes));
}

// The readable count of a ring above 2^30 bytes took a sum past 2^31 - 1:
// it read as nothing, and a read waited for ever for the bytes it held.
int ReadableOfALargestRing() {
  CircleBuffer ring(INT32_MAX, 0);
  const uint8_t bytes[16] = {};
  ring.Write(bytes, sizeof(bytes));
  return ring.ReadableBytes();
}

// After the first 64 bytes.
int SeekRing(int64_t offset, int whence) {
  BufferedIOSource source(std::make_shared<PatternSource>(4096), 1024, 16, false);
  uint8_t bytes[64];
  if (source.Read(bytes, sizeof(bytes)) != sizeof(bytes)) return 1;
  const int64_t position = source.Seek(offset, whence);
  return position < 0 ? static_cast<int>(position) : 1;
}

// What a chain asked for with a back reserve not below its ring reads.
int ReadChainOfRing(int32_t bufferSize, int32_t backSize) {
  IOSourceParam param(TwoStreamClip());
  param.enableBuffering = true;
  param.bufferSize = bufferSize;
  param.backSize = backSize;
  std::shared_ptr<IOSource> source = CreateIOSource(param);
  uint8_t bytes[8];
  return source->Read(bytes, sizeof(bytes));
}

// Frames cut at a negative size never ended; the size is refused.
int ResampledFramesOfSize(int frameSize) {
  AudioResampler resampler(AVRational{1, 48000});
  resampler.set_output_frame_size(frameSize);
  std::vector<std::shared_ptr<AVFrame>> out;
  const int status = resampler.Convert(NewAudioAVFrame(AV_CH_LAYOUT_STEREO, 48000, 1000, AV_SAMPLE_FMT_FLTP), &out);
  resampler.Flush(&out);
  return status < 0 ? status : static_cast<int>(out.size());
}

// The size a packet made for `size` bytes holds; a size below 0 made a
// packet of that size over a buffer allocated short.
int PacketSizeFor(int size) { return NewPacketWithSize(size)->size; }

int CopiedPacketSizeFor(int size) {
  const uint8_t bytes[8] = {};
  return NewPacketFromBuf(bytes, size, 0, 0, true, 0)->size;
}

// 1 when a video frame comes back, 0 for none: a frame without its planes
// would be written through null pointers.
int HasVideoFrame(int width, int height, int format) {
  const std::shared_ptr<AVFrame> frame = NewVideoAVFrame(width, height, format, 32);
  if (!frame) return 0;
  return frame->data[0] != nullptr ? 1 : -1;
}

struct BadInputCase {
  const char* input;
  std::function<int()> call;
  int answer;
};

TEST(ToolboxBadInput, AnsweredWithAFailure) {
  const int kInvalid = AVERROR(EINVAL);
  const BadInputCase cases[] = {
      {"demuxer seek to stream 2 of two", [] { return SeekOnStream(2); }, kInvalid},
      {"demuxer seek to stream 1000000", [] { return SeekOnStream(1000000); }, kInvalid},
      {"demuxer seek to stream -2", [] { return SeekOnStream(-2); }, kInvalid},
      {"demuxer seek to the default stream -1", [] { return SeekOnStream(-1); }, 0},
      {"facade seek to stream 5", [] { return SeekThroughTheFacade(5); }, kInvalid},
      {"scaler from pixel format -1", [] { return OpenScaler(-1, AV_PIX_FMT_NV12); }, 0},
      {"scaler from pixel format 9999", [] { return OpenScaler(9999, AV_PIX_FMT_NV12); }, 0},
      {"scaler to pixel format -1", [] { return OpenScaler(AV_PIX_FMT_YUV420P, -1); }, 0},
      {"scaler to pixel format 9999", [] { return OpenScaler(AV_PIX_FMT_YUV420P, 9999); }, 0},
      {"ring of 2^31 - 1 bytes holding 16", ReadableOfALargestRing, 16},
      {"ring of -5 bytes", [] { return ReadThroughRing(-5, -10); }, kInvalid},
      {"ring with a back reserve of -100", [] { return ReadThroughRing(16, -100); }, kInvalid},
      {"ring seek to -5", [] { return SeekRing(-5, SEEK_SET); }, kInvalid},
      {"ring seek past 2^63 from the current byte", [] { return SeekRing(INT64_MAX, SEEK_CUR); }, kInvalid},
      {"ring seek past -2^63 from the end", [] { return SeekRing(INT64_MIN, SEEK_END); }, kInvalid},
      {"chain of a 0-byte ring reads unbuffered", [] { return ReadChainOfRing(0, 0); }, 8},
      {"chain of a ring with its back reserve at its size", [] { return ReadChainOfRing(4096, 4096); }, 8},
      {"resampler frames of -5 samples", [] { return ResampledFramesOfSize(-5); }, 1},
      {"packet of -5 bytes", [] { return PacketSizeFor(-5); }, 0},
      {"packet of -2^31 bytes", [] { return PacketSizeFor(INT32_MIN); }, 0},
      {"packet copied from -5 bytes", [] { return CopiedPacketSizeFor(-5); }, 0},
      {"video frame of 64 x 48 nv12", [] { return HasVideoFrame(64, 48, AV_PIX_FMT_NV12); }, 1},
      {"video frame of 0 x 0", [] { return HasVideoFrame(0, 0, AV_PIX_FMT_NV12); }, 0},
      {"video frame of -5 x 48", [] { return HasVideoFrame(-5, 48, AV_PIX_FMT_RGBA); }, 0},
      {"video frame of pixel format -1", [] { return HasVideoFrame(64, 48, -1); }, 0},
      {"video frame of pixel format 9999", [] { return HasVideoFrame(64, 48, 9999); }, 0},
  };
  for (const BadInputCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.call(), c.answer);
  }
}

}  // namespace
}  // namespace cvn
