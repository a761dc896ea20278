// The export's timing on one sample: its clip, source, progress and media
// times, the marks "isImageSample" and "isVideoSample", and the conversions
// between those times and the frame's pts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editor2/MediaSample.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

namespace wek {

extern const char* const kIsImageSample;  // "isImageSample"
extern const char* const kIsVideoSample;  // "isVideoSample"

double GetMediaTimeMs(const cvn::MediaSamplePtr& sample);
void SetMediaTimeMs(const cvn::MediaSamplePtr& sample, double ms);
double GetSrcTimeMs(const cvn::MediaSamplePtr& sample);
void SetSrcTimeMs(const cvn::MediaSamplePtr& sample, double ms);
double GetProgressSrcTimeMs(const cvn::MediaSamplePtr& sample);
void SetProgressSrcTimeMs(const cvn::MediaSamplePtr& sample, double ms);
int32_t GetClipIndex(const cvn::MediaSamplePtr& sample);
void SetClipIndex(const cvn::MediaSamplePtr& sample, int32_t clipIndex);
int64_t GetFramePts(const cvn::MediaSamplePtr& sample);
double GetNbSamples(const cvn::MediaSamplePtr& sample);
// A bool extra of the meta; false when absent.
bool GetMetaFlag(const cvn::MediaSampleMeta& meta, const char* key);
bool IsVideoSample(const cvn::MediaSamplePtr& sample);

// Milliseconds become pts through whole nanoseconds (truncated from ms,
// then rescaled to the nearest tick); pts become ms the other way round.
int64_t MsToPts(double ms, AVRational timeBase);
// A finite time whose whole nanoseconds a 64-bit timestamp holds: what a
// seek can be asked for.
bool IsTimestampMs(double ms);

void UpdatePtsFromMediaTimeMs(const cvn::MediaSamplePtr& sample, AVRational timeBase);
void UpdatePtsFromSrcTimeMs(const cvn::MediaSamplePtr& sample, AVRational timeBase);
void UpdatePtsFromProgressSrcTimeMs(const cvn::MediaSamplePtr& sample, AVRational timeBase);
void UpdateMediaTimeMsFromPts(const cvn::MediaSamplePtr& sample, AVRational timeBase);
void UpdateSrcTimeMsFromPts(const cvn::MediaSamplePtr& sample, AVRational timeBase);
void UpdateProgressSrcTimeMsFromPts(const cvn::MediaSamplePtr& sample, AVRational timeBase);

// Silence for the frame's sample count, format and channels.
void SetAudioFrameSilent(AVFrame* frame);

std::shared_ptr<cvn::MediaSampleMeta> NewSampleMeta(double ms, double rotation);
std::string MetaTimeToString(const std::shared_ptr<cvn::MediaSampleMeta>& meta);
// The same text, under the name the filters' log and check messages use.
std::string SampleMetaToString(const std::shared_ptr<cvn::MediaSampleMeta>& meta);
// Whole milliseconds from a steady-clock time point (in nanoseconds) to now.
int64_t ElapsedMs(int64_t steadyNs);

}  // namespace wek
