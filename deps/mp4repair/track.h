// One track of the reference file with its sample tables, expanded to one
// value per sample; rebuilt from the samples found in the damaged file and
// written back into the reference's boxes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "codec.h"

namespace cvn::mp4repair {

class Atom;
class BufferedAtom;

class Track {
 public:
  struct Chunk {
    int64_t offset = 0;  // file position
    int32_t size = 0;    // bytes in the chunk
    int32_t nsamples = 0;
    int32_t first_sample = 0;  // index of its first sample in the track
    int32_t last_size = 0;     // bytes of its last sample
  };

  Track();
  ~Track();
  Track(const Track&) = delete;
  Track& operator=(const Track&) = delete;

  // Fills the track from a trak box; the codec and its decoder context are
  // already in place. `file_bytes`, the size of the file the samples lie in
  // (-1: unknown), bounds every count of a constant-size table before
  // anything is allocated for it. False when the box or its handler is
  // missing; throws a text for broken tables.
  bool Parse(std::shared_ptr<Atom> trak, int64_t file_bytes = -1);
  void Clear();
  // Empties the found samples before a scan.
  void ClearSamples();
  // Fits `times` to the found chunks and recomputes `duration`.
  void FixTimes();
  // Writes the rebuilt tables, edit list and media duration into `trak`.
  void WriteToAtoms(uint32_t movie_timescale);

  // Bytes of one stsz sample of a constant-size track. PCM tables count
  // samples either in frames of `bytes_per_frame` with a size of 1, or with
  // the frame size itself as their size.
  int64_t SampleBytes() const;
  // The track received no sample from the scan.
  bool Empty() const { return offsets.empty() && chunk_sizes.empty(); }
  // Duration in `movie_timescale` units, rounded up; 600 stands in for a
  // missing media timescale.
  int64_t MovieDuration(uint32_t movie_timescale) const;
  // Lengthens sample `sample` by `ticks`: the samples lost after it leave
  // their time to it, so that those after them keep theirs.
  void AddLostTime(int64_t sample, int64_t ticks);
  // Leaves the `overwritten` samples out of the tables, each one's time to
  // the sample before it; a track's first sample's to a wait before the
  // track (`start_shift`). A track of one sample, a track of constant-size
  // samples and PCM keep theirs.
  void DropOverwritten();

  std::shared_ptr<Atom> trak;
  char type[5] = {0, 0, 0, 0, 0};
  int32_t timescale = 0;
  int64_t duration = 0;
  int32_t id = 0;
  // The reference's track header duration (movie time scale) and media
  // header duration (the track's time scale).
  uint64_t header_duration = 0;
  int64_t reference_duration = 0;
  // Where the reference's last sample ended: its samples' durations summed,
  // in the track's ticks.
  int64_t reference_end = 0;
  // The samples the reference's track held.
  int64_t reference_samples = 0;
  bool hint = false;
  int32_t hinted_id = -1;
  std::unique_ptr<Codec> codec;

  int32_t default_time = 0;
  // Every sample lasts `default_time`, which may be 0 (samples that take no
  // time of their own, such as descriptors of other tracks' samples).
  bool uniform_time = false;
  std::vector<int32_t> times;
  // Ticks lost after a sample, by the sample's index, one entry a sample in
  // ascending order: in `times`, or, for a track whose samples all last
  // `default_time` (PCM's frames), written beside it.
  std::vector<std::pair<int64_t, int64_t>> lost_time;
  int32_t nsamples = 0;
  int32_t samples_per_chunk = 0;
  int32_t default_size = 0;
  std::vector<int32_t> sizes;
  std::vector<int32_t> chunk_sizes;
  std::vector<int64_t> offsets;
  std::vector<int32_t> keyframes;
  // The distance of the reference's key samples where they keep one, else 0.
  int32_t key_distance = 0;
  // Found samples that zeros overwrote in part, ascending.
  std::vector<int32_t> overwritten;
  std::vector<Chunk> chunks;

  // The track's samples describe other tracks' chunks: each takes the start
  // of track `described_by`'s run at or before the chunk after it
  // (kFollowing), or before it (kPreceding), as in the reference.
  enum class Described { kNot, kFollowing, kPreceding };
  Described described = Described::kNot;
  int32_t described_by = -1;
  // The duration of such a track's last sample in the reference.
  int32_t described_last = 0;

  // Where the track's samples stood in the reference beside another track's
  // (by that track's index): the time of each after the other's sample
  // before it in the file, of those with one of the other's after them too,
  // in seconds, ascending.
  std::vector<std::pair<size_t, std::vector<double>>> reference_places;
  // Each of the reference's first samples (its encoder's first seconds) as
  // a share of the mean size of its kind (key or not) after them.
  std::vector<double> reference_size_shares;
  // The reference's pictures' order count runs on through its key pictures
  // after the first (open groups), which do not start it again.
  bool reference_count_runs_on = false;
  // The reference's count of pictures decoded starts again at each of its
  // key pictures after the first.
  bool reference_count_restarts = false;

  // Where damage took the start of the recording, how far this track's first
  // found sample stands from the recording's start, in the track's ticks:
  // presented that much later (an empty edit before the track's own) where
  // positive, that much of its start cut where negative; of pictures coded
  // out of order, the first shown. Samples were lost before the first found
  // one (`lost_at_start`).
  int64_t start_shift = 0;
  bool lost_at_start = false;
  // Damage took samples after the last found one.
  bool lost_at_end = false;
  // Of pictures coded out of order, how many of the first found one's group
  // damage took before it, where the key pictures' distance tells; else -1.
  int64_t start_in_group = -1;

  // The reference carried composition offsets (ctts), which the rebuilt
  // track does not; its edit then starts at media time 0.
  bool reordered = false;
  // Media time of the reference's first non-empty edit (encoder delay), and
  // the empty edits before it.
  int64_t edit_media_time = 0;
  int32_t reference_delays = 0;
  // Composition offsets of the found samples, in decode order, when the
  // reference had them and the pictures' order could be read from the media;
  // `composition_delay` is the offset of the first picture shown.
  std::vector<int32_t> composition_offsets;
  int64_t composition_delay = 0;

  // When the first sample shown is shown from the first decoded: 0, or
  // earlier where a picture decoded later is shown first.
  int64_t FirstShown() const;

  // Reads the presentation order of the found pictures (offsets relative to
  // `media`'s begin) and fills `composition_offsets`.
  void RebuildCompositionOffsets(BufferedAtom& media);

  // Pictures decoded [begin, end) shown among themselves in picture order;
  // pictures were lost before the run (`after_loss`) or after it
  // (`before_loss`).
  struct ShownRun {
    size_t begin = 0;
    size_t end = 0;
    bool after_loss = false;
    bool before_loss = false;
    bool before_refresh = false;  // the next sample is an instantaneous refresh
  };
  // The order counts `poc` of a run after pictures lost counted on from its
  // own first picture's low bits (`shown` reads them as written), not from
  // the pictures before the loss.
  static void CountOnFromLowBits(const ShownRun& run, const std::function<FrameNumber(size_t)>& shown,
                                 std::vector<int>* poc);
  // Gives the pictures of the runs after pictures lost the presentation
  // times (`presented`) of the slots their picture order counts `poc` give
  // on the decode-time `grid`, where those tell.
  // `shown` reads a picture's order count as written (its modulus).
  void PlaceAfterLoss(const std::vector<int>& poc, const std::vector<ShownRun>& runs,
                      const std::vector<int64_t>& grid, std::vector<int64_t>* presented,
                      const std::function<FrameNumber(size_t)>& shown = nullptr) const;
  // A run after pictures lost whose counts run on from the key picture
  // before it (found, or lost on the reference's key distance, else the one
  // the key pictures found keep, from one found): its pictures shown as many slots after that key picture as their
  // counts give, where each stays as far from its decoding as the `reach` of
  // the other runs allows.
  // `step` is the counts' step between slots, `one` a slot's ticks.
  bool PlaceFromRefresh(const std::function<FrameNumber(size_t)>& shown, const std::vector<ShownRun>& runs,
                        const ShownRun& run, const std::vector<int64_t>& grid, int64_t step, int64_t one,
                        std::pair<int64_t, int64_t> reach, std::vector<int64_t>* presented) const;
  // Whether the key picture that begins run `from`, or one found after it
  // before sample `before`, carried an earlier count on (an open group's,
  // which starts no count of its own).
  bool CountRunsOnFromRefresh(const std::function<FrameNumber(size_t)>& shown, const ShownRun& from,
                              size_t before) const;

 private:
  // The samples stsz declares, for a constant-size track no more than the
  // file can hold.
  uint64_t SampleLimit(Atom& trak) const;
  void ParseTimes(Atom& trak);
  void ParseKeyframes(Atom& trak);
  void ParseSizes(Atom& trak);
  void GetChunkOffsets(Atom& trak);
  void ParseSampleToChunk(Atom& trak);
  void ParseEdits(Atom& trak);

  void WriteTimes();
  void WriteKeyframes();
  void WriteSizes();
  void SaveSampleToChunk();
  void WriteChunkOffsets();
  void WriteEdits(uint32_t movie_timescale);
  // The decoding time of the first sample that begins at `ticks` or later.
  int64_t SampleStartFrom(int64_t ticks) const;
  // An edit list of one edit after the track header, for a track whose
  // reference had none.
  std::shared_ptr<Atom> AddEditList();
  void WriteCompositionOffsets();
  void WriteEmpty();

  int64_t file_bytes_ = -1;
};

}  // namespace cvn::mp4repair
