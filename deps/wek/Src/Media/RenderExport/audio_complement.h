// Completing an export's audio with silent frames where a clip gives less
// audio than video, and completing the audio of a cut-scene before the next
// clip mixes it.
#pragma once

#include <functional>
#include <list>

#include "Media/RenderExport/ferror.h"
#include "editor2/MediaSample.h"

namespace wek {

// Sends one silent frame at a media time (ms) through the audio stage and
// writes what the stage finished.
using SendSilentSample = std::function<FErrorPtr(double mediaMs, int clipIndex)>;
// Makes one silent frame at a media time (ms), not sent anywhere.
using MakeSilentSample = std::function<cvn::MediaSamplePtr(double mediaMs, int clipIndex)>;

// Silent frames every frameMs from after audioMs (from 0 when nothing was
// written, audioMs < 0) while one starts more than 1 ms before endMs;
// audioMs becomes the time of the last one sent (or stays).
FErrorPtr ComplementAudio(int clipIndex, double& audioMs, double endMs, double frameMs,
                          const SendSilentSample& send);

// Fills the cut-scene cache with silent frames in front (from after
// audioMs up to its first sample) and behind (up to endMs); audioMs becomes
// the time of its last sample.
FErrorPtr ComplementAudioCutCache(int clipIndex, double& audioMs, double endMs, double frameMs,
                                  std::list<cvn::MediaSamplePtr>& audioCutCacheList,
                                  const MakeSilentSample& make);

}  // namespace wek
