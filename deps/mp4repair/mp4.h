// The MP4 repair engine: rebuilds a damaged MP4/MOV recording from a healthy
// reference file recorded with the same settings.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "codec.h"
#include "mp4_paths.h"
#include "picture_time_line.h"

struct AVCodecContext;
struct AVFormatContext;

namespace cvn::mp4repair {

class Atom;
class AtomFile;
class BackgroundCopy;
class BufferedAtom;
class Track;
struct PcmPair;

// Status of Mp4::Repair.
using RepairStatus = int;
constexpr RepairStatus kRepairOk = 0;
constexpr RepairStatus kRepairTrailerReadFailed = 2;
constexpr RepairStatus kRepairTrailerWriteFailed = 3;
constexpr RepairStatus kRepairCancelled = 4;
constexpr RepairStatus kRepairFailed = 5;
constexpr RepairStatus kRepairReferenceUnreadable = 6;

// Candidates of one scan position, one per track, by chance ascending.
using MatchList = std::vector<MatchResult>;

// Length of a run of zero words at `window` worth skipping; 0 below 16 bytes.
int32_t zeroskip(const uint8_t* window, int64_t length);

class Mp4 {
 public:
  Mp4();
  ~Mp4();
  Mp4(const Mp4&) = delete;
  Mp4& operator=(const Mp4&) = delete;

  // Repairs `damaged` with `reference` into `output` (UTF-8 paths) and
  // appends the reference's metadata trailer. Any status but 0 leaves no
  // output file. Blocking; GetProgress and Cancel may be called meanwhile
  // from another thread.
  RepairStatus Repair(std::string damaged, std::string reference, std::string output);
  // After a Repair that failed with 5 because the repaired file could not be
  // written: its path and the system's reason ("path: No space left on
  // device"); empty otherwise.
  const std::string& output_problem() const { return output_problem_; }
  // Percent of the repair, 0 to 99: the current scan up to kScanShare, then
  // the bytes of the output written.
  int GetProgress() const;
  // Stops the running scan or the writing of the output (or the next scan)
  // with status 4.
  void Cancel() { cancel_.store(true, std::memory_order_relaxed); }
  // The pictures on the time line of the unit's other lens file, which that
  // file's clocks fixed: where this file's own clocks leave a count open,
  // the count that gives it as many. Set before Repair.
  void KeepPictureCount(int64_t pictures) { other_lens_pictures_ = pictures; }
  // After Repair: the repaired file's pictures on its time line, and whether
  // its own clocks fixed them.
  PictureTimeLine CountedPictures() const { return picture_time_line_; }
  // The part of the progress that the scan takes.
  static constexpr int kScanShare = 25;

  // Reference analysis.
  bool Open(const std::string& path);
  // Opens `path` as Repair opens its reference, no error leaving it; false
  // with the reason in reference_problem().
  bool OpenReference(const std::string& path);
  const std::string& reference_problem() const { return reference_problem_; }
  // Empty when `path` serves as a reference, else why it cannot.
  static std::string ReferenceProblem(const std::string& path);
  bool ParseTracks();
  void Close();
  // The reference file from the header of `mdat` to its end.
  std::shared_ptr<BufferedAtom> ReferenceMediaData(const Atom& mdat) const;

  // Damaged media scan: 0 success, 4 cancelled, 5 no usable media data,
  // 6 damaged file not openable. `start` < 0 lets `strategy` find it.
  int RealRepair(const std::string& path, int strategy, int64_t start);
  // Offset of the first media byte by one of four strategies, or -1.
  int64_t FindMdat(BufferedAtom& media, int strategy);
  MatchList MatchTracks(BufferedAtom& media, int64_t pos);
  uint32_t SearchNextBeginning(BufferedAtom& media, int64_t pos, uint32_t limit);
  int64_t FirstChunkOffset() const;
  std::shared_ptr<BufferedAtom> OpenMediaData(const std::string& path, int strategy);

  // Writes ftyp, the found media data, the rebuilt moov and `extra`.
  bool Save(const std::string& output, const std::vector<uint8_t>& extra = {});

  // Developer operations.
  void PrintMediaInfo();
  void PrintAtoms();
  void Analyze(int track, bool interactive);
  void Simulate(int strategy);
  static bool MakeStreamable(const std::string& input, const std::string& output);

  static std::string ToUtf8(const std::string& path);

  int32_t timescale() const { return timescale_; }
  int64_t duration() const { return duration_; }
  const std::string& path() const { return path_; }
  const std::shared_ptr<Atom>& root() const { return root_; }
  const std::vector<std::shared_ptr<Track>>& tracks() const { return tracks_; }
  bool large() const { return large_; }

 private:
  struct ScanState;
  // How a part of a scan step ends: the step goes on, the scan goes on at
  // its new position, the scan stops, or a cancel came.
  enum class Step { kGoOn, kNext, kStop, kCancel };

  RepairStatus RepairFiles(const std::string& damaged, const std::string& reference,
                           const std::string& output);
  bool ParseTree(const std::string& path);
  bool OpenProbe(const std::string& path);
  void CloseProbe();
  AVCodecContext* StreamContext(int index);

  // The scan loop (mp4_scan.cpp).
  int Scan(BufferedAtom& media, ScanState& state);

  // Candidate matching (mp4_match.cpp).
  MatchResult BestMatch(BufferedAtom& media, const ScanState& state);
  // Whether a picture claims more than kFarClaimFactor times the longest of
  // its track in the reference: no picture the camera writes.
  bool FarBeyondTheReference(const MatchResult& candidate) const;
  bool LongClaim(const MatchResult& candidate) const;
  void KeepToUsualSize(BufferedAtom& media, int64_t pos, MatchResult* result);
  bool PcmPieceBetween(BufferedAtom& media, int64_t begin, int64_t end);
  // `chance`, when given, gets the chance of the sample found.
  bool OtherTrackSampleAt(BufferedAtom& media, int64_t q, int track, float* chance = nullptr);
  MatchResult ConstantSampleAt(BufferedAtom& media, int64_t pos);
  MatchResult NextCountAt(BufferedAtom& media, const ScanState& state, const MatchList& list);
  void EndBeforeNextCount(BufferedAtom& media, const ScanState& state, MatchResult* sample);
  bool FollowedAfterCount(BufferedAtom& media, int64_t q, int track);
  MatchResult ExpectedConstantSample(BufferedAtom& media, const ScanState& state);
  bool CountFits(BufferedAtom& media, const ScanState& state, const MatchResult& sample) const;
  bool CountRunsOn(const ScanState& state, size_t t, int64_t count, int64_t at) const;
  MatchResult CountedSampleAt(BufferedAtom& media, const ScanState& state, int64_t q) const;
  bool CountedSampleFollowed(BufferedAtom& media, const ScanState& state, int64_t q);
  void NoteCount(BufferedAtom& media, ScanState& state, const MatchResult& sample) const;

  // Tracks that read a sample alike (mp4_siblings.cpp).
  bool Siblings(int a, int b) const;
  MatchResult SiblingInTurn(BufferedAtom& media, const MatchList& list,
                            const MatchResult& chosen, const ScanState& state,
                            const uint8_t* window);
  int RunCutByDamage(const ScanState& state, int track) const;
  const MatchResult* NearestKeySpacing(const std::vector<const MatchResult*>& possible,
                                       const MatchResult& key, const ScanState& state) const;
  enum class Sequel { kNext, kRepeat, kBroken, kOther, kUnknown };
  Sequel Follows(const ScanState& state, int track, const FrameNumber& number) const;
  void NotePicture(BufferedAtom& media, ScanState& state, const MatchResult& sample);
  MatchResult PcmTrackInTurn(BufferedAtom& media, const ScanState& state, const MatchResult& chosen);

  // Whose turn it is in the reference's chunk order (mp4_chunk_turn.cpp).
  int ExpectedTrack(const ScanState& state, int candidate) const;
  // `broken`, when given, tells whether damage within the last run left its
  // end untold (its runs closing by size); -1 is returned then. `sure`
  // tells whether another track's sample ended the last run, begun past
  // any damage, where the reference's runs always end so.
  int ExpectedSibling(const ScanState& state, int candidate, bool* broken = nullptr,
                      bool* sure = nullptr) const;
  int SiblingAfterOtherRun(BufferedAtom& media, const ScanState& state, int candidate);
  int SiblingBeforeOtherRun(BufferedAtom& media, const ScanState& state,
                            const MatchResult& picture);
  bool WholePastZeros(BufferedAtom& media, const MatchResult& sample);
  int64_t PacingRun(const ScanState& state, int track) const;
  bool PieceAsPaced(const ScanState& state, int track, int64_t bytes) const;
  double PacedOff(const ScanState& state, int track, int64_t bytes) const;

  // Damage and resync (mp4_resync.cpp).
  void ZeroSkip(BufferedAtom& media, ScanState& state, const uint8_t* window, int64_t length);
  Step PassUnrecognised(BufferedAtom& media, ScanState& state, uint32_t w);
  // Where the resync took the tail of a sample the zeros cut for the start
  // of an AAC frame (its parse runs through the tail into a frame, or a few,
  // and ends with them, longer than any frame of the reference): the first
  // start within it of frames of the reference's sizes, one after another,
  // that end there. `start` itself otherwise.
  int64_t SoundFrameWithin(BufferedAtom& media, int64_t start);
  // `open_track`: the track of a sample at `pos` whose length is unknown; it
  // must still be recognised when cut where the next sample begins.
  int64_t NextSampleStart(BufferedAtom& media, int64_t pos, int64_t limit, int open_track = -1);
  // Whether `chain` samples are recognised one after another from `q`;
  // unless `whole_chain`, also fewer that end where filler or the data end.
  // `pass_loose`: a loose sample right at `q` may be passed over (the
  // chain after a long claim).
  bool SamplesFollow(BufferedAtom& media, int64_t q, int chain, bool whole_chain,
                     bool pass_loose = false);
  bool ZeroedBlockWithin(BufferedAtom& media, int64_t q);
  int64_t OtherSampleWithin(BufferedAtom& media, const ScanState& state, int64_t pos,
                            int64_t length);
  bool OthersFollow(BufferedAtom& media, const ScanState& state, int64_t q, bool packets = true);
  int64_t PacketRunEnd(BufferedAtom& media, const ScanState& state, int64_t pos, int track);
  std::array<bool, 256> NonPcmFirstBytes() const;
  int64_t SilenceEnd(BufferedAtom& media, int64_t pos, int track);
  int64_t SureSampleWithin(BufferedAtom& media, int64_t pos, int64_t end);
  bool OtherCandidateAt(BufferedAtom& media, int64_t pos, int track);
  bool CutSampleAt(BufferedAtom& media, int64_t q, int track);
  // Whether a sample of a track other than `track` begins at `q` as most of
  // the reference's samples of it did, and a zeroed block begins within it.
  bool ZerosCutSampleAt(BufferedAtom& media, int64_t q, int track);
  // Whether sure samples follow one another from `q`, at least two, the last
  // of them running into bytes nothing recognises (or one, then the head of
  // a cut sample or a sample too long to take alone whose end nothing
  // explains): what follows a sample just before a stretch of damage of
  // other bytes than zeros.
  bool DamageCutsChainAt(BufferedAtom& media, int64_t q);
  // Whether the bytes from `q` up to the next sector's boundary begin a
  // sample of a track other than PCM, as the reference's samples of it
  // began or as its codec's pictures and sound frames do: the head of a
  // sample whose tail damage that began at that boundary took.
  bool HeadOfCutSampleAt(BufferedAtom& media, int64_t q);
  // Whether `candidate`, at the media data's first byte, is of the track the
  // reference's media begins with and a sure sample of the track the
  // reference puts after it follows.
  bool OpensTheMedia(BufferedAtom& media, const ScanState& state, const MatchResult& candidate);
  // Where the samples after unrecognised bytes begin, the first of them
  // found at `q`: within that one where its bytes hold a chain of samples
  // that ends where it does.
  int64_t SamplesAgainWithin(BufferedAtom& media, int64_t q);
  // Whether the sample recognised at `q` is one zeros overwrote (a place
  // to find samples again it is not).
  bool BeginsOverwritten(BufferedAtom& media, int64_t q);
  // Whether zeros overwrote part of the sample at `pos`, measured by its
  // detector.
  bool Overwritten(BufferedAtom& media, int64_t pos, const MatchResult& sample);
  // Bytes nothing explains begin at the scan's position, up to `until`: the
  // sample taken last, where it ends there, ran into that damage and is left
  // out as one zeros cut.
  void CutByDamage(BufferedAtom& media, ScanState& state, int64_t until);
  // Whether the picture taken last decodes without errors from its track's
  // key picture before it (mp4_picture_check.cpp); one without a decoder
  // or a key picture before it is kept as whole.
  bool PictureDecodesWhole(BufferedAtom& media, const ScanState& state);

  // Samples whose codec leaves their length open (mp4_open_sample.cpp).
  Step MeasureOpenSample(BufferedAtom& media, ScanState& state, MatchResult* best);
  // The end of the open sample of `open_track` at `pos` from its codec's
  // bound and the other tracks' samples before it; -1 without a bound.
  int64_t OpenSampleEnd(BufferedAtom& media, int64_t pos, int open_track);
  // Whether samples of tracks other than `open_track` run from `from`
  // exactly to `to`; `starts` gets where each begins, `next` keeps where the
  // samples tried end.
  bool OtherSamplesReach(BufferedAtom& media, int64_t from, int64_t to, int open_track,
                         std::vector<int64_t>* starts,
                         std::unordered_map<int64_t, int64_t>* next);
  // The fewest and the most samples of other tracks that the reference
  // holds between two samples of a track, and how far before the samples
  // found one more of them may begin.
  struct OtherRuns {
    bool known = false;
    int shortest = 0;
    int longest = 0;
    int64_t reach = 0;
    // The largest sample of other tracks (twice the mean of a chunk of
    // several).
    int64_t largest = 0;
  };
  OtherRuns OtherRunsBetween(int open_track);
  void KeepMatchedAhead(const BufferedAtom& media, const std::vector<int64_t>& run);
  // The matches kept for `pos` of the same media data, when there are.
  bool TakeMatchedAhead(const BufferedAtom& media, int64_t pos, MatchList* list);

  // PCM in the scan step (mp4_pcm_step.cpp).
  bool IsPcm(int track) const;
  bool LastPieceSounds(BufferedAtom& media, const ScanState& state, int track);
  Step EndPcmPiece(BufferedAtom& media, ScanState& state, uint32_t w, MatchResult* best,
                   bool* silence_in_step);
  bool SkipSoundlessPcm(BufferedAtom& media, ScanState& state, uint32_t w,
                        const MatchResult& best);
  MatchResult SampleAfterZeros(BufferedAtom& media, const ScanState& state,
                               const MatchResult& best);
  // Out of step, the bytes of the piece of one of two PCM tracks that
  // claims `sample` bytes at `pos`: fewer where the other track's begin.
  int64_t PairPieceEnd(BufferedAtom& media, const ScanState& state, int64_t pos, int track,
                       int64_t sample);
  int64_t PcmPieceLength(BufferedAtom& media, ScanState& state, uint32_t w, bool silence_in_step,
                         MatchResult* best);
  int64_t ZerosAt(BufferedAtom& media, int64_t pos);
  bool ZerosOnly(BufferedAtom& media, int64_t from, int64_t to);
  // Where a PCM piece ends and whether bytes read as sound (mp4_pcm_piece.cpp).
  int64_t PcmPieceEnd(BufferedAtom& media, int64_t pos, int track, int64_t claimed, bool* whole);
  MatchResult SampleBeforePcm(BufferedAtom& media, const ScanState& state, int64_t pos, int track,
                              int64_t end);
  bool PacedCloser(const ScanState& state, int track, int64_t pos, int64_t later, int64_t end,
                   int64_t later_end) const;
  int64_t PacedPieceEnd(BufferedAtom& media, const ScanState& state, int64_t pos, int track);
  MatchResult OnceBeforePcm(BufferedAtom& media, const ScanState& state, int64_t pos, int track,
                            bool in_step, bool cut = false);
  bool ZeroedWithinPiece(BufferedAtom& media, int64_t pos, int track);
  int64_t SoundEnd(BufferedAtom& media, int64_t pos, int64_t end, int track);
  int64_t SoundStart(BufferedAtom& media, int64_t pos, int64_t end, int track);
  bool HoldsSound(BufferedAtom& media, int64_t pos, int64_t end, int track);
  // Whether a picture read at `q` within PCM of `track` is the sound going on.
  bool PictureInSound(BufferedAtom& media, int64_t q, int track);
  double PcmRoughness(const uint8_t* data, int64_t bytes, int track) const;
  bool PcmStepSums(const uint8_t* data, int64_t bytes, int64_t offset, int track,
                   std::vector<double>* sums) const;
  // The level of sound of each sample (its magnitude, as a base-2
  // logarithm of full scale) of the `bytes` at `data` read as the track's
  // PCM from `offset` on; the bytes of a sample, 0 when its format is
  // unknown.
  int64_t PcmLevels(const uint8_t* data, int64_t bytes, int64_t offset, int track,
                    std::vector<double>* levels) const;
  bool PcmBlockSounds(const uint8_t* data, int64_t bytes, int track) const;
  // Whether the track's samples are floating-point numbers.
  bool PcmFloats(int track) const;
  // Two PCM tracks' stretches between other tracks' samples
  // (mp4_pcm_stretch.cpp) and their last pair of pieces (mp4_pcm_pair.cpp).
  PcmPair ReadPcmPair() const;
  bool StretchEndsAt(BufferedAtom& media, int64_t q, std::unordered_map<int64_t, bool>* known);
  bool TakePcmStretch(BufferedAtom& media, ScanState& state, const MatchResult& best);
  // A stretch's pieces, side of the pair and bytes: of the reference's sizes
  // piece after piece, or up to where another track's sample begins.
  // `own`: how each track's last piece reads (-1: not known); `pictures`:
  // the time the pictures taken before the stretch reach (0: not known, or
  // the recording's times do not hold there).
  std::vector<std::pair<int, int64_t>> StretchBySizes(BufferedAtom& media, int64_t start,
                                                      const PcmPair& pair, const int64_t frames[2],
                                                      const double own[2], double pictures,
                                                      std::unordered_map<int64_t, bool>* ends);
  // Packet by packet up to where another track's sample begins, each the
  // track whose sound its bytes read as: where the writer's packets are
  // shown, the tracks' formats differ and each track's sound was read.
  std::vector<std::pair<int, int64_t>> StretchByPackets(BufferedAtom& media, int64_t start,
                                                        const PcmPair& pair, const double own[2],
                                                        std::unordered_map<int64_t, bool>* ends);
  // Whether the pair's tracks hold samples of different formats.
  bool PcmFormatsDiffer(const PcmPair& pair) const;
  // Takes a stretch's pieces in order; those of side -1 are the bytes of
  // samples zeros hit, passed over as damage, past which the pair's times
  // run on.
  void TakeStretchPieces(BufferedAtom& media, ScanState& state, const MatchResult& best,
                         const std::vector<std::pair<int, int64_t>>& pieces);
  // Takes the pieces of a stretch that zeros overwrote, passing over the
  // samples of other tracks they hit: true where it did.
  bool TakeStretchAcrossZeros(BufferedAtom& media, ScanState& state, const MatchResult& best,
                              const std::vector<std::pair<int, int64_t>>& pieces);
  // The first place in [from, limit) where a sample of another track than
  // the pair's begins and ends the stretch, at any byte; -1 where none does.
  int64_t FirstSampleAfter(BufferedAtom& media, int64_t from, int64_t limit, const PcmPair& pair,
                           std::unordered_map<int64_t, bool>* ends);
  // Where zeros overwrote the stretch at `start` and a sample of another
  // track within it: its pieces in their places, as the writer lays its
  // packets out in time order, forward up to the zeros and back from where
  // the stretch ends; between them, as side -1, the bytes of the samples
  // the zeros hit. Empty where the bytes do not read so.
  std::vector<std::pair<int, int64_t>> StretchAcrossZeros(BufferedAtom& media, int64_t start,
                                                          const PcmPair& pair,
                                                          const int64_t frames[2],
                                                          std::unordered_map<int64_t, bool>* ends);
  // The first place after `start` where a sample of another track begins, or
  // the data ends; -1 past the most a stretch holds.
  int64_t StretchEnd(BufferedAtom& media, int64_t start, const PcmPair& pair,
                     std::unordered_map<int64_t, bool>* ends);
  // Where the bytes between `from` and `end` read best as the `first` side's
  // before and the other's after; `split` where they do not tell. Within a
  // share of the pair around `split` unless `anywhere`.
  // `told` gets how clearly they do. The second piece holds whole frames
  // short of the data's end, unless `open_end` (it runs on past `end`).
  int64_t SplitByBytes(BufferedAtom& media, int64_t from, int64_t end, const PcmPair& pair,
                       int first, int64_t split, bool anywhere, const double own[2],
                       double* told, bool open_end = false);
  // Where the first piece is of floating-point samples and the second's are
  // not, the split (bytes from `from`) no later than the first frame of the
  // first that reads as no sound, where the second's sound begins; `split`
  // where they do not tell.
  int64_t FloatPieceEnd(BufferedAtom& media, int64_t from, int64_t end, const PcmPair& pair,
                        int first, int64_t split);
  // Where the data's end or damage cut the pair of pieces in [from, end),
  // the recording's times do not tell their split: where the level of sound
  // reads clearly apart before and after a place, the first side's read in
  // its format and the second's in its own (its samples beginning where
  // the last frames read smoothest), the split (bytes from `from`) goes
  // there, at the edge of the quieter side's samples; `split` where it does
  // not.
  int64_t SplitByLevel(BufferedAtom& media, int64_t from, int64_t end, const PcmPair& pair,
                       int first, int64_t split);
  // Where zeros of damage begin in the stretch [start, end): a zeroed block
  // after which the bytes read as no sound of either track (what the zeros
  // left of the samples they hit); -1 where none does.
  int64_t ZerosOfDamage(BufferedAtom& media, int64_t start, int64_t end, const PcmPair& pair);
  std::vector<std::pair<int, int64_t>> StretchByEnd(BufferedAtom& media, int64_t start,
                                                    const PcmPair& pair, const int64_t frames[2],
                                                    const double own[2],
                                                    std::unordered_map<int64_t, bool>* ends);
  // Where zeros broke a stretch (samples of other tracks lost in them, and
  // maybe pieces' ends): pieces of the reference's sizes from its start up to
  // the zeros, the bytes the zeros took (side -1), pieces of those sizes up
  // to the first sample of another track after them; none where they do not
  // fill it so.
  std::vector<std::pair<int, int64_t>> StretchOverLostSamples(BufferedAtom& media, int64_t start,
                                                              const PcmPair& pair,
                                                              const int64_t frames[2],
                                                              std::unordered_map<int64_t, bool>* ends);
  bool TakeLastPcmPair(BufferedAtom& media, ScanState& state, const MatchResult& best);
  int64_t LastPcmPair(BufferedAtom& media, int64_t pos, int* track, int* sibling);
  bool NonPcmSampleWithin(BufferedAtom& media, int64_t pos, int64_t end);

  // The accepted samples into the tracks' tables (mp4_fill_tracks.cpp).
  void FillTracks(const std::vector<MatchResult>& accepted, std::vector<int32_t>& durations);
  void FinishTracks(std::vector<int32_t>& durations);
  // Gives a track whose one sample lasted the whole reference the length of
  // the repaired recording, as its tracks last now.
  void SpanRecording();
  // The reference holds one sample of the track, lasting about all of it.
  bool Spans(const Track& track) const;

  // Starts copying the damaged file's media into the output, where the
  // damaged file's own media box puts it, while the repair goes on.
  void StartWrite(const std::string& damaged, const std::string& reference,
                  const std::string& output);
  // Stops that copy and closes the output.
  void StopWrite();
  bool WriteFile(const std::string& output, const std::vector<uint8_t>& extra);

  // Logs why the reference cannot serve and keeps it for reference_problem().
  bool RefuseReference(const std::string& reason);
  // Keeps for output_problem() that the output could not be written, with
  // the system's code, and returns it.
  const std::string& NoteOutputProblem(const std::string& output, int error);

  int32_t timescale_ = 0;
  int64_t duration_ = 0;
  std::string path_;
  std::string reference_problem_;
  std::shared_ptr<Atom> root_;
  AVFormatContext* probe_ = nullptr;
  // Decoder contexts of the probe's streams, borrowed by the tracks' codecs.
  std::vector<AVCodecContext*> contexts_;
  std::vector<std::shared_ptr<Track>> tracks_;
  std::atomic<int> progress_{0};
  // Percent of the output written; -1 until the writing begins.
  std::atomic<int> written_{-1};
  // The scan has ended; the output's boxes are being written.
  std::atomic<bool> scanned_{false};
  std::atomic<bool> cancel_{false};
  bool large_ = false;
  std::optional<int64_t> other_lens_pictures_;
  PictureTimeLine picture_time_line_;
  // Files the output must never be: the reference and the damaged file as
  // opened.
  std::vector<FileId> inputs_;
  // Matches made while an open sample's end was looked for, by position, and
  // those of the samples that follow it, which the scan takes next.
  std::unordered_map<int64_t, MatchList> matched_;
  std::deque<MatchList> ahead_;
  // OpenSampleEnd's runs, sample starts and sample ends, reused.
  std::vector<std::vector<int64_t>> open_runs_;
  std::vector<int64_t> open_starts_;
  std::unordered_map<int64_t, int64_t> open_ends_;
  const BufferedAtom* ahead_media_ = nullptr;
  int64_t ahead_begin_ = 0;
  // OtherRunsBetween by track.
  std::vector<OtherRuns> other_runs_;
  // Per track of one sample lasting the whole recording: the scan took it,
  // so no sample of the track follows.
  std::vector<bool> spent_;
  // How many samples KeepToUsualSize is looking past; OtherTrackSampleAt is
  // looking past a loose candidate.
  int usual_depth_ = 0;
  int loose_depth_ = 0;
  // How many PCM pieces OtherTrackSampleAt is judging, one inside another.
  int pcm_depth_ = 0;
  // Save created the output file, this one.
  bool wrote_output_ = false;
  // A cancel stopped the writing of the output.
  bool write_cancelled_ = false;
  std::string output_problem_;
  // The output opened by StartWrite and the copy into it, which stops
  // before the output closes.
  std::unique_ptr<AtomFile> out_;
  std::unique_ptr<BackgroundCopy> early_;
  FileId output_id_;
};

}  // namespace cvn::mp4repair
