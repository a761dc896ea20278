/*
 * Encodes small clips with the ffmpeg command, parses them with VideoAsset and compares the facts
 * with what ffprobe says of the same file or with fixed values. Clips that need camera metadata
 * get it after encoding, as an appended trailer, a description tag or a subtitle track. Both
 * command-line tools must be on the search path. Files go to the running test's own folder through
 * TestPath, so the order of the tests does not matter.
 */
#include "Source/video_asset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "llog/testing/log_capture.h"
#include "trailer_fixture.h"

namespace olmrender {
namespace {

using testing::AppendTrailer;
using testing::CameraTrailer;
using testing::TestPath;

constexpr int kTrailerAndContainer = 0x1021D;

// True when the shell reports exit status 0; the command's output is dropped, so a failure shows
// just as false.
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The extension in the name picks the container unless the arguments force a format. The arguments
// reach the shell unquoted, which lets a test use a command substitution but means paths inside
// them need their own quotes. A failed encode marks the test as failed, yet the path is still
// returned and the test goes on.
std::string Ffmpeg(const std::string& name, const std::string& args) {
  const std::string path = TestPath(name);
  // One encoder thread: the bytes must not depend on the machine's cores.
  EXPECT_TRUE(Run("ffmpeg -nostdin -y " + args + " -threads 1 '" + path + "'")) << args;
  return path;
}

// What ffprobe says of one stream entry, e.g. "width" of "v:0".
std::string Probe(const std::string& path, const std::string& stream, const std::string& entry,
                  const std::string& options = "") {
  // The output options strip the section wrapper and the key, leaving the bare value, such as 640
  // for width.
  const std::string command = "ffprobe -v error " + options + " -select_streams " + stream + " -show_entries stream=" +
                              entry + " -of default=nw=1:nk=1 '" + path + "'";
  // The pipe is closed on return by pclose. If popen fails, the loop is skipped and the result is
  // empty, on which the callers' std::stoi or std::stod throws.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Has to equal the offset that CameraTrailer() stores, since the camera file test compares the
// parsed trailer with it.
const std::string kOffset =
    "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";

TEST(VideoAssetTest, CameraFileAgainstFfprobe) {
  const std::string path =
      Ffmpeg("camera.mp4",
             "-f lavfi -i testsrc=size=640x320:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 "
             "-t 2 -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2");
  // The trailer goes behind the finished container, so it must be appended after encoding; a new
  // encode would overwrite it.
  ASSERT_TRUE(AppendTrailer(path, CameraTrailer()));
  VideoAsset asset(path, kNoNetworkId);
  ASSERT_TRUE(asset.Parse(kTrailerAndContainer));
  EXPECT_TRUE(asset.IsVideo());
  EXPECT_TRUE(asset.IsCameraOriginal());
  EXPECT_EQ(asset.GetOffset(), kOffset);
  EXPECT_EQ(asset.GetCameraName(), kCameraNameSoloX2);
  EXPECT_EQ(asset.GetLensType(), 41);
  AssetInfo info;
  ASSERT_TRUE(asset.GetDescMetadata(info));
  // The size comes from the container, 640 by 320, and not from the trailer, which states 5760 by
  // 2880.
  EXPECT_EQ(info.width, std::stoi(Probe(path, "v:0", "width")));
  EXPECT_EQ(info.height, std::stoi(Probe(path, "v:0", "height")));
  EXPECT_EQ(info.videoCodecName, Probe(path, "v:0", "codec_name"));
  EXPECT_EQ(info.audioCodecName, Probe(path, "a:0", "codec_name"));
  EXPECT_EQ(info.audioSampleRate, std::stoi(Probe(path, "a:0", "sample_rate")));
  EXPECT_EQ(info.audioChannels, std::stoi(Probe(path, "a:0", "channels")));
  EXPECT_NEAR(*info.durationS, std::stod(Probe(path, "v:0", "duration")), 1e-6);
  EXPECT_NEAR(*info.audioDurationS, std::stod(Probe(path, "a:0", "duration")), 1e-6);
  EXPECT_DOUBLE_EQ(*info.frameRate, 30.0);
  EXPECT_EQ(info.hasVideoTrack, true);
  EXPECT_EQ(info.hasAudioTrack, true);
  EXPECT_EQ(info.offset, kOffset);
  EXPECT_EQ(info.cameraName, "Corvana SOLO X2");
  // The last number of the offset, 3113, is 12 * 256 + 41, in line with this version and the lens
  // type 41 above.
  EXPECT_EQ(info.lensVersion, 12);
  EXPECT_EQ(info.serialNumber, "IXSE0000001");
  // This count is the trailer's; the clip itself has 2 s * 30 = 60 pictures.
  EXPECT_EQ(info.totalFrames, 300);
  EXPECT_FALSE(info.projection.has_value());
  EXPECT_GT(*info.bitRate, 0);
  EXPECT_EQ(asset.GetExtraMetadata("nowhere").Length(), 0u);
  // Comparing addresses shows that unknown keys share one empty value instead of adding an entry
  // for each lookup.
  EXPECT_EQ(&asset.GetExtraMetadata("nowhere"), &asset.GetExtraMetadata("elsewhere"));
}

// ffprobe's rate text ("30000/1001") as a number.
double ProbedRate(const std::string& path) {
  const std::string text = Probe(path, "v:0", "avg_frame_rate");
  const size_t slash = text.find('/');
  return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// The pictures ffprobe reads from the first video stream.
int ProbedFrames(const std::string& path) {
  // The count is filled in only with -count_frames, which makes ffprobe decode the whole stream;
  // it therefore does not lean on a number stored in the container.
  return std::stoi(Probe(path, "v:0", "nb_read_frames", "-count_frames"));
}

// The picture size and rates of the video track, whatever states them: the
// container's sample description or, for MPEG-4 Part 2, the stream header.
TEST(VideoAssetTest, TrackFactsOfEveryCodecAgainstFfprobe) {
  const struct {
    const char* name;
    const char* codec;
  } cases[] = {
      {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p"},
      {"hevc.mov", "-c:v libx265 -pix_fmt yuv420p -tag:v hvc1"},
      {"mpeg4.mp4", "-c:v mpeg4"},
      {"mjpeg.mov", "-c:v mjpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        Ffmpeg(c.name, std::string("-f lavfi -i testsrc=size=352x176:rate=50 -frames:v 10 ") + c.codec);
    VideoAsset asset(path, kNoNetworkId);
    ASSERT_TRUE(asset.Parse(kTrailerAndContainer));
    AssetInfo info;
    ASSERT_TRUE(asset.GetDescMetadata(info));
    EXPECT_EQ(info.width, std::stoi(Probe(path, "v:0", "width")));
    EXPECT_EQ(info.height, std::stoi(Probe(path, "v:0", "height")));
    EXPECT_EQ(info.videoCodecName, Probe(path, "v:0", "codec_name"));
    EXPECT_DOUBLE_EQ(*info.frameRate, 50);
    EXPECT_DOUBLE_EQ(asset.VideoRealFrameRate(), 50);
  }
}

// Without a trailer the offset can still come from the container's description tag, as plain text
// or Base64. The three clips cover both forms and a file with neither, which counts as a flat
// picture.
TEST(VideoAssetTest, OffsetInTheDescriptionTag) {
  const std::string base = "-f lavfi -i testsrc=size=320x160:rate=25 -t 1 -c:v mpeg4 ";
  const std::string plain = Ffmpeg("plain_desc.mp4", base + "-metadata description=" + kOffset);
  VideoAsset a(plain, kNoNetworkId);
  ASSERT_TRUE(a.Parse(kTrailerAndContainer));
  EXPECT_EQ(a.GetExtraInfoAsset(), nullptr);
  EXPECT_EQ(a.GetOffset(), kOffset);
  EXPECT_TRUE(a.IsCameraOriginal());
  AssetInfo info;
  ASSERT_TRUE(a.GetDescMetadata(info));
  EXPECT_EQ(info.lensType, 41);
  EXPECT_EQ(info.lensCount, 2);
  // The offset is the same as in the trailer test, but without a trailer no lens version is
  // reported.
  EXPECT_FALSE(info.lensVersion.has_value());

  // The same offset in Base64 comes back with three decimals.
  const std::string legacy = "2_1480.5_1520_1520_0_0_180_1480_4560_1520_0_0_0_6080_3040_41";
  // The shell does the encoding: printf adds no newline and -w0 keeps the Base64 on one line, so
  // the tag holds exactly the encoded offset.
  const std::string b64 = Ffmpeg(
      "b64_desc.mp4",
      base + "-metadata description=$(printf '%s' '" + legacy + "' | base64 -w0)");
  VideoAsset b(b64, kNoNetworkId);
  ASSERT_TRUE(b.Parse(kTrailerAndContainer));
  // 1480.5 becomes 1480.500 and 1520 becomes 1520.000, while the leading 2 and the last three
  // numbers stay whole.
  EXPECT_EQ(b.GetOffset(),
            "2_1480.500_1520.000_1520.000_0.000_0.000_180.000_1480.000_4560.000_1520.000_0.000_0.000_"
            "0.000_6080_3040_41");

  const std::string none = Ffmpeg("flat.mp4", base);
  VideoAsset c(none, kNoNetworkId);
  ASSERT_TRUE(c.Parse(kTrailerAndContainer));
  EXPECT_FALSE(c.IsCameraOriginal());
  EXPECT_TRUE(c.IsPlane());
  // With no camera metadata to read them from, the sensor ranges fall back to 8 and 2000.
  EXPECT_EQ(c.GetAccRange(), 8);
  EXPECT_EQ(c.GetGyroRange(), 2000);
}

TEST(VideoAssetTest, NativeExtensionInAnyCase) {
  const std::string path = Ffmpeg("clip.mp4", "-f lavfi -i testsrc=size=160x80:rate=25 -t 1 -c:v mpeg4");
  const std::string native = TestPath("VID_0001.CVNV");
  // Encoding under .mp4 first lets ffmpeg choose the container; the rename then changes nothing
  // but the name. So the extension alone, here in capitals, makes the file count as a camera
  // original, even with an empty offset.
  std::rename(path.c_str(), native.c_str());
  VideoAsset asset(native, kNoNetworkId);
  ASSERT_TRUE(asset.Parse(kTrailerAndContainer));
  EXPECT_TRUE(asset.IsCameraOriginal());
  EXPECT_EQ(asset.GetOffset(), "");
}

// An MJPEG track in a container lasts, and plays at, what the container's
// index says, whatever its rate; only bare MJPEG pictures, which carry no
// times, are counted and played at 30 frames per second.
TEST(VideoAssetTest, MjpegDurationRateAndFramesAgainstFfprobe) {
  const struct {
    const char* name;
    const char* args;
    bool bare;
  } cases[] = {
      {"mjpeg_25.mp4", "-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 75 -c:v mjpeg", false},
      {"mjpeg_30_sound.mp4",
       "-f lavfi -i testsrc=size=160x120:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 "
       "-c:v mjpeg -c:a aac",
       false},
      {"mjpeg_60.mp4", "-f lavfi -i testsrc=size=160x120:rate=60 -frames:v 180 -c:v mjpeg", false},
      {"mjpeg_ntsc.mov", "-f lavfi -i testsrc=size=160x120:rate=30000/1001 -frames:v 90 -c:v mjpeg", false},
      {"mjpeg_25.avi", "-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 300 -c:v mjpeg", false},
      {"bare.mjpeg", "-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 300 -c:v mjpeg -f mjpeg", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Ffmpeg(c.name, c.args);
    // Counted up front because the bare case deletes the file further down.
    const int frames = ProbedFrames(path);
    VideoAsset asset(path, kNoNetworkId);
    ASSERT_TRUE(asset.Parse(kTrailerAndContainer));
    EXPECT_EQ(asset.VideoCodecId(), 7);
    AssetInfo info;
    ASSERT_TRUE(asset.GetDescMetadata(info));
    if (c.bare) {
      EXPECT_EQ(asset.ParseMjpegFrameCount(), frames);
      EXPECT_DOUBLE_EQ(*info.frameRate, 30.0);
      // The 300 pictures were made at 25 per second, which would be 12 s, but are taken to last
      // 300 / 30 = 10 s.
      EXPECT_DOUBLE_EQ(*info.durationS, frames / 30.0);
      std::remove(path.c_str());
      EXPECT_DOUBLE_EQ(asset.VideoDurationS(), frames / 30.0);  // kept, the file is not read again
      continue;
    }
    EXPECT_DOUBLE_EQ(*info.frameRate, ProbedRate(path));
    EXPECT_NEAR(*info.durationS, std::stod(Probe(path, "v:0", "duration")), 1e-6);
    // Ties duration and rate together: 75 pictures at 25 per second last 3 s, and 3 * 25 is 75
    // again. Rounding absorbs the fraction of rates such as 30000/1001.
    EXPECT_EQ(std::lround(*info.durationS * *info.frameRate), frames);
  }
}

TEST(VideoAssetTest, StereoLayoutAndFailedContainer) {
  const std::string mkv = Ffmpeg(
      "stereo.mkv",
      "-f lavfi -i testsrc=size=320x160:rate=25 -t 1 -c:v mpeg4 -metadata:s:v:0 stereo_mode=left_right");
  VideoAsset asset(mkv, kNoNetworkId);
  ASSERT_TRUE(asset.Parse(kTrailerAndContainer));
  // Starts at a value other than the expected 1, so a call that leaves it untouched fails the
  // check below.
  int stereo = -1;
  ASSERT_TRUE(asset.GetStereoType(&stereo));
  EXPECT_EQ(stereo, 1);
  std::string name;
  EXPECT_TRUE(asset.GetStereoName(name));
  EXPECT_EQ(name, "left-right");
  // A null output is accepted here, as the clip has no projection to report.
  EXPECT_FALSE(asset.GetProjectionType(nullptr));

  const std::string junk = TestPath("junk.mp4");
  { std::ofstream(junk, std::ios::binary) << std::string(512, 'z'); }
  VideoAsset broken(junk, kNoNetworkId);
  EXPECT_FALSE(broken.Parse(MetadataOption::DescMetadata));
  // Parsing again after a failure must fail again, so a remembered attempt may not be taken for a
  // success.
  EXPECT_FALSE(broken.Parse(MetadataOption::DescMetadata));
  AssetInfo info;
  EXPECT_FALSE(broken.GetDescMetadata(info));
  EXPECT_FALSE(info.width.has_value());
}

// A subtitle of 100 characters is too short to hold an offset. Parsing must still succeed and
// leave the offset empty, and so must the direct call with null afterwards.
TEST(VideoAssetTest, ShortCompactCameraSubtitleIsIgnored) {
  const std::string srt = TestPath("short.srt");
  {
    std::ofstream out(srt);
    out << "1\n00:00:00,000 --> 00:00:01,000\n" << std::string(100, 'a') << "\n";
  }
  // Both inputs are mapped by hand so that the subtitle track is sure to be in the file beside the
  // video.
  const std::string path = Ffmpeg(
      "pebble.mp4", "-f lavfi -i testsrc=size=160x80:rate=25 -i '" + srt +
                        "' -t 1 -map 0 -map 1 -c:v mpeg4 -c:s mov_text");
  VideoAsset asset(path, kNoNetworkId);
  ASSERT_TRUE(asset.Parse(kTrailerAndContainer));
  EXPECT_EQ(asset.GetOffset(), "");
  asset.ParsePebbleV1Offset(nullptr);
  EXPECT_EQ(asset.GetOffset(), "");
}

// The subtitle track's first packet is looked for however many packets of
// other streams come before it.
TEST(VideoAssetTest, LateCompactCameraSubtitleIsRead) {
  // The text starts at 58 s, behind 58 * 25 = 1450 pictures, so a search that gives up after a
  // fixed small number of packets would miss it.
  const std::string srt = TestPath("late.srt");
  {
    std::ofstream out(srt);
    out << "1\n00:00:58,000 --> 00:00:59,000\n" << std::string(100, 'a') << "\n";
  }
  const std::string path = Ffmpeg(
      "late_pebble.mp4", "-f lavfi -i testsrc=size=64x32:rate=25 -i '" + srt +
                             "' -t 60 -map 0 -map 1 -c:v mpeg4 -g 250 -c:s mov_text");
  // The capture must exist before Parse runs, or the message checked below would be lost.
  llog::testing::LogCapture log;
  VideoAsset asset(path, kNoNetworkId);
  ASSERT_TRUE(asset.Parse(kTrailerAndContainer));
  // The log line is the proof that the packet was reached: the offset is empty whether the text
  // was found and rejected or never found.
  EXPECT_NE(log.Text().find("first subtitle pkt size not correct"), std::string::npos) << log.Text();
  EXPECT_EQ(asset.GetOffset(), "");
}

}  // namespace
}  // namespace olmrender
