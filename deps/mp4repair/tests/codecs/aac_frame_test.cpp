// The AAC raw frame syntax against the demuxer's packet sizes: every frame
// of streams of every channel layout, rate and bit rate the fixtures make
// has the length the container gives it, read from the frame followed by
// the bytes that follow it in the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "codec_aac_frame.h"

namespace cvn::mp4repair {
namespace {

struct Stream {
  const char* name;
  const char* source;  // ffmpeg input arguments
  const char* options;  // encoder arguments
};

// Tones with noise, clicks that ask for short windows, noise loud enough for
// escapes, and silence.
const char kToneAndNoise[] =
    "-f lavfi -i \"aevalsrc=0.4*sin(2*PI*440*t)+0.2*sin(2*PI*3120*t)+0.3*(random(0)-0.5):s=%d\"";
const char kClicks[] =
    "-f lavfi -i \"aevalsrc=if(lt(mod(t\\,0.3)\\,0.004)\\,0.9*sin(2*PI*2500*t)\\,0.01*sin(2*PI*200*t)):s=%d\"";
const char kLoudNoise[] = "-f lavfi -i \"anoisesrc=color=white:amplitude=0.9:seed=11:r=%d\"";
const char kSixChannels[] =
    "-f lavfi -i \"aevalsrc=sin(2*PI*440*t)|0.5*sin(2*PI*660*t)+0.2*(random(0)-0.5)|"
    "0.6*(random(1)-0.5)|0.3*sin(2*PI*60*t)|if(lt(mod(t\\,0.5)\\,0.01)\\,0.8\\,0)|"
    "0.4*sin(2*PI*1500*t):s=%d:c=5.1\"";

struct Case {
  std::string name;
  std::string command;
};

std::vector<Case> Cases() {
  struct Layout {
    const char* name;
    const char* source;
    const char* channels;
  };
  const Layout layouts[] = {
      {"Mono", kToneAndNoise, "-ac 1"},   {"Stereo", kToneAndNoise, "-ac 2"},
      {"StereoClicks", kClicks, "-ac 2"}, {"MonoClicks", kClicks, "-ac 1"},
      {"StereoNoise", kLoudNoise, "-ac 2"}, {"Surround", kSixChannels, ""},
  };
  std::vector<Case> cases;
  for (const Layout& layout : layouts) {
    for (int rate : {44100, 48000}) {
      for (int kbps : {64, 128, 192, 320}) {
        for (bool pce : {false, true}) {
          char source[512];
          std::snprintf(source, sizeof(source), layout.source, rate);
          const std::string name = std::string(layout.name) + std::to_string(rate) + "Hz" +
                                   std::to_string(kbps) + "k" + (pce ? "Pce" : "");
          // Six channels need more than the lowest rate to sound like anything.
          const int bitrate = std::string(layout.name) == "Surround" ? kbps * 2 : kbps;
          cases.push_back({name, std::string(source) + " -t 4 " + layout.channels +
                                     " -c:a aac -b:a " + std::to_string(bitrate) + "k" +
                                     (pce ? " -aac_pce 1" : "")});
        }
      }
    }
  }
  // The Main and LTP profiles, with and without their prediction, which the
  // window information then carries.
  const struct {
    const char* name;
    const char* options;
  } profiles[] = {{"Main", "-profile:a aac_main"},
                  {"MainPrediction", "-profile:a aac_main -aac_pred 1"},
                  {"Ltp", "-strict -2 -profile:a aac_ltp"},
                  {"LtpPrediction", "-strict -2 -profile:a aac_ltp -aac_ltp 1"}};
  for (const auto& profile : profiles) {
    for (const Layout& layout : {layouts[1], layouts[3], layouts[5]}) {
      char source[512];
      std::snprintf(source, sizeof(source), layout.source, 48000);
      cases.push_back({std::string(profile.name) + layout.name,
                       std::string(source) + " -t 4 " + layout.channels + " -c:a aac -b:a 192k " +
                           profile.options});
    }
  }
  return cases;
}

struct Demuxed {
  std::vector<uint8_t> config;
  std::vector<uint8_t> bytes;  // the frames one after another
  std::vector<int32_t> sizes;
};

Demuxed Demux(const std::string& path) {
  Demuxed out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return out;
  if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1) {
    const AVCodecParameters* parameters = format->streams[0]->codecpar;
    out.config.assign(parameters->extradata, parameters->extradata + parameters->extradata_size);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      out.bytes.insert(out.bytes.end(), packet->data, packet->data + packet->size);
      out.sizes.push_back(packet->size);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return out;
}

// The case's stream, made once with the ffmpeg tool; empty where that failed.
std::string Fixture(const Case& c) {
  const std::string dir = std::string(SALVORA_TEST_TMP) + "/aac_frames";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + c.name + ".m4a";
  if (!std::filesystem::exists(path)) {
    // Every case's two tests may make it at once: each writes a part of its
    // own and renames it into place, which either reader then sees whole.
    const std::string part = path + ".part." + std::to_string(::getpid()) + ".m4a";
    const std::string command =
        "ffmpeg -nostdin -v error -y " + c.command + " '" + part + "' && mv '" + part + "' '" + path + "'";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << command;
      return "";
    }
  }
  return path;
}

class AacFrameLength : public ::testing::TestWithParam<Case> {};

TEST_P(AacFrameLength, EqualsEveryPacketSize) {
  const Case& c = GetParam();
  const std::string path = Fixture(c);
  ASSERT_FALSE(path.empty());
  const Demuxed demuxed = Demux(path);
  ASSERT_GT(demuxed.sizes.size(), 100u);
  aac::Config config;
  ASSERT_TRUE(aac::ParseConfig(demuxed.config.data(), demuxed.config.size(), &config));
  // The bytes after the last frame are nobody's; zeros as in a cut file.
  std::vector<uint8_t> bytes = demuxed.bytes;
  bytes.resize(bytes.size() + 64, 0);
  size_t at = 0;
  int wrong = 0;
  for (size_t i = 0; i < demuxed.sizes.size(); ++i) {
    const int32_t length =
        aac::FrameLength(config, bytes.data() + at, int32_t(bytes.size() - at));
    if (length != demuxed.sizes[i] && ++wrong <= 5) {
      ADD_FAILURE() << "frame " << i << " of " << demuxed.sizes.size() << ": " << length
                    << " bytes, the container says " << demuxed.sizes[i];
    }
    at += size_t(demuxed.sizes[i]);
  }
  EXPECT_EQ(wrong, 0);
}

// The head of every frame, whatever bytes follow it (damage that took its
// tail), begins a frame, down to its first two bytes where its channels
// come first (the encoder's first frame begins with its name in a fill
// element); the bytes from a frame's middle on (what follows a stretch of
// damage that began there) rarely do.
TEST_P(AacFrameLength, EveryFrameHeadBeginsAFrame) {
  const std::string path = Fixture(GetParam());
  ASSERT_FALSE(path.empty());
  const Demuxed demuxed = Demux(path);
  ASSERT_GT(demuxed.sizes.size(), 100u);
  aac::Config config;
  ASSERT_TRUE(aac::ParseConfig(demuxed.config.data(), demuxed.config.size(), &config));
  size_t at = 0;
  int wrong = 0;
  int tails = 0;
  for (size_t i = 0; i < demuxed.sizes.size(); ++i) {
    const int32_t size = demuxed.sizes[i];
    const uint8_t* frame = demuxed.bytes.data() + at;
    for (const int32_t head : {2, 16, size / 2, size}) {
      if (i == 0 && head < size / 2) continue;
      if (head > 0 && head <= size && !aac::BeginsFrame(config, frame, head) && ++wrong <= 5) {
        ADD_FAILURE() << "frame " << i << ": its first " << head << " of " << size << " bytes begin none";
      }
    }
    if (size >= 32) tails += aac::BeginsFrame(config, frame + size / 2, size - size / 2);
    at += size_t(size);
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_LE(tails * 50, int(demuxed.sizes.size())) << tails << " tails of " << demuxed.sizes.size() << " frames";
}

INSTANTIATE_TEST_SUITE_P(Streams, AacFrameLength, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace cvn::mp4repair
