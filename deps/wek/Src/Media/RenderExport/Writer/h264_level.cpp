/*
 * Checks a stream's picture size, frame rate and bit rate against a table of level limits,
 * counting pictures in 16x16 macroblocks. The asked level's own row is tried first, then the whole
 * table from the bottom. The second search and the fallback to the last row rely on the rows being
 * in ascending order.
 */
#include "Media/RenderExport/Writer/h264_level.h"

#include <cmath>

#include "llog/llog.h"

namespace wek {

namespace {
struct LevelLimit {
  int32_t level;
  int64_t maxMbPerSec;
  int64_t maxFrameMbs;
  int64_t maxKbps;  // baseline and main profiles
};

// Table A-1 of the H.264 standard.
constexpr LevelLimit kLimits[] = {
    {10, 1485, 99, 64},          {11, 3000, 396, 192},        {12, 6000, 396, 384},
    {13, 11880, 396, 768},       {20, 11880, 396, 2000},      {21, 19800, 792, 4000},
    {22, 20250, 1620, 4000},     {30, 40500, 1620, 10000},    {31, 108000, 3600, 14000},
    {32, 216000, 5120, 20000},   {40, 245760, 8192, 20000},   {41, 245760, 8192, 50000},
    {42, 522240, 8704, 50000},   {50, 589824, 22080, 135000}, {51, 983040, 36864, 240000},
    {52, 2073600, 36864, 240000}, {60, 4177920, 139264, 240000}, {61, 8355840, 139264, 480000},
    {62, 16711680, 139264, 800000},
};

// Limits are inclusive. A bit rate of zero or less passes, and an fps of 0 passes the macroblock
// rate check.
bool Fits(const LevelLimit& limit, int64_t widthMbs, int64_t heightMbs, double fps,
          int32_t bitrate) {
  const int64_t frameMbs = widthMbs * heightMbs;
  // A side may not exceed sqrt(8 · MaxFS) macroblocks.
  const double maxSide = std::sqrt(8.0 * static_cast<double>(limit.maxFrameMbs));
  return frameMbs <= limit.maxFrameMbs && widthMbs <= maxSide && heightMbs <= maxSide &&
         static_cast<double>(frameMbs) * fps <= static_cast<double>(limit.maxMbPerSec) &&
         (bitrate <= 0 || bitrate <= limit.maxKbps * 1000);
}
}  // namespace

int32_t FitH264Level(int32_t level, int32_t width, int32_t height, AVRational frameRate,
                     int32_t bitrate) {
  // Partial macroblocks are rounded up: 1920x1080 gives 120x68, which is 8160 per frame. At 60 fps
  // that makes 489600 a second, too many for level 41 (245760), so with a bit rate of 20 Mbit/s
  // the result is 42 (522240).
  const int64_t widthMbs = (int64_t{width} + 15) / 16;
  const int64_t heightMbs = (int64_t{height} + 15) / 16;
  const double fps = frameRate.den != 0 ? av_q2d(frameRate) : 0.0;
  // A level that is absent from the table matches no row here and falls through to the search
  // below.
  for (const LevelLimit& limit : kLimits) {
    if (limit.level == level && Fits(limit, widthMbs, heightMbs, fps, bitrate)) return level;
  }
  for (const LevelLimit& limit : kLimits) {
    if (Fits(limit, widthMbs, heightMbs, fps, bitrate)) {
      LLOG(WARNING) << " level " << level << " does not fit " << width << "x" << height << "@" << fps
                    << ", using level " << limit.level;
      return limit.level;
    }
  }
  const int32_t highest = kLimits[sizeof kLimits / sizeof kLimits[0] - 1].level;
  LLOG(ERROR) << " no level fits " << width << "x" << height << "@" << fps << ", using level "
              << highest;
  return highest;
}

}  // namespace wek
