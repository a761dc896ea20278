// Detectors with a marker or a decoder refuse the samples of other codecs.
// The table lists, per detector, the foreign streams it is known to mistake
// for its own; every other stream must be refused at each sample start.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media_file.h"

namespace cvn::mp4repair::testing {
namespace {

const char* const kFiles[] = {"h264_bf3.mp4", "hevc_hvc1.mp4", "hevc_hev1.mp4",   "mpeg4.mp4",
                              "prores.mov",   "aac_noise.mp4", "alac.m4a",         "pcm.mov",
                              "text_tmcd.mov", "alac_noise24.m4a"};
constexpr size_t kSamplesPerStream = 20;

struct ForeignCase {
  const char* file;
  const char* fourcc;
  // Sources that share a structure with this codec: length-prefixed NAL
  // units, or a leading zero byte that reads as a NAL length.
  std::set<std::string> tolerated;
};

std::ostream& operator<<(std::ostream& os, const ForeignCase& c) { return os << c.fourcc; }

class ForeignData : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignData, OtherCodecsSamplesAreRefused) {
  const ForeignCase& c = GetParam();
  MediaFile own(c.file);
  ASSERT_TRUE(own.ok());
  const MediaTrack* detector = own.Find(c.fourcc);
  ASSERT_NE(detector, nullptr);
  for (const char* file : kFiles) {
    MediaFile source(file);
    ASSERT_TRUE(source.ok()) << file;
    for (const MediaTrack& track : source.tracks) {
      if (track.fourcc == c.fourcc || c.tolerated.count(track.fourcc)) continue;
      for (size_t i = 0; i < track.samples.size() && i < kSamplesPerStream; ++i) {
        const Sample& s = track.samples[i];
        const MatchResult r = detector->codec().Match(source.At(s.pos), source.Remaining(s.pos));
        EXPECT_EQ(r.chance, 0) << file << " " << track.fourcc << " sample " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Detectors, ForeignData,
    ::testing::Values(ForeignCase{"h264_bf3.mp4", "avc1", {"hvc1", "hev1", "apch"}},
                      ForeignCase{"hevc_hvc1.mp4", "hvc1", {"avc1", "hev1", "alac"}},
                      ForeignCase{"mpeg4.mp4", "mp4v", {}},
                      ForeignCase{"prores.mov", "apch", {}},
                      ForeignCase{"aac_noise.mp4", "mp4a", {}},
                      ForeignCase{"alac.m4a", "alac", {}}));

}  // namespace
}  // namespace cvn::mp4repair::testing
