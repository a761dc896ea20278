// The reference's traks borrow the decoder contexts of FFmpeg's streams by
// position: the n-th trak decodes with the n-th stream's context, whatever
// track IDs its header claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "codec.h"
#include "mp4.h"
#include "test_media.h"
#include "track.h"

namespace cvn::mp4repair {
namespace {

// Video, then AAC, then ALAC sound: three traks of three different decoders.
std::string ThreeTracks() {
  return testing::Media(
      "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=f=440:sample_rate=48000 -t 2 "
      "-map 0:v -map 1:a -map 1:a -c:v libx264 -bf 0 -g 25 -c:a:0 aac -c:a:1 alac",
      "mp4");
}

// Every tkhd's track ID set to 1, as a damaged or careless writer leaves it.
std::string SameTrackIds() {
  return testing::Derived(ThreeTracks(), "one track id", [](const std::string& path) {
    auto bytes = testing::ReadBytes(path);
    const std::string type = "tkhd";
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), type.begin(), type.end())) != bytes.end(); ++at) {
      ASSERT_EQ(at[4], 0) << "a version-0 header";
      auto id = at + 4 + 12;
      id[0] = 0, id[1] = 0, id[2] = 0, id[3] = 1;
    }
    testing::WriteBytes(path, bytes);
  });
}

struct Case {
  const char* name;
  std::string (*reference)();
};

class ReferencePairing : public ::testing::TestWithParam<Case> {};

TEST_P(ReferencePairing, TheNthTrakGetsTheNthStreamsContext) {
  Mp4 engine;
  ASSERT_TRUE(engine.Open(GetParam().reference()));
  ASSERT_EQ(engine.tracks().size(), 3u);
  const AVCodecID expected[] = {AV_CODEC_ID_H264, AV_CODEC_ID_AAC, AV_CODEC_ID_ALAC};
  for (size_t i = 0; i < 3; ++i) {
    const auto& codec = engine.tracks()[i]->codec;
    ASSERT_NE(codec, nullptr) << "trak " << i;
    ASSERT_NE(codec->context, nullptr) << "trak " << i;
    EXPECT_EQ(codec->context->codec_id, expected[i]) << "trak " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(References, ReferencePairing,
                         ::testing::Values(Case{"DistinctIds", ThreeTracks},
                                           Case{"SameIds", SameTrackIds}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace cvn::mp4repair
