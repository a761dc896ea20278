// A list of media files read as one continuous clip, and its EmuJson form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/media_error.h"
#include "editor2/MediaSampleTime.h"

namespace cvn {

// One file's stretch of the clip. A default-made one has isValid false, so IsPlayable() rejects it
// and EmuAsset refuses to open it.
struct EmSegment {
  EmSegment() = default;
  EmSegment(std::string url, double durationMs, bool valid);

  // Flag set and url not empty.
  bool IsPlayable() const { return isValid && !url.empty(); }
  bool operator==(const EmSegment& other) const;

  bool isValid = false;
  // EmuAsset ends the segment by this length, not by the file's own end: video at or past it moves
  // reading on to the next segment.
  double totalSrcDurationMs = 0.0;
  // Only remote segments have their connection released when reading moves away, and only they
  // trigger the preload of their successor.
  bool isRemote = false;
  std::string url;
};

class EmPlaylist {
 public:
  explicit EmPlaylist(std::vector<EmSegment> segments);

  const EmSegment& GetSegment(int index) const;
  int GetFirstValidSegmentIndex() const;
  int GetLastInvalidSegmentIndex() const;
  bool MapClipSrcTimeToSegmentSrcTime(double clipMs, MediaSampleTime* out) const;
  bool MapSegmentSrcTimeToClipSrcTime(const MediaSampleTime& time, double* clipMs) const;
  // Both timestamps are counted in timeBase units; out pairs a segment index with a time inside
  // that segment.
  bool MapClipSrcTsToSegmentSrcTs(int64_t ts, AVRational timeBase, IdxTimestamp* out) const;
  bool MapSegmentSrcTsToClipSrcTs(const IdxTimestamp& position, AVRational timeBase,
                                  int64_t* out) const;
  void MarkValidRange(double startMs, double endMs);
  void CheckValidRange() const;
  std::string ToString() const;
  void Dump() const;
  bool IsSameFiles(const std::shared_ptr<EmPlaylist>& other) const;
  bool IsSameFirstFile(const std::shared_ptr<EmPlaylist>& other) const;
  bool IsAllLocal() const;
  bool HasValidSegment() const;

  // Load turns this into the duration of each of the clip's tracks.
  double totalSrcDurationMs_ = 0.0;
  // In playing order: EmuAsset goes from index to index + 1 and keeps one demuxer slot for each
  // entry.
  std::vector<EmSegment> segments_;
  // When true, EmuAsset opens one demuxer and shares it among all segments, rewinding it at each
  // change of segment.
  bool sameFile_ = true;
};

using EmPlaylistPtr = std::shared_ptr<EmPlaylist>;

// 0 plain media url, 1 EmuJson file (".json", any case), 2 inline "EmuJson:" text.
int GetEmuJsonUrlType(const std::string& url);
// Null on failure, after an error log.
EmPlaylistPtr GetPlaylistFromUrl(const std::string& url);
std::string GetEmuJsonClipLabel(const std::string& url, int a, int b);

class EmuJsonDeserializer {
 public:
  ErrorPtr Deserialize(const std::string& url);
  ErrorPtr DeserializeContent(const std::string& text);
  EmPlaylistPtr GetPlaylist() const { return playlist_; }

 private:
  ErrorPtr Parse(const std::string& text);

  std::string url_;
  EmPlaylistPtr playlist_;
};

class EmuJsonSerializer {
 public:
  int SerializeToFile(const EmPlaylistPtr& emPlaylist, const std::string& path);
  int SerializeToFile(const std::vector<EmSegment>& segments, const std::string& path);
  std::string SerializeToMemory(const EmPlaylistPtr& emPlaylist, bool pretty);
  std::string SerializeToMemory(const std::vector<EmSegment>& segments, bool pretty);
  std::string SerializeInternal(const std::vector<EmSegment>& segments, bool pretty);
};

// Whether every url offered names the same source; false once, false forever.
class SameSourceChecker {
 public:
  bool Add(const std::string& url);

 private:
  // Starts true, before a url has been offered.
  bool same_ = true;
  std::string firstUrl_;
  bool firstIsEmuJson_ = false;
  EmPlaylistPtr firstPlaylist_;
};

}  // namespace cvn
