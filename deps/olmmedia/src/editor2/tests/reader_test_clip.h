// A clip with video and audio, read through an asset reader, and what the
// ffmpeg tools say of its packets.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor2/reader/MediaAssetReader.h"
#include "editor2/reader/MediaAssetReaderOutput.h"
#include "repair_oracle.h"
#include "test_media.h"

namespace cvn {

namespace mt = cvn::mp4repair::testing;

// Four seconds at 25 fps give 100 video frames, and B-frames put their pts out of order in the
// file.
inline std::string Clip() {
  return mt::Media(
      "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
      "-t 4 -c:v libx264 -bf 2 -g 25 -c:a aac -b:a 64k",
      "mp4");
}

// Leaves the reader without outputs and not started: a test adds the outputs it wants and then
// calls StartReading. Load has to come before the tracks are looked up. A constructor cannot hold
// a fatal ASSERT, so a failed load is recorded and construction goes on.
struct Fixture {
  Fixture() : asset(std::make_shared<MediaAsset>(Clip(), 0)) {
    EXPECT_EQ(asset->Load(), nullptr);
    reader = std::make_shared<MediaAssetReader>(asset);
    video = std::make_shared<MediaAssetReaderOutput>(asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO));
    audio = std::make_shared<MediaAssetReaderOutput>(asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_AUDIO));
  }
  std::shared_ptr<MediaAsset> asset;
  std::shared_ptr<MediaAssetReader> reader;
  std::shared_ptr<MediaAssetReaderOutput> video;
  std::shared_ptr<MediaAssetReaderOutput> audio;
};

// Keeps the file's packet order, unsorted, because packet outputs deliver in decode order.
inline std::vector<int64_t> PtsOf(int stream) {
  std::vector<int64_t> pts;
  for (const mt::Packet& p : mt::Packets(Clip())) {
    if (p.stream == stream) pts.push_back(p.pts);
  }
  return pts;
}

// Needs an output that was added to a started reader. Stops at the first error or null sample, so
// a failing source cannot loop forever; IsEnd then tells a real end from an early stop.
inline std::vector<int64_t> Drain(MediaAssetReaderOutput& output) {
  std::vector<int64_t> pts;
  for (;;) {
    MediaSamplePtr sample;
    ErrorPtr error = output.NextSample(sample);
    EXPECT_EQ(error, nullptr);
    if (error || !sample) break;
    pts.push_back(sample->GetPacket()->pts);
  }
  EXPECT_TRUE(output.IsEnd());
  return pts;
}

}  // namespace cvn
