// Decoded frames of an ffmpeg-made file, wrapped as output units, written
// through the media write filter; the result judged with ffprobe and by
// PSNR against the input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "Media/FrameExport/frame_exporter.h"
#include "Media/RenderExport/Writer/media_frame_writer.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "av_toolbox/frame_util.h"
#include "llog/testing/log_capture.h"
#include "audio_signal.h"
#include "file_size_limit.h"
#include "test_media.h"
#include "write_chain.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace wek {
namespace {

using cvn::mp4repair::testing::FileSizeLimit;
using cvn::mp4repair::testing::Media;
using cvn::mp4repair::testing::Run;
using cvn::mp4repair::testing::TestDir;
using testing::ChainResult;
using testing::DriverVideoOption;
using testing::RunChain;
using testing::SoftwareDecoding;

// A sine on the left (its level shows a lost tail), a chirp on the right
// (it matches itself at one lag only).
#define SINE_AND_CHIRP(seconds)                                                    \
  "-f lavfi -i \"aevalsrc=sin(2*PI*1000*t)*0.5|0.4*sin(2*PI*(200+300*t)*t):s=48000:d=" \
  seconds "\" "

// 30 frames a second for 10 s make the 300 frames the test counts. With B-frames the packets are
// not stored in display order.
const char* const k1080p30 =
    "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 " SINE_AND_CHIRP("10")
    "-c:v libx264 -preset ultrafast -bf 2 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k";

// A failed Prepare marks the test as failed but still returns the exporter, so the caller goes on
// with it.
std::unique_ptr<FrameExporter> OpenVideo(const std::string& path) {
  auto exporter = std::make_unique<FrameExporter>(std::vector<std::string>{path}, 0);
  exporter->SetConfigurationVideoDecodeSettingCallBack(SoftwareDecoding);
  EXPECT_EQ(exporter->Prepare(), kWekNoError);
  return exporter;
}


// Turns ffprobe's key=value lines into a map: "width=1920" becomes values["width"] = "1920". The
// option -count_frames makes ffprobe decode the stream, which is what fills nb_read_frames. A file
// without the asked stream gives an empty map, and reading a missing key with [] then gives an
// empty string.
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
    // Split at the first equals sign, so a value may hold further ones; lines without one are
    // skipped.
    if (equal != std::string::npos) values[line.substr(0, equal)] = line.substr(equal + 1);
  }
  return values;
}

// The end of the last video frame ffprobe decodes (s).
double LastFrameEnd(const std::string& path, double fps) {
  std::string output;
  Run("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" + path + "'",
      &output);
  std::istringstream lines(output);
  double last = 0;
  std::string line;
  while (std::getline(lines, line)) {
    // std::stod throws on an empty line, so those are passed over. The maximum makes the result
    // independent of the order of the lines.
    if (!line.empty()) last = std::max(last, std::stod(line));
  }
  // A frame lasts until the next would start: at 30 fps a last time of 3.966667 s gives an end of
  // 4.0 s.
  return last + 1.0 / fps;
}

// Compares two 8-bit 4:2:0 frames with one mean over the samples of the three planes, so luma
// weighs four times as much as either chroma plane. The loops take their size from `a`, so `b`
// must be at least as large.
double Psnr(const AVFrame& a, const AVFrame& b) {
  double squared = 0;
  int64_t count = 0;
  for (int plane = 0; plane < 3; ++plane) {
    // Chroma planes are half as wide and high, rounded up: a width of 5 has 3 chroma samples.
    const int w = plane == 0 ? a.width : (a.width + 1) / 2;
    const int h = plane == 0 ? a.height : (a.height + 1) / 2;
    for (int y = 0; y < h; ++y) {
      // Rows are found by linesize, which may be larger than the width; the padding is not
      // compared.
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
  // Equal frames would divide by zero, so they get 99 dB. The limit of 35 dB used below
  // corresponds to a mean squared error of about 20.6.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Folds the two errors of a run into one, the unit's before that of End. The frame count is set
// also when the run failed, and it includes frames that filled holes.
FErrorPtr WriteChain(const std::string& input, const std::string& output,
                     std::shared_ptr<VideoEncodeOption> video, bool withAudio, int* videoFrames) {
  ChainResult result = RunChain(input, output, std::move(video), withAudio);
  *videoFrames = result.videoFrames;
  return result.unitError != kWekNoError ? result.unitError : result.endError;
}

// Lowest per-frame PSNR of `output` against `input`; -1 when the frame
// counts or times differ. With `holes`, an output frame that fills a hole
// of the input is judged against the input frame before it.
double LowestPsnr(const std::string& input, const std::string& output, int* frames,
                  bool holes = false) {
  // `next` is one input frame ahead and `a` is the input frame now being shown. Take input frames
  // at 0, 33 and 100 ms and output frames at 0, 33, 67 and 100 ms, with holes allowed. At 67 ms
  // `next` is still 100, so `a` stays at 33 and is compared again; at 100 ms it moves on.
  std::unique_ptr<FrameExporter> original = OpenVideo(input);
  std::unique_ptr<FrameExporter> copy = OpenVideo(output);
  double lowest = 99;
  *frames = 0;
  FrameExporterSamplePtr a;
  FrameExporterSamplePtr next;
  bool moreA = original->NextVideoFrame(next) == kWekNoError;
  while (true) {
    FrameExporterSamplePtr b;
    const bool moreB = copy->NextVideoFrame(b) == kWekNoError;
    // Input frames left over when the output ends mean that frames were lost.
    if (!moreB) return moreA ? -1 : lowest;
    // An output frame takes at most one input frame, so one missing from the output leaves `a`
    // behind. Without holes the time check below sees that; with holes an input frame remains at
    // the end. The half millisecond absorbs rounding of the times.
    if (moreA && next->meta->srcTimeMs <= b->meta->srcTimeMs + 0.5) {
      a = next;
      moreA = original->NextVideoFrame(next) == kWekNoError;
    } else if (!holes) {
      return -1;
    } else if (!a) {
      a = next;  // a hole in front is filled with the first frame
    }
    if (!holes && std::fabs(b->meta->srcTimeMs - a->meta->srcTimeMs) > 0.5) return -1;
    lowest = std::min(lowest, Psnr(*a->frames.front(), *b->frames.front()));
    ++*frames;
  }
}

// The written audio against ffmpeg's own decode of the input at 48 kHz:
// nothing missing at the end, the first 10 ms and the sine's tail at their
// levels (where packets were lost, at the reference's), the chirp at lag 0
// at the start, the middle and the end (a hole would shift it).
void ExpectAudioMatches(const std::string& input, const std::string& output, const std::string& filter,
                        double seconds, bool holes = false) {
  // Plane 0 is the sine and plane 1 the chirp. The filter is applied to the reference alone, the
  // written file being taken as it is.
  const testing::Planes reference = testing::DecodeWithFfmpeg(input, "-af " + filter);
  const testing::Planes written = testing::DecodeWithFfmpeg(output, "");
  // At least a second of sound keeps the offsets below, such as end - window - 4096, from going
  // under zero.
  ASSERT_GT(reference[0].size(), 48000u);
  EXPECT_GE(written[0].size(), reference[0].size()) << "samples missing at the end";
  // One AAC frame of 1024 samples may be added, as the last one is padded to full length.
  EXPECT_LE(written[0].size(), reference[0].size() + 1024);
  const size_t tail = 1008;  // 21 ms
  // Cuts padding off the reference, so the tail is measured inside the real sound: 3 s end at
  // sample 144000.
  const size_t end = std::min(reference[0].size(), static_cast<size_t>(seconds * 48000));
  // The level of the tail relative to the middle of the same plane, so an unbroken sine gives 0
  // dB. At 1000 Hz a period has 48 samples and 1008 samples are 21 whole periods, which makes the
  // level independent of the phase. A tail that is half silent would read about -3 dB and fail the
  // limit of 1 dB.
  auto tailDb = [&](const std::vector<float>& plane) {
    return 20 * std::log10(testing::Rms(plane, end - tail, tail) / testing::Rms(plane, end / 2, tail));
  };
  EXPECT_NEAR(tailDb(written[0]), holes ? tailDb(reference[0]) : 0.0, 1.0) << "the last 21 ms";
  const size_t head = 480;  // 10 ms
  // The tolerance is a tenth of the level in the middle, not of the head itself, which may be
  // almost silent.
  EXPECT_NEAR(testing::Rms(written[0], 0, head), testing::Rms(reference[0], 0, head),
              0.1 * testing::Rms(reference[0], end / 2, tail))
      << "the first 10 ms";
  const size_t window = 8192;
  // For 10 s the windows start at samples 4096, 240000 and 467712. The 4096 samples kept free at
  // both ends are more than the 2048 given to BestLag.
  for (size_t from : {size_t{4096}, end / 2, end - window - 4096}) {
    EXPECT_EQ(testing::BestLag(reference[1], written[1], from, window, 2048), 0) << "at sample " << from;
  }
}

TEST(WriteChain, H264AacAt1080p30MatchesItsInput) {
  const std::string input = Media(k1080p30, "mp4");
  const std::string output = TestDir() + "/write_chain_1080p30.mp4";
  int written = 0;
  // Stops the test on failure, because the checks after it read the finished file.
  ASSERT_EQ(WriteChain(input, output, DriverVideoOption(1920, 1080, 30), true, &written),
            kWekNoError);
  // The input has no holes, so no fill may be added to its 300 frames.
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
  // The limit of 50 ms is a little over two AAC frames of 21.3 ms.
  EXPECT_NEAR(std::stod(sound["duration"]), 10.0, 0.05);
  ExpectAudioMatches(input, output, "aresample=48000", 10);

  int compared = 0;
  const double lowest = LowestPsnr(input, output, &compared);
  // LowestPsnr returns early at a mismatch, so a full count shows that the comparison reached the
  // end.
  EXPECT_EQ(compared, 300);
  EXPECT_GE(lowest, 35.0);
  RecordProperty("lowest_psnr_db", std::to_string(lowest));
  std::cout << "lowest PSNR " << lowest << " dB over " << compared << " frames\n";
}

TEST(WriteChain, OtherRatesCodecsAndNoAudio) {
  // An input, the options to write it with and what the output must show.
  struct Case {
    const char* name;
    const char* arguments;
    int width, height;
    // Goes into the encode option and also sets the tolerance of one frame for the durations.
    double fps;
    bool audio;
    const char* level;  // the lowest that fits when 4.1 does not
    // How ffmpeg's reference decode places the input's audio: where packets
    // were lost, by their times (the holes filled with silence).
    const char* audioFilter;
    // The length of the sound, which ExpectAudioMatches uses to leave out padding.
    double seconds;
    // Set where packets were dropped: fills are then accepted, and the span is checked in place of
    // an equal frame count.
    bool holes;
  };
  // The 4K case has 240 × 135 = 32400 macroblocks a frame, too many for level 4.1 but within 5.1.
  // The last case drops packets of both streams, and its short distance between key frames lets
  // the picture recover soon after a loss.
  const Case cases[] = {
      {"25 fps", "-f lavfi -i testsrc2=size=640x360:rate=25:duration=3 " SINE_AND_CHIRP("3")
                 "-c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2",
       640, 360, 25, true, "41", "aresample=48000", 3, false},
      {"HEVC without audio", "-f lavfi -i testsrc2=size=640x360:rate=30:duration=3 -c:v libx265 "
                             "-x265-params log-level=error -pix_fmt yuv420p",
       640, 360, 30, false, "41", nullptr, 3, false},
      {"29.97 with B-frames", "-f lavfi -i testsrc2=size=640x360:rate=30000/1001:duration=3 -c:v "
                              "libx264 -bf 3 -pix_fmt yuv420p",
       640, 360, 29.97, false, "41", nullptr, 3, false},
      {"4K 29.97 with B-frames", "-f lavfi -i testsrc2=size=3840x2160:rate=30000/1001:duration=1.5 "
                                 SINE_AND_CHIRP("1.5") "-c:v libx264 -preset ultrafast -bf 3 "
                                 "-pix_fmt yuv420p -c:a aac -ac 2",
       3840, 2160, 29.97, true, "51", "aresample=48000", 1.5, false},
      {"dropped audio and video packets",
       "-f lavfi -i testsrc2=size=640x360:rate=30:duration=4 " SINE_AND_CHIRP("4")
       "-c:v libx264 -bf 2 -g 10 -pix_fmt yuv420p -c:a aac -ac 2 -bsf:v noise=dropamount=30 "
       "-bsf:a noise=dropamount=30",
       640, 360, 30, true, "41", "aresample=48000:async=1:min_hard_comp=0.01:first_pts=0", 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = Media(c.arguments, "mp4");
    const std::string output = TestDir() + "/write_chain_case.mp4";
    int written = 0;
    ASSERT_EQ(WriteChain(input, output, DriverVideoOption(c.width, c.height, c.fps), c.audio, &written),
              kWekNoError);
    auto in = Probe(input, "v:0", "r_frame_rate,nb_read_frames,duration");
    auto out = Probe(output, "v:0", "profile,level,width,height,r_frame_rate,nb_read_frames,duration");
    EXPECT_EQ(out["profile"], "Constrained Baseline");
    EXPECT_EQ(out["level"], c.level);
    EXPECT_EQ(out["width"], std::to_string(c.width));
    EXPECT_EQ(out["height"], std::to_string(c.height));
    // Compared as text: the 29.97 in the option has to come out as the input's 30000/1001.
    EXPECT_EQ(out["r_frame_rate"], in["r_frame_rate"]);
    // Each unit counted by the chain must be a decodable frame in the file, fills included.
    EXPECT_EQ(out["nb_read_frames"], std::to_string(written));
    // Where frames were lost, the input's span is that of its frames.
    const double duration = c.holes ? LastFrameEnd(input, c.fps) : std::stod(in["duration"]);
    EXPECT_NEAR(std::stod(out["duration"]), duration, 1.0 / c.fps);
    if (c.holes) {
      // For an input that spans the full 4 s at 30 fps this means 120 frames, one more or less.
      EXPECT_NEAR(written, duration * c.fps, 1.0) << "every lost frame filled";
    } else {
      EXPECT_EQ(out["nb_read_frames"], in["nb_read_frames"]);
    }
    // Probe gives an empty map when there is no audio stream, so the count is 0 for the silent
    // cases.
    EXPECT_EQ(Probe(output, "a:0", "codec_name").count("codec_name"), c.audio ? 1u : 0u);
    int frames = 0;
    const double lowest = LowestPsnr(input, output, &frames, c.holes);
    // Also fails when LowestPsnr gave up early at a frame it could not match.
    EXPECT_EQ(frames, written);
    EXPECT_GE(lowest, 35.0);
    if (c.audio) ExpectAudioMatches(input, output, c.audioFilter, c.seconds, c.holes);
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
  // 5760x2880 is 360 × 180 = 64800 macroblocks a frame, more than the levels below 6 allow.
  EXPECT_EQ(video["level"], "60");
  EXPECT_EQ(video["width"], "5760");
  EXPECT_EQ(video["nb_read_frames"], std::to_string(written));
}

TEST(WriteChain, WriterFailuresReachTheCaller) {
  const std::string input =
      Media("-f lavfi -i testsrc2=size=640x360:rate=30:duration=4 -c:v libx264 -pix_fmt yuv420p",
            "mp4");
  // A new option for each run, so no run sees an option that another has used.
  const auto option = [] { return DriverVideoOption(640, 360, 30); };
  // The file cannot be opened: the start fails, the next unit reports it.
  ChainResult start = RunChain(input, "/nonexistent/dir/out.mp4", option(), false);
  EXPECT_NE(start.unitError, kWekNoError);
  EXPECT_NE(start.endError, kWekNoError);

  const std::string output = TestDir() + "/write_chain_limited.mp4";
  // A run without a limit gives the sizes from which the limits below are worked out.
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
    // Whether the error shows while units are handed over, or not before End.
    bool unitsFail;
  };
  // With the moov box closing the file, taking half of it off leaves room for the media data. For
  // a file of 1,000,000 bytes with a moov of 4,000 the limit is 998,000: the units pass and the
  // trailer fails.
  const Case cases[] = {
      {"mid mdat", size / 2, true},
      {"at the trailer", size - static_cast<rlim_t>(moov->size) / 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(output);
    ChainResult limited;
    {
      // The block keeps the limit to the run itself, so it is gone before the results are checked.
      FileSizeLimit limit(c.limit);
      limited = RunChain(input, output, option(), false);
    }
    // Checked both ways: a unit error in the trailer case would be as wrong as none in the other.
    EXPECT_EQ(limited.unitError != kWekNoError, c.unitsFail);
    EXPECT_NE(limited.endError, kWekNoError);
  }
}

// The scaled copy beside the output: every frame at the copy's size showing
// the output's picture (against ffmpeg's scaling of the output), the same
// sound; a copy that cannot be written fails the chain.
TEST(WriteChain, AScaledCopyFollowsTheOutput) {
  const std::string input = Media("-f lavfi -i testsrc2=size=640x360:rate=30:duration=2 " SINE_AND_CHIRP("2")
                                  "-c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2",
                                  "mp4");
  struct Case {
    const char* name;
    std::string copy;
    // False where the copy's path cannot be opened; the run must then end with an error.
    bool written;
  };
  const Case cases[] = {
      {"written", TestDir() + "/write_chain_copy.mp4", true},
      {"cannot be opened", "/nonexistent/dir/copy.mp4", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = TestDir() + "/write_chain_copied.mp4";
    // Old files go first, so a result of an earlier run cannot pass for this one. Removing a path
    // that does not exist just returns false, also when its directory is missing.
    std::filesystem::remove(output);
    std::filesystem::remove(c.copy);
    testing::ChainControl control;
    control.copyUrl = c.copy;
    control.copyVideo = DriverVideoOption(320, 180, 30);
    const ChainResult result = RunChain(input, output, DriverVideoOption(640, 360, 30), true, control);
    if (!c.written) {
      // The output itself can be written here, so the error End returns comes from the copy. The
      // unit error is left open.
      EXPECT_NE(result.endError, kWekNoError);
      continue;
    }
    ASSERT_EQ(result.unitError, kWekNoError);
    ASSERT_EQ(result.endError, kWekNoError);
    auto video = Probe(c.copy, "v:0", "width,height,nb_read_frames");
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["height"], "180");
    EXPECT_EQ(video["nb_read_frames"], Probe(output, "v:0", "nb_read_frames")["nb_read_frames"]);
    // Both files get the same sound, so their audio streams must decode to the same number of
    // frames.
    EXPECT_EQ(Probe(c.copy, "a:0", "nb_read_frames")["nb_read_frames"],
              Probe(output, "a:0", "nb_read_frames")["nb_read_frames"]);
    std::string log;
    // The output is scaled to the copy's size and compared with it frame by frame. ffmpeg logs to
    // stderr, hence the redirection into the captured text.
    cvn::mp4repair::testing::Run("ffmpeg -nostdin -i '" + c.copy + "' -i '" + output +
            "' -lavfi '[1:v]scale=320:180:flags=area[s];[0:v][s]psnr' -f null - 2>&1",
        &log);
    // The psnr filter prints its summary at the end, so the last match is taken.
    const size_t at = log.rfind("average:");
    ASSERT_NE(at, std::string::npos) << log;
    // Skips the 8 characters of "average:"; std::stod then reads up to the next space. It also
    // accepts "inf", which the filter prints for equal pictures.
    EXPECT_GE(std::stod(log.substr(at + 8)), 30.0);
  }
}

// Sound frames twice the encoder's frame size reach the file whole: the
// writer logs their size and the encoder is given frames it takes.
TEST(WriteChain, SoundFramesOfTwoEncoderFramesAreWritten) {
  const std::string output = TestDir() + "/write_chain_2048.mp4";
  // Drives the writer directly, without the filter or the audio stage, so the sound frames arrive
  // at exactly this size.
  MediaFrameWriter writer(output, DriverVideoOption(128, 96, 30), testing::DriverAudioOption());
  ASSERT_EQ(writer.StartWriting(), kWekNoError);
  // Starts after StartWriting, so the line looked for below must come from the appends or the
  // finish.
  llog::testing::LogCapture log;
  constexpr int kVideoFrames = 30, kSoundFrames = 23;  // 1 s of pictures, 23 × 2048 samples
  // Counts on across the pictures, as sound and pictures are interleaved by time.
  int sound = 0;
  for (int k = 0; k < kVideoFrames; ++k) {
    const double ms = k * 1000.0 / 30;
    std::shared_ptr<AVFrame> picture = cvn::NewAVFrame();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = 128;
    picture->height = 96;
    // Format and size must be set before this call, which derives the planes and their line sizes
    // from them.
    ASSERT_EQ(av_frame_get_buffer(picture.get(), 32), 0);
    for (int plane = 0; plane < 3; ++plane) {
      // Fills whole lines with padding, 96 rows of luma and 48 of each chroma plane. The grey
      // rises from 40 to 127 at the last picture and so stays within a byte.
      std::memset(picture->data[plane], 40 + 3 * k, picture->linesize[plane] * (plane ? 48 : 96));
    }
    auto video = std::make_shared<cvn::MediaSample>(picture);
    SetMediaTimeMs(video, ms);
    ASSERT_EQ(writer.AppendVideoSample(video), kWekNoError) << k;
    // Sends the sound that is due by this picture's time. A sound frame lasts 42.7 ms and a
    // picture 33.3 ms, so the second picture brings none and the third brings one. The last sound
    // frame is due at 938.7 ms, before the last picture at 966.7 ms, so the 23 frames are sent.
    for (; sound < kSoundFrames && sound * 2048 * 1000.0 / 48000 <= ms; ++sound) {
      auto frame = cvn::NewAudioAVFrame(AV_CH_LAYOUT_STEREO, 48000, 2048, AV_SAMPLE_FMT_FLTP);
      for (int c = 0; c < 2; ++c) {
        auto* plane = reinterpret_cast<float*>(frame->extended_data[c]);
        // The phase counts samples from the start of the sound, so the sine runs on without a jump
        // between frames.
        for (int i = 0; i < 2048; ++i) plane[i] = 0.3f * std::sin(0.06f * float(sound * 2048 + i));
      }
      auto audio = std::make_shared<cvn::MediaSample>(frame);
      SetMediaTimeMs(audio, sound * 2048 * 1000.0 / 48000);
      ASSERT_EQ(writer.AppendAudioSample(audio), kWekNoError) << sound;
    }
  }
  // The file must be finished before ffprobe can read it.
  ASSERT_EQ(writer.FinishWriting(), kWekNoError);
  EXPECT_TRUE(log.Contains(" cnt 2048"));
  std::string frames;
  cvn::mp4repair::testing::Run("ffprobe -v error -select_streams a:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
          output + "'",
      &frames);
  // Every 2048-sample frame became two AAC frames (the encoder's priming one aside).
  EXPECT_GE(std::stoi(frames), 2 * sound);
}

}  // namespace
}  // namespace wek
