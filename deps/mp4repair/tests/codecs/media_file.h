// An ffmpeg-made fixture opened the way the engine opens a reference: its
// tracks with their detectors, decoder contexts and statistics, and each
// track's samples (file position, size, key flag) as the demuxer reports them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec.h"
#include "track.h"

struct AVCodecContext;

namespace cvn::mp4repair::testing {

// The folder of the fixtures that make_fixtures.sh writes, made on first use.
std::string FixtureDir();

struct Sample {
  int64_t pos = 0;
  int32_t size = 0;
  bool key = false;
};

struct MediaTrack {
  std::string fourcc;
  std::shared_ptr<Track> track;  // its codec is the detector under test
  std::vector<Sample> samples;
  Codec& codec() const { return *track->codec; }
};

class MediaFile {
 public:
  // Opens a fixture of FixtureDir(); `ok()` tells whether that worked.
  explicit MediaFile(const std::string& name);
  ~MediaFile();
  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  bool ok() const { return ok_; }
  const MediaTrack* Find(const std::string& fourcc) const;

  // The bytes from a file position to the end of the file: the window a
  // detector sees at a sample start of a damaged copy.
  const uint8_t* At(int64_t pos) const { return bytes.data() + pos; }
  int32_t Remaining(int64_t pos) const { return int32_t(int64_t(bytes.size()) - pos); }

  std::vector<uint8_t> bytes;
  std::vector<MediaTrack> tracks;

 private:
  bool Load(const std::string& path);

  std::vector<AVCodecContext*> contexts_;
  bool ok_ = false;
};

}  // namespace cvn::mp4repair::testing
