#include "master_encoding.h"

#include <cmath>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace slam_stabilizer {
namespace {

struct Level {
  int idc;
  int64_t maxFrameMbs;
  int64_t maxMbsPerSecond;
  int64_t maxMainKbps;
};

// The limits of the H.264 levels (macroblocks per frame and per second, the
// Main profile's bit rate; High allows 1.25 times that).
constexpr Level kLevels[] = {
    {10, 99, 1485, 64},          {11, 396, 3000, 192},         {12, 396, 6000, 384},
    {13, 396, 11880, 768},       {20, 396, 11880, 2000},       {21, 792, 19800, 4000},
    {22, 1620, 20250, 4000},     {30, 1620, 40500, 10000},     {31, 3600, 108000, 14000},
    {32, 5120, 216000, 20000},   {40, 8192, 245760, 20000},    {41, 8192, 245760, 50000},
    {42, 8704, 522240, 50000},   {50, 22080, 589824, 135000},  {51, 36864, 983040, 240000},
    {52, 36864, 2073600, 240000}, {60, 139264, 4177920, 240000}, {61, 139264, 8355840, 480000},
    {62, 139264, 16711680, 800000},
};

cvn::InputSettings CommonSettings(const MasterTrack& track) {
  using Key = cvn::InputSettingKey;
  cvn::InputSettings s;
  s[Key::kVideoPixelFormat] = AV_PIX_FMT_NV12;
  s[Key::kVideoWidth] = track.width;
  s[Key::kVideoHeight] = track.height;
  s[Key::kVideoFramerate] = track.frameRate;
  s[Key::kVideoBitrate] = static_cast<int>(track.bitRate);
  s[Key::kTimebase] = track.timeBase;
  s[Key::kOutStreamTimebase] = track.timeBase;
  s[Key::kVideoColorSpace] = std::string(track.colorSpace == AVCOL_SPC_BT709 ? "bt.709" : "bt.601");
  s[Key::kVideoColorRange] = track.colorRange;
  s[Key::kVideoThreads] = 8;
  s[Key::kSphericalProjection] = std::string("equirectangular");
  s[Key::kStereoType] = std::string("mono");
  return s;
}

}  // namespace

int H264LevelFor(int width, int height, double fps, int64_t bitRate) {
  const int64_t mbW = (width + 15) / 16;
  const int64_t mbH = (height + 15) / 16;
  const int64_t frameMbs = mbW * mbH;
  const double mbsPerSecond = frameMbs * (fps > 0 ? fps : 30.0);
  const double kbps = bitRate / 1000.0;
  for (const Level& level : kLevels) {
    // Neither side may exceed sqrt(8 × the frame limit) macroblocks.
    const double side = std::sqrt(8.0 * level.maxFrameMbs);
    if (frameMbs <= level.maxFrameMbs && mbW <= side && mbH <= side && mbsPerSecond <= level.maxMbsPerSecond &&
        kbps <= 1.25 * level.maxMainKbps) {
      return level.idc;
    }
  }
  return 62;
}

cvn::InputSettings HevcHardwareSettings(const MasterTrack& track) {
  using Key = cvn::InputSettingKey;
  cvn::InputSettings s = CommonSettings(track);
  s[Key::kCodecID] = AV_CODEC_ID_HEVC;
  s[Key::kVideoProfile] = std::string("main");
  s[Key::kEnableVideoHwaccel] = true;
  return s;
}

cvn::InputSettings H264SoftwareSettings(const MasterTrack& track) {
  using Key = cvn::InputSettingKey;
  cvn::InputSettings s = CommonSettings(track);
  s[Key::kCodecID] = AV_CODEC_ID_H264;
  s[Key::kVideoProfile] = std::string("high");
  s[Key::kVideoLevel] =
      H264LevelFor(track.width, track.height, track.frameRate.den ? av_q2d(track.frameRate) : 0.0, track.bitRate);
  s[Key::kEnableVideoHwaccel] = false;
  return s;
}

}  // namespace slam_stabilizer
