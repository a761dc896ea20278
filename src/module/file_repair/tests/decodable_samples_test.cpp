#include "file_repair/decodable_samples.h"

#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "av_toolbox/ffmpeg_util.h"
#include "llog/testing/log_capture.h"
#include "util/testing/test_env.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace repair {
namespace {

// The oracle: one single-threaded decoder per stream, errors fatal, the
// whole file in file order.
DecodableSamples CountInOneDecoder(const QString& path) {
  DecodableSamples counts;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.toUtf8().constData(), av_find_input_format("mov"), nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path.toStdString();
    return counts;
  }
  std::vector<AVCodecContext*> decoders(format->nb_streams, nullptr);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* parameters = format->streams[i]->codecpar;
    if (parameters->codec_type != AVMEDIA_TYPE_VIDEO && parameters->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    decoders[i] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoders[i], parameters);
    decoders[i]->thread_count = 1;
    decoders[i]->err_recognition |= AV_EF_EXPLODE;
    if (avcodec_open2(decoders[i], codec, nullptr) < 0) avcodec_free_context(&decoders[i]);
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const auto decode = [&](AVCodecContext* decoder, const AVPacket* p) {
    if (avcodec_send_packet(decoder, p) < 0 && p != nullptr) ++counts.failed;
    while (avcodec_receive_frame(decoder, frame) == 0) {
      const bool clean = frame->decode_error_flags == 0 && !(frame->flags & AV_FRAME_FLAG_CORRUPT);
      int64_t& tally = !clean ? counts.failed : decoder->codec_type == AVMEDIA_TYPE_VIDEO ? counts.video : counts.audio;
      ++tally;
      av_frame_unref(frame);
    }
  };
  for (;;) {
    const int read = av_read_frame(format, packet);
    if (read == AVERROR_EOF) break;
    if (read < 0) {
      ++counts.failed;
      continue;
    }
    if (AVCodecContext* decoder = decoders[packet->stream_index]) decode(decoder, packet);
    av_packet_unref(packet);
  }
  for (AVCodecContext*& decoder : decoders) {
    if (decoder) decode(decoder, nullptr);
    avcodec_free_context(&decoder);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return counts;
}

struct Codec {
  const char* name;
  QStringList encoder;
  // Samples the count may differ by from the whole-file decoder's.
  int tolerance;
};

// H.264 with B-pictures and closed groups, H.265 with open groups (pictures
// after a key picture that are shown before it), MPEG-4 part 2 with
// B-pictures; each also as another thread count or slice layout writes it
// (the bytes of one thread count are the same on every machine). Where damage
// leaves a picture held back for reordering at the end of a stretch, the
// stretch's decoder goes on until it comes out; MPEG-4 part 2's concealment
// also carries what it learnt from pictures before the key picture a stretch
// starts at, so a damaged picture may decode there and not in the whole file.
const Codec kCodecs[] = {
    {"h264", {"-c:v", "libx264", "-preset", "veryfast", "-g", "12"}, 3},
    {"h264-4threads", {"-c:v", "libx264", "-preset", "veryfast", "-g", "12", "-x264-params", "threads=4"}, 3},
    {"hevc", {"-c:v", "libx265", "-preset", "veryfast", "-g", "12", "-x265-params", "log-level=none"}, 3},
    {"mpeg4", {"-c:v", "mpeg4", "-q:v", "3", "-bf", "2", "-g", "12"}, 5},
    {"mpeg4-3slices", {"-c:v", "mpeg4", "-q:v", "3", "-bf", "2", "-g", "12", "-slices", "3"}, 5},
};

enum class Damage { Zeroed, Noise, BitFlips };

class DecodableSamplesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApp(); }

  QString Recording(const Codec& codec) {
    const QString path = env_.Path(QString("%1.mp4").arg(codec.name));
    QStringList args{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "6", "-pix_fmt", "yuv420p"};
    args << codec.encoder << "-c:a" << "aac";
    EXPECT_TRUE(testing::MakeVideo(path, 320, 180, 6, args));
    return path;
  }

  // A copy whose media data is damaged, its index intact.
  QString Damaged(const QString& healthy, Damage damage, unsigned seed) {
    QFile in(healthy);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    const int begin = bytes.indexOf("mdat") + 4;
    const int end = bytes.lastIndexOf("moov") - 4;
    EXPECT_GT(end, begin + 20000);
    std::mt19937 random(seed);
    const auto at = [&](int length) { return begin + static_cast<int>(random() % (end - begin - length)); };
    switch (damage) {
      case Damage::Zeroed: {
        const int length = (end - begin) / 10;
        bytes.replace(at(length), length, QByteArray(length, '\0'));
        break;
      }
      case Damage::Noise:
        for (int block = 0; block < 6; ++block) {
          const int from = at(4096);
          for (int i = from; i < from + 4096; ++i) bytes[i] = static_cast<char>(random());
        }
        break;
      case Damage::BitFlips:
        for (int flip = 0; flip < 60; ++flip) bytes[at(1)] = static_cast<char>(bytes[at(1)] ^ (1 << (random() % 8)));
        break;
    }
    const QString path = healthy + QString(".%1.%2.mp4").arg(static_cast<int>(damage)).arg(seed);
    EXPECT_TRUE(testing::WriteFile(path, bytes));
    return path;
  }

  testing::ScopedTestEnv env_;
};

// Every sample counted as one single-threaded decoder of the whole file
// counts it, on healthy and damaged files of each codec, but for the few
// pictures in a hundred the codec table allows.
TEST_F(DecodableSamplesTest, CountsAsOneDecoderOfTheWholeFile) {
  for (const Codec& codec : kCodecs) {
    const QString healthy = Recording(codec);
    const std::optional<DecodableSamples> whole = CountDecodableSamples(healthy.toStdString(), nullptr);
    ASSERT_TRUE(whole) << codec.name;
    EXPECT_EQ(whole->video, 150) << codec.name;
    EXPECT_GT(whole->audio, 270) << codec.name;
    EXPECT_EQ(whole->failed, 0) << codec.name;
    for (const Damage damage : {Damage::Zeroed, Damage::Noise, Damage::BitFlips}) {
      for (const unsigned seed : {1u, 2u, 3u}) {
        const QString damaged = Damaged(healthy, damage, seed);
        SCOPED_TRACE(damaged.toStdString());
        const DecodableSamples expected = CountInOneDecoder(damaged);
        const std::optional<DecodableSamples> counted = CountDecodableSamples(damaged.toStdString(), nullptr);
        ASSERT_TRUE(counted);
        EXPECT_NEAR(counted->video, expected.video, codec.tolerance);
        EXPECT_NEAR(counted->failed, expected.failed, codec.tolerance);
        EXPECT_EQ(counted->audio, expected.audio);
        EXPECT_LT(counted->video + counted->audio, whole->video + whole->audio);
      }
    }
  }
}

TEST_F(DecodableSamplesTest, IndexAndProgress) {
  const QString healthy = Recording(kCodecs[0]);
  const std::optional<IndexedSamples> indexed = ReadIndexedSamples(healthy.toStdString());
  ASSERT_TRUE(indexed);
  EXPECT_EQ(indexed->video, 150);
  EXPECT_GT(indexed->audio, 270);
  EXPECT_DOUBLE_EQ(indexed->video_pixels, 150.0 * 320 * 180);

  std::vector<double> done;
  EXPECT_TRUE(CountDecodableSamples(healthy.toStdString(), [&](double d) {
    done.push_back(d);
    return true;
  }));
  for (size_t i = 1; i < done.size(); ++i) EXPECT_GE(done[i], done[i - 1]);
  for (double d : done) EXPECT_LE(d, 1.0);

  // Asked to stop, the count ends at once with no result.
  int asked = 0;
  EXPECT_FALSE(CountDecodableSamples(healthy.toStdString(), [&](double) { return ++asked < 1; }));
  EXPECT_EQ(asked, 1);

  ASSERT_TRUE(testing::WriteFile(env_.Path("noise.mp4"), QByteArray(50000, '\x21')));
  EXPECT_FALSE(ReadIndexedSamples(env_.Path("noise.mp4").toStdString()));
  EXPECT_FALSE(CountDecodableSamples(env_.Path("noise.mp4").toStdString(), nullptr));
  EXPECT_FALSE(CountDecodableSamples(env_.Path("missing.mp4").toStdString(), nullptr));
}

int LinesWith(const std::string& text, const std::string& part) {
  int lines = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++lines;
  return lines;
}

// A damaged file's check logs the first messages of FFmpeg's parser and
// decoders and then one line with how many more there were; a healthy file's
// check logs neither.
TEST_F(DecodableSamplesTest, TheLogOfADamagedFileHoldsTheFirstFFmpegMessagesAndACount) {
  cvn::InitFFmpeg();
  const QString healthy = Recording(kCodecs[0]);
  const std::string summary = "more messages not logged for ";
  {
    llog::testing::LogCapture capture;
    ASSERT_TRUE(CountDecodableSamples(healthy.toStdString(), nullptr));
    EXPECT_EQ(LinesWith(capture.Text(), "ffmpeg:0000:"), 0);
    EXPECT_EQ(LinesWith(capture.Text(), summary), 0);
  }
  const std::string damaged = Damaged(healthy, Damage::Noise, 1).toStdString();
  llog::testing::LogCapture capture;
  ASSERT_TRUE(CountDecodableSamples(damaged, nullptr));
  const std::string text = capture.Text();
  EXPECT_EQ(LinesWith(text, "ffmpeg:0000:"), 20) << text;
  const size_t at = text.find(summary + damaged);
  ASSERT_NE(at, std::string::npos) << text;
  const size_t count_end = text.rfind(' ', at - 2);
  const long more = std::stol(text.substr(count_end + 1, at - count_end - 2));
  EXPECT_GT(more, 0);
  EXPECT_EQ(LinesWith(text, summary), 1);
}

}  // namespace
}  // namespace repair
