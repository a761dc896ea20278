/*
 * Fills gaps in a clip's audio with silent frames spaced d milliseconds apart, up to an end time.
 * One function sends the frames straight on, the other places them around frames already waiting
 * in a cache. Both take the last audio time in audioMs, negative if there was none, and move it
 * forward for the next call.
 */
#include "Media/RenderExport/audio_complement.h"

#include <iomanip>

#include "Foundation/Util/float_util.h"
#include "llog/llog.h"

namespace wek {

namespace {
double MediaMs(const cvn::MediaSamplePtr& sample) { return sample->GetMeta()->mediaTimeMs; }
}  // namespace

// If send fails, audioMs keeps its old value even though earlier frames may have gone out.
FErrorPtr ComplementAudio(int clipIndex, double& audioMs, double endMs, double d,
                          const SendSilentSample& send) {
  double x = audioMs;
  if (less(x, 0)) {
    if (less(endMs, d + 1)) {
      audioMs = endMs;
      return kWekNoError;
    }
    LLOG(INFO) << " complement to add first silent audio 0";
    if (FErrorPtr error = send(0, clipIndex)) return error;
    x = 0;
  }
  x += d;
  // The 1 ms margin avoids a frame for a mere rounding remainder. From 100 with d 20 and end 150,
  // it sends 120 and 140 and leaves audioMs at 140.
  while (less(x + 1, endMs)) {
    LLOG(INFO) << std::fixed << " complement to add silent audio clipIndex " << clipIndex
               << " audioMs " << x << " audioDurationMs " << d << " endAudioMs " << endMs;
    if (FErrorPtr error = send(x, clipIndex)) return error;
    x += d;
  }
  audioMs = x - d;
  return kWekNoError;
}

FErrorPtr ComplementAudioCutCache(int clipIndex, double& audioMs, double endMs, double d,
                                  std::list<cvn::MediaSamplePtr>& cache,
                                  const MakeSilentSample& make) {
  const double v = cache.empty() ? endMs : MediaMs(cache.front());
  if (greate(audioMs - d - 1, endMs)) {
    LLOG(VERBOSE) << std::fixed << " ComplementAudioCutCache but start audio greater than end "
                  << audioMs << " > " << endMs << " audioCutCacheList_ size " << cache.size();
  }
  if (equal(audioMs, v)) {
    LLOG(VERBOSE) << std::fixed
                  << " ComplementAudioCutCache but audioCutCacheList_ empty when start audio equal "
                     "than end "
                  << audioMs << " > " << endMs;
  }
  std::list<cvn::MediaSamplePtr> front;
  double a = audioMs;
  if (less(a, 0)) {
    LLOG(INFO) << std::fixed << " ComplementAudioCutCache but audioMs negative " << a;
    if (less(v + 1, d)) {
      LLOG(VERBOSE) << std::fixed << " ComplementAudioCutCache less endMs " << v
                    << " audioDurationMs " << d;
      audioMs = v;
      return kWekNoError;
    }
    front.push_back(make(0, clipIndex));
    a = 0;
  }
  // Fills up to the first cached frame: from 100 with d 20 and a cache of 160 and 180, it makes
  // 120 and 140.
  for (a += d; less(a + 1, v); a += d) front.push_back(make(a, clipIndex));
  cache.splice(cache.begin(), front);
  // Nothing cached and nothing to put in front: the fill behind starts from
  // the last written audio.
  double b = (cache.empty() ? audioMs : MediaMs(cache.back())) + d;
  // Continues behind the cache: after 180 with end 230 it adds 200 and 220, and audioMs becomes
  // 220.
  for (; less(b + 1, endMs); b += d) cache.push_back(make(b, clipIndex));
  if (!cache.empty()) audioMs = MediaMs(cache.back());
  return kWekNoError;
}

}  // namespace wek
