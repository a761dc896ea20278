/*
 * Feeds hand-built MJPEG packets to the cut-scene reader and checks the frames that come out. Each
 * packet carries its picture's description as typed extras, which the reader needs to decode it;
 * the tests cover intact extras, a wrong type and a missing key. Decoding appends to a caller's
 * list, and a flush at the end collects what the decoder still holds.
 */
#include "Media/RenderExport/Cutscene/cutscene_reader.h"

#include <gtest/gtest.h>


#include "av_toolbox/any/any.h"
#include "av_toolbox/packet_util.h"
#include "test_media.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace wek {
namespace {

// One cached cut-scene picture: an MJPEG packet with the extras the cache
// gives it.
cvn::MediaSamplePtr CachedPicture(double srcTimeMs) {
  static const std::vector<uint8_t> jpeg = cvn::mp4repair::testing::ReadBytes(cvn::mp4repair::testing::Media(
      "-f lavfi -i testsrc2=size=320x240 -frames:v 1 -c:v mjpeg -pix_fmt yuvj420p -f mjpeg", "jpg"));
  auto sample = std::make_shared<cvn::MediaSample>(
      cvn::NewPacketFromBuf(jpeg.data(), static_cast<int>(jpeg.size()), 0, 0, true, 0));
  cvn::MediaSampleMeta& meta = *sample->GetMeta();
  meta.srcTimeMs = srcTimeMs;
  meta.values["width"] = 320;
  meta.values["height"] = 240;
  meta.values["isFullRange"] = true;
  // Present but empty: the key must exist with this exact pointer type even when there are no
  // bytes to pass on.
  meta.values["extradata"] = std::make_shared<std::vector<uint8_t>>();
  // The cast matters because the extras are typed: the bare enum would be stored as another type
  // than int.
  meta.values["colorSpace"] = static_cast<int>(AVCOL_SPC_BT470BG);
  return sample;
}

std::vector<cvn::MediaSamplePtr> DecodeAll(CutsceneReader& reader, int count) {
  std::vector<cvn::MediaSamplePtr> frames;
  // Times step by 40 ms, so three pictures carry 0, 40 and 80 and a mix-up of metadata would show.
  for (int i = 0; i < count; ++i) EXPECT_EQ(reader.Decode(CachedPicture(i * 40.0), frames), kWekNoError);
  EXPECT_EQ(reader.Flush(frames), kWekNoError);
  return frames;
}

TEST(CutsceneReader, DecodesCachedPicturesWithTheirMeta) {
  auto first = std::make_unique<CutsceneReader>();
  auto second = std::make_unique<CutsceneReader>();
  EXPECT_EQ(DecodeAll(*first, 1).size(), 1u);
  first.reset();  // its own decoder goes; the other's stays
  const std::vector<cvn::MediaSamplePtr> frames = DecodeAll(*second, 3);
  ASSERT_EQ(frames.size(), 3u);
  for (size_t i = 0; i < frames.size(); ++i) {
    const AVFrame& frame = *frames[i]->GetFrame();
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 240);
    EXPECT_EQ(frame.color_range, AVCOL_RANGE_JPEG);
    EXPECT_EQ(frames[i]->GetMeta()->srcTimeMs, i * 40.0);
  }
}

TEST(CutsceneReader, MissingOrMistypedExtrasAreErrors) {
  CutsceneReader reader;
  std::vector<cvn::MediaSamplePtr> frames;
  cvn::MediaSamplePtr wrongType = CachedPicture(0);
  // A bool where an int belongs: the value must be refused, not converted to a width of 1.
  wrongType->GetMeta()->values["width"] = true;
  FErrorPtr error = reader.Decode(wrongType, frames);
  ASSERT_NE(error, kWekNoError);
  EXPECT_EQ(error->code, 2);
  EXPECT_NE(error->desc.find("width"), std::string::npos);
  cvn::MediaSamplePtr missing = CachedPicture(0);
  missing->GetMeta()->values.erase("colorSpace");
  error = reader.Decode(missing, frames);
  ASSERT_NE(error, kWekNoError);
  EXPECT_NE(error->desc.find("colorSpace"), std::string::npos);
  // Neither failed call may leave a partial frame in the list.
  EXPECT_TRUE(frames.empty());
  // The reader still decodes what comes after.
  EXPECT_EQ(DecodeAll(reader, 1).size(), 1u);
}

}  // namespace
}  // namespace wek
