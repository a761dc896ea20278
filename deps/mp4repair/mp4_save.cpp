// Writing the repaired file: the reference's ftyp, the found media data and
// the reference's moov with every track's tables rebuilt.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>

#include "atom.h"
#include "atomheaders.h"
#include "bufferedatom.h"
#include "damage_timing.h"
#include "described_times.h"
#include "llog/llog.h"
#include "mp4.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

// The movie units the track's empty edits wait before its media.
int64_t EmptyEdits(const Track& track) {
  uint64_t total = 0;
  if (auto elst = track.trak->Find("elst")) {
    for (const EditEntry& entry : ReadEditList(*elst)) total += entry.media_time < 0 ? entry.segment_duration : 0;
  }
  return int64_t(total);
}

// The track's length in movie units: its edit list when it has one.
int64_t PresentedDuration(const Track& track, uint32_t movie_timescale) {
  if (auto elst = track.trak->Find("elst")) {
    uint64_t total = 0;
    for (const EditEntry& entry : ReadEditList(*elst)) total += entry.segment_duration;
    return int64_t(total);
  }
  return track.MovieDuration(movie_timescale);
}

bool Timeless(const Track& track) { return track.uniform_time && track.default_time == 0; }

double Seconds(int64_t ticks, int64_t timescale) { return timescale > 0 ? double(ticks) / double(timescale) : 0; }

int64_t Rescaled(int64_t ticks, int64_t from, int64_t to) {
  return from > 0 ? int64_t((__int128(ticks) * to + from / 2) / from) : 0;
}

// The media duration of a track whose samples take no time: what its header
// says in the reference, kept as the reference relates it to the recording.
// Where it stated a timed track's duration (a camera states the pictures'),
// that track's now; where the movie's, the movie's now; else what it stated.
int64_t TimelessDuration(const Track& track, const std::vector<std::shared_ptr<Track>>& tracks,
                         int64_t reference_movie, uint32_t reference_timescale, int64_t movie,
                         uint32_t movie_timescale) {
  const int64_t stated = track.reference_duration;
  if (stated <= 0 || track.timescale <= 0) return 0;
  const double seconds = Seconds(stated, track.timescale);
  const Track* matched = nullptr;
  double nearest = 0;
  for (const auto& other : tracks) {
    if (other.get() == &track || other->Empty() || Timeless(*other) || other->timescale <= 0) continue;
    const double off = std::fabs(Seconds(other->reference_duration, other->timescale) - seconds);
    // Within a tick of either time scale.
    const double tick = 1.0 / std::min(other->timescale, track.timescale);
    if (off <= tick && (!matched || off < nearest)) {
      matched = other.get();
      nearest = off;
    }
  }
  if (matched) return Rescaled(matched->duration, matched->timescale, track.timescale);
  if (std::fabs(Seconds(reference_movie, reference_timescale) - seconds) <= 1.0 / reference_timescale) {
    return Rescaled(movie, movie_timescale, track.timescale);
  }
  return stated;
}

// The movie's time scale in which every track that waits in an empty edit
// before its media (where damage took the recording's start) waits to its
// own tick: the least common multiple of the movie's and those tracks', where
// it fits. Sound's wait is trimmed to its tick within its media instead.
uint32_t WaitingTimescale(const std::vector<std::shared_ptr<Track>>& tracks, uint32_t movie_timescale) {
  uint64_t scale = movie_timescale;
  for (const auto& track : tracks) {
    if (track->start_shift <= 0 || track->timescale <= 0 || std::string(track->type) == "soun") continue;
    if (__int128(track->start_shift) * scale % track->timescale == 0) continue;
    const uint64_t wider = std::lcm(scale, uint64_t(track->timescale));
    if (wider <= uint64_t(std::numeric_limits<int32_t>::max())) scale = wider;
  }
  return uint32_t(scale);
}

// The reference's empty edits of every track, counted in `from` ticks, in
// `to` ticks.
void RescaleDelays(const std::vector<std::shared_ptr<Track>>& tracks, uint32_t from, uint32_t to) {
  for (const auto& track : tracks) {
    auto elst = track->trak ? track->trak->Find("elst") : nullptr;
    if (!elst) continue;
    std::vector<EditEntry> entries = ReadEditList(*elst);
    for (EditEntry& entry : entries) {
      if (entry.media_time < 0) entry.segment_duration = uint64_t(Rescaled(int64_t(entry.segment_duration), from, to));
    }
    WriteEditList(*elst, entries);
  }
}

}  // namespace

bool Mp4::Save(const std::string& output, const std::vector<uint8_t>& extra) {
  LLOG(INFO) << "Saving to: " << output;
  if (!root_) {
    LLOG(ERROR) << "No file opened.";
    return false;
  }
  auto mvhd = root_->Find("mvhd");
  if (!mvhd) {
    LLOG(INFO) << "Missing 'Movie Header' atom (mvhd)";
    return false;
  }
  if (timescale_ == 0) {
    timescale_ = 600;
    LLOG(INFO) << "Using new movie time scale: " << timescale_;
    mvhd->WriteUInt32(uint32_t(timescale_), BoxVersion(*mvhd) == 1 ? 20 : 12);
  }

  if (auto media = std::dynamic_pointer_cast<BufferedAtom>(root_->Find("mdat"))) {
    picture_time_line_ = KeepTimeAcrossDamage(tracks_, *media, other_lens_pictures_);
    TimeDescribedSamples(tracks_, *media);
  }
  // The time damage took lengthened the tracks a timecode spans.
  SpanRecording();
  // Timed with the samples around them, which keep their times.
  for (const auto& track : tracks_) track->DropOverwritten();
  const uint32_t reference_timescale = uint32_t(timescale_);
  const uint32_t movie_timescale = WaitingTimescale(tracks_, reference_timescale);
  if (movie_timescale != reference_timescale) {
    LLOG(INFO) << "Movie time scale " << movie_timescale << ", in which the tracks that wait for the recording's "
               << "start wait to their own ticks";
    RescaleDelays(tracks_, reference_timescale, movie_timescale);
    timescale_ = int32_t(movie_timescale);
    mvhd->WriteUInt32(movie_timescale, BoxVersion(*mvhd) == 1 ? 20 : 12);
  }
  // The movie lasts as long as the longest of the tracks the reference's own
  // movie covered: a camera states its pictures' length while its telemetry
  // runs on; where it covered none, as long as the longest track.
  const int64_t reference_movie = duration_;
  const auto covered = [reference_movie](const Track& track) {
    return reference_movie <= 0 || int64_t(track.header_duration) <= reference_movie + 1;
  };
  const bool any_covered = std::any_of(tracks_.begin(), tracks_.end(), [&](const auto& track) {
    return track->trak && !track->Empty() && !Timeless(*track) && covered(*track);
  });
  std::vector<int64_t> presented(tracks_.size(), 0);
  duration_ = 0;
  int64_t longest = 0;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    Track& track = *tracks_[i];
    if (!track.trak) continue;
    if (track.Empty()) {
      LLOG(INFO) << "The damaged file has no sample of track " << i << " (" << track.type << ")";
    } else {
      LLOG(INFO) << "Track " << i << " (" << track.type << "): duration: " << track.duration
                 << " timescale: " << track.timescale;
      if (track.timescale == 0 && track.duration != 0) {
        LLOG(INFO) << "Track " << i << " (" << track.type << ") has no time scale.";
      }
    }
    if (!track.Empty() && Timeless(track)) continue;
    track.WriteToAtoms(movie_timescale);
    if (track.start_shift != 0) {
      LLOG(INFO) << "Track " << i << " (" << track.type << ") begins " << double(EmptyEdits(track)) / movie_timescale
                 << " s into the recording: damage took its start, its first surviving sample keeps its time";
    }
    presented[i] = track.Empty() ? 0 : PresentedDuration(track, movie_timescale);
    longest = std::max(longest, presented[i]);
    if (!any_covered || covered(track)) duration_ = std::max(duration_, presented[i]);
  }
  if (duration_ == 0) duration_ = longest;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    Track& track = *tracks_[i];
    if (!track.trak || track.Empty() || !Timeless(track)) continue;
    track.duration =
        TimelessDuration(track, tracks_, reference_movie, reference_timescale, duration_, movie_timescale);
    track.WriteToAtoms(movie_timescale);
    presented[i] = PresentedDuration(track, movie_timescale);
  }
  for (size_t i = 0; i < tracks_.size(); ++i) {
    Track& track = *tracks_[i];
    if (!track.trak) continue;
    // Samples that take no time (descriptors of other tracks' samples) last
    // the whole recording where the reference's header says so.
    if (!track.Empty() && Timeless(track) && track.header_duration > 0) presented[i] = duration_;
    auto tkhd = track.trak->Find("tkhd");
    if (!tkhd) {
      LLOG(INFO) << "Missing 'Track Header' atom (tkhd).";
      continue;
    }
    if (ReadTrackDuration(*tkhd) != uint64_t(presented[i])) {
      LLOG(INFO) << "Adjusting track duration to movie timescale: New duration: " << presented[i]
                 << " timescale: " << movie_timescale << ".";
      WriteTrackDuration(*tkhd, uint64_t(presented[i]));
    }
  }
  LLOG(INFO) << "Movie duration: " << double(duration_) / movie_timescale
             << "s with timescale: " << movie_timescale;
  WriteDuration(*mvhd, uint64_t(duration_));

  auto ftyp = root_->Find("ftyp");
  auto moov = root_->Find("moov");
  auto mdat = root_->Find("mdat");
  if (!moov) {
    LLOG(INFO) << "Missing 'Container for all the Meta-data' atom (moov).";
    if (!mdat) LLOG(INFO) << "Missing 'Media Data container' atom (mdat).";
    return false;
  }
  if (!mdat) {
    LLOG(INFO) << "Missing 'Media Data container' atom (mdat).";
    return false;
  }
  // Composition shifts, partial sync samples and per-sample dependency flags
  // described the reference's samples, not the found ones (the tracks rewrote
  // or removed their composition offsets).
  for (const char* type : {"cslg", "stps", "sdtp"}) moov->Prune(type);
  root_->UpdateLength();

  const int64_t header = (mdat->large ? 16 : 8) + (ftyp ? ftyp->length : 0);
  for (const auto& track : tracks_) {
    if (!track->trak || track->Empty()) continue;
    for (int64_t& offset : track->offsets) offset += header;
    track->WriteToAtoms(movie_timescale);
  }
  return WriteFile(output, extra);
}

}  // namespace cvn::mp4repair
