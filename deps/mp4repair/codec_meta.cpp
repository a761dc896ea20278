#include "codec_meta.h"

#include <cstring>
#include <iterator>

#include "endian.h"

namespace cvn::mp4repair {

namespace {

// Any small word reads as a timecode: a candidate yields to every other
// track's match, so a picture or frame whose first word is small stays theirs.
constexpr float kTimecodeChance = 1.0f;
constexpr float kFdscChance = 65536.0f;
// A record of a kind the reference never wrote rests on its two letters: it
// yields like a timecode and is taken only where samples follow it.
constexpr float kLooseFdscChance = 1.0f;
constexpr uint32_t kLetters = uint32_t('G') << 8 | uint32_t('P');
// Bytes of a record of kind 4 before its payload, and of records of kinds
// without a stated length.
constexpr int64_t kFdscHeader = 16;
constexpr float kMarkerChance = 1048576.0f;
constexpr float kBoxChance = 50000000.0f;
constexpr float kRecordBoxChance = float(50000000.0 * 10000000000.0);
constexpr float kPrivateChance = 1e30f;
constexpr float kUnterminatedTextChance = 256.0f;

constexpr uint32_t kMaxTimecode = 2592000;
constexpr uint32_t kMaxMetadataBox = 200;
constexpr uint32_t kMinBox = 8;
constexpr uint32_t kMaxText = 4096;
constexpr uint32_t kMaxTextBox = 4096;
constexpr int32_t kPrivateMarkerLength = 250;

constexpr const char* kGpmfKeys[] = {"DEVC", "DVID", "DVNM", "STRM", "STNM", "RMRK", "SCAL",
                                     "SIUN", "UNIT", "TYPE", "TSMP", "TIMO", "EMPT"};
constexpr const char* kTextBoxes[] = {"encd", "styl", "ftab", "hlit", "hclr",
                                      "drpo", "drpt", "imag", "metr"};
// Payload bytes of camera-motion packet types 0 to 7.
constexpr int32_t kCammPayload[] = {12, 8, 12, 12, 12, 24, 56, 12};
constexpr uint8_t kPrivateMarker[] = {0x00, 0xF8, 0x30, 0x30};

template <size_t N>
bool IsOneOf(const uint8_t* p, const char* const (&types)[N]) {
  for (const char* type : types) {
    if (std::memcmp(p, type, 4) == 0) return true;
  }
  return false;
}

MatchResult Found(int64_t offset, float chance) {
  MatchResult result;
  result.offset = offset;
  result.chance = chance;
  return result;
}

// First offset in [1, limit) whose `need` bytes fit in the window and pass `test`.
template <typename Test>
MatchResult SearchFor(const uint8_t* data, int32_t window_length, int32_t limit, int32_t need,
                      float chance, Test test) {
  for (int32_t p = 1; p < limit && p + need <= window_length; ++p) {
    if (test(data + p)) return Found(p, chance);
  }
  return MatchResult();
}

// Payload size of the camera-motion packet at `p`, or -1 when its header
// fails the test: a zero reserved word and a 16-bit type below 8. (Either
// half alone reads the length field of most pictures under 2 KiB, and of
// the sample after a motion sample, as a packet.)
int32_t CammPayload(const uint8_t* p) {
  const bool taken = p[0] == 0 && p[1] == 0 && p[3] == 0;
  if (!taken || p[2] >= std::size(kCammPayload)) return -1;
  return kCammPayload[p[2]];
}

// The id of the device whose record begins at `p` ("DEVC" holding first
// "DVID" with one 32-bit item), or -1.
int64_t DeviceId(const uint8_t* p, int64_t length) {
  if (length < 20 || std::memcmp(p, "DEVC", 4) != 0 || std::memcmp(p + 8, "DVID", 4) != 0 ||
      p[13] != 4 || ReadBigEndian16(p + 14) != 1) {
    return -1;
  }
  return ReadBigEndian32(p + 16);
}

bool IsPrivateRecord(const uint8_t* p) {
  return std::memcmp(p, "mijd", 4) == 0 || std::memcmp(p, kPrivateMarker, 4) == 0;
}

}  // namespace

MatchResult TMCDCodec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  if (max_length < 4 || ReadBigEndian32(data) > kMaxTimecode) return result;
  result.length = 4;
  result.chance = kTimecodeChance;
  return result;
}

// A telemetry sample is a run of records, one per device: each a key, a
// type, the size of one item and their count, its payload padded to whole
// words. The run ends where no record of a known key follows.
MatchResult GPMDCodec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  int64_t pos = 0;
  // A sample holds one record per device: a device's record again begins
  // the next sample (two seconds in one chunk).
  const int64_t first_device = DeviceId(data, max_length);
  // A later device's record is no sample's start: it is the tail of a
  // sample whose head damage took.
  if (!first_devices_.empty() && first_devices_.count(first_device) == 0) return result;
  while (pos + 8 <= max_length && IsOneOf(data + pos, kGpmfKeys)) {
    if (pos > 0 && first_device >= 0 && DeviceId(data + pos, max_length - pos) == first_device) break;
    const int64_t payload = int64_t(data[pos + 5]) * ReadBigEndian16(data + pos + 6);
    const int64_t record = 8 + (payload + 3) / 4 * 4;
    // A record the window cuts is a sample the end of the data cut: the
    // first gives the length the scan cannot take; a later one, none.
    if (pos > 0 && pos + record > max_length) return result;
    pos += record;
  }
  if (pos == 0 || pos > INT32_MAX) return result;
  result.length = int32_t(pos);
  result.chance = kMarkerChance;
  return result;
}

void GPMDCodec::LearnSample(const uint8_t* data, int32_t length) {
  first_devices_.insert(DeviceId(data, length));
}

MatchResult GPMDCodec::Search(const uint8_t* data, int32_t window_length, int32_t limit) {
  return SearchFor(data, window_length, limit, 4, kMarkerChance,
                   [](const uint8_t* p) { return IsOneOf(p, kGpmfKeys); });
}

MatchResult CAMMCodec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  int64_t pos = 0;
  while (pos + 4 <= max_length) {
    const int32_t payload = CammPayload(data + pos);
    if (payload < 0 || pos + 4 + payload > max_length) break;
    // Zeros (silence of PCM) read as packets of type 0: a packet of a type
    // no reference sample began with is none.
    if (!KnownType(data[pos + 2])) break;
    // A sample holds no more packets than the reference's largest: the next
    // sample, or silence of PCM after it, reads as packets too.
    if (pos > 0 && stats.largest_sample > 0 && pos + 4 + payload > stats.largest_sample) break;
    result.chance = kMarkerChance;
    result.length += payload + 4;
    pos += payload + 4;
    if (result.length > max_length - 60) break;
  }
  return result;
}

bool CAMMCodec::KnownType(uint8_t type) {
  if (types_from_ != stats.beginnings4.size()) {
    types_from_ = stats.beginnings4.size();
    types_.reset();
    for (const auto& entry : stats.beginnings4) {
      const uint32_t beginning = uint32_t(entry.first);
      if ((beginning & 0xffff00ff) == 0 && (beginning >> 8) < std::size(kCammPayload)) {
        types_.set(beginning >> 8);
      }
    }
  }
  return types_.none() || types_.test(type);
}

MatchResult CAMMCodec::Search(const uint8_t* data, int32_t window_length, int32_t limit) {
  return SearchFor(data, window_length, limit, 4, kMarkerChance, [&](const uint8_t* p) {
    const int32_t payload = CammPayload(p);
    return payload >= 0 && (p - data) + 4 + payload <= window_length;
  });
}

MatchResult FDSCCodec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  if (max_length < 4 || data[0] != 'G' || data[1] != 'P') return result;
  int64_t length = kFdscHeader;
  if (data[2] == 'R' && data[3] == 'O') {
    if (max_length < 6) return result;
    length = ReadLittleEndian16(data + 4);
  } else if (data[2] == 3) {
    length = 152;
  } else if (data[2] == 4 && SizedByWord()) {
    if (max_length < 8) return result;
    length = int64_t(ReadBigEndian32(data + 4)) + kFdscHeader;
  } else if (data[2] == 5) {
    length = 20;
  } else if (data[2] == 15) {
    length = 220;
  }
  if (length > INT32_MAX) return result;
  result.length = int32_t(length);
  result.chance = KnownKind(data[2]) ? kFdscChance : kLooseFdscChance;
  return result;
}

// Two letters begin every record; with its kind three bytes tell it apart
// from other media. The kinds the reference's records began with (any,
// while the statistics know none).
bool FDSCCodec::KnownKind(uint8_t kind) {
  if (kinds_from_ != stats.beginnings4.size()) {
    kinds_from_ = stats.beginnings4.size();
    kinds_.reset();
    for (const auto& entry : stats.beginnings4) {
      const uint32_t beginning = uint32_t(entry.first);
      if (beginning >> 16 == kLetters) kinds_.set(beginning >> 8 & 0xff);
    }
  }
  return kinds_.none() || kinds_.test(kind);
}

bool FDSCCodec::SizedByWord() {
  if (sized_from_ != stats.beginnings8.size()) {
    sized_from_ = stats.beginnings8.size();
    sized_by_word_ = true;
    for (const auto& entry : stats.beginnings8) {
      const uint64_t beginning = uint64_t(entry.first);
      if (beginning >> 40 != (uint64_t(kLetters) << 8 | 4)) continue;
      const int64_t stated = int64_t(beginning & 0xffffffff) + kFdscHeader;
      if (stats.largest_sample > 0 && stated > stats.largest_sample) sized_by_word_ = false;
    }
  }
  return sized_by_word_;
}

MatchResult FDSCCodec::Search(const uint8_t* data, int32_t window_length, int32_t limit) {
  return SearchFor(data, window_length, limit, 2, kMarkerChance,
                   [](const uint8_t* p) { return p[0] == 'G' && p[1] == 'P'; });
}

MatchResult MIJDCodec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  if (max_length < 4) return result;
  int64_t length = 0;
  if (std::memcmp(data, "mijd", 4) == 0) {
    if (max_length < 52) return result;
    length = int64_t(ReadLittleEndian32(data + 44)) + ReadLittleEndian32(data + 48);
  } else if (std::memcmp(data, kPrivateMarker, 4) == 0) {
    length = kPrivateMarkerLength;
  } else {
    return result;
  }
  if (length > INT32_MAX) return result;
  result.length = int32_t(length);
  result.chance = kPrivateChance;
  return result;
}

MatchResult MIJDCodec::Search(const uint8_t* data, int32_t window_length, int32_t limit) {
  return SearchFor(data, window_length, limit, 4, kPrivateChance, IsPrivateRecord);
}

MatchResult MBEXCodec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  if (max_length < 4) return result;
  const uint32_t size = ReadBigEndian32(data);
  if (size < kMinBox || size > kMaxMetadataBox) return result;
  result.length = int32_t(size);
  const bool record = max_length >= 12 && std::memcmp(data + 8, "crec", 4) == 0;
  result.chance = record ? kRecordBoxChance : kBoxChance;
  return result;
}

MatchResult TEXTCodec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  if (max_length < 4) return result;
  const int32_t key = int32_t(ReadBigEndian32(data));
  const auto& b4 = stats.beginnings4;
  const auto known = b4.find(key);
  if (stats.chunk_size != 0 && b4.size() == 1) {
    if (known == b4.end()) return result;
    result.chance = kMarkerChance;
    result.length = stats.chunk_size;
    return result;
  }
  const uint32_t n = ReadBigEndian16(data);
  if (n > kMaxText || int64_t(n) + 2 > max_length) return result;
  if (data[n + 1] != 0) result.chance = kUnterminatedTextChance;
  if (n < 128 || known != b4.end()) {
    result.chance = known != b4.end() ? known->second : 0.0f;
    result.length = int32_t(n) + 2;
    return result.chance != 0 ? result : MatchResult();
  }
  int64_t pos = int64_t(n) + 2;
  while (pos < int64_t(max_length) - 10 && pos + 8 <= max_length) {
    const uint32_t size = ReadBigEndian32(data + pos);
    if (size == 0 || size > kMaxTextBox || pos + size > max_length) break;
    if (!IsOneOf(data + pos + 4, kTextBoxes)) break;
    result.chance = kMarkerChance;
    result.length = int32_t(pos + size);
    pos += size;
  }
  return result;
}

}  // namespace cvn::mp4repair
