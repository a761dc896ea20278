// Writes the detectors fuzzer's seeds into the folder given: sample windows
// and decoder configurations of the ffmpeg-made test streams, and hand-made
// metadata and hint samples.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "codecs_fuzz_input.h"
#include "llog/llog.h"
#include "media_file.h"

namespace cvn::mp4repair::fuzzing {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::MediaFile;
using testing::MediaTrack;
using testing::Sample;

constexpr size_t kWindow = 4096;
constexpr size_t kSamplesPerStream = 3;
constexpr size_t kDetectorWindow = 12288;

// Numbers the seed files across all streams and ends up as the reported total. Adding a stream in
// the middle therefore renames every seed after it.
int written = 0;

// The reader byte goes in front, where the fuzzer takes it modulo kReaderCount; the body must
// follow the layout that reader expects.
void Write(const std::string& dir, Reader reader, const Bytes& body) {
  Bytes seed = {uint8_t(reader)};
  seed.insert(seed.end(), body.begin(), body.end());
  const std::string path = dir + "/seed_" + std::to_string(written++);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
}

Bytes Window(const MediaFile& media, int64_t pos) {
  // `pos` must lie inside the media: a negative remainder would become a huge size_t and leave
  // kWindow as the only bound.
  const size_t n = std::min(kWindow, size_t(media.Remaining(pos)));
  return Bytes(media.At(pos), media.At(pos) + n);
}

// Returns a copy, so the bytes outlive the MediaFile. The track must have a decoder context; one
// without extradata gives an empty result.
Bytes Extradata(const MediaTrack& track) {
  const AVCodecContext* context = track.codec().context;
  if (context->extradata == nullptr) return {};
  return Bytes(context->extradata, context->extradata + context->extradata_size);
}

void StreamSeeds(const std::string& dir, const char* file, const char* fourcc, Reader reader) {
  MediaFile media(file);
  const MediaTrack* track = media.ok() ? media.Find(fourcc) : nullptr;
  // A missing stream is reported and skipped, so the other streams still yield their seeds.
  if (track == nullptr) {
    std::fprintf(stderr, "no %s track in %s\n", fourcc, file);
    return;
  }
  const Bytes extradata = Extradata(*track);
  // The configuration is also a seed of its own, once per stream. An avc1 stream with three or
  // more samples thus makes four seeds.
  if (reader == kAvc1) Write(dir, kAvcC, extradata);
  for (size_t i = 0; i < track->samples.size() && i < kSamplesPerStream; ++i) {
    // For kHevc and kMpeg4 the body stays empty here, since their readers take the bare window.
    Bytes body;
    if (reader == kAvc1) {
      // The fuzzer needs this length to find where the window starts: 300 bytes of extradata are
      // written as 1, 44.
      body = {uint8_t(extradata.size() >> 8), uint8_t(extradata.size())};
      body.insert(body.end(), extradata.begin(), extradata.end());
    } else if (reader == kAlacFrame) {
      // The cookie follows the 12-byte header of its box.
      if (extradata.size() < 36) return;
      body.assign(extradata.begin() + 12, extradata.begin() + 36);
    } else if (reader == kMarkers) {
      // The sample index serves as the statistics choice: 0 sets a chunk size of 64, 1 sets it to
      // 0, and 2 keeps 64 and also enters the window's first bytes as known beginnings.
      body = {uint8_t(i)};
    }
    const Bytes window = Window(media, track->samples[i].pos);
    body.insert(body.end(), window.begin(), window.end());
    Write(dir, reader, body);
  }
}

// Windows of a decoding detector's samples, each behind the flags, the
// sample's length and the stream's extradata.
void DetectorSeeds(const std::string& dir, const char* file, const char* fourcc, Reader reader) {
  MediaFile media(file);
  const MediaTrack* track = media.ok() ? media.Find(fourcc) : nullptr;
  const Bytes extradata = track != nullptr ? Extradata(*track) : Bytes();
  // The extradata length is stored in one byte, so a longer configuration cannot be expressed in
  // this layout.
  if (track == nullptr || extradata.size() > 255) {
    std::fprintf(stderr, "no %s track with short extradata in %s\n", fourcc, file);
    return;
  }
  for (size_t i = 0; i < track->samples.size() && i < kSamplesPerStream; ++i) {
    const Sample& sample = track->samples[i];
    // Capped to fit two bytes: a sample of 70000 bytes is written as 65535. The fuzzer lowers it
    // further to the window's size.
    const uint16_t whole = uint16_t(std::min(sample.size, 0xffff));
    // i & 1 sets the Skip flag for the second sample only, so the seeds cover the search both with
    // and without it.
    Bytes body = {uint8_t(i & 1), uint8_t(whole >> 8), uint8_t(whole), uint8_t(extradata.size())};
    body.insert(body.end(), extradata.begin(), extradata.end());
    // The sample and what follows it, up to a second one of its size.
    const size_t n = std::min({kDetectorWindow, size_t(sample.size) * 2 + 64,
                               size_t(media.Remaining(sample.pos))});
    body.insert(body.end(), media.At(sample.pos), media.At(sample.pos) + n);
    Write(dir, reader, body);
  }
}

void HandMadeSeeds(const std::string& dir) {
  // The first byte of each is the statistics choice, not sample data. The last one uses 2 to enter
  // its own first bytes as beginnings; it holds a 3-byte text and then a 12-byte styl box.
  const std::vector<Bytes> markers = {
      {0x00, 0x00, 0x00, 0x00, 0x01, 0x02},
      {0x00, 'D', 'E', 'V', 'C', 0x00, 0x01, 0x00, 0x08, 'S', 'T', 'R', 'M', 0, 1, 0, 0},
      {0x00, 0x00, 0x00, 0x02, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 3, 0},
      {0x00, 'G', 'P', 'R', 'O', 0x20, 0x00, 'G', 'P', 4, 0, 0, 0, 0, 9},
      {0x00, 'm', 'i', 'j', 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
       0,    0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
       0,    100, 0,   0,   0,   8, 0, 0, 0, 0x00, 0xf8, 0x30, 0x30},
      {0x00, 0, 0, 0, 40, 'm', 'e', 'b', 'x', 'c', 'r', 'e', 'c', 0, 0, 0, 0},
      {0x00, 0, 0, 0x20, 0, 'i', 'c', 'p', 'f', 0, 0},
      {0x02, 0, 3, 'a', 'b', 0, 0, 0, 0, 12, 's', 't', 'y', 'l', 0, 0, 0, 0}};
  for (const Bytes& m : markers) Write(dir, kMarkers, m);
  // No choice byte here: the hint reader gets everything after the reader byte.
  const Bytes hint = {0, 1, 0, 0, 0, 0, 0, 0, 0x80, 0x60, 0, 1, 0, 4, 0, 2, 0, 0, 0, 8, 0, 0,
                      0, 0, 2, 255, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 10, 0,
                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Write(dir, kRtpHint, hint);
}

}  // namespace
}  // namespace cvn::mp4repair::fuzzing

int main(int argc, char** argv) {
  using namespace cvn::mp4repair::fuzzing;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR;
  // The folder must already exist, since ofstream creates files but no directories.
  const std::string dir = argv[1];
  StreamSeeds(dir, "h264_pyramid.mp4", "avc1", kAvc1);
  StreamSeeds(dir, "h264_mbaff.mp4", "avc1", kAvc1);
  StreamSeeds(dir, "hevc_hev1.mp4", "hev1", kHevc);
  StreamSeeds(dir, "mpeg4.mp4", "mp4v", kMpeg4);
  StreamSeeds(dir, "alac.m4a", "alac", kAlacFrame);
  StreamSeeds(dir, "alac_noise24.m4a", "alac", kAlacFrame);
  StreamSeeds(dir, "prores.mov", "apch", kMarkers);
  StreamSeeds(dir, "text_tmcd.mov", "text", kMarkers);
  DetectorSeeds(dir, "mpeg4.mp4", "mp4v", kMp4vDetector);
  DetectorSeeds(dir, "pcm.mov", "mp4v", kMp4vDetector);
  DetectorSeeds(dir, "aac.mp4", "mp4a", kMp4aDetector);
  DetectorSeeds(dir, "aac_noise.mp4", "mp4a", kMp4aDetector);
  DetectorSeeds(dir, "alac.m4a", "alac", kAlacDetector);
  DetectorSeeds(dir, "alac_noise24.m4a", "alac", kAlacDetector);
  HandMadeSeeds(dir);
  std::printf("%d seeds\n", written);
  return written > 0 ? 0 : 1;
}
