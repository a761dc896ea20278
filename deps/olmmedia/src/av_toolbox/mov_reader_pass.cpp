/*
 * Walks an MP4/MOV file's boxes beside FFmpeg and collects what its demuxer is to be supplemented
 * with. One Pass goes over the top-level boxes in file order, reports the cvnt payload and the
 * free boxes after it through the callback, and descends into moov to gather each track's id,
 * handler, spatial audio mark and composition offsets. ApplyMovReaderPass then carries the track
 * results over to the opened context's streams, matched by track id. ForgetMovReaderPass undoes
 * the registration and has to run while those streams still exist.
 */
#include "av_toolbox/mov_reader_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "llog/llog.h"

namespace cvn {
namespace {

// The 32 magic bytes and the 4-byte version after them.
constexpr int64_t kCvntReadSize = 36;
// Sample tables bigger than this are not taken into memory.
constexpr int64_t kTableLimit = int64_t{256} << 20;

// A sound track's sample entries, whatever their coding, and the common
// sound codings' entries of a track whose handler went unread.
bool IsSoundEntry(uint32_t entry, uint32_t handler) {
  if (handler == FourCC("soun")) return true;
  static const uint32_t kSoundEntries[] = {FourCC("mp4a"), FourCC("lpcm"), FourCC("sowt"), FourCC("twos"),
                                           FourCC("Opus"), FourCC("fLaC"), FourCC("alac"), FourCC("ac-3"),
                                           FourCC("ec-3"), FourCC("ipcm"), FourCC("fpcm"), FourCC("in24"),
                                           FourCC("in32"), FourCC("fl32"), FourCC("fl64")};
  return std::find(std::begin(kSoundEntries), std::end(kSoundEntries), entry) != std::end(kSoundEntries);
}

// Raw payloads of one track's sample tables. They are kept until the whole track has been walked,
// because the tables refer to each other and may come in any order. An empty vector stands for a
// table that is absent or could not be read.
struct TrackTables {
  std::vector<uint8_t> ctts, stsz, stsc, stco, co64;
};

// One run over one source. It holds references to the source and callback, which must outlive it,
// and Run moves the result out, so a Pass is used once.
class Pass {
 public:
  Pass(BoxByteSource& source, const MovMetaCallback& callback)
      : source_(source), callback_(callback) {}

  MovReaderPassResult Run() {
    const int64_t size = source_.Size();
    if (size <= 0) return result_;
    const int ret = WalkBoxes(source_, 0, size, [&](const BoxHeader& box) { return TopLevel(box); });
    // An error is recorded beside what was found before it; tracks already collected stay in the
    // result.
    if (ret < 0) result_.result = ret;
    return std::move(result_);
  }

 private:
  int TopLevel(const BoxHeader& box) {
    switch (box.type) {
      case FourCC("cvnt"): return Cvnt(box);
      // A free box counts only after a valid cvnt, so ordinary padding earlier in the file is
      // ignored.
      case FourCC("free"): return result_.foundCvnt ? TailFree(box) : 0;
      case FourCC("moov"):
        // The end is limited to the source's size, so a moov that is cut off still yields the
        // tracks that are complete.
        return WalkBoxes(source_, box.payloadOffset(), std::min(box.end(), source_.Size()),
                         [&](const BoxHeader& child) {
                           return child.type == FourCC("trak") ? Trak(child) : 0;
                         });
      default: return 0;
    }
  }

  // A box that does not match is logged and passed over with 0, so the walk still reaches moov.
  // Only a failed read ends it.
  int Cvnt(const BoxHeader& box) {
    const int64_t payload = box.payloadSize();
    if (box.truncated) {
      LLOG(ERROR) << "cvnt box runs past the end of the file, size: " << box.size;
      return 0;
    }
    if (payload < 44) {
      LLOG(ERROR) << "size of cvnt box should >= 44, cvn box size is: " << payload;
      return 0;
    }
    uint8_t head[kCvntReadSize];
    const int ret = source_.ReadAt(box.payloadOffset(), head, kCvntReadSize);
    if (ret < 0) {
      LLOG(ERROR) << "read cvnt box failed: " << ret;
      return ret;
    }
    if (std::memcmp(head, kCvntMagic, 32) != 0) {
      LLOG(WARNING) << "cvn box uuid not match";
      return 0;
    }
    // The version is stored little-endian, unlike the box fields: bytes 3, 0, 0, 0 give 3.
    const uint32_t version = uint32_t(head[32]) | (uint32_t(head[33]) << 8) |
                             (uint32_t(head[34]) << 16) | (uint32_t(head[35]) << 24);
    if (version != 3) {
      LLOG(WARNING) << "cvnt box version not match, version is: " << version;
      return 0;
    }
    result_.foundCvnt = true;
    // The reported range is the whole payload, magic and version included.
    Report("cvn-meta-header-offset", box.payloadOffset(), payload);
    return 0;
  }

  int TailFree(const BoxHeader& box) {
    // The last byte proves the box is whole in the file.
    uint8_t last = 0;
    const int ret = box.payloadSize() > 0 ? source_.ReadAt(box.end() - 1, &last, 1) : 0;
    if (ret < 0) {
      LLOG(ERROR) << "seek cvn free box failed: " << ret << ", from " << box.payloadOffset()
                  << " seek " << box.payloadSize() << " bytes";
      return ret;
    }
    // The first 8 payload bytes are left out of the range: a 100-byte payload at 5000 is reported
    // as offset 5008, length 92.
    Report("cvn-meta-tailer-offset", box.payloadOffset() + 8, box.payloadSize() - 8);
    return 0;
  }

  void Report(const char* key, int64_t offset, int64_t length) {
    if (!callback_) {
      LLOG(ERROR) << "met corvana box, but callback not set";
      return;
    }
    LLOG(INFO) << "found new mp4 format, " << key << ": " << offset << " " << length;
    callback_(key, offset, length);
  }

  // Sample positions are built only after all children were visited. A negative result from a
  // child leaves the track out and goes up to the caller.
  int Trak(const BoxHeader& trak) {
    MovTrackInfo track;
    TrackTables tables;
    int ret = Children(trak, [&](const BoxHeader& box) -> int {
      if (box.type == FourCC("tkhd")) return Tkhd(box, &track);
      if (box.type == FourCC("mdia")) return Mdia(box, &track, &tables);
      return 0;
    });
    if (ret < 0) return ret;
    BuildTimes(tables, &track.times);
    result_.tracks.push_back(std::move(track));
    return 0;
  }

  // Visits the boxes inside a parent, after `skip` bytes of fixed fields. A parent that is
  // truncated or shorter than those fields counts as empty, not as an error, so one damaged box
  // does not end the pass.
  int Children(const BoxHeader& parent, const std::function<int(const BoxHeader&)>& visit,
               int64_t skip = 0) {
    if (parent.truncated || parent.payloadSize() < skip) return 0;
    return WalkBoxes(source_, parent.payloadOffset() + skip, parent.end(), visit);
  }

  int Tkhd(const BoxHeader& box, MovTrackInfo* track) {
    uint8_t head[24];
    if (box.truncated || box.payloadSize() < 24 || source_.ReadAt(box.payloadOffset(), head, 24) < 0) {
      return 0;
    }
    // Version and flags take 4 bytes, then come two times of 4 bytes each, or 8 each in version 1.
    // The id is therefore at 12 or at 20, and 24 bytes cover both forms.
    track->trackId = ReadBE32(head + (head[0] == 1 ? 20 : 12));
    return 0;
  }

  int Mdia(const BoxHeader& mdia, MovTrackInfo* track, TrackTables* tables) {
    return Children(mdia, [&](const BoxHeader& box) -> int {
      // Only an hdlr directly in mdia is read, so a QuickTime data handler inside minf cannot
      // replace the media handler. Stsd uses the value, so it has its full effect when hdlr
      // precedes minf.
      if (box.type == FourCC("hdlr")) {
        uint8_t head[12];
        if (!box.truncated && box.payloadSize() >= 12 &&
            source_.ReadAt(box.payloadOffset(), head, 12) == 0) {
          track->handler = ReadBE32(head + 8);
        }
        return 0;
      }
      if (box.type != FourCC("minf")) return 0;
      return Children(box, [&](const BoxHeader& minfChild) -> int {
        if (minfChild.type != FourCC("stbl")) return 0;
        return Children(minfChild, [&](const BoxHeader& table) { return Table(table, track, tables); });
      });
    });
  }

  int Table(const BoxHeader& box, MovTrackInfo* track, TrackTables* tables) {
    std::vector<uint8_t>* target = nullptr;
    switch (box.type) {
      case FourCC("stsd"): return Stsd(box, track);
      case FourCC("ctts"): target = &tables->ctts; break;
      case FourCC("stsz"): target = &tables->stsz; break;
      case FourCC("stsc"): target = &tables->stsc; break;
      case FourCC("stco"): target = &tables->stco; break;
      case FourCC("co64"): target = &tables->co64; break;
      default: return 0;
    }
    // A table that cannot be read counts as absent. The track then loses its times but keeps its
    // id, handler and spatial audio mark.
    if (ReadPayload(source_, box, kTableLimit, target) < 0) target->clear();
    return 0;
  }

  // The 8 bytes skipped at the end of this call are the version, flags and entry count in front of
  // the entries.
  int Stsd(const BoxHeader& stsd, MovTrackInfo* track) {
    return Children(stsd, [&](const BoxHeader& entry) -> int {
      if (!IsSoundEntry(entry.type, track->handler)) return 0;
      // Sound sample entry: 8 bytes of reserved and reference index, then
      // 20 bytes of sound fields (version 1 adds 16, version 2 adds 36).
      uint8_t head[10];
      if (entry.truncated || entry.payloadSize() < 28 ||
          source_.ReadAt(entry.payloadOffset(), head, 10) < 0) {
        return 0;
      }
      const uint16_t version = ReadBE16(head + 8);
      const int64_t skip = 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
      return Children(entry, [&](const BoxHeader& box) {
        return box.type == FourCC("SA3D") ? Sa3d(box, track) : 0;
      }, skip);
    }, 8);
  }

  // Fields by offset: version at 0, type at 1, order at 2, channel ordering at 6, normalization at
  // 7, channel count at 8, and the channel map from 12 with 4 bytes per channel.
  int Sa3d(const BoxHeader& box, MovTrackInfo* track) {
    if (box.truncated || box.payloadSize() < 8) {
      LLOG(ERROR) << "Empty spatial audio box";
      return AVERROR_INVALIDDATA;
    }
    uint8_t head[12] = {};
    // A box of 8 to 11 bytes has no complete channel count; it passes the size check but is turned
    // down below because its map cannot fit.
    const int64_t headSize = std::min<int64_t>(12, box.payloadSize());
    const int ret = source_.ReadAt(box.payloadOffset(), head, headSize);
    if (ret < 0) return ret;
    if (head[0] != 0) {
      LLOG(WARNING) << "spatial audio box version " << int(head[0]) << " not supported, skipped";
      return 0;
    }
    const uint32_t order = ReadBE32(head + 2);
    const uint32_t channels = headSize >= 12 ? ReadBE32(head + 8) : 0;
    // The channel map must lie inside the box.
    const bool mapFits = headSize >= 12 && uint64_t{channels} * 4 <= uint64_t(box.payloadSize() - 12);
    // Full ambisonics of order n has (n + 1) squared channels: 4 channels give 2 - 1 = order 1,
    // and 16 give order 3. Six channels give about 1.45, which matches no order.
    if (!mapFits || std::sqrt(double(channels)) - 1 != double(order)) {
      LLOG(WARNING) << "invalid param in spatial audio box, channels: " << channels
                    << ", ambisonic_order: " << order;
      return 0;
    }
    track->spatialAudio = true;
    return 0;
  }

  // Expands the sample tables into one position per sample.
  void BuildTimes(const TrackTables& t, MovStreamTimes* times) {
    // Without composition offsets the runs stay empty, and ApplyMovReaderPass registers nothing
    // for the track.
    if (t.ctts.size() < 8) return;
    const uint32_t runCount = ReadBE32(t.ctts.data() + 4);
    // Counts come from the file, so here and below they are compared with the table's real length
    // in 64 bits, where the product cannot wrap around.
    if (uint64_t{runCount} * 8 > t.ctts.size() - 8) return;
    // FFmpeg shifts dts by the most negative offset, leaving out the last
    // two runs, which writers often get wrong.
    int64_t minOffset = 0;
    for (uint32_t i = 0; i < runCount; ++i) {
      const uint8_t* e = t.ctts.data() + 8 + 8 * size_t{i};
      const MovCompositionRun run{ReadBE32(e), static_cast<int32_t>(ReadBE32(e + 4))};
      times->runs.push_back(run);
      // With offsets 0, -2, -5, -9 only the first two runs count, so the minimum is -2 and
      // dtsShift becomes 2. With one or two runs the shift stays 0.
      if (uint64_t{i} + 2 < runCount) minOffset = std::min<int64_t>(minOffset, run.offset);
    }
    times->dtsShift = -minOffset;
    std::vector<uint32_t> sizes;
    if (!SampleSizes(t, &sizes)) {
      // Empty runs mark the times as unusable, so each later check that fails clears them too.
      // Positions are filled in only after the last of these checks.
      times->runs.clear();
      return;
    }
    std::vector<uint64_t> chunks;
    if (t.stco.size() >= 8) {
      const uint32_t n = ReadBE32(t.stco.data() + 4);
      if (uint64_t{n} * 4 > t.stco.size() - 8) return times->runs.clear();
      for (uint32_t i = 0; i < n; ++i) chunks.push_back(ReadBE32(t.stco.data() + 8 + 4 * size_t{i}));
    } else if (t.co64.size() >= 8) {
      const uint32_t n = ReadBE32(t.co64.data() + 4);
      if (uint64_t{n} * 8 > t.co64.size() - 8) return times->runs.clear();
      for (uint32_t i = 0; i < n; ++i) chunks.push_back(ReadBE64(t.co64.data() + 8 + 8 * size_t{i}));
    }
    if (t.stsc.size() < 8) return times->runs.clear();
    const uint32_t stscCount = ReadBE32(t.stsc.data() + 4);
    if (uint64_t{stscCount} * 12 > t.stsc.size() - 8) return times->runs.clear();
    size_t sample = 0;
    times->samplePositions.reserve(sizes.size());
    for (uint32_t e = 0; e < stscCount && sample < sizes.size(); ++e) {
      const uint8_t* entry = t.stsc.data() + 8 + 12 * size_t{e};
      const uint64_t first = ReadBE32(entry);
      const uint32_t perChunk = ReadBE32(entry + 4);
      // An entry applies from its first chunk, counted from 1, up to the next entry's first chunk.
      // With 4 chunks, entries (1, 3 samples) and (3, 1 sample) put 3 samples in chunks 1 and 2
      // and one in chunks 3 and 4; the last entry runs until chunk 5.
      const uint64_t next = e + 1 < stscCount ? ReadBE32(entry + 12) : chunks.size() + 1;
      // Chunk 0 does not exist, and c - 1 below would wrap around.
      if (first == 0) continue;
      for (uint64_t c = first; c < next && c <= chunks.size() && sample < sizes.size(); ++c) {
        uint64_t pos = chunks[c - 1];
        // Samples lie back to back in a chunk: one at 1000 with sizes 10, 20 and 30 gives
        // positions 1000, 1010 and 1030. The check against sizes keeps a wrong table from
        // producing more positions than there are samples.
        for (uint32_t k = 0; k < perChunk && sample < sizes.size(); ++k) {
          times->samplePositions.push_back(static_cast<int64_t>(pos));
          pos += sizes[sample++];
        }
      }
    }
  }

  bool SampleSizes(const TrackTables& t, std::vector<uint32_t>* sizes) {
    if (t.stsz.size() >= 12) {
      const uint32_t constant = ReadBE32(t.stsz.data() + 4);
      const uint32_t count = ReadBE32(t.stsz.data() + 8);
      // With one size for all samples the table has no list whose length could confirm the count,
      // so the file size bounds it before memory is taken.
      if (constant != 0) {
        // Every sample takes at least a byte of the file.
        if (uint64_t{count} > static_cast<uint64_t>(std::max<int64_t>(source_.Size(), 0))) return false;
        sizes->assign(count, constant);
        return true;
      }
      if (uint64_t{count} * 4 > t.stsz.size() - 12) return false;
      sizes->resize(count);
      for (uint32_t i = 0; i < count; ++i) (*sizes)[i] = ReadBE32(t.stsz.data() + 12 + 4 * size_t{i});
      return true;
    }
    return false;
  }

  BoxByteSource& source_;
  const MovMetaCallback& callback_;
  MovReaderPassResult result_;
};

}  // namespace

MovReaderPassResult RunMovReaderPass(BoxByteSource& source, const MovMetaCallback& callback) {
  return Pass(source, callback).Run();
}

// The name is compared as a whole, since FFmpeg gives this demuxer the full comma-separated list
// as its one name.
bool IsMovFormat(const AVFormatContext* context) {
  return context != nullptr && context->iformat != nullptr &&
         std::strcmp(context->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2") == 0;
}

void ApplyMovReaderPass(AVFormatContext* context, const MovReaderPassResult& pass) {
  for (const MovTrackInfo& track : pass.tracks) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      AVStream* stream = context->streams[i];
      // A track without a matching stream changes nothing.
      if (static_cast<uint32_t>(stream->id) != track.trackId) continue;
      if (track.handler == FourCC("camm")) {
        stream->codecpar->codec_id = static_cast<AVCodecID>(kCammCodecId);
      }
      if (track.spatialAudio) av_dict_set(&stream->metadata, "spatial_audio", "1", 0);
      // Times are registered under the stream itself, so they have to be removed before FFmpeg
      // frees it.
      if (!track.times.runs.empty()) RegisterMovStreamTimes(stream, track.times);
    }
  }
}

// Call this before the context is closed, as it goes through the streams. It accepts null and also
// covers streams for which nothing was registered.
void ForgetMovReaderPass(AVFormatContext* context) {
  if (context == nullptr) return;
  for (unsigned i = 0; i < context->nb_streams; ++i) UnregisterMovStreamTimes(context->streams[i]);
}

}  // namespace cvn
