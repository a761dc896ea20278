/*
 * Treats an ordered list of media segments as one clip and converts times between the two by
 * summing segment durations in milliseconds. Playlists come from JSON, either a .json file or URL
 * or text inlined after a prefix: Deserialize picks the source, DeserializeContent turns
 * exceptions into errors, and Parse checks the entries and builds the playlist. The serializer
 * writes the same format back. Validity flags do not affect the sums, so marking a segment invalid
 * never shifts the times of the others. SameSourceChecker builds on the loaded playlists to
 * compare a series of URLs.
 */
#include "editor2/EmPlaylist.h"

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "awl/file_util.h"
#include "awl/parsed_url.h"
#include "awl/path_util.h"
#include "awl/string_util.h"
#include "llog/llog.h"

namespace cvn {

namespace {

constexpr const char* kDomain = "com.corvana.dyr.EmPlaylist";
// Stands for a JSON file that cannot be read as well as one that cannot be written. The next code
// covers a wrong URL type, bad JSON and refused segments, the third an empty list on writing.
constexpr int32_t kErrorOpen = -57012301;
constexpr int32_t kErrorContent = -57012302;
constexpr int32_t kErrorEmpty = -57012303;
constexpr const char* kPrefix = "EmuJson:";
// Must stay equal to the length of kPrefix, because Deserialize cuts off exactly this many
// characters.
constexpr size_t kPrefixLength = 8;
// In milliseconds. It absorbs the rounding that builds up when segment durations are added as
// doubles.
constexpr double kEpsilon = 1e-5;
// The clip time whose nanoseconds still fit a signed 64-bit count.
constexpr double kMaxClipMs = 9223372036854.0;
// A remote document larger than this is refused.
constexpr size_t kMaxRemoteBody = 16u << 20;

bool IsRemoteUrl(const std::string& url) {
  return awl::StartsWithIgnoreCase(url, "http://") || awl::StartsWithIgnoreCase(url, "https://");
}

// The request to a peer that does not verify, does not answer 2xx or sends
// more than the cap fails.
bool FetchRemote(const std::string& url, std::string* body) {
  const awl::ParsedUrl parsed(url);
  if (!parsed.valid) return false;
  const bool https = awl::StartsWithIgnoreCase(url, "https://");
  const std::string origin =
      std::string(https ? "https://" : "http://") + parsed.host + ":" + std::to_string(parsed.port);
  httplib::Client client(origin);
  // The timeouts are in seconds, so 300 is five minutes. Each one limits a single wait, not the
  // whole download.
  client.set_connection_timeout(300);
  client.set_read_timeout(300);
  client.set_write_timeout(300);
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  client.enable_server_certificate_verification(true);
#endif
  bool tooLarge = false;
  body->clear();
  // The body arrives in pieces, and each is measured before it is appended, so the buffer never
  // grows beyond 16777216 bytes. Returning false makes httplib stop the transfer.
  auto response = client.Get(parsed.target, [&](const char* data, size_t length) {
    if (body->size() + length > kMaxRemoteBody) {
      tooLarge = true;
      return false;
    }
    body->append(data, length);
    return true;
  });
  if (tooLarge) LLOG(ERROR) << "json document larger than " << kMaxRemoteBody << " bytes: " << url;
  // The result is empty when the connection failed, so it must be tested before its status is
  // read. Redirects are not followed by default, so a 301 counts as a failure.
  return !tooLarge && response && response->status >= 200 && response->status <= 299;
}

std::string BaseNameOf(const std::string& url) { return awl::BaseName(url); }

}  // namespace

EmSegment::EmSegment(std::string url_, double durationMs, bool valid)
    : isValid(valid), totalSrcDurationMs(durationMs), isRemote(IsRemoteUrl(url_)), url(std::move(url_)) {}

bool EmSegment::operator==(const EmSegment& other) const {
  return std::fabs(totalSrcDurationMs - other.totalSrcDurationMs) <= 1e-6 &&
         other.IsPlayable() == isValid;
}

// An empty list fails the CHECK, because the time mapping relies on a last segment being there.
// The files count as the same when their base names match, so equal names in different folders do
// not clear sameFile_.
EmPlaylist::EmPlaylist(std::vector<EmSegment> segments) : segments_(std::move(segments)) {
  CHECK(!segments_.empty());
  for (const EmSegment& segment : segments_) {
    if (BaseNameOf(segment.url) != BaseNameOf(segments_.front().url)) sameFile_ = false;
    totalSrcDurationMs_ += segment.totalSrcDurationMs;
  }
  // After the sums, so that its warnings show the total.
  CheckValidRange();
}

const EmSegment& EmPlaylist::GetSegment(int index) const {
  CHECK(index >= 0 && index < segments_.size());
  return segments_[index];
}

// Also returns 0 when no segment is playable; HasValidSegment tells the two cases apart.
int EmPlaylist::GetFirstValidSegmentIndex() const {
  for (size_t i = 0; i < segments_.size(); ++i) {
    if (segments_[i].IsPlayable()) return static_cast<int>(i);
  }
  return 0;
}

// Also returns 0 when every segment is playable. The test i-- > 0 compares first and then
// decrements, so the unsigned index does not wrap inside the loop.
int EmPlaylist::GetLastInvalidSegmentIndex() const {
  for (size_t i = segments_.size(); i-- > 0;) {
    if (!segments_[i].IsPlayable()) return static_cast<int>(i);
  }
  return 0;
}

bool EmPlaylist::HasValidSegment() const {
  for (const EmSegment& segment : segments_) {
    if (segment.IsPlayable()) return true;
  }
  return false;
}

// Walks the segments, adding up durations until the time falls inside one. With segments of 1000
// and 2000 ms, clip time 1500 gives segment 1 at 500 ms. A time on a boundary belongs to the later
// segment, so 1000 gives segment 1 at 0 ms.
bool EmPlaylist::MapClipSrcTimeToSegmentSrcTime(double clipMs, MediaSampleTime* out) const {
  const int n = static_cast<int>(segments_.size());
  // A time past the end fails, but out still receives the end of the last segment, so it is filled
  // on every path.
  if (clipMs - totalSrcDurationMs_ > kEpsilon) {
    LLOG(ERROR) << "map clip src time  " << clipMs
                << " failed, clip src durationMs: " << totalSrcDurationMs_;
    *out = MediaSampleTime(n - 1, segments_[n - 1].totalSrcDurationMs, -1.0);
    return false;
  }
  // A time that is no number falls through every comparison of the walk
  // and would map into a segment: it is refused as a time before the start.
  if (clipMs < 0 || std::isnan(clipMs)) {
    LLOG(ERROR) << "map clip src time  " << clipMs << " failed";
    *out = MediaSampleTime(0, 0.0, -1.0);
    return false;
  }
  int i = 0;
  double acc = 0.0;
  // Stopping at n - 1 lets the exact end of the clip map to the end of the last segment: 3000 in
  // the example above gives segment 1 at 2000 ms.
  while (i < n - 1 && (acc + segments_[i].totalSrcDurationMs) - clipMs <= kEpsilon) {
    acc += segments_[i].totalSrcDurationMs;
    ++i;
  }
  *out = MediaSampleTime(i, clipMs - acc, -1.0);
  return true;
}

// Adds the durations of the segments before the given one: with 1000 and 2000 ms, segment 1 at 500
// ms gives 1500. The end of segment 0 and the start of segment 1 both give 1000, so mapping there
// and back can change the index. An index outside the list fails the CHECK instead of returning
// false.
bool EmPlaylist::MapSegmentSrcTimeToClipSrcTime(const MediaSampleTime& time, double* clipMs) const {
  const int segmentIndex = time.index;
  CHECK(segmentIndex >= 0);
  CHECK(segmentIndex < segments_.size());
  const double duration = segments_[segmentIndex].totalSrcDurationMs;
  // The time is held against its own segment's duration, not the clip's. On failure the result is
  // the clip's end here, and its start for a negative time or NaN below.
  if (time.timeMs - duration > kEpsilon) {
    LLOG(ERROR) << "map segment src time  " << time << " failed, segment " << segmentIndex
                << " total src durationMs: " << duration;
    *clipMs = totalSrcDurationMs_;
    return false;
  }
  if (time.timeMs < 0 || std::isnan(time.timeMs)) {
    LLOG(ERROR) << "map segment src time  " << time << " failed";
    *clipMs = 0.0;
    return false;
  }
  double acc = 0.0;
  for (int i = 0; i < segmentIndex; ++i) acc += segments_[i].totalSrcDurationMs;
  *clipMs = acc + time.timeMs;
  return true;
}

// Converts through milliseconds and back with the same time base. The output is written even when
// the mapping fails and then holds the clamped position, so the return value has to be checked.
bool EmPlaylist::MapClipSrcTsToSegmentSrcTs(int64_t ts, AVRational timeBase, IdxTimestamp* out) const {
  MediaSampleTime time;
  const bool ok = MapClipSrcTimeToSegmentSrcTime(TimestampToMs(ts, timeBase), &time);
  *out = IdxTimestamp(time.index, MsToTimestamp(time.timeMs, timeBase));
  return ok;
}

bool EmPlaylist::MapSegmentSrcTsToClipSrcTs(const IdxTimestamp& position, AVRational timeBase,
                                            int64_t* out) const {
  double clipMs = 0.0;
  const bool ok = MapSegmentSrcTimeToClipSrcTime(
      MediaSampleTime(position.index, TimestampToMs(position.ts, timeBase)), &clipMs);
  *out = MsToTimestamp(clipMs, timeBase);
  return ok;
}

// Sets each flag anew from the range, replacing what was there before. With three segments of 1000
// ms, the range 500 to 1500 leaves 0 and 1 valid and 2 invalid. The end is inclusive: a range
// ending at exactly 1000 also marks segment 1, which starts there. If either time cannot be
// mapped, no flag changes.
void EmPlaylist::MarkValidRange(double startMs, double endMs) {
  MediaSampleTime start, end;
  // Both mappings run so that each failure is logged.
  const bool startOk = MapClipSrcTimeToSegmentSrcTime(startMs, &start);
  const bool endOk = MapClipSrcTimeToSegmentSrcTime(endMs, &end);
  if (startMs - endMs > kEpsilon || !startOk || !endOk) {
    LLOG(ERROR) << "map time range failed. start: " << startMs << " end: " << endMs
                << " dump: " << ToString();
    return;
  }
  for (int i = 0; i < static_cast<int>(segments_.size()); ++i) {
    segments_[i].isValid = start.index <= i && i <= end.index;
  }
}

// Expects the playable segments to form one unbroken run and only logs when they do not. Flags 0,
// 1, 1, 0 pass; 1, 0, 1 warns at the last segment, because a valid one follows after the run has
// ended.
void EmPlaylist::CheckValidRange() const {
  bool begun = false;
  bool ended = false;
  for (const EmSegment& segment : segments_) {
    const bool valid = segment.IsPlayable();
    if (valid && ended) {
      LLOG(WARNING) << "discontinuous valid flag detected!!!, " << ToString();
    } else if (valid) {
      begun = true;
    } else if (begun) {
      ended = true;
    }
  }
}

std::string EmPlaylist::ToString() const {
  std::ostringstream text;
  text << std::fixed << std::setprecision(6);
  text << "[ total duration: " << totalSrcDurationMs_ << ", size: " << segments_.size() << "\n";
  for (size_t i = 0; i < segments_.size(); ++i) {
    text << "{ index: " << i << ", total: " << segments_[i].totalSrcDurationMs
         << ", valid: " << (segments_[i].IsPlayable() ? 1 : 0) << ", url: " << segments_[i].url
         << "},\n";
  }
  text << "]\n";
  return text.str();
}

// Logs one entry per segment, where ToString puts the whole list into a single text.
void EmPlaylist::Dump() const {
  std::ostringstream first;
  first << std::fixed << std::setprecision(6) << "[ total duration: " << totalSrcDurationMs_
        << ", list size: " << segments_.size() << "\n";
  LLOG(INFO) << first.str();
  for (size_t i = 0; i < segments_.size(); ++i) {
    LLOG(INFO) << "{ index: " << i << ", total: " << segments_[i].totalSrcDurationMs
               << ", valid: " << (segments_[i].IsPlayable() ? 1 : 0)
               << ", url: " << segments_[i].url << "},";
  }
  LLOG(INFO) << "]\n";
}

// Compares the base names position by position, so the same files in another order do not match.
// Folders, durations and validity flags play no part, and a null playlist gives false.
bool EmPlaylist::IsSameFiles(const std::shared_ptr<EmPlaylist>& other) const {
  if (!other || other->segments_.size() != segments_.size()) return false;
  for (size_t i = 0; i < segments_.size(); ++i) {
    if (BaseNameOf(segments_[i].url) != BaseNameOf(other->segments_[i].url)) return false;
  }
  return true;
}

bool EmPlaylist::IsSameFirstFile(const std::shared_ptr<EmPlaylist>& other) const {
  return other && !segments_.empty() && !other->segments_.empty() &&
         BaseNameOf(segments_.front().url) == BaseNameOf(other->segments_.front().url);
}

bool EmPlaylist::IsAllLocal() const {
  for (const EmSegment& segment : segments_) {
    if (segment.isRemote) return false;
  }
  return true;
}

// Returns 2 for JSON inlined after the prefix, 1 for a name ending in .json and 0 for anything
// else. The prefix is case-sensitive and needs text after it, so "EmuJson:" alone gives 0. The
// ending is tested on the whole string, so "a.json?x=1" gives 0 as well.
int GetEmuJsonUrlType(const std::string& url) {
  if (url.size() > kPrefixLength && url.compare(0, kPrefixLength, kPrefix) == 0) return 2;
  if (awl::EndsWithIgnoreCase(url, ".json")) return 1;
  return 0;
}

// Logs the error and returns null, so callers learn that loading failed but not why.
EmPlaylistPtr GetPlaylistFromUrl(const std::string& url) {
  EmuJsonDeserializer reader;
  if (ErrorPtr error = reader.Deserialize(url)) {
    LLOG(ERROR) << "emu json parse failed. url: " << url << " error: " << error->description;
    return nullptr;
  }
  return reader.GetPlaylist();
}

// Replaces inline JSON, which can be very long, with a short label such as
// "EmuJsonString-clip[0-1]"; other URLs come back unchanged. Even with two 11-character numbers
// the label takes 43 characters, so it fits the buffer.
std::string GetEmuJsonClipLabel(const std::string& url, int a, int b) {
  if (GetEmuJsonUrlType(url) != 2) return url;
  char label[64];
  std::snprintf(label, sizeof(label), "EmuJsonString-clip[%d-%d]", a, b);
  return label;
}

ErrorPtr EmuJsonDeserializer::Deserialize(const std::string& url) {
  // Clearing both fields lets one reader be used again. url_ stays empty for inline text, and
  // Parse takes that to mean there is no folder for relative paths and no remote origin.
  url_.clear();
  playlist_.reset();
  switch (GetEmuJsonUrlType(url)) {
    case 2:
      return DeserializeContent(url.substr(kPrefixLength));
    case 1: {
      url_ = url;
      std::string text;
      const bool read = IsRemoteUrl(url) ? FetchRemote(url, &text) : awl::ReadFileToString(url, &text);
      if (!read) {
        LLOG(ERROR) << "open json file failed. " << url;
        return NewError(kErrorOpen, kDomain, "open json file failed. " + url);
      }
      return DeserializeContent(text);
    }
    default:
      LLOG(ERROR) << "EmuJson protocol type check failed, dump: " << url;
      return NewError(kErrorContent, kDomain, "EmuJson protocol type check failed!");
  }
}

// Catches the library's exceptions for malformed text and for values of the wrong type, such as a
// string where a number is expected. On any error the playlist is dropped, so GetPlaylist cannot
// hand out an earlier one.
ErrorPtr EmuJsonDeserializer::DeserializeContent(const std::string& text) {
  ErrorPtr error;
  try {
    error = Parse(text);
  } catch (const nlohmann::json::exception& e) {
    char description[512];
    // snprintf cuts a long message to fit the buffer, with its terminating zero.
    std::snprintf(description, sizeof(description), "json parse failed %s", e.what());
    error = NewError(kErrorContent, kDomain, description);
  }
  if (!error) return nullptr;
  playlist_.reset();
  if (!url_.empty()) LLOG(ERROR) << "invalid emu json url: " << url_;
  LLOG(ERROR) << error->description;
  LLOG(ERROR) << "invalid json content: " << text;
  return error;
}

ErrorPtr EmuJsonDeserializer::Parse(const std::string& text) {
  const nlohmann::json document = nlohmann::json::parse(text);
  // Both keys must be present, but the value of EmuVersion is not looked at.
  if (!document.is_object() || !document.contains("EmuVersion") || !document.contains("playlist")) {
    return NewError(kErrorContent, kDomain, "invalid json");
  }
  bool relative = false;
  if (auto it = document.find("testRelativePath"); it != document.end()) {
    relative = it->get<int>() == 1;
  }
  const bool remoteDocument = IsRemoteUrl(url_);
  // A member that is null, {} or [] is treated as absent, so the default stays in place. For the
  // duration that default is -1, which is refused below.
  auto isEmpty = [](const nlohmann::json& value) {
    return value.is_null() || (value.is_object() && value.empty()) || (value.is_array() && value.empty());
  };
  std::vector<EmSegment> segments;
  double total = 0;
  for (const nlohmann::json& element : document["playlist"]) {
    std::string url;
    double duration = -1.0;
    bool valid = true;
    // Unknown keys are passed over, so extra members in an entry do no harm.
    for (auto member = element.begin(); member != element.end(); ++member) {
      if (isEmpty(member.value())) continue;
      if (member.key() == "url") {
        url = member.value().get<std::string>();
      } else if (member.key() == "totalSrcDurationMs") {
        duration = member.value().get<double>();
      } else if (member.key() == "isValid") {
        valid = member.value().get<bool>();
      }
    }
    // Joined with the document's folder before the remote check below, because that check has to
    // see the final URL.
    if (relative && !url_.empty()) url = awl::JoinPath(awl::DirName(url_), url);
    // A clip longer than 64-bit nanosecond time stamps reach (about 292
    // years) has times no stream can be sought to: refused like a duration
    // of none.
    total += duration;
    // Written as negated comparisons so that NaN is refused too. The limit applies to the running
    // total, so a segment can be refused for what came before it; the message then shows the
    // total, otherwise the bad duration itself.
    if (!(duration > 0) || !(total < kMaxClipMs)) {
      char description[128];
      std::snprintf(description, sizeof(description), "invalid segment info, total %f",
                    duration > 0 ? total : duration);
      return NewError(kErrorContent, kDomain, description);
    }
    // A document from the network may not point at files of this machine.
    if (remoteDocument && !url.empty() && !IsRemoteUrl(url)) {
      return NewError(kErrorContent, kDomain, "remote playlist names a local segment: " + url);
    }
    segments.emplace_back(url, duration, valid);
  }
  // Has to come before the playlist is built, whose constructor does not accept an empty list.
  if (segments.empty()) return NewError(kErrorContent, kDomain, "no segment info found");
  auto playlist = std::make_shared<EmPlaylist>(std::move(segments));
  if (!playlist->HasValidSegment()) {
    LLOG(ERROR) << " playlist has no file exist, " << playlist->ToString();
    return NewError(kErrorContent, kDomain, " playlist has no file exist, ");
  }
  // Stored only after the last check, so a set playlist_ has at least one playable segment.
  playlist_ = std::move(playlist);
  return nullptr;
}

int EmuJsonSerializer::SerializeToFile(const EmPlaylistPtr& emPlaylist, const std::string& path) {
  CHECK(emPlaylist.get() != nullptr);
  return SerializeToFile(emPlaylist->segments_, path);
}

// Returns 0 on success and a negative code otherwise. An empty list is refused before the file is
// touched, so an existing file keeps its content.
int EmuJsonSerializer::SerializeToFile(const std::vector<EmSegment>& segments, const std::string& path) {
  if (segments.empty()) {
    LLOG(ERROR) << "empty segment list!!! : " << path;
    return kErrorEmpty;
  }
  LLOG(INFO) << "serialize to json, " << path;
  const std::string text = SerializeInternal(segments, true);
  if (!awl::WriteFile(path, text.data(), text.size())) {
    LLOG(ERROR) << "failed write database file: " << path;
    return kErrorOpen;
  }
  return 0;
}

std::string EmuJsonSerializer::SerializeToMemory(const EmPlaylistPtr& emPlaylist, bool pretty) {
  CHECK(emPlaylist.get() != nullptr);
  return SerializeToMemory(emPlaylist->segments_, pretty);
}

// The prefix makes the result a type 2 URL that Deserialize can read back. For an empty list only
// the bare prefix is returned, which is not accepted as a playlist URL.
std::string EmuJsonSerializer::SerializeToMemory(const std::vector<EmSegment>& segments, bool pretty) {
  return kPrefix + SerializeInternal(segments, pretty);
}

std::string EmuJsonSerializer::SerializeInternal(const std::vector<EmSegment>& segments, bool pretty) {
  if (segments.empty()) {
    LLOG(WARNING) << "serialize with empty playlist";
    return {};
  }
  nlohmann::json document;
  document["EmuVersion"] = 1;
  nlohmann::json list = nlohmann::json::array();
  for (const EmSegment& segment : segments) {
    // The flag written is the result of IsPlayable() at this moment, and reading the text back
    // restores that state.
    list.push_back({{"isValid", segment.IsPlayable()},
                    {"totalSrcDurationMs", segment.totalSrcDurationMs},
                    {"url", segment.url}});
  }
  document["playlist"] = std::move(list);
  // dump(1) puts members on their own lines with one space of indent per level; dump() gives a
  // single line.
  return pretty ? document.dump(1) : document.dump();
}

// Remembers the first URL and compares each later one with it. A failure is final: after one
// mismatch, empty URL or unreadable playlist, every further call returns false.
bool SameSourceChecker::Add(const std::string& url) {
  if (!same_ || url.empty()) {
    same_ = false;
    return false;
  }
  const bool isEmuJson = GetEmuJsonUrlType(url) != 0;
  EmPlaylistPtr playlist;
  if (isEmuJson) {
    // The playlist is loaded on each call, which can mean a file read or a download.
    playlist = GetPlaylistFromUrl(url);
    if (!playlist) {
      same_ = false;
      return false;
    }
  }
  if (firstUrl_.empty()) {
    firstUrl_ = url;
    firstIsEmuJson_ = isEmuJson;
    firstPlaylist_ = playlist;
    return true;
  }
  // Playlists match when their first segments have the same base name, plain URLs only when the
  // strings are equal, and a mix of the two never matches. firstPlaylist_ is set whenever
  // firstIsEmuJson_ is true, because a failed load has already returned above.
  const bool same = firstIsEmuJson_ ? isEmuJson && firstPlaylist_->IsSameFirstFile(playlist)
                                    : url == firstUrl_;
  if (!same) same_ = false;
  return same_;
}

}  // namespace cvn
