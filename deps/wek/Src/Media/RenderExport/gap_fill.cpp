/*
 * Works out where frames are lacking at the end or the start of a track and gives the times, or
 * silent audio frames, that fill the hole. A known last time selects the tail, filled forwards;
 * otherwise a known first time selects the head, filled backwards but returned in ascending order.
 * With neither, the result is empty.
 */
#include "Media/RenderExport/gap_fill.h"

#include <algorithm>
#include <deque>

#include "Foundation/Util/float_util.h"
#include "av_toolbox/frame_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace wek {

std::vector<int64_t> AudioGapFillPts(std::optional<int64_t> lastPts, int64_t lastDurationPts,
                                     int64_t frameSizePts, int64_t endPts, int64_t startPts,
                                     std::optional<int64_t> firstPts) {
  const int64_t step = frameSizePts > 0 ? frameSizePts : lastDurationPts;
  // A step of 0 or less would keep the loops from ending.
  if (step <= 0) return {};
  if (lastPts) {
    std::vector<int64_t> pts;
    // With the last frame at 2048, durations of 1024 and an end of 5000, this gives 3072 and 4096.
    for (int64_t p = *lastPts + lastDurationPts; p < endPts; p += step) pts.push_back(p);
    return pts;
  }
  if (!firstPts) return {};
  std::deque<int64_t> pts;
  // Steps back from the first frame without passing startPts: 2500 with step 1024 and start 0
  // gives 452 and 1476.
  for (int64_t p = *firstPts - step; p >= startPts; p -= step) pts.push_front(p);
  return {pts.begin(), pts.end()};
}

std::vector<cvn::MediaSamplePtr> SilentAudioFrames(const cvn::MediaAssetTrack& track, std::optional<int64_t> lastPts,
                                                   int64_t lastDurationPts, int64_t endPts, int64_t startPts,
                                                   std::optional<int64_t> firstPts) {
  const int given = track.codecParameters ? track.codecParameters->frame_size : 0;
  const int samples = given > 0 ? given : 1024;
  if (track.sampleRate <= 0 || track.timeBase.num <= 0 || track.timeBase.den <= 0) return {};
  const int64_t step = av_rescale_q(samples, AVRational{1, track.sampleRate}, track.timeBase);
  std::vector<cvn::MediaSamplePtr> silence;
  for (int64_t pts : AudioGapFillPts(lastPts, lastDurationPts, step, endPts, startPts, firstPts)) {
    // A hole that is no whole number of frames (PCM in packets of a
    // picture's length) ends in a shorter one.
    const int64_t room = av_rescale_q(endPts - pts, track.timeBase, AVRational{1, track.sampleRate});
    const int count = static_cast<int>(std::min<int64_t>(samples, room));
    // The room is rounded to whole samples, so a start just before the end can leave none.
    if (count <= 0) break;
    std::shared_ptr<AVFrame> frame = cvn::NewAudioAVFrame(track.channelLayout, track.sampleRate, count, track.format);
    if (!frame) {
      LLOG(ERROR) << " no silent frame of layout " << track.channelLayout << " rate " << track.sampleRate
                  << " format " << track.format;
      // One failed allocation discards the frames made so far, so the caller gets the full silence
      // or nothing.
      return {};
    }
    frame->pts = pts;
    silence.push_back(std::make_shared<cvn::MediaSample>(frame));
  }
  return silence;
}

std::vector<double> VideoGapFillSrcTimes(std::optional<double> lastSrcMs, double endMs,
                                         double intervalMs, double startSrcMs,
                                         std::optional<double> firstSrcMs) {
  if (!greate(intervalMs, 0)) return {};
  if (lastSrcMs) {
    std::vector<double> times;
    // The 2 ms margin avoids a frame right at the end: from 940 with a 40 ms interval, an end of
    // 1000 adds 980, while an end of 981 adds nothing.
    for (double t = *lastSrcMs + intervalMs; less(t, endMs - 2); t += intervalMs) times.push_back(t);
    return times;
  }
  if (!firstSrcMs) return {};
  std::deque<double> times;
  // Here the margin reaches 2 ms before the start, so rounding does not lose a frame due right on
  // it: 80 with interval 40 and start 0 gives 0 and 40.
  for (double t = *firstSrcMs - intervalMs; greate(t, startSrcMs - 2); t -= intervalMs) {
    LLOG(INFO) << std::fixed << " force add front newSrcTimeMs " << t;
    times.push_front(t);
  }
  return {times.begin(), times.end()};
}

}  // namespace wek
