// Reading the healthy reference file: its box tree, its tracks and an FFmpeg
// probe whose decoder contexts the tracks' codecs borrow.
#include <algorithm>
#include <cstdio>
#include <iostream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "atom.h"
#include "atomfile.h"
#include "atomerror.h"
#include "atomheaders.h"
#include "bufferedatom.h"
#include "codecstats.h"
#include "damage_timing.h"
#include "described_times.h"
#include "sample_rhythm.h"
#include "llog/llog.h"
#include "mp4.h"
#include "mp4_avlog.h"
#include "posix_system/native_path.h"
#include "track.h"

namespace cvn::mp4repair {

// A false result comes with its reason stored: Open refuses through RefuseReference on its own
// failing paths, and both handlers here do the same for what was thrown.
bool Mp4::OpenReference(const std::string& path) {
  // No exception leaves the engine: one while the reference is read (an
  // allocation that a crafted table still asks for included) means it could
  // not be read.
  try {
    return Open(path);
  } catch (const std::string& error) {
    return RefuseReference(error);
  } catch (const std::exception& error) {
    return RefuseReference(std::string("Could not read the reference: ") + error.what());
  }
}

// An empty string means the reference can be used. The engine is a throwaway one, and log_state is
// declared before it so that it outlives the engine's teardown.
std::string Mp4::ReferenceProblem(const std::string& path) {
  AvLogState log_state;
  Mp4 engine;
  if (engine.OpenReference(posix::NativePath(ToUtf8(path)))) return std::string();
  return engine.reference_problem();
}

// The result is false in every case, so a caller can log, store the reason and leave in one return
// statement.
bool Mp4::RefuseReference(const std::string& reason) {
  LLOG(INFO) << reason;
  reference_problem_ = reason;
  return false;
}

bool Mp4::Open(const std::string& path) {
  LLOG(INFO) << "Opening: " << path;
  Close();
  reference_problem_.clear();
  if (!ParseTree(path)) return false;
  // Set only after Close, which empties it, and before ParseTracks, whose media reader opens this
  // path.
  path_ = path;
  if (root_->Find("ctts")) {
    LLOG(INFO) << "Found 'Composition Time To Sample' atom (ctts). Out of order samples "
                  "possible.";
  }
  if (root_->Find("sdtp")) {
    LLOG(INFO) << "Found 'Independent and Disposable Samples' atom (sdtp). I and P frames "
                  "might need to recover that info.";
  }
  auto mvhd = root_->Find("mvhd");
  if (!mvhd) return RefuseReference("Missing 'Movie Header' atom (mvhd)");
  try {
    timescale_ = int32_t(ReadTimescale(*mvhd));
    duration_ = int64_t(ReadDuration(*mvhd));
    // A timescale too large for int32_t turns negative in the cast and is stored as 0: 3000000000
    // becomes -1294967296, then 0.
    if (timescale_ < 0) timescale_ = 0;
    // The probe comes before the tracks because StreamContext hands them the contexts made here.
    if (!OpenProbe(path)) return false;
    ParseTracks();
  } catch (const std::string& error) {
    return RefuseReference(error);
  }
  // A recording whose index lists no sample (its samples in fragments)
  // teaches nothing about the samples to look for.
  const bool listed = std::any_of(tracks_.begin(), tracks_.end(),
                                  [](const auto& track) { return track->nsamples > 0; });
  // One track with samples is enough: counts of 0 and 120 pass, 0 and 0 are refused.
  if (!tracks_.empty() && !listed) return RefuseReference("The reference's index lists no samples");
  return true;
}

bool Mp4::ParseTree(const std::string& path) {
  AtomFile file;
  if (!file.OpenRead(path)) return RefuseReference("Could not open file: " + path);
  FileId id;
  if (file.Identify(&id)) inputs_.push_back(id);
  root_ = std::make_shared<Atom>();
  try {
    do {
      auto atom = std::make_shared<Atom>();
      atom->Parse(file);
      LLOG(INFO) << "Found atom: " << atom->NameText();
      // An atom joins the tree only once its Parse has returned, so one that throws halfway is
      // left out.
      root_->children.push_back(std::move(atom));
    } while (!file.AtEnd());
  } catch (const std::string& error) {
    LLOG(INFO) << error;
    // An error after the moov atom was read is only logged, and the tree read so far is used.
    if (!root_->Find("moov")) {
      return RefuseReference(
          "Failed parsing working mp4. Maybe the broken and working files got inverted.");
    }
  }
  return true;
}

bool Mp4::OpenProbe(const std::string& path) {
  if (avformat_open_input(&probe_, posix::NativePath(path).c_str(), nullptr, nullptr) != 0) {
    probe_ = nullptr;
    return RefuseReference("Could not parse AV file: " + path);
  }
  // Not fatal: the contexts are then filled from whatever parameters opening the file gave.
  if (avformat_find_stream_info(probe_, nullptr) < 0) LLOG(INFO) << "Could not find stream info";
  for (unsigned i = 0; i < probe_->nb_streams; ++i) {
    const AVStream* stream = probe_->streams[i];
    AVCodecContext* context = avcodec_alloc_context3(nullptr);
    if (!context) Fail("Could not create codec context");
    // Stored before anything else can throw, so that Close frees it even when the copy below
    // fails.
    contexts_.push_back(context);
    if (avcodec_parameters_to_context(context, stream->codecpar) < 0) {
      Fail("Could not copy stream parameters");
    }
    // Copying the codec parameters does not carry the stream's time base over, so it is set
    // separately.
    context->pkt_timebase = stream->time_base;
  }
  return true;
}

// Traks and the probe's streams are paired by position; a trak FFmpeg shows
// no stream for gets an empty context of its own.
AVCodecContext* Mp4::StreamContext(int index) {
  // With two streams, trak 1 gets contexts_[1], while trak 2 gets a new context appended behind
  // them, which leaves the earlier positions unchanged.
  if (probe_ && index < int(probe_->nb_streams)) return contexts_[size_t(index)];
  AVCodecContext* context = avcodec_alloc_context3(nullptr);
  if (!context) Fail("Could not create codec context");
  contexts_.push_back(context);
  return context;
}

bool Mp4::ParseTracks() {
  auto mdat = root_ ? root_->Find("mdat") : nullptr;
  if (!mdat) {
    LLOG(ERROR) << "Missing 'Media Data container' atom (mdat).";
    return false;
  }
  std::shared_ptr<BufferedAtom> media = ReferenceMediaData(*mdat);
  const auto traks = root_->FindAll("trak");
  for (size_t i = 0; i < traks.size(); ++i) {
    auto track = std::make_shared<Track>();
    std::unique_ptr<Codec> codec = Codec::Parse(*traks[i]);
    if (!codec) {
      // Kept without samples, so that its tables are emptied on saving.
      track->trak = traks[i];
      tracks_.push_back(std::move(track));
      continue;
    }
    // Borrowed, not owned: contexts_ keeps the pointer and Close frees it.
    codec->context = StreamContext(int(i));
    track->codec = std::move(codec);
    track->Parse(traks[i], media->FileSize());
    CodecStats::init(*track, *media);
    tracks_.push_back(std::move(track));
  }
  // These run after the loop because they take the whole track list, not a single track.
  LearnDescribedTimes(tracks_);
  LearnReferencePlaces(tracks_);
  LearnReferenceSizes(tracks_);
  LearnReferenceCounts(tracks_, *media);
  return true;
}

std::shared_ptr<BufferedAtom> Mp4::ReferenceMediaData(const Atom& mdat) const {
  auto media = std::make_shared<BufferedAtom>(path_);
  media->SetName("mdat");
  media->start = mdat.start;
  media->content_start = mdat.start;
  media->begin = mdat.start;
  return media;
}

void Mp4::Close() {
  root_.reset();
  other_runs_.clear();
  matched_.clear();
  ahead_.clear();
  ahead_media_ = nullptr;
  timescale_ = 0;
  duration_ = 0;
  // The tracks go before the contexts are freed, since their codecs hold pointers to them.
  tracks_.clear();
  for (AVCodecContext*& context : contexts_) avcodec_free_context(&context);
  contexts_.clear();
  CloseProbe();
  path_.clear();
}

void Mp4::CloseProbe() {
  if (!probe_) return;
  AvLogState saved;
  // The level is only ever raised: AV_LOG_QUIET becomes AV_LOG_ERROR, while AV_LOG_INFO stays.
  if (saved.level() < AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
  av_log_set_flags(AV_LOG_PRINT_LEVEL);
  // Flushing the C++ streams before the close and the C ones after it keeps FFmpeg's messages in
  // order with the engine's own.
  std::cout.flush();
  std::clog.flush();
  // This also sets probe_ to null, so a second CloseProbe returns at once.
  avformat_close_input(&probe_);
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace cvn::mp4repair
