// The samples the scan accepted, into the tracks' tables: every sample's
// place, size and key flag in its track, the found durations handed to the
// track whose samples they count, and the times fitted to the samples found.
// A track whose one sample lasted the whole reference lasts the whole
// repaired recording.
#include <climits>
#include <cmath>

#include "atomerror.h"
#include "llog/llog.h"
#include "mp4.h"
#include "mp4_scan_state.h"
#include "track.h"

namespace cvn::mp4repair {

void Mp4::FillTracks(const std::vector<MatchResult>& accepted, std::vector<int32_t>& durations) {
  for (const auto& track : tracks_) track->chunk_sizes.clear();
  for (const MatchResult& best : accepted) {
    Track& t = *tracks_[size_t(best.track)];
    // A PCM piece short of a frame holds no sound (bytes a zeroed stretch
    // left before another track's sample): no chunk of no samples.
    if (t.default_size != 0 && t.codec && t.codec->pcm && uint32_t(best.length) < t.SampleBytes()) {
      continue;
    }
    if (best.keyframe) t.keyframes.push_back(int32_t(t.offsets.size()));
    if (best.overwritten) t.overwritten.push_back(int32_t(t.offsets.size()));
    t.offsets.push_back(best.offset);
    const uint32_t length = uint32_t(best.length);
    if (t.default_size == 0) {
      t.nsamples += 1;
      t.sizes.push_back(int32_t(length));
    } else if (ConstantSize(t) > 0) {
      // Every piece found is one sample.
      t.nsamples += 1;
      t.samples_per_chunk = 1;
    } else if (t.codec && t.codec->pcm) {
      const int64_t frame = t.SampleBytes();
      if (frame <= 0) Fail("Invalid PCM frame size");
      const int32_t frames = int32_t(length / uint64_t(frame));
      // A piece off the reference's one count (the last, one the data's end
      // cut) gives every chunk its own count.
      if (t.samples_per_chunk > 0 && frames != t.samples_per_chunk) t.samples_per_chunk = 0;
      t.nsamples += frames;
    } else if (t.samples_per_chunk > 0) {
      t.nsamples += t.samples_per_chunk;
    } else if (!t.chunks.empty()) {
      t.nsamples += t.chunks.front().nsamples;
    }
    t.chunk_sizes.push_back(int32_t(length));
    if (best.duration != 0) durations.push_back(best.duration);
  }
}

void Mp4::FinishTracks(std::vector<int32_t>& durations) {
  for (size_t i = 0; i < tracks_.size(); ++i) {
    const auto& track = tracks_[i];
    LLOG(INFO) << "Found " << track->offsets.size() << " chunks for track " << i << " ("
               << track->type << ")";
    if (track->offsets.size() == durations.size()) track->times.swap(durations);
    if (!track->offsets.empty()) track->FixTimes();
  }
  SpanRecording();
}

void Mp4::SpanRecording() {
  // A track whose one sample lasted the whole reference (a timecode) lasts
  // the whole repaired recording: as long, against the track it lasted about
  // as long as in the reference, as that track now does.
  for (const auto& track : tracks_) {
    if (!Spans(*track) || track->offsets.size() != 1) continue;
    const double spanned = double(track->codec->stats.duration) / track->timescale;
    const Track* measure = nullptr;
    double nearest = 0;
    for (const auto& other : tracks_) {
      if (Spans(*other) || other->offsets.empty() || other->timescale <= 0 || !other->codec ||
          other->codec->stats.duration <= 0 || other->duration <= 0) {
        continue;
      }
      const double distance =
          std::fabs(double(other->codec->stats.duration) / other->timescale - spanned);
      if (!measure || distance < nearest) {
        measure = other.get();
        nearest = distance;
      }
    }
    if (!measure) continue;
    const __int128 scaled = __int128(track->codec->stats.duration) * measure->duration;
    const int64_t whole = int64_t((scaled + measure->codec->stats.duration / 2) /
                                  measure->codec->stats.duration);
    if (whole <= 0 || whole > INT32_MAX) continue;
    track->times.clear();
    track->default_time = int32_t(whole);
    track->uniform_time = true;
    track->nsamples = 1;
    track->duration = whole;
  }
}

bool Mp4::Spans(const Track& track) const {
  if (!track.codec || track.codec->stats.samples != 1) return false;
  if (track.timescale <= 0 || timescale_ <= 0 || duration_ <= 0) return false;
  const double reference = double(track.codec->stats.duration) / track.timescale;
  return reference * 10 >= double(duration_) / timescale_ * 9;
}

}  // namespace cvn::mp4repair
