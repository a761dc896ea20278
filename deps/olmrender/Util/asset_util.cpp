/*
 * Collects the sensor records that each video segment carries in its trailer and joins them into
 * one run. Each public reader picks a frame type and a record layout; the joining code opens every
 * segment in playlist order, reads that frame and cuts the overlap between neighbours by comparing
 * record keys. The callers get either the joined bytes or a raw-data object built over them,
 * together with time offsets or a frame rate where needed. File-backed gyro data takes another
 * path, with a byte range per segment and no joining. A failure shows as an empty buffer or a null
 * pointer, so callers must test for both.
 */
#include "Util/asset_util.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "Source/extra_info_asset.h"
#include "Source/extra_info_source.h"
#include "Source/url.h"
#include "Source/video_asset.h"
#include "extra_info/frame_type.h"
#include "extra_info/io_tool.h"
#include "llog/llog.h"

namespace olmrender {
namespace AssetUtil {
namespace {

constexpr const char* kJoinContext = "olmrender::AssetUtil::ReadFrameRawData: ";
// Trailer frame types the trailer library leaves unnamed.
constexpr int kFrameGps = 7;
constexpr int kFrameStarNum = 8;
constexpr int kFrameThreeA = 9;
constexpr int kFrameSpeed = 16;

template <typename T>
T LittleEndian(const uint8_t* p) {
  // Copying avoids a misaligned read: records of 53 or 11 bytes put most of their successors at
  // odd addresses. The bytes are taken in host order, so the value is right on a little-endian
  // machine.
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// The size of one record and the order of two records by their key.
struct RecordLayout {
  // The step from one record to the next, in bytes. It must match the stored format exactly, since
  // the joining code derives record counts and cut positions from it.
  uint64_t size;
  // True when record a comes after record b.
  bool (*After)(const uint8_t* a, const uint8_t* b);
};

template <typename T>
bool AfterBy(const uint8_t* a, const uint8_t* b) {
  // The key sits at the start of the record. The comparison is strict, so a record with an equal
  // key does not count as newer and is dropped at a join.
  return LittleEndian<T>(a) > LittleEndian<T>(b);
}

// A 64-bit value, then a 16-bit value at byte 8.
bool AfterByTwoParts(const uint8_t* a, const uint8_t* b) {
  const int64_t a1 = LittleEndian<int64_t>(a), b1 = LittleEndian<int64_t>(b);
  // The 16-bit part decides only between equal first parts: (100, 5) comes after (100, 3), while
  // (99, 900) does not come after (100, 0).
  if (a1 != b1) return a1 > b1;
  return LittleEndian<uint16_t>(a + 8) > LittleEndian<uint16_t>(b + 8);
}

// Each layout pairs a record size with the type of its leading key. Signedness matters: a negative
// key read as unsigned would sort after every positive one.
constexpr RecordLayout kRawGyro{20, AfterBy<uint64_t>};
constexpr RecordLayout kGyro{56, AfterBy<int64_t>};
constexpr RecordLayout kExposure{16, AfterBy<int64_t>};
constexpr RecordLayout kTimestamp{8, AfterBy<int64_t>};
constexpr RecordLayout kThreeA{48, AfterBy<uint32_t>};
constexpr RecordLayout kGps{53, AfterByTwoParts};
constexpr RecordLayout kStarNum{11, AfterByTwoParts};
constexpr RecordLayout kSpeed{16, AfterBy<uint64_t>};

// The segment's trailer tool over its byte source (which must outlive the
// tool); null when no trailer is found.
std::shared_ptr<extra_info::IOTool> OpenSegmentExtraInfo(
    const cvn::EmSegment& segment, const std::string& cacheDir,
    std::shared_ptr<extra_info::IOSource>& source) {
  // The tool is given only a raw pointer, so the source goes back to the caller through the
  // reference, which keeps it alive for as long as the tool is used.
  source = CreateExtraInfoSource(Url(segment.url), cacheDir, kNoNetworkId);
  if (!source) return nullptr;
  auto tool = std::make_shared<extra_info::IOTool>(source.get());
  // A tool that opens but reports a version below 1 counts as having no trailer.
  if (tool->Open() != 0 || tool->Version() < 1) return nullptr;
  return tool;
}

std::shared_ptr<RawDataFileBuffer> CreateSegmentFileBuffer(const cvn::EmSegment& segment,
                                                           uint64_t recordSize, int frameType,
                                                           const std::string& cacheDir) {
  // Declared before the tool so that it is destroyed after it; the tool points into this source.
  std::shared_ptr<extra_info::IOSource> source;
  const std::shared_ptr<extra_info::IOTool> tool = OpenSegmentExtraInfo(segment, cacheDir, source);
  if (!tool) return nullptr;
  extra_info::FrameInfo frame;
  if (tool->GetFrameInfo(static_cast<uint8_t>(frameType & 0xFF), frame) != 0 || frame.size <= 0) {
    return nullptr;
  }
  // Turns the frame's place into a byte range of the whole file, end exclusive. With a tool offset
  // of 1000, a frame offset of 200 and a size of 560, the range is 1200 to 1760, which holds 28
  // raw gyro records of 20 bytes. The buffer is built from the URL and this range, so the tool may
  // go away on return.
  const uint64_t start = static_cast<uint64_t>(tool->Offset() + frame.offset);
  return std::make_shared<RawDataFileBuffer>(segment.url, start, start + frame.size, recordSize,
                                             cacheDir);
}

// Joins the records of one frame type of every segment: the first segment
// whole, each later one from its first record newer than the last record
// kept. Any failure leaves the output empty.
void ReadFrameRawData(const Playlist& playlist, awl::WritableBufferRef& output, int frameType,
                      const RecordLayout& layout, const std::string& cacheDir) {
  // Cleared before anything can fail, so that each early return below leaves the caller with an
  // empty buffer instead of old or partial data.
  output.Clear();
  const std::vector<cvn::EmSegment> segments =
      playlist ? playlist->segments_ : std::vector<cvn::EmSegment>();
  if (segments.empty()) {
    LLOG(ERROR) << kJoinContext << "play list is empty";
    return;
  }
  // The bytes [begin, end) of each segment's payload that go to the output,
  // copied once when all are read.
  struct Piece {
    awl::WritableBufferRef bytes;
    uint64_t begin;
    uint64_t end;
  };
  std::vector<Piece> pieces;
  // Points into a payload held by the pieces, so it relies on a moved buffer keeping its bytes at
  // the same address.
  const uint8_t* last = nullptr;  // the last whole record kept
  for (const cvn::EmSegment& segment : segments) {
    std::shared_ptr<extra_info::IOSource> source;
    const std::shared_ptr<extra_info::IOTool> tool =
        OpenSegmentExtraInfo(segment, cacheDir, source);
    if (!tool) {
      LLOG(WARNING) << kJoinContext << "create iotool fail, url:" << segment.url;
      return;
    }
    extra_info::FrameInfo frame;
    if (tool->GetFrameInfo(static_cast<uint8_t>(frameType), frame) != 0 || frame.size < 1) {
      LLOG(WARNING) << kJoinContext << "read frame info fail, url:" << segment.url;
      return;
    }
    // The frame lies inside the block the tool checked against the source.
    awl::WritableBufferRef payload(frame.size);
    // A payload of the wrong size means the allocation did not succeed; the read is then skipped
    // and the next check reports it.
    if (payload.Size() == frame.size &&
        tool->ReadFrame(frame, payload.MutableData(), frame.size, 0) != 0) {
      LLOG(WARNING) << kJoinContext << "read frame fail, url:" << segment.url;
      return;
    }
    if (payload.Size() != frame.size || payload.Data() == nullptr) {
      LLOG(ERROR) << kJoinContext << "conver uint8_t* to item type failed";
      return;
    }
    const uint64_t size = static_cast<uint64_t>(payload.Size());
    // Counts whole records only; 45 bytes of 20-byte records give 2, and the 5 bytes left over
    // play no part in the comparisons.
    const uint64_t n = size / layout.size;
    uint64_t i = 0;
    // Skips the records that the earlier segments already cover. If the last kept key is 500 and
    // this segment holds 480, 500 and 520, i stops at 2 and the copy starts at 520. The scan ends
    // at the first newer record and does not look at the order of those behind it. Without a kept
    // record to compare with, nothing is skipped.
    if (!pieces.empty()) {
      while (i < n && last && !layout.After(payload.Data() + i * layout.size, last)) ++i;
      // Nothing newer here, so the segment adds no piece; the last record and the tail of the
      // previous piece stay untouched.
      if (i == n) continue;
      // Later records must start on a record boundary: a partial record at
      // the end of what was kept is dropped.
      Piece& previous = pieces.back();
      // Begin is itself a multiple of the record size, so rounding the length down is enough: a
      // piece from 40 to 105 with 20-byte records now ends at 100.
      previous.end = previous.begin + (previous.end - previous.begin) / layout.size * layout.size;
    }
    // Must run before the payload is moved away on the next step. The test matters for a first
    // segment without a whole record, where n - 1 would wrap around.
    if (n > i) last = payload.Data() + (n - 1) * layout.size;
    // The end is the full payload size, so a partial record at the tail survives unless a later
    // piece follows and trims it.
    pieces.push_back({std::move(payload), i * layout.size, size});
  }
  // A lone piece is the first segment's payload, uncut at both ends, and can be handed over
  // without a copy. This also covers playlists whose later segments brought nothing newer.
  if (pieces.size() == 1) {
    output = std::move(pieces.front().bytes);
    return;
  }
  uint64_t total = 0;
  for (const Piece& piece : pieces) total += piece.end - piece.begin;
  awl::WritableBufferRef joined;
  // Buffer sizes are ints. A larger total leaves the joined buffer empty, and the size check that
  // follows turns this into a logged failure.
  if (total <= INT32_MAX) joined = awl::WritableBufferRef(static_cast<int>(total));
  if (static_cast<uint64_t>(joined.Size()) != total || joined.MutableData() == nullptr) {
    LLOG(ERROR) << kJoinContext << "conver uint8_t* to item type failed";
    return;
  }
  uint8_t* at = joined.MutableData();
  for (const Piece& piece : pieces) {
    std::memcpy(at, piece.bytes.Data() + piece.begin, piece.end - piece.begin);
    at += piece.end - piece.begin;
  }
  output = std::move(joined);
}

awl::WritableBufferRef ReadFrames(const Playlist& playlist, int frameType,
                                  const RecordLayout& layout, const std::string& cacheDir) {
  awl::WritableBufferRef output;
  ReadFrameRawData(playlist, output, frameType, layout, cacheDir);
  return output;
}

std::string FirstUrl(const Playlist& playlist) {
  return playlist && !playlist->segments_.empty() ? playlist->segments_.front().url : "";
}

bool IsEmpty(const Playlist& playlist, const char* context) {
  if (playlist && !playlist->segments_.empty()) return false;
  LLOG(ERROR) << context << "play list is empty";
  return true;
}

}  // namespace

std::vector<double> ReadFirstFrameTimestampOffset(const Playlist& playlist,
                                                  const std::string& cacheDir) {
  if (IsEmpty(playlist, "olmrender::AssetUtil::ReadFirstFrameTimestampOffset: ")) return {};
  std::vector<double> offsets;
  for (const cvn::EmSegment& segment : playlist->segments_) {
    ExtraInfoAsset asset(segment.url, cacheDir, kNoNetworkId);
    if (asset.Parse(MetadataOption::ExtraInfo)) {
      offsets.push_back(asset.GetFirstFrameTimeOffsetMs());
    } else {
      LLOG(ERROR) << "olmrender::AssetUtil::ReadFirstFrameTimestampOffset: "
                  << "parse asset fail, set time offset to 0.0, url:" << segment.url;
      // A failed segment still takes its slot, so that entry i keeps belonging to segment i.
      offsets.push_back(0.0);
    }
  }
  return offsets;
}

std::shared_ptr<GyroRawData> ReadGyroData(const Playlist& playlist, int gyroType, bool rawGyro,
                                          bool fileBacked, int frameType,
                                          const std::string& cacheDir) {
  constexpr const char* kContext = "olmrender::AssetUtil::ReadGyroData: ";
  CHECK(frameType == extra_info::FrameType::FrameTypeGyro ||
        frameType == extra_info::FrameType::FrameTypeGyroSecondary);
  if (IsEmpty(playlist, kContext)) return nullptr;
  // The flag must agree with what the trailer really stores, because nothing here checks it: 560
  // bytes are 28 records in the raw layout but 10 in the other.
  const RecordLayout& layout = rawGyro ? kRawGyro : kGyro;
  std::vector<std::shared_ptr<RawDataBufferBase>> buffers;
  if (fileBacked) {
    for (const cvn::EmSegment& segment : playlist->segments_) {
      std::shared_ptr<RawDataFileBuffer> buffer =
          CreateSegmentFileBuffer(segment, layout.size, frameType, cacheDir);
      if (!buffer) {
        LLOG(INFO) << kContext << "extra not have frame type FrameTypeGyro, url:" << segment.url;
        // One segment without usable data discards the buffers gathered so far; the result covers
        // the whole playlist or is null.
        return nullptr;
      }
      buffers.push_back(std::move(buffer));
    }
  } else {
    awl::WritableBufferRef joined = ReadFrames(playlist, frameType, layout, cacheDir);
    if (joined.Empty()) {
      LLOG(INFO) << kContext << "extra not have frame type FrameTypeGyro, url:" << FirstUrl(playlist);
      return nullptr;
    }
    buffers.push_back(std::make_shared<RawDataMemBuffer>(std::move(joined), layout.size));
  }
  // The offsets hold one entry per segment in both modes, whereas the buffer list has one entry
  // per segment only when file-backed and a single joined one otherwise.
  return std::make_shared<FixGyroData>(gyroType, ReadFirstFrameTimestampOffset(playlist, cacheDir),
                                       std::move(buffers));
}

std::shared_ptr<FixedExposureRawData> ReadExposureData(const Playlist& playlist, int frameType,
                                                       const std::string& cacheDir,
                                                       float timeScale) {
  constexpr const char* kContext = "olmrender::AssetUtil::ReadExposureData: ";
  CHECK(frameType == extra_info::FrameType::FrameTypeExposure ||
        frameType == extra_info::FrameType::FrameTypeExposureSecondary);
  if (IsEmpty(playlist, kContext)) return nullptr;
  awl::WritableBufferRef joined = ReadFrames(playlist, frameType, kExposure, cacheDir);
  if (joined.Empty()) {
    LLOG(INFO) << kContext << "extra not have frame type "
               << (frameType == extra_info::FrameType::FrameTypeExposure
                       ? "FrameTypeExposure"
                       : "FrameTypeExposureSecondary")
               << ", url:" << FirstUrl(playlist);
    return nullptr;
  }
  auto buffer = std::make_shared<RawDataMemBuffer>(std::move(joined), kExposure.size);
  return std::make_shared<FixedExposureRawData>(ReadFirstFrameTimestampOffset(playlist, cacheDir),
                                                buffer, static_cast<double>(timeScale));
}

std::shared_ptr<FixedTimelapseRawData> ReadTimelapseData(const Playlist& playlist,
                                                         const std::string& cacheDir) {
  constexpr const char* kContext = "olmrender::AssetUtil::ReadTimelapseData: ";
  if (IsEmpty(playlist, kContext)) return nullptr;
  awl::WritableBufferRef joined =
      ReadFrames(playlist, extra_info::FrameType::FrameTypeTimelapseTimestamp, kTimestamp, cacheDir);
  if (joined.Empty()) {
    LLOG(INFO) << kContext << "extra not have frame type FrameTypeTimelapseTimestamp, url:"
               << FirstUrl(playlist);
    return nullptr;
  }
  auto buffer = std::make_shared<RawDataMemBuffer>(std::move(joined), kTimestamp.size);
  // Only the first segment is asked for the frame rate, which then applies to the joined
  // timestamps of all segments.
  VideoAsset asset(FirstUrl(playlist), cacheDir, kNoNetworkId);
  if (!asset.Parse(MetadataOption::ExtraInfo)) {
    LLOG(ERROR) << kContext << "Load:" << FirstUrl(playlist) << " failed.";
    return nullptr;
  }
  // Stays in force when the trailer has no such entry.
  int32_t frameRate = 30;
  if (asset.HasMetadata("frame_rate", MetadataOption::ExtraInfo)) {
    const extra_info::MetadataValue& value = asset.GetExtraMetadata("frame_rate");
    // Zero-filled so that a short value is widened: the single byte 0x3C gives 60. A value longer
    // than four bytes is cut to its first four.
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (value.Length() > 0) {
      std::memcpy(bytes, value.Data(), std::min<size_t>(value.Length(), sizeof bytes));
    }
    frameRate = LittleEndian<int32_t>(bytes);
  }
  return std::make_shared<FixedTimelapseRawData>(static_cast<double>(frameRate), buffer);
}

std::shared_ptr<FixedThreeARawData> ReadThreeAData(const Playlist& playlist,
                                                   const std::string& cacheDir) {
  constexpr const char* kContext = "olmrender::AssetUtil::ReadThreeAData: ";
  if (IsEmpty(playlist, kContext)) return nullptr;
  awl::WritableBufferRef joined =
      ReadFrames(playlist, kFrameThreeA, kThreeA, cacheDir);
  if (joined.Empty()) {
    LLOG(INFO) << kContext << "extra not have frame type FrameType3A, url:" << FirstUrl(playlist);
    return nullptr;
  }
  auto buffer = std::make_shared<RawDataMemBuffer>(std::move(joined), kThreeA.size);
  const std::vector<double> offsets = ReadFirstFrameTimestampOffset(playlist, cacheDir);
  // Only the first segment's offset is used, with its fraction cut towards zero: 1234.9 becomes
  // 1234.0.
  const double first = offsets.empty() ? 0.0 : std::trunc(offsets.front());
  return std::make_shared<FixedThreeARawData>(first, buffer);
}

awl::WritableBufferRef ReadGyroFrames(const Playlist& playlist, bool rawGyro,
                                      const std::string& cacheDir) {
  // Gives the same joined bytes that the in-memory branch of ReadGyroData wraps, without the time
  // offsets. The flag picks the record size here too.
  return ReadFrames(playlist, extra_info::FrameType::FrameTypeGyro, rawGyro ? kRawGyro : kGyro,
                    cacheDir);
}

awl::WritableBufferRef ReadSecondaryGyroFrames(const Playlist& playlist, bool rawGyro,
                                               const std::string& cacheDir) {
  return ReadFrames(playlist, extra_info::FrameType::FrameTypeGyroSecondary,
                    rawGyro ? kRawGyro : kGyro, cacheDir);
}

awl::WritableBufferRef ReadExposureFrames(const Playlist& playlist, const std::string& cacheDir) {
  return ReadFrames(playlist, extra_info::FrameType::FrameTypeExposure, kExposure, cacheDir);
}

awl::WritableBufferRef ReadSecondaryExposureFrames(const Playlist& playlist,
                                                   const std::string& cacheDir) {
  return ReadFrames(playlist, extra_info::FrameType::FrameTypeExposureSecondary, kExposure,
                    cacheDir);
}

awl::WritableBufferRef ReadFramePtsFrames(const Playlist& playlist, const std::string& cacheDir) {
  // Reads the same frame type and layout as ReadTimelapseData, but returns the bare 8-byte
  // timestamps without looking up a frame rate.
  return ReadFrames(playlist, extra_info::FrameType::FrameTypeTimelapseTimestamp, kTimestamp,
                    cacheDir);
}

awl::WritableBufferRef ReadThreeAFrames(const Playlist& playlist, const std::string& cacheDir) {
  return ReadFrames(playlist, kFrameThreeA, kThreeA, cacheDir);
}

awl::WritableBufferRef ReadGpsFrames(const Playlist& playlist, const std::string& cacheDir) {
  // Several records may share their 64-bit part, so the 16-bit part takes a share in finding the
  // cut between segments.
  return ReadFrames(playlist, kFrameGps, kGps, cacheDir);
}

awl::WritableBufferRef ReadStarNumFrames(const Playlist& playlist, const std::string& cacheDir) {
  return ReadFrames(playlist, kFrameStarNum, kStarNum, cacheDir);
}

awl::WritableBufferRef ReadSpeedFrames(const Playlist& playlist, const std::string& cacheDir) {
  return ReadFrames(playlist, kFrameSpeed, kSpeed, cacheDir);
}

}  // namespace AssetUtil
}  // namespace olmrender
