/*
 * Edits the box tree of an MP4/MOV file in place, from sample entries to header times.
 * DescribeTrack gathers what the edits need from a stream, and EditMovie pairs those descriptions
 * with the trak boxes by position, so both must be in the same order. Each trak is first edited by
 * its kind (video, spatial audio or data); only then, for the apple layout, are the movie's times
 * rewritten, because that step needs a settled tree. The helpers work through raw pointers into
 * the tree, which inserting or erasing siblings can invalidate. A box that is absent or too short
 * for an edit is mostly left as it stands. ShiftFragmentIndex is a separate step that moves the
 * offsets of a fragment index.
 */
#include "av_toolbox/mov_writer_edit.h"

#include <algorithm>
#include <cstring>

#include "llog/llog.h"

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

namespace cvn {
namespace {

// Units per second assumed for tkhd and elst durations on input. It is not read from mvhd, so the
// times come out wrong if the tree was written with another movie timescale.
constexpr int64_t kMovieTimescale = 1000000;
// Extended type of the uuid box that carries the text of SphericalXml.
const uint8_t kSphericalUuid[16] = {0xff, 0xcc, 0x82, 0x63, 0xf8, 0x55, 0x4a, 0x93,
                                    0x88, 0x14, 0x58, 0x7a, 0x02, 0x52, 0x1f, 0xdd};

// Borrowed pointers to the boxes of one trak; a null member means the box is absent. They point
// into the children of their parents, so after an insertion or erasure there they have to be
// looked up again with Find.
struct TrackBoxes {
  MovBox* trak = nullptr;
  MovBox* tkhd = nullptr;
  MovBox* elst = nullptr;
  MovBox* mdhd = nullptr;
  MovBox* hdlr = nullptr;   // in mdia
  MovBox* minf = nullptr;
  MovBox* stbl = nullptr;
  MovBox* stsd = nullptr;
};

// Goes down level by level and stops at the first missing parent, so a trak without mdia gives
// null for mdhd, hdlr, minf, stbl and stsd alike.
TrackBoxes Find(MovBox* trak) {
  TrackBoxes t;
  t.trak = trak;
  t.tkhd = trak->Child(FourCC("tkhd"));
  if (MovBox* edts = trak->Child(FourCC("edts"))) t.elst = edts->Child(FourCC("elst"));
  if (MovBox* mdia = trak->Child(FourCC("mdia"))) {
    t.mdhd = mdia->Child(FourCC("mdhd"));
    t.hdlr = mdia->Child(FourCC("hdlr"));
    t.minf = mdia->Child(FourCC("minf"));
  }
  if (t.minf != nullptr) t.stbl = t.minf->Child(FourCC("stbl"));
  if (t.stbl != nullptr) t.stsd = t.stbl->Child(FourCC("stsd"));
  return t;
}

// mdhd timescale and duration.
bool MediaTime(const MovBox* mdhd, uint32_t* timescale, uint64_t* duration) {
  // A version 0 payload has 4-byte creation and modification times, which puts the timescale at 12
  // and the duration at 16. In version 1 both times take 8 bytes, which moves them to 20 and 24,
  // with the duration ending at byte 32.
  if (mdhd == nullptr || mdhd->data.size() < 24) return false;
  const uint8_t* d = mdhd->data.data();
  if (d[0] == 1) {
    if (mdhd->data.size() < 32) return false;
    *timescale = ReadBE32(d + 20);
    *duration = ReadBE64(d + 24);
  } else {
    *timescale = ReadBE32(d + 12);
    *duration = ReadBE32(d + 16);
  }
  return true;
}

// Reads the count from stsz, behind version/flags and the constant sample size. A missing or short
// box gives 0, which AppleTimes treats as a track without samples.
uint32_t SampleCount(const TrackBoxes& t) {
  const MovBox* stsz = t.stbl != nullptr ? t.stbl->Child(FourCC("stsz")) : nullptr;
  return stsz != nullptr && stsz->data.size() >= 12 ? ReadBE32(stsz->data.data() + 8) : 0;
}

// Writes a value in a 32- or 64-bit field chosen by the box version.
void PutVersioned(std::vector<uint8_t>& data, size_t offset32, size_t offset64, bool v1, uint64_t value) {
  // The box keeps its version and its length: a version 0 box takes the low 32 bits of the value,
  // and a box too short for the field is not touched.
  if (v1) {
    if (data.size() >= offset64 + 8) WriteBE64(data.data() + offset64, value);
  } else if (data.size() >= offset32 + 4) {
    WriteBE32(data.data() + offset32, static_cast<uint32_t>(value));
  }
}

// MOV mode uses a Pascal string, the other modes a zero-terminated one. "GoPro MET" has 9
// characters and takes 10 bytes either way: a leading 9 or a trailing 0. The cut at 255 keeps the
// length within its single byte.
std::vector<uint8_t> Name(const std::string& name, bool movMode) {
  std::vector<uint8_t> bytes;
  if (movMode) bytes.push_back(static_cast<uint8_t>(std::min<size_t>(name.size(), 255)));
  bytes.insert(bytes.end(), name.begin(), name.begin() + std::min<size_t>(name.size(), 255));
  if (!movMode) bytes.push_back(0);
  return bytes;
}

// hdlr payload: version/flags, pre-defined or component type, handler type,
// three reserved words, then the name.
void SetHandler(MovBox* hdlr, uint32_t handler, const std::string& name, bool movMode) {
  // The first 24 bytes are the fixed part. Cutting back to them drops the old name before the new
  // one is appended, while bytes 4 to 7 keep the value they had.
  if (hdlr == nullptr || hdlr->data.size() < 24) return;
  WriteBE32(hdlr->data.data() + 8, handler);
  hdlr->data.resize(24);
  const std::vector<uint8_t> bytes = Name(name, movMode);
  hdlr->data.insert(hdlr->data.end(), bytes.begin(), bytes.end());
}

// Gives the code for the colr box. FFmpeg's enum value can't be written directly: SMPTE 240M is 7
// there but shares code 6 with SMPTE 170M here. Whatever is not listed becomes 2, unspecified.
uint16_t ApplePrimaries(AVColorPrimaries v) {
  switch (v) {
    case AVCOL_PRI_BT709: return 1;
    case AVCOL_PRI_BT470BG: return 5;
    case AVCOL_PRI_SMPTE170M:
    case AVCOL_PRI_SMPTE240M: return 6;
    case AVCOL_PRI_BT2020: return 9;
    default: return 2;
  }
}

// The BT.709, SMPTE 170M and SMPTE 240M curves share code 1, so the enum values 6 and 7 are both
// written as 1.
uint16_t AppleTransfer(AVColorTransferCharacteristic v) {
  switch (v) {
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M:
    case AVCOL_TRC_SMPTE240M: return 1;
    case AVCOL_TRC_SMPTE2084: return 16;
    default: return 2;
  }
}

// BT.470BG, SMPTE 170M and SMPTE 240M matrices share code 6; unlisted ones, BT.2020 constant
// luminance among them, become 2.
uint16_t AppleMatrix(AVColorSpace v) {
  switch (v) {
    case AVCOL_SPC_BT709: return 1;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M: return 6;
    case AVCOL_SPC_BT2020_NCL: return 9;
    default: return 2;
  }
}

// Works on the 78 fixed bytes of a visual sample entry: vendor at 12, temporal quality at 16,
// spatial quality at 20 and the 32-byte compressor name at 42. Outside MOV mode nothing is
// changed, and asking for the apple layout there only logs a warning.
void EditVideoEntry(MovBox* entry, const MovWriterTrack& track, const MovWriterEdit& edit) {
  if (entry->data.size() < 78) return;
  const bool prores = track.codec == AV_CODEC_ID_PRORES;
  if (edit.apple && !edit.movMode) {
    LLOG(WARNING) << "apple layout: incorrect track mode " << edit.mode << ", require 'MODE_MOV'";
    return;
  }
  if (!edit.movMode) return;
  uint8_t* d = entry->data.data();
  if (edit.apple) {
    std::memcpy(d + 12, "appl", 4);
    // What FFmpeg writes as lossless (raw video, uncompressed Y'CbCr: temporal
    // quality 0, spatial 1024) stays so.
    const bool lossless = ReadBE32(d + 16) == 0 && ReadBE32(d + 20) == 0x400;
    if (!lossless) {
      WriteBE32(d + 16, 0);
      WriteBE32(d + 20, 0x3FF);
      LLOG(VERBOSE) << "apple layout: Vendor 'appl', Temporal Quality 0, Spatial Quality 0x3FF";
    }
  }
  if (prores) {
    const char* name = nullptr;
    switch (track.tag) {
      case MKTAG('a', 'p', 'c', 'n'): name = "Apple ProRes 422"; break;
      case MKTAG('a', 'p', 'c', 'h'): name = "Apple ProRes 422 HQ"; break;
      case MKTAG('a', 'p', 'c', 's'): name = "Apple ProRes 422 LT"; break;
      default:
        LLOG(WARNING) << "Prores type " << track.tag << " missing compressor_name";
    }
    // The name field is a Pascal string in 32 bytes, so a name may have at most 31 characters;
    // "Apple ProRes 422 HQ" needs 19. Clearing the field first removes the rest of a longer old
    // name. For other tags the existing name stays.
    if (name != nullptr) {
      std::memset(d + 42, 0, 32);
      d[42] = static_cast<uint8_t>(std::strlen(name));
      std::memcpy(d + 43, name, std::strlen(name));
    }
  }
  if (edit.apple && prores) {
    if (MovBox* colr = entry->Child(FourCC("colr"))) {
      // An nclc payload is the 4-byte type followed by three 16-bit codes, hence the 10 bytes. A
      // colr box of another type is left alone, and none is added where it is missing.
      if (colr->data.size() >= 10 && std::memcmp(colr->data.data(), "nclc", 4) == 0) {
        WriteBE16(colr->data.data() + 4, ApplePrimaries(track.primaries));
        WriteBE16(colr->data.data() + 6, AppleTransfer(track.transfer));
        WriteBE16(colr->data.data() + 8, AppleMatrix(track.matrix));
        LLOG(VERBOSE) << "apple layout: colr " << av_color_primaries_name(track.primaries) << ", "
                      << av_color_transfer_name(track.transfer) << ", "
                      << av_color_space_name(track.matrix);
      }
    }
  }
}

// Builds a 28-byte payload for first-order ambisonics: version and type, order 1, channel ordering
// and normalization 0, then the channel count and the channel map. Order 1 needs (1 + 1) squared =
// 4 channels.
void AddSpatialAudio(MovBox* entry) {
  std::vector<uint8_t> payload = {0, 0};
  uint8_t word[4];
  WriteBE32(word, 1);
  payload.insert(payload.end(), word, word + 4);
  payload.push_back(0);
  payload.push_back(0);
  WriteBE32(word, 4);
  payload.insert(payload.end(), word, word + 4);
  // Identity map: channel i of the audio track is ambisonic component i.
  for (uint32_t i = 0; i < 4; ++i) {
    WriteBE32(word, i);
    payload.insert(payload.end(), word, word + 4);
  }
  // Right behind esds.
  auto at = entry->children.begin();
  while (at != entry->children.end() && at->type != FourCC("esds")) ++at;
  // Steps past esds to insert behind it; without an esds the iterator is already at the end and
  // the box is appended.
  if (at != entry->children.end()) ++at;
  entry->children.insert(at, MakeLeafBox(FourCC("SA3D"), std::move(payload)));
}

// Turns a data track into a camm or gpmd track by replacing its sample entry, handler and media
// header. The changes to minf's children can leave t.stbl and t.stsd dangling, so the sample entry
// is done first and t must not be used for them afterwards.
void EditDataTrack(TrackBoxes& t, const MovWriterTrack& track, const MovWriterEdit& edit) {
  const bool camm = track.data == MovDataTrack::kCamm;
  if (t.stsd != nullptr && !t.stsd->children.empty()) {
    MovBox& entry = t.stsd->children.front();
    entry.type = camm ? FourCC("camm") : FourCC("gpmd");
    // The entry becomes a plain leaf: 6 reserved bytes and the data-reference index, plus four
    // zero bytes for gpmd. Children left from the old entry would no longer belong to its new
    // type.
    entry.container = false;
    entry.children.clear();
    entry.data.assign(camm ? 8 : 12, 0);
    WriteBE16(entry.data.data() + 6, 1);  // data-reference index
    if (camm) LLOG(INFO) << "write camm tag";
  }
  const std::string name = !track.handlerName.empty() ? track.handlerName
                           : camm ? "CameraMetadataMotionHandler"
                                  : "GoPro MET";
  SetHandler(t.hdlr, camm ? FourCC("camm") : FourCC("meta"), name, edit.movMode);
  if (t.minf == nullptr) return;
  // FFmpeg's media header: gmhd (with gmin and text) in MOV mode, nmhd else.
  auto& children = t.minf->children;
  MovBox gmhd;
  for (auto it = children.begin(); it != children.end();) {
    // Copied before the erase below destroys it, since the gpmd case may put it back.
    if (it->type == FourCC("gmhd")) gmhd = *it;
    if (it->type == FourCC("gmhd") || it->type == FourCC("nmhd")) {
      it = children.erase(it);
    } else {
      ++it;
    }
  }
  // A camm track ends up with neither gmhd nor nmhd in its minf.
  if (camm) return;
  if (gmhd.Child(FourCC("gmin")) != nullptr && gmhd.Child(FourCC("text")) != nullptr) {
    // Existing gpmd children go first, so that exactly one remains after the push.
    gmhd.children.erase(std::remove_if(gmhd.children.begin(), gmhd.children.end(),
                                       [](const MovBox& b) { return b.type == FourCC("gpmd"); }),
                        gmhd.children.end());
    gmhd.children.push_back(MakeLeafBox(FourCC("gpmd"), std::vector<uint8_t>(4, 0)));
    children.insert(children.begin(), gmhd);
    return;
  }
  // Reached when there was no gmhd or it lacked gmin or text; a complete one is then built from
  // scratch.
  gmhd = MovBox();
  gmhd.type = FourCC("gmhd");
  gmhd.container = true;
  std::vector<uint8_t> gmin(16, 0);
  WriteBE16(gmin.data() + 4, 0x40);  // graphics mode: dither copy
  WriteBE16(gmin.data() + 6, 0x8000);
  WriteBE16(gmin.data() + 8, 0x8000);
  WriteBE16(gmin.data() + 10, 0x8000);
  gmhd.children.push_back(MakeLeafBox(FourCC("gmin"), gmin));
  // The 36 bytes are a 3x3 identity matrix with its diagonal at bytes 0, 16 and 32. The first two
  // values are 16.16 fixed point, the last is 2.30, so 0x40000000 there means 1.0.
  std::vector<uint8_t> text(36, 0);
  WriteBE32(text.data() + 0, 0x00010000);
  WriteBE32(text.data() + 16, 0x00010000);
  WriteBE32(text.data() + 32, 0x40000000);
  gmhd.children.push_back(MakeLeafBox(FourCC("text"), text));
  gmhd.children.push_back(MakeLeafBox(FourCC("gpmd"), std::vector<uint8_t>(4, 0)));
  children.insert(children.begin(), gmhd);
}

// Merges chunks that lie back to back while they stay below `limit` bytes.
void Rechunk(TrackBoxes& t, uint64_t limit) {
  // Expands stsc and the chunk offsets to one file position per sample, groups the samples anew
  // and then writes both tables back. No media data moves. All checks come before the first write,
  // so an early return leaves the two tables consistent with each other.
  if (t.stbl == nullptr) return;
  MovBox* stsz = t.stbl->Child(FourCC("stsz"));
  MovBox* stsc = t.stbl->Child(FourCC("stsc"));
  MovBox* stco = t.stbl->Child(FourCC("stco"));
  MovBox* co64 = t.stbl->Child(FourCC("co64"));
  MovBox* offsets = stco != nullptr ? stco : co64;
  if (stsz == nullptr || stsc == nullptr || offsets == nullptr || stsz->data.size() < 12) return;
  const uint32_t constant = ReadBE32(stsz->data.data() + 4);
  const uint32_t count = ReadBE32(stsz->data.data() + 8);
  // A constant size means stsz has no table behind its header; otherwise the table must hold all
  // samples before sizeOf may index it.
  if (constant == 0 && uint64_t{count} * 4 > stsz->data.size() - 12) return;
  auto sizeOf = [&](uint32_t i) { return constant != 0 ? constant : ReadBE32(stsz->data.data() + 12 + 4 * size_t{i}); };
  const size_t width = stco != nullptr ? 4 : 8;
  if (offsets->data.size() < 8 || stsc->data.size() < 8) return;
  const uint32_t chunkCount = ReadBE32(offsets->data.data() + 4);
  const uint32_t runs = ReadBE32(stsc->data.data() + 4);
  if (uint64_t{chunkCount} * width > offsets->data.size() - 8 || uint64_t{runs} * 12 > stsc->data.size() - 8) return;
  std::vector<uint64_t> positions;
  uint32_t sample = 0;
  for (uint32_t r = 0; r < runs && sample < count; ++r) {
    const uint8_t* e = stsc->data.data() + 8 + 12 * size_t{r};
    const uint32_t first = ReadBE32(e);
    const uint32_t per = ReadBE32(e + 4);
    // A run lasts until the first chunk of the next one; the last run goes through the final
    // chunk, so with 10 chunks its end is 11.
    const uint32_t next = r + 1 < runs ? ReadBE32(e + 12) : chunkCount + 1;
    // Chunk numbers start at 1. The bounds on c keep a bad run from reading outside the offset
    // table.
    for (uint32_t c = first; c < next && c >= 1 && c <= chunkCount && sample < count; ++c) {
      const uint8_t* o = offsets->data.data() + 8 + width * (c - 1);
      uint64_t pos = width == 4 ? ReadBE32(o) : ReadBE64(o);
      for (uint32_t k = 0; k < per && sample < count; ++k) {
        positions.push_back(pos);
        pos += sizeOf(sample++);
      }
    }
  }
  // Fewer positions than samples means that the runs do not cover the track, and regrouping would
  // lose samples.
  if (positions.size() != count) return;
  std::vector<uint64_t> chunkStarts;
  std::vector<uint32_t> chunkSamples;
  uint64_t chunkSize = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t size = sizeOf(i);
    const bool contiguous = i > 0 && positions[i - 1] + sizeOf(i - 1) == positions[i];
    // With a limit of 4194304 and back-to-back samples of 1500000 bytes, two fit (3000000) and the
    // third would make 4500000, so it opens a new chunk. A sample that alone reaches the limit
    // still gets a chunk to itself.
    if (chunkStarts.empty() || !contiguous || chunkSize + size >= limit) {
      chunkStarts.push_back(positions[i]);
      chunkSamples.push_back(0);
      chunkSize = 0;
    }
    chunkSamples.back() += 1;
    chunkSize += size;
  }
  std::vector<uint8_t> newStsc(8, 0);
  uint32_t entries = 0;
  for (size_t c = 0; c < chunkSamples.size(); ++c) {
    // An stsc entry is needed only where the samples per chunk change. Chunks of 2, 2 and 1
    // samples give two entries: first chunk 1 with 2 samples, first chunk 3 with 1.
    if (c > 0 && chunkSamples[c] == chunkSamples[c - 1]) continue;
    uint8_t e[12];
    WriteBE32(e, static_cast<uint32_t>(c + 1));
    WriteBE32(e + 4, chunkSamples[c]);
    WriteBE32(e + 8, 1);
    newStsc.insert(newStsc.end(), e, e + 12);
    ++entries;
  }
  WriteBE32(newStsc.data() + 4, entries);
  std::copy(stsc->data.begin(), stsc->data.begin() + 4, newStsc.begin());
  stsc->data = std::move(newStsc);
  std::vector<uint8_t> newOffsets(offsets->data.begin(), offsets->data.begin() + 4);
  newOffsets.resize(8);
  WriteBE32(newOffsets.data() + 4, static_cast<uint32_t>(chunkStarts.size()));
  for (uint64_t start : chunkStarts) {
    uint8_t o[8];
    // The entry width stays that of the old box. Each start is the position of a sample in the
    // same file, so merging chunks creates no offset larger than those already listed.
    if (width == 4) {
      WriteBE32(o, static_cast<uint32_t>(start));
    } else {
      WriteBE64(o, start);
    }
    newOffsets.insert(newOffsets.end(), o, o + width);
  }
  offsets->data = std::move(newOffsets);
}

// FFmpeg writes a track's times at the movie timescale from whole units of
// the track's own timescale: a duration rounded up, a start delay rounded
// down. For a track timescale up to the movie's those units come back
// exactly; a media edit that also takes off a negative start (sound's
// priming) comes back to within one unit.
int64_t TrackUnits(uint64_t movieValue, uint32_t scale, bool duration) {
  // Rounds the opposite way to the writer. At scale 24000, 1001 units are 41708.33 movie units: a
  // duration is stored as 41709 and rounds down to 1001, a delay is stored as 41708 and rounds up
  // to 1001.
  return av_rescale_rnd(static_cast<int64_t>(movieValue), scale, kMovieTimescale,
                        duration ? AV_ROUND_DOWN : AV_ROUND_UP);
}

// The track's duration at the movie timescale, as its header holds it.
bool HeaderDuration(const MovBox* tkhd, uint64_t* duration) {
  if (tkhd == nullptr || tkhd->data.size() < 24) return false;
  const bool v1 = tkhd->data[0] == 1;
  // The wide times of version 1 move the duration from byte 20 to 28, so the payload must reach
  // byte 36.
  if (v1 && tkhd->data.size() < 36) return false;
  *duration = v1 ? ReadBE64(tkhd->data.data() + 28) : ReadBE32(tkhd->data.data() + 20);
  return true;
}

// The edit list's segment durations and start delay in the reference
// timescale, each from the track's own units, and the version chosen anew.
void AppleEdits(MovBox* elst, uint32_t scale, uint32_t reference) {
  if (elst == nullptr || elst->data.size() < 8) return;
  // The version sets the entry size for the whole list: 20 bytes with 64-bit segment and media
  // times, otherwise 12.
  const bool wasV1 = elst->data[0] == 1;
  const uint32_t count = ReadBE32(elst->data.data() + 4);
  const size_t entrySize = wasV1 ? 20 : 12;
  if (uint64_t{count} * entrySize > elst->data.size() - 8) return;
  struct Entry {
    int64_t segment;
    int64_t mediaTime;
    uint32_t rate;
  };
  std::vector<Entry> entries;
  bool v1 = false;
  for (uint32_t e = 0; e < count; ++e) {
    const uint8_t* p = elst->data.data() + 8 + entrySize * e;
    const uint64_t segment = wasV1 ? ReadBE64(p) : ReadBE32(p);
    // The 32-bit media time is sign-extended so that -1 still marks an empty edit. It counts in
    // the track's own timescale and is therefore carried over without rescaling.
    const int64_t mediaTime = wasV1 ? static_cast<int64_t>(ReadBE64(p + 8)) : static_cast<int32_t>(ReadBE32(p + 4));
    const uint32_t rate = ReadBE32(p + (wasV1 ? 16 : 8));
    // An empty edit is the start delay; the others play the media.
    const bool delay = mediaTime == -1;
    // For sound at 48000 and a reference of 24000, a segment of 21334 movie units is 1024 track
    // units and is written as 512.
    const int64_t written = av_rescale_rnd(TrackUnits(segment, scale, !delay), reference, scale,
                                           delay ? AV_ROUND_DOWN : AV_ROUND_UP);
    if (delay ? written >= 0x7FFFFFFF : segment >= 0x7FFFFFFF) v1 = true;
    if (mediaTime != static_cast<int32_t>(mediaTime)) v1 = true;
    entries.push_back({written, mediaTime, rate});
  }
  // Keeps the flags and the entry count; only the version byte is set anew. One entry that needs
  // 64 bits switches all of them, as the entries share one layout.
  std::vector<uint8_t> data(elst->data.begin(), elst->data.begin() + 8);
  data[0] = v1 ? 1 : 0;
  for (const Entry& entry : entries) {
    uint8_t bytes[20];
    if (v1) {
      WriteBE64(bytes, static_cast<uint64_t>(entry.segment));
      WriteBE64(bytes + 8, static_cast<uint64_t>(entry.mediaTime));
      WriteBE32(bytes + 16, entry.rate);
    } else {
      WriteBE32(bytes, static_cast<uint32_t>(entry.segment));
      WriteBE32(bytes + 4, static_cast<uint32_t>(entry.mediaTime));
      WriteBE32(bytes + 8, entry.rate);
    }
    data.insert(data.end(), bytes, bytes + (v1 ? 20 : 12));
  }
  elst->data = std::move(data);
}

// Moves the movie to the ProRes track's timescale. Since tkhd and elst durations count in the
// movie timescale, changing mvhd alone would make every track appear too long or too short, so
// they are converted in the loop that follows.
void AppleTimes(MovBox* moov, std::vector<TrackBoxes>& traks, const MovWriterEdit& edit) {
  // The last ProRes track with samples gives the timescale.
  const TrackBoxes* prores = nullptr;
  uint32_t proresScale = 0;
  for (size_t i = 0; i < traks.size() && i < edit.tracks.size(); ++i) {
    uint32_t scale = 0;
    uint64_t duration = 0;
    if (edit.tracks[i].codec == AV_CODEC_ID_PRORES && SampleCount(traks[i]) > 0 &&
        MediaTime(traks[i].mdhd, &scale, &duration)) {
      prores = &traks[i];
      proresScale = scale;
    }
  }
  if (prores == nullptr || proresScale == 0) return;
  if (MovBox* mvhd = moov->Child(FourCC("mvhd"))) {
    const bool v1 = !mvhd->data.empty() && mvhd->data[0] == 1;
    if (mvhd->data.size() >= (v1 ? 32u : 20u)) {
      WriteBE32(mvhd->data.data() + (v1 ? 20 : 12), proresScale);
      uint64_t header = 0;
      // Must be read before the loop below rewrites this tkhd, because TrackUnits expects a value
      // that is still at kMovieTimescale.
      const uint64_t own = HeaderDuration(prores->tkhd, &header) ? TrackUnits(header, proresScale, true) : 0;
      // Without a duration of its own the longest track's stays.
      const uint64_t written = own != 0 ? own : (v1 ? ReadBE64(mvhd->data.data() + 24) : ReadBE32(mvhd->data.data() + 16));
      PutVersioned(mvhd->data, 16, 24, v1, written);
      LLOG(INFO) << "apple layout: mvhd timesacle " << proresScale << ", duration " << written;
    }
  }
  for (TrackBoxes& t : traks) {
    uint32_t scale = 0;
    uint64_t duration = 0;
    if (!MediaTime(t.mdhd, &scale, &duration) || scale == 0) continue;
    uint64_t header = 0;
    // A track without samples keeps what FFmpeg wrote for it.
    if (SampleCount(t) > 0 && HeaderDuration(t.tkhd, &header)) {
      // Goes through the track's own units instead of scaling the rounded header value directly,
      // so the earlier rounding does not add up with this one.
      const int64_t own = TrackUnits(header, scale, true);
      PutVersioned(t.tkhd->data, 20, 28, t.tkhd->data[0] == 1,
                   static_cast<uint64_t>(av_rescale_rnd(own, proresScale, scale, AV_ROUND_UP)));
    }
    AppleEdits(t.elst, scale, proresScale);
  }
}

}  // namespace

// Gives the mode bits for an FFmpeg muxer name, which must not be null. "3g2" yields 0x14, so a
// test for the 3gp bit 0x04 also matches it.
int MovWriterMode(const char* muxer) {
  static const std::pair<const char*, int> kModes[] = {
      {"mp4", 0x01}, {"mov", 0x02}, {"3gp", 0x04}, {"psp", 0x08}, {"3g2", 0x10 | 0x04},
      {"ipod", 0x20}, {"ismv", 0x40}, {"f4v", 0x80}};
  for (const auto& [name, mode] : kModes) {
    if (std::strcmp(muxer, name) == 0) return mode;
  }
  // Names not in the table are treated as mp4.
  return 0x01;
}

// Takes the codec fields from codecpar and the optional marks from the stream's metadata; an
// absent key leaves its field at the default.
MovWriterTrack DescribeTrack(const AVStream* stream, MovDataTrack data) {
  MovWriterTrack t;
  const AVCodecParameters* par = stream->codecpar;
  t.type = par->codec_type;
  t.codec = par->codec_id;
  t.tag = par->codec_tag;
  t.width = par->width;
  t.primaries = par->color_primaries;
  t.transfer = par->color_trc;
  t.matrix = par->color_space;
  t.data = data;
  auto value = [&](const char* key) -> const char* {
    const AVDictionaryEntry* e = av_dict_get(stream->metadata, key, nullptr, 0);
    return e != nullptr ? e->value : nullptr;
  };
  // Only the exact value "1" counts, the mark's mere presence does not.
  const char* spatial = value("spatial_audio");
  t.spatialAudio = spatial != nullptr && std::strcmp(spatial, "1") == 0;
  const char* mapping = value("spherical_mapping");
  const char* stereo = value("stereo_3d");
  // Both keys are required, since SphericalXml fills in both; with just one of them no uuid box is
  // written.
  t.hasSpherical = mapping != nullptr && stereo != nullptr;
  if (t.hasSpherical) {
    t.sphericalMapping = mapping;
    t.stereo3d = stereo;
  }
  if (const char* handler = value("handler")) t.handlerName = handler;
  return t;
}

// Fills the projection and stereo mode into a fixed text. The buffer limits the result to 1023
// characters, and the returned string goes into the uuid box without a terminating zero.
std::string SphericalXml(const std::string& mapping, const std::string& stereo) {
  char text[1024];
  std::snprintf(text, sizeof(text),
                "<rdf:SphericalVideo xmlns:GSpherical='http://ns.google.com/videos/1.0/spherical/'\n"
                "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
                "<GSpherical:Spherical>true</GSpherical:Spherical>\n"
                "<GSpherical:Stitched>true</GSpherical:Stitched>\n"
                "<GSpherical:ProjectionType>%s</GSpherical:ProjectionType>\n"
                "<GSpherical:StereoMode>%s</GSpherical:StereoMode><GSpherical:StitchingSoftware>"
                "Corvana</GSpherical:StitchingSoftware>\n"
                "<GSpherical:SourceCount>2</GSpherical:SourceCount>\n"
                "</rdf:SphericalVideo>\n",
                mapping.c_str(), stereo.c_str());
  return text;
}

// Returns false only when there is no moov; with several, the last one is edited. Traks beyond the
// end of edit.tracks, or the reverse, get no track edit.
bool EditMovie(std::vector<MovBox>* boxes, const MovWriterEdit& edit) {
  MovBox* moov = nullptr;
  for (MovBox& box : *boxes) {
    if (box.type == FourCC("moov")) moov = &box;
  }
  if (moov == nullptr) return false;
  std::vector<TrackBoxes> traks;
  for (MovBox& child : moov->children) {
    if (child.type == FourCC("trak")) traks.push_back(Find(&child));
  }
  for (size_t i = 0; i < traks.size() && i < edit.tracks.size(); ++i) {
    TrackBoxes& t = traks[i];
    const MovWriterTrack& track = edit.tracks[i];
    // Only the first sample entry of a track is edited. The pointer must be used before the uuid
    // insertion below, which may move the boxes it points into.
    MovBox* entry = t.stsd != nullptr && !t.stsd->children.empty() ? &t.stsd->children.front() : nullptr;
    if (track.type == AVMEDIA_TYPE_VIDEO) {
      if (entry != nullptr) EditVideoEntry(entry, track, edit);
      if (track.hasSpherical) {
        LLOG(INFO) << "write spherical " << track.sphericalMapping << " uuid metadata";
        MovBox uuid;
        uuid.type = FourCC("uuid");
        uuid.extendedType.assign(kSphericalUuid, kSphericalUuid + 16);
        const std::string xml = SphericalXml(track.sphericalMapping, track.stereo3d);
        uuid.data.assign(xml.begin(), xml.end());
        // Places the uuid box in front of udta, or at the end of the trak when there is none.
        auto at = t.trak->children.begin();
        while (at != t.trak->children.end() && at->type != FourCC("udta")) ++at;
        t.trak->children.insert(at, std::move(uuid));
        t = Find(t.trak);  // the insertion moved the trak's children
      }
      // Comes after the new Find, as Rechunk works through t.stbl. Widths below 1280 get chunks
      // under 2 MiB, 1280 and above under 4 MiB.
      if (edit.apple && track.codec == AV_CODEC_ID_PRORES) {
        Rechunk(t, track.width < 1280 ? (2u << 20) : (4u << 20));
      }
    } else if (track.type == AVMEDIA_TYPE_AUDIO && track.spatialAudio && entry != nullptr &&
               entry->type == FourCC("mp4a") && !edit.movMode) {
      AddSpatialAudio(entry);
    } else if (track.data != MovDataTrack::kNone) {
      EditDataTrack(t, track, edit);
    }
  }
  if (edit.apple) {
    // The data track edits change minf's children without refreshing their TrackBoxes, so every
    // trak is looked up again before AppleTimes reads stbl through them.
    traks.clear();
    for (MovBox& child : moov->children) {
      if (child.type == FourCC("trak")) traks.push_back(Find(&child));
    }
    AppleTimes(moov, traks, edit);
  }
  return true;
}

// Adds delta to each moof offset in the tfra tables of mfra, for when the fragments have moved in
// the file by that many bytes.
void ShiftFragmentIndex(std::vector<MovBox>* boxes, int64_t delta) {
  for (MovBox& box : *boxes) {
    if (box.type != FourCC("mfra")) continue;
    for (MovBox& tfra : box.children) {
      if (tfra.type != FourCC("tfra") || tfra.data.size() < 16) continue;
      const bool v1 = tfra.data[0] == 1;
      const uint32_t sizes = ReadBE32(tfra.data.data() + 8);
      const uint32_t count = ReadBE32(tfra.data.data() + 12);
      // An entry is a time and an offset, 8 or 4 bytes each, then three numbers whose lengths are
      // stored as 2-bit values minus one. Version 1 with sizes 0 gives 16 + 1 + 1 + 1 = 19 bytes,
      // with 0x3F it gives 16 + 4 + 4 + 4 = 28.
      const size_t entry = (v1 ? 16 : 8) + ((sizes >> 4) & 3) + 1 + ((sizes >> 2) & 3) + 1 + (sizes & 3) + 1;
      if (uint64_t{count} * entry > tfra.data.size() - 16) continue;
      for (uint32_t i = 0; i < count; ++i) {
        uint8_t* p = tfra.data.data() + 16 + entry * i + (v1 ? 8 : 4);
        if (v1) {
          // A negative delta works through unsigned wraparound: 100 plus the unsigned form of -20
          // is 80. The 32-bit branch relies on the same.
          WriteBE64(p, ReadBE64(p) + static_cast<uint64_t>(delta));
        } else {
          WriteBE32(p, ReadBE32(p) + static_cast<uint32_t>(delta));
        }
      }
    }
  }
}

}  // namespace cvn
