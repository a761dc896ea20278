/*
 * Reads and writes the timing of a sample, which is held in two places: the meta has the source,
 * progress and media times in milliseconds, and the frame has one pts in ticks of a time base. The
 * Update functions carry a single time from one side to the other, so the caller chooses which of
 * the three the pts stands for and must pass the matching time base. The rest creates metas,
 * prints them, silences audio frames and measures elapsed time.
 */
#include "Media/RenderExport/sample_meta_util.h"

#include <cmath>

#include <chrono>
#include <cstdio>

#include "editor2/MediaSampleTime.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

namespace wek {

const char* const kIsImageSample = "isImageSample";
const char* const kIsVideoSample = "isVideoSample";

double GetMediaTimeMs(const cvn::MediaSamplePtr& sample) { return sample->GetMeta()->mediaTimeMs; }
void SetMediaTimeMs(const cvn::MediaSamplePtr& sample, double ms) { sample->GetMeta()->mediaTimeMs = ms; }
double GetSrcTimeMs(const cvn::MediaSamplePtr& sample) { return sample->GetMeta()->srcTimeMs; }
void SetSrcTimeMs(const cvn::MediaSamplePtr& sample, double ms) { sample->GetMeta()->srcTimeMs = ms; }
double GetProgressSrcTimeMs(const cvn::MediaSamplePtr& sample) {
  return sample->GetMeta()->progressSrcTimeMs;
}
void SetProgressSrcTimeMs(const cvn::MediaSamplePtr& sample, double ms) {
  sample->GetMeta()->progressSrcTimeMs = ms;
}
int32_t GetClipIndex(const cvn::MediaSamplePtr& sample) { return sample->GetMeta()->clipIndex; }
void SetClipIndex(const cvn::MediaSamplePtr& sample, int32_t clipIndex) {
  sample->GetMeta()->clipIndex = clipIndex;
}
// Needs a sample that holds a frame, as do the other functions here that touch pts or the sample
// count.
int64_t GetFramePts(const cvn::MediaSamplePtr& sample) { return sample->GetFrame()->pts; }
double GetNbSamples(const cvn::MediaSamplePtr& sample) { return sample->GetFrame()->nb_samples; }

// The extra has to be stored as a bool, because the cast asks for that type.
bool GetMetaFlag(const cvn::MediaSampleMeta& meta, const char* key) {
  auto it = meta.values.find(key);
  return it != meta.values.end() && cvn::any_cast<bool>(it->second);
}

bool IsVideoSample(const cvn::MediaSamplePtr& sample) {
  return GetMetaFlag(*sample->GetMeta(), kIsVideoSample);
}

// At a time base of 1/90000, 40 ms becomes 40000000 ns and then pts 3600.
int64_t MsToPts(double ms, AVRational timeBase) { return cvn::MsToTimestamp(ms, timeBase); }

// The limit of 9.2e12 ms is 9.2e18 ns, just under the 64-bit maximum of about 9.22e18. NaN and
// infinities give false.
bool IsTimestampMs(double ms) { return std::isfinite(ms) && std::fabs(ms) < 9.2e12; }

// The pts belongs to the frame, so other samples over the same frame, such as those of a copied
// InputUnit, see the new value too.
void UpdatePtsFromMediaTimeMs(const cvn::MediaSamplePtr& sample, AVRational timeBase) {
  sample->GetFrame()->pts = MsToPts(sample->GetMeta()->mediaTimeMs, timeBase);
}
void UpdatePtsFromSrcTimeMs(const cvn::MediaSamplePtr& sample, AVRational timeBase) {
  sample->GetFrame()->pts = MsToPts(sample->GetMeta()->srcTimeMs, timeBase);
}
void UpdatePtsFromProgressSrcTimeMs(const cvn::MediaSamplePtr& sample, AVRational timeBase) {
  sample->GetFrame()->pts = MsToPts(sample->GetMeta()->progressSrcTimeMs, timeBase);
}
// Changes only the meta; the pts and the other two times stay as they are.
void UpdateMediaTimeMsFromPts(const cvn::MediaSamplePtr& sample, AVRational timeBase) {
  sample->GetMeta()->mediaTimeMs = cvn::TimestampToMs(sample->GetFrame()->pts, timeBase);
}
void UpdateSrcTimeMsFromPts(const cvn::MediaSamplePtr& sample, AVRational timeBase) {
  sample->GetMeta()->srcTimeMs = cvn::TimestampToMs(sample->GetFrame()->pts, timeBase);
}
void UpdateProgressSrcTimeMsFromPts(const cvn::MediaSamplePtr& sample, AVRational timeBase) {
  sample->GetMeta()->progressSrcTimeMs = cvn::TimestampToMs(sample->GetFrame()->pts, timeBase);
}

void SetAudioFrameSilent(AVFrame* frame) {
  // extended_data, unlike data, also reaches the planes of planar audio with more than eight
  // channels.
  av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, frame->ch_layout.nb_channels,
                         static_cast<AVSampleFormat>(frame->format));
}

// Source and media time both start at ms, on clip 0; progressSrcTimeMs is not set here, so a
// caller that needs it sets it afterwards.
std::shared_ptr<cvn::MediaSampleMeta> NewSampleMeta(double ms, double rotation) {
  auto meta = std::make_shared<cvn::MediaSampleMeta>();
  meta->clipIndex = 0;
  meta->auxIndex = 0;
  meta->auxInt0 = 0;
  meta->srcTimeMs = ms;
  meta->mediaTimeMs = ms;
  meta->rotate = rotation;
  meta->sampleTime = cvn::MediaSampleTime(0, ms);
  return meta;
}

std::string MetaTimeToString(const std::shared_ptr<cvn::MediaSampleMeta>& meta) {
  char text[512];
  // %f can print over 300 digits for an extreme double, so the size bound matters: longer text is
  // cut to 511 characters.
  std::snprintf(text, sizeof text,
                " meta time clip %d meta src %f src progress %f media %f segment (%d,%f) seg clip "
                "src %f rotate %f",
                meta->clipIndex, meta->srcTimeMs, meta->progressSrcTimeMs, meta->mediaTimeMs,
                meta->sampleTime.index, meta->sampleTime.timeMs, meta->sampleTime.timelineMs,
                meta->rotate);
  return text;
}

std::string SampleMetaToString(const std::shared_ptr<cvn::MediaSampleMeta>& meta) {
  return MetaTimeToString(meta);
}

// steadyNs must come from steady_clock, whose epoch differs from wall-clock time. The division
// drops the fraction: 1999999 ns gives 1.
int64_t ElapsedMs(int64_t steadyNs) {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  return (now - steadyNs) / 1000000;
}

}  // namespace wek
