// Decoded frames of an ffmpeg-made file, wrapped as output units, written
// through the media write filter; the result judged with ffprobe and by
// PSNR against the input.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "Media/FrameExport/frame_exporter.h"
#include "Media/RenderExport/Filter/media_write_filter.h"
#include "Media/RenderExport/render_output_base.h"
#include "test_media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
}

namespace wek {
namespace {

using cvn::mp4repair::testing::Media;
using cvn::mp4repair::testing::Run;
using cvn::mp4repair::testing::TestDir;

const char* const k1080p30 =
    "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 "
    "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=10 "
    "-c:v libx264 -preset ultrafast -bf 2 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k";

void SoftwareDecoding(cvn::OutputSettings& settings) {
  settings[cvn::OutputSettingKey::kEnableVideoHwaccel] = false;
  settings[cvn::OutputSettingKey::kDecodeThreads] = 0;
}

std::unique_ptr<FrameExporter> OpenVideo(const std::string& path) {
  auto exporter = std::make_unique<FrameExporter>(std::vector<std::string>{path}, 0);
  exporter->SetConfigurationVideoDecodeSettingCallBack(SoftwareDecoding);
  EXPECT_EQ(exporter->Prepare(), kWekNoError);
  return exporter;
}

using FramePtr = std::shared_ptr<AVFrame>;
FramePtr NewFrame() { return FramePtr(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); }); }

// The file's audio decoded and cut into 1024-sample frames, as the audio
// stage hands them on.
std::vector<FramePtr> AudioFrames(const std::string& path) {
  AVFormatContext* format = nullptr;
  std::vector<FramePtr> frames;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return frames;
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVCodecParameters* parameters = format->streams[index]->codecpar;
  AVCodecContext* codec = avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
  avcodec_parameters_to_context(codec, parameters);
  avcodec_open2(codec, codec->codec, nullptr);
  AVAudioFifo* fifo = av_audio_fifo_alloc(codec->sample_fmt, codec->ch_layout.nb_channels, 4096);
  AVPacket* packet = av_packet_alloc();
  AVFrame* decoded = av_frame_alloc();
  auto cut = [&](bool last) {
    while (av_audio_fifo_size(fifo) >= 1024 || (last && av_audio_fifo_size(fifo) > 0)) {
      FramePtr frame = NewFrame();
      frame->format = codec->sample_fmt;
      frame->sample_rate = codec->sample_rate;
      av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
      frame->nb_samples = std::min(1024, av_audio_fifo_size(fifo));
      av_frame_get_buffer(frame.get(), 0);
      av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->extended_data), frame->nb_samples);
      frames.push_back(frame);
    }
  };
  auto drain = [&] {
    while (avcodec_receive_frame(codec, decoded) == 0) {
      av_audio_fifo_write(fifo, reinterpret_cast<void**>(decoded->extended_data), decoded->nb_samples);
      cut(false);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) {
      avcodec_send_packet(codec, packet);
      drain();
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(codec, nullptr);
  drain();
  cut(true);
  av_frame_free(&decoded);
  av_packet_free(&packet);
  av_audio_fifo_free(fifo);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return frames;
}

std::shared_ptr<VideoEncodeOption> DriverVideoOption(int width, int height, double fps) {
  auto option = std::make_shared<VideoEncodeOption>();
  option->videoFormat = AV_PIX_FMT_YUV420P;
  option->width = width;
  option->height = height;
  option->bitrate = 20000000;
  option->fps = fps;
  option->x264EncodeOption = std::make_shared<X264EncodeOption>();
  option->x264EncodeOption->x264Preset = "veryfast";
  option->x264EncodeOption->videoEncoderProfile = "baseline";
  option->x264EncodeOption->videoEncodeTune = "zerolatency";
  option->x264EncodeOption->videoLevel = 41;
  return option;
}

std::shared_ptr<AudioEncodeOption> DriverAudioOption() {
  auto option = std::make_shared<AudioEncodeOption>();
  option->audioBitrate = 128000;
  option->sampleRate = 48000;
  option->nbSample = 1024;
  option->channelLayout = 2;
  return option;
}

std::map<std::string, std::string> Probe(const std::string& path, const std::string& stream,
                                         const std::string& entries) {
  std::string output;
  Run("ffprobe -v error -select_streams " + stream + " -count_frames -show_entries stream=" +
          entries + " -of default=nw=1 '" + path + "'",
      &output);
  std::map<std::string, std::string> values;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equal = line.find('=');
    if (equal != std::string::npos) values[line.substr(0, equal)] = line.substr(equal + 1);
  }
  return values;
}

double Psnr(const AVFrame& a, const AVFrame& b) {
  double squared = 0;
  int64_t count = 0;
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? a.width : (a.width + 1) / 2;
    const int h = plane == 0 ? a.height : (a.height + 1) / 2;
    for (int y = 0; y < h; ++y) {
      const uint8_t* pa = a.data[plane] + y * a.linesize[plane];
      const uint8_t* pb = b.data[plane] + y * b.linesize[plane];
      for (int x = 0; x < w; ++x) {
        const double d = double(pa[x]) - double(pb[x]);
        squared += d * d;
      }
      count += w;
    }
  }
  const double mse = squared / double(count);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct ChainResult {
  FErrorPtr unitError;  // the first error a unit's hand-over returned
  FErrorPtr endError;   // what End returned
  int videoFrames = 0;  // video units handed over without error
};

// Writes every decoded frame of `input`, interleaved with its audio by
// media time, and ends the chain as the exporter does, also after an error.
ChainResult RunChain(const std::string& input, const std::string& output,
                     std::shared_ptr<VideoEncodeOption> video, bool withAudio) {
  ChainResult result;
  int* videoFrames = &result.videoFrames;
  auto writer = std::make_shared<MediaFrameWriter>(output, video,
                                                   withAudio ? DriverAudioOption() : nullptr);
  MediaWriteFilter filter(writer, 1);
  filter.Start();
  filter.FilterClipStart(0);
  std::vector<FramePtr> audio = withAudio ? AudioFrames(input) : std::vector<FramePtr>{};
  size_t nextAudio = 0;
  auto pushAudioUntil = [&](double ms) -> FErrorPtr {
    while (nextAudio < audio.size() && nextAudio * 1024 * 1000.0 / 48000 <= ms) {
      auto sample = std::make_shared<cvn::MediaSample>(audio[nextAudio]);
      sample->GetMeta()->mediaTimeMs = nextAudio * 1024 * 1000.0 / 48000;
      ++nextAudio;
      if (FErrorPtr error = filter.Filter(std::make_shared<OutputUnit>(sample, false))) return error;
    }
    return kWekNoError;
  };
  std::unique_ptr<FrameExporter> reader = OpenVideo(input);
  *videoFrames = 0;
  while (result.unitError == kWekNoError) {
    FrameExporterSamplePtr frame;
    if (reader->NextVideoFrame(frame) != kWekNoError) break;
    auto sample = std::make_shared<cvn::MediaSample>(frame->frames.front());
    sample->GetMeta()->mediaTimeMs = frame->meta->srcTimeMs;
    sample->GetMeta()->progressSrcTimeMs = frame->meta->srcTimeMs;
    result.unitError = pushAudioUntil(frame->meta->srcTimeMs);
    if (result.unitError == kWekNoError) {
      result.unitError = filter.Filter(std::make_shared<OutputUnit>(sample, false));
    }
    if (result.unitError == kWekNoError) ++*videoFrames;
  }
  if (result.unitError == kWekNoError) result.unitError = pushAudioUntil(1e12);
  filter.FilterClipEnd(0);
  result.endError = filter.End();
  return result;
}

FErrorPtr WriteChain(const std::string& input, const std::string& output,
                     std::shared_ptr<VideoEncodeOption> video, bool withAudio, int* videoFrames) {
  ChainResult result = RunChain(input, output, std::move(video), withAudio);
  *videoFrames = result.videoFrames;
  return result.unitError != kWekNoError ? result.unitError : result.endError;
}

// Files written while this lives may not grow beyond `bytes`.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

// Lowest per-frame PSNR of `output` against `input`; -1 when the frame
// counts or times differ.
double LowestPsnr(const std::string& input, const std::string& output, int* frames) {
  std::unique_ptr<FrameExporter> original = OpenVideo(input);
  std::unique_ptr<FrameExporter> copy = OpenVideo(output);
  double lowest = 99;
  *frames = 0;
  while (true) {
    FrameExporterSamplePtr a;
    FrameExporterSamplePtr b;
    const bool moreA = original->NextVideoFrame(a) == kWekNoError;
    const bool moreB = copy->NextVideoFrame(b) == kWekNoError;
    if (moreA != moreB) return -1;
    if (!moreA) return lowest;
    if (std::fabs(b->meta->srcTimeMs - a->meta->srcTimeMs) > 0.5) return -1;
    lowest = std::min(lowest, Psnr(*a->frames.front(), *b->frames.front()));
    ++*frames;
  }
}

TEST(WriteChain, H264AacAt1080p30MatchesItsInput) {
  const std::string input = Media(k1080p30, "mp4");
  const std::string output = TestDir() + "/write_chain_1080p30.mp4";
  int written = 0;
  ASSERT_EQ(WriteChain(input, output, DriverVideoOption(1920, 1080, 30), true, &written),
            kWekNoError);
  EXPECT_EQ(written, 300);

  auto video = Probe(output, "v:0", "profile,level,width,height,r_frame_rate,nb_read_frames,duration");
  EXPECT_EQ(video["profile"], "Constrained Baseline");
  EXPECT_EQ(video["level"], "41");
  EXPECT_EQ(video["width"], "1920");
  EXPECT_EQ(video["height"], "1080");
  EXPECT_EQ(video["r_frame_rate"], Probe(input, "v:0", "r_frame_rate")["r_frame_rate"]);
  EXPECT_EQ(video["nb_read_frames"], "300");
  EXPECT_NEAR(std::stod(video["duration"]), 10.0, 1.0 / 30);
  auto sound = Probe(output, "a:0", "codec_name,sample_rate,channels,duration");
  EXPECT_EQ(sound["codec_name"], "aac");
  EXPECT_EQ(sound["sample_rate"], "48000");
  EXPECT_EQ(sound["channels"], "2");
  EXPECT_NEAR(std::stod(sound["duration"]), 10.0, 0.05);

  int compared = 0;
  const double lowest = LowestPsnr(input, output, &compared);
  EXPECT_EQ(compared, 300);
  EXPECT_GE(lowest, 35.0);
  RecordProperty("lowest_psnr_db", std::to_string(lowest));
  std::cout << "lowest PSNR " << lowest << " dB over " << compared << " frames\n";
}

TEST(WriteChain, OtherRatesCodecsAndNoAudio) {
  struct Case {
    const char* name;
    const char* arguments;
    double fps;
    bool audio;
  };
  const Case cases[] = {
      {"25 fps", "-f lavfi -i testsrc2=size=640x360:rate=25:duration=3 -f lavfi -i "
                 "sine=sample_rate=48000:duration=3 -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2",
       25, true},
      {"HEVC without audio", "-f lavfi -i testsrc2=size=640x360:rate=30:duration=3 -c:v libx265 "
                             "-x265-params log-level=error -pix_fmt yuv420p",
       30, false},
      {"29.97 with B-frames", "-f lavfi -i testsrc2=size=640x360:rate=30000/1001:duration=3 -c:v "
                              "libx264 -bf 3 -pix_fmt yuv420p",
       29.97, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = Media(c.arguments, "mp4");
    const std::string output = TestDir() + "/write_chain_case.mp4";
    int written = 0;
    ASSERT_EQ(WriteChain(input, output, DriverVideoOption(640, 360, c.fps), c.audio, &written),
              kWekNoError);
    auto in = Probe(input, "v:0", "r_frame_rate,nb_read_frames,duration");
    auto out = Probe(output, "v:0", "r_frame_rate,nb_read_frames,duration");
    EXPECT_EQ(out["r_frame_rate"], in["r_frame_rate"]);
    EXPECT_EQ(out["nb_read_frames"], in["nb_read_frames"]);
    EXPECT_NEAR(std::stod(out["duration"]), std::stod(in["duration"]), 1.0 / c.fps);
    EXPECT_EQ(Probe(output, "a:0", "codec_name").count("codec_name"), c.audio ? 1u : 0u);
    int frames = 0;
    const double lowest = LowestPsnr(input, output, &frames);
    EXPECT_EQ(frames, written);
    EXPECT_GE(lowest, 35.0);
  }
}

TEST(WriteChain, LevelFollowsTheSize) {
  const std::string input =
      Media("-f lavfi -i testsrc2=size=5760x2880:rate=30:duration=0.2 -c:v libx264 -preset "
            "ultrafast -pix_fmt yuv420p",
            "mp4");
  const std::string output = TestDir() + "/write_chain_5760.mp4";
  int written = 0;
  ASSERT_EQ(WriteChain(input, output, DriverVideoOption(5760, 2880, 30), false, &written),
            kWekNoError);
  auto video = Probe(output, "v:0", "level,width,nb_read_frames");
  EXPECT_EQ(video["level"], "60");
  EXPECT_EQ(video["width"], "5760");
  EXPECT_EQ(video["nb_read_frames"], std::to_string(written));
}

TEST(WriteChain, WriterFailuresReachTheCaller) {
  const std::string input =
      Media("-f lavfi -i testsrc2=size=640x360:rate=30:duration=4 -c:v libx264 -pix_fmt yuv420p",
            "mp4");
  const auto option = [] { return DriverVideoOption(640, 360, 30); };
  // The file cannot be opened: the start fails, the next unit reports it.
  ChainResult start = RunChain(input, "/nonexistent/dir/out.mp4", option(), false);
  EXPECT_NE(start.unitError, kWekNoError);
  EXPECT_NE(start.endError, kWekNoError);

  const std::string output = TestDir() + "/write_chain_limited.mp4";
  ChainResult full = RunChain(input, output, option(), false);
  ASSERT_EQ(full.unitError, kWekNoError);
  ASSERT_EQ(full.endError, kWekNoError);
  const auto size = static_cast<rlim_t>(std::filesystem::file_size(output));
  const auto boxes = cvn::mp4repair::testing::TopLevelBoxes(cvn::mp4repair::testing::ReadBytes(output));
  const auto* moov = cvn::mp4repair::testing::FindBox(boxes, "moov");
  ASSERT_NE(moov, nullptr);
  struct Case {
    const char* name;
    rlim_t limit;
    bool unitsFail;
  };
  const Case cases[] = {
      {"mid mdat", size / 2, true},
      {"at the trailer", size - static_cast<rlim_t>(moov->size) / 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(output);
    ChainResult limited;
    {
      FileSizeLimit limit(c.limit);
      limited = RunChain(input, output, option(), false);
    }
    EXPECT_EQ(limited.unitError != kWekNoError, c.unitsFail);
    EXPECT_NE(limited.endError, kWekNoError);
  }
}

}  // namespace
}  // namespace wek
