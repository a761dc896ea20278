// Recordings of the shapes users bring (pictures coded out of order with the
// encoder's own key interval, a key picture every 8 or 10 pictures at a
// camera's bit rate, a camera's interleave of sound, timecode and telemetry,
// dual-fisheye recordings in one file or in two lens files written in step)
// lose their index and stretches of their media data to zeros: every picture
// and sound frame that survives comes back at its original time, and the two
// lenses of a pair stay in step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "generated_layout.h"
#include "quiet_log.h"
#include "recordings.h"
#include "repair_oracle.h"
#include "test_media.h"
#include "time_line_harness.h"

namespace cvn::mp4repair {
namespace {

using namespace timeline;

std::vector<Shape> Shapes() {
  return {
      // One picture of both lenses, twice as wide as high.
      {"DualFisheyeOneFile", Maker::kFfmpeg, kBframes, "640x320", 10, {},
       {{0.30, -1, 64 * kKiB}, {0.55, -1, 128 * kKiB}, {0.80, -1, 256 * kKiB}}},
      {"KeyEvery8CameraRate", Maker::kFfmpeg, kCameraRate8, "854x480", 12, {},
       {{-1, 1000000, 2 * kMiB}, {0.45, -1, 512 * kKiB}, {0.70, -1, 64 * kKiB}, {0.85, -1, 1 * kMiB}}},
      // A stretch longer than the pictures between two key pictures.
      {"LensRateLongStretch", Maker::kFfmpeg, kLensRate16, "960x480", 3, {}, {{0.38, -1, 5 * kMiB / 2}}},
      {"AdaptiveBframesLongStretch", Maker::kFfmpeg, kAdaptiveBframes, "960x480", 6, {}, {{0.31, -1, 5 * kMiB / 2}}},
      {"LensRateHevcLongStretch", Maker::kFfmpeg, kLensRate16Hevc, "960x480", 6, {}, {{0.31, -1, 2 * kMiB}}},
      {"KeyEvery10", Maker::kFfmpeg, kKeys10, "320x240", 10, {}, {{0.25, -1, 64 * kKiB}, {0.60, -1, 128 * kKiB}}},
      {"CameraInterleaveKeyEvery8", Maker::kCamera, "", "", 0,
       Camera("TimeLineCamera8", "-c:v libx264 -bf 0 -g 8 -b:v 3M", "854x480", 12),
       {{0.20, -1, 64 * kKiB}, {0.45, -1, 512 * kKiB}, {0.75, -1, 2 * kMiB}}},
      {"CameraInterleaveKeyEvery10", Maker::kCamera, "", "", 0,
       Camera("TimeLineCamera10", "-c:v libx264 -bf 0 -g 10", "160x120", 5),
       {{0.30, -1, 8 * kKiB}, {0.65, -1, 16 * kKiB}}},
      // An action camera's four tracks (H.264, AAC, timecode, telemetry): a
      // stretch over most of the media, the media's start zeroed (the
      // recording starts again with its first surviving samples, each track
      // as far from them as it was).
      {"ActionCameraMostOfTheMedia", Maker::kCamera, "", "", 0, ActionCameraLayout(), {{0.10, -1, 3 * kMiB}}},
      {"ActionCameraStartZeroed", Maker::kCamera, "", "", 0, ActionCameraLayout(), {{0, -1, 1 * kMiB}}},
      // Pictures coded out of order after the media's start zeroed, and
      // before its end zeroed.
      {"LensRateStartZeroed", Maker::kFfmpeg, kLensRate16, "960x480", 6, {}, {{0, -1, 1 * kMiB}}},
      {"AdaptiveBframesEndZeroed", Maker::kFfmpeg, kAdaptiveBframes, "960x480", 6, {}, {{0.74, -1, 2164 * kKiB}}},
      {"LensRateHevcEndZeroed", Maker::kFfmpeg, kLensRate16Hevc, "960x480", 6, {}, {{0.62, -1, 12 * kMiB}}},
      // The start zeroed where the first pictures were smaller than any
      // after it; where the key pictures lie further apart than the order
      // count reaches.
      {"AdaptiveBframesStartOfSmallPictures", Maker::kFfmpeg, kAdaptiveBframes, "960x480", 6, {},
       {{0, -1, 788 * kKiB}}},
      {"KeyEvery60StartZeroed", Maker::kFfmpeg, kKeys60, "960x480", 6, {}, {{0, -1, 3676 * kKiB}}},
      // A stretch that took a key picture and the reference after it: the
      // pictures after count from their own order count.
      {"KeyEvery60KeyPictureTaken", Maker::kFfmpeg, kKeys60, "960x480", 6, {}, {{-1, 5881856, 2788 * kKiB}}},
      // One key picture before a long stretch, one after it: the
      // reference's key interval.
      {"AdaptiveBframesOneKeyOnEitherSide", Maker::kFfmpeg, kAdaptiveBframes, "960x480", 6, {},
       {{-1, 421888, 3264 * kKiB}}},
      // Stretches that run almost to the end: a few pictures and sound
      // frames after them.
      {"AdaptiveBframesNearlyToTheEnd", Maker::kFfmpeg, kAdaptiveBframes, "960x480", 6, {},
       {{-1, 2203648, 2304 * kKiB}}},
      {"SecondLensNearlyToTheEnd", Maker::kFfmpeg, kLensRate16, "960x480", 6, {}, {{-1, 8310784, 4148 * kKiB}}, 1},
      {"LensRateHevcMostOfTheEnd", Maker::kFfmpeg, kLensRate16Hevc, "960x480", 6, {},
       {{-1, 11010048, 5516 * kKiB}}},
      // H.265's order count runs on through its open key pictures: a few
      // pictures after a stretch tell the count by it.
      {"LensRateHevcNearlyToTheEnd", Maker::kFfmpeg, kLensRate16Hevc, "960x480", 6, {},
       {{-1, 9977856, 6948 * kKiB}}},
      // Four pictures after a stretch of most of the end: where they are
      // decoded follows from the encoder's pattern of pictures coded ahead
      // and behind, where they are shown from the count that runs on from
      // the key picture before it.
      {"LensRateHevcFourPicturesAfter", Maker::kFfmpeg, kLensRate16Hevc, "960x480", 6, {},
       {{-1, 11792384, 5516 * kKiB}}},
      // Two pictures before a stretch in the encoder's first second, which
      // it wrote at five times the rate of the rest: the order count's step
      // is read from the pictures after it.
      {"LensRateHevcFirstSecond", Maker::kFfmpeg, kLensRate16Hevc, "960x480", 6, {},
       {{-1, 1015808, 3636 * kKiB}}},
      // Zeros longer than the scan looks ahead for samples, after the
      // bytes of a picture they cut.
      {"KeyEvery60ZerosBeyondTheReach", Maker::kFfmpeg, kKeys60, "960x480", 6, {}, {{-1, 991232, 8688 * kKiB}}},
      // A stretch of the encoder's first half second, whose pictures it
      // wrote at twice the size of the later ones: counts a rhythm's repeat
      // apart that the key interval does not part, which the reference's own
      // first pictures weigh.
      {"KeyEvery8FirstHalfSecond", Maker::kFfmpeg, kCameraRate8, "854x480", 12, {}, {{-1, 364544, 456 * kKiB}}},
      // Long stretches whose rate, read over as many seconds on either
      // side, takes in the encoder's first half second: the pictures' sizes
      // by their kind part the counts a rhythm's repeat apart.
      {"KeyEvery8LongStretchOverTheFirstSeconds", Maker::kFfmpeg, kCameraRate8, "854x480", 12, {},
       {{0.213, -1, 9468 * kKiB}}},
      {"ActionCameraLongStretchOverTheFirstSeconds", Maker::kCamera, "", "", 0, ActionCameraLayout(),
       {{0.282, -1, 2620 * kKiB}}},
      // Stretches that took the last key picture and ran to within a picture
      // of the end (a reference too short to hold two key pictures): the one
      // picture after them decoded where its count of pictures decoded puts
      // it and shown on the key distance the pictures before keep (three key
      // pictures before the one stretch, two before the other), the sound
      // the muxer wrote after it beside it.
      {"KeyEvery60NearlyToTheEnd", Maker::kFfmpeg, kKeys60, "960x480", 6, {}, {{-1, 11112448, 1464 * kKiB}}},
      {"KeyEvery60MostOfTheEnd", Maker::kFfmpeg, kKeys60, "960x480", 6, {}, {{-1, 8306688, 4248 * kKiB}}},
      // Stretches to within a few pictures of the end, whose numbers leave
      // the count open by a slot or two of decoding (H.265, where they tell
      // where the pictures are shown; H.264 whose last two pictures the
      // encoder coded out of order, none before them) or by a key interval:
      // the sound ends as far after the pictures' last one as the
      // reference's does.
      {"LensRateHevcTwoPicturesAfter", Maker::kFfmpeg, kLensRate16Hevc, "960x480", 6, {},
       {{-1, 12275712, 5164 * kKiB}}},
      {"KeyEvery60LastTwoOutOfOrder", Maker::kFfmpeg, kKeys60, "960x480", 6, {}, {{-1, 9990144, 2452 * kKiB}}},
      {"KeyEvery10FourPicturesAfter", Maker::kFfmpeg, kKeys10, "320x240", 10, {}, {{-1, 552960, 112 * kKiB}}},
      // From the encoder's first half second to a few pictures before the
      // end, no key picture but the first on either side: the reference's
      // open key pictures show the order count running on through those the
      // stretch took, so it counts them.
      {"LensRateHevcFirstSecondToTheEnd", Maker::kFfmpeg, kLensRate16Hevc, "960x480", 6, {},
       {{-1, 4366336, 12488 * kKiB}}},
      // From just after a key picture to the last two pictures (coded in
      // an order of their own): the group before the key picture shows the
      // encoder's pattern, and the sound follows the pictures' decoding.
      {"AdaptiveBframesFromAKeyPictureToTheEnd", Maker::kFfmpeg, kAdaptiveBframes, "960x480", 6, {},
       {{-1, 3166208, 1460 * kKiB}}},
      // From a few pictures after a key picture to the last one, which the
      // encoder coded in an order of its own: the group before the key
      // picture shows the pattern the few after it are too few to show.
      {"KeyEvery60FewPicturesAfterAKeyToTheEnd", Maker::kFfmpeg, kKeys60, "960x480", 6, {},
       {{-1, 5029888, 7428 * kKiB}}},
      {"AdaptiveBframesFewPicturesAfterAKeyToTheEnd", Maker::kFfmpeg, kAdaptiveBframes, "960x480", 6, {},
       {{-1, 2424832, 2160 * kKiB}}},
      // From within an open key picture to the last two: its leading
      // pictures, shown before it, were lost, so the pictures after count on
      // from the key picture before it.
      {"LensRateHevcFromWithinAKeyPictureToTheEnd", Maker::kFfmpeg, kLensRate16Hevc, "960x480", 6, {},
       {{-1, 15564800, 1928 * kKiB}}},
      // One key picture before a stretch over most of the media and none
      // after it: the reference's key pictures start the count of pictures
      // decoded again, and the telemetry's one second left after the stretch
      // keeps its time.
      {"ActionCameraOneKeyPictureBefore", Maker::kCamera, "", "", 0, ActionCameraLayout(),
       {{-1, 585728, 3168 * kKiB}}},
      // From the encoder's first second to the last four pictures, whose
      // open key pictures no reader found: the reference's show the order
      // count running on through them, so the last pictures are shown on it.
      {"LensRateHevcFirstSecondToTheLastFour", Maker::kFfmpeg, kLensRate16Hevc, "960x480", 6, {},
       {{-1, 6078464, 11096 * kKiB}}},
      // Zeros that end inside a picture just before a sound frame: the
      // picture's tail parses as the start of an AAC frame that runs on
      // through the real one, longer than any of the reference's; the sound
      // starts where a frame of the reference's size ends with it.
      {"LensRateSecondLensCutPictureBeforeASoundFrame", Maker::kFfmpeg, kLensRate16, "960x480", 6, {},
       {{-1, 11030528, 128 * kKiB}}, 1},
      // The same over the start, the tail running on through two frames:
      // the sound starts where frames of the reference's sizes, one after
      // another, end with it.
      {"LensRateStartZeroedBeforeTwoSoundFrames", Maker::kFfmpeg, kLensRate16, "960x480", 6, {},
       {{-1, 48, 1784 * kKiB}}},
      // From within the sixth second to the last sound frame, which the
      // last second's telemetry follows: no picture after the stretch, and
      // its bytes count the sound frames lost two short; the telemetry, each
      // second after the sound frame that covers its end, counts them.
      {"ActionCameraToTheLastSoundFrame", Maker::kCamera, "", "", 0, ActionCameraLayout(),
       {{-1, 3014656, 1296 * kKiB}}},
      // Zeros from within the sound frame after a key picture three times
      // the largest of the reference's: nothing follows the picture but a
      // sound frame the zeros cut, which begins as the reference's frames do.
      {"AdaptiveBframesLargeKeyPictureBeforeACutSoundFrame", Maker::kFfmpeg, kAdaptiveBframes, "960x480", 6, {},
       {{-1, 3137536, 64 * kKiB}}},
      // Random bytes where a card's sectors were written over are damage as
      // zeros are: the picture whose tail they took is left out, and nothing
      // is taken from them (a run over most of a lens file, where they read
      // as a sound frame); where they took the first picture's tail, the
      // pictures after keep their times; over the data's end, and longer
      // than the scan looks ahead for samples.
      {"ActionCameraRandomBytesCutAPicture", Maker::kCamera, "", "", 0, ActionCameraLayout(),
       {{-1, 3911680, 104 * kKiB, true}}},
      {"SecondLensRandomBytesOverMost", Maker::kFfmpeg, kLensRate16, "960x480", 6, {},
       {{-1, 3637248, 9068 * kKiB, true}}, 1},
      {"SecondLensRandomBytesInTheFirstPicture", Maker::kFfmpeg, kLensRate16, "960x480", 6, {},
       {{-1, 61440, 6500 * kKiB, true}}, 1},
      {"SecondLensRandomBytesOverTheEnd", Maker::kFfmpeg, kLensRate16, "960x480", 6, {},
       {{-1, 5591040, 7224 * kKiB, true}}, 1},
      {"KeyEvery8RandomBytesBeyondTheReach", Maker::kFfmpeg, kCameraRate8, "854x480", 12, {},
       {{-1, 4014080, 9468 * kKiB, true}}},
      // Random bytes that cut a sound frame after a whole picture, which
      // stays; that follow a picture too long to take without samples
      // after it, which is taken, the sound frame after it too.
      {"KeyEvery10RandomBytesCutASoundFrame", Maker::kFfmpeg, kKeys10, "320x240", 10, {},
       {{-1, 299008, 184 * kKiB, true}}},
      {"AdaptiveBframesRandomBytesAfterALargePicture", Maker::kFfmpeg, kAdaptiveBframes, "960x480", 6, {},
       {{-1, 2052096, 140 * kKiB, true}}},
      // Random bytes that cut a picture too long to take alone, or a sound
      // frame, after a sound frame after a picture as long: both whole ones
      // stay.
      {"AdaptiveBframesRandomBytesCutALargePictureAfterASoundFrame", Maker::kFfmpeg, kAdaptiveBframes, "960x480",
       6, {}, {{-1, 2351104, 588 * kKiB, true}}},
      {"AdaptiveBframesRandomBytesCutASoundFrameAfterASoundFrame", Maker::kFfmpeg, kAdaptiveBframes, "960x480", 6,
       {}, {{-1, 4067328, 108 * kKiB, true}}},
      // Random bytes that cut a sound frame whose first bytes are none of
      // the reference's: its head, read as a frame up to the sector the
      // damage began at (293 bytes, then 2), keeps the picture before it.
      {"KeyEvery10RandomBytesCutTheHeadOfASoundFrame", Maker::kFfmpeg, kKeys10, "320x240", 10, {},
       {{-1, 86016, 72 * kKiB, true}}},
      {"KeyEvery10RandomBytesAfterTwoBytesOfASoundFrame", Maker::kFfmpeg, kKeys10, "320x240", 10, {},
       {{-1, 221184, 200 * kKiB, true}}},
      // Random bytes that cut the first picture: the timecode written before
      // it stays.
      {"ActionCameraRandomBytesCutTheFirstPicture", Maker::kCamera, "", "", 0, ActionCameraLayout(),
       {{-1, 192512, 144 * kKiB, true}}},
      // Zeros that end two bytes into a picture, on the high bytes of its
      // length field, zeros already: the picture is whole and stays.
      {"ActionCameraZerosEndInAPicturesLengthField", Maker::kCamera, "", "", 0, ActionCameraLayout(),
       {{-1, 3162112, 600 * kKiB}}},
      // Random bytes that took the head of a second's telemetry, whose
      // second device's record reads as a sample of its own: none.
      {"ActionCameraRandomBytesCutATelemetrySample", Maker::kCamera, "", "", 0, ActionCameraLayout(),
       {{-1, 1392640, 312 * kKiB, true}}},
      // Random bytes from a sector's boundary within a picture that ends on
      // a later one: nothing but its decoder tells its tail from its own
      // bytes, and it is left out.
      {"SecondLensRandomBytesAsTheTailOfAPictureToASector", Maker::kFfmpeg, kLensRate16, "960x480", 6, {},
       {{-1, 2818048, 108 * kKiB, true}}, 1},
      // Random bytes whose sound frame and picture read as the start of a
      // chain of samples, the picture's length field (126 times the
      // reference's longest) reaching a picture after the stretch: no such
      // picture is taken, nor the samples it would swallow lost.
      {"KeyEvery10RandomBytesClaimAPictureFarBeyondTheReference", Maker::kFfmpeg, kKeys10, "320x240", 10, {},
       {{-1, 110592, 180 * kKiB, true}}},
      // Random bytes whose picture claims 14 times the reference's longest,
      // to near the end of the data: not taken.
      {"HevcOpenGroupsRandomBytesClaimAPictureToNearTheEnd", Maker::kFfmpeg, kLensRate16Hevc, "960x480", 6, {},
       {{-1, 10596352, 268 * kKiB, true}}},
      // Random bytes that cut a picture and whose first two bytes after it
      // read as a cut sample's head: the picture, which decodes with errors,
      // is left out.
      {"KeyEvery8RandomBytesReadAsAHeadAfterACutPicture", Maker::kFfmpeg, kCameraRate8, "854x480", 12, {},
       {{-1, 8851456, 468 * kKiB, true}}},
      // A picture random bytes gave, whose first byte after it is a zero,
      // read as filler up to the writers' alignment: the damage it ran into
      // begins there, and it is left out.
      {"KeyEvery60RandomBytesAfterAZeroReadAsFiller", Maker::kFfmpeg, kKeys60, "960x480", 6, {},
       {{-1, 5246976, 3484 * kKiB, true}}},
      // The same where the picture's decoder reports no error: the random
      // tail ran out with the picture's last blocks, which it read from the
      // zeros behind the packet.
      {"KeyEvery10RandomBytesAsATailTheDecoderTakes", Maker::kFfmpeg, kKeys10, "320x240", 10, {},
       {{-1, 172032, 72 * kKiB, true}}},
      // And where it finishes them short of the tail's end, the bytes after
      // them unread.
      {"KeyEvery10RandomBytesAsATailTheDecoderEndsShortOf", Maker::kFfmpeg, kKeys10, "320x240", 10, {},
       {{-1, 172032, 440 * kKiB, true}}},
      // Random bytes that read as a picture whose length field reaches on
      // past the stretch, to zeros in the tail of a sound frame: the samples
      // after the stretch are found within it, and every track keeps the
      // time the stretch took.
      {"ActionCameraRandomBytesReadAsAPictureReachingOnToZeros", Maker::kCamera, "", "", 0, ActionCameraLayout(),
       {{-1, 1900544, 1580 * kKiB, true}}},
      // Random bytes from the media's first byte whose last picture's length
      // field ends on a real picture 394 KB past the stretch: the samples in
      // between are found again, none of the random bytes kept.
      {"ActionCameraRandomBytesReadAsAPictureEndingOnARealOne", Maker::kCamera, "", "", 0, ActionCameraLayout(),
       {{-1, 32, 1916 * kKiB, true}}},
  };
}

class TimeLine : public ::testing::TestWithParam<Shape> {};

TEST_P(TimeLine, SurvivorsKeepTheirTimes) {
  const testing::QuietLog quiet("SALVORA_TIME_LINE_LOG");
  Shape shape = GetParam();
  const std::string reference = ReferenceOf(shape, shape.lens);
  const std::string original = OriginalOf(shape, shape.lens);
  const std::string damaged = testing::ScratchPath(std::string(shape.name) + "_damaged", "mp4");
  const auto zeroed = Damage(original, shape.holes, damaged);
  const std::string repaired = Repair(reference, damaged, shape.name);
  const RecordingTiming timing = TimeRecording({{original, repaired, zeroed}});
  std::cout << shape.name << ":" << Figures(timing) << "\n";
  for (const Timing& t : timing.streams) {
    EXPECT_EQ(t.found, t.survived) << shape.name << Figures(timing);
    EXPECT_EQ(t.on_time, t.found) << shape.name << Figures(timing);
  }
  EXPECT_FALSE(timing.sound_out_of_step) << shape.name << Figures(timing);
  EXPECT_FALSE(timing.track_moved) << shape.name << Figures(timing);
  EXPECT_EQ(timing.foreign, 0u) << shape.name << Figures(timing);
  // The movie and every track end with the recording.
  EXPECT_LE(testing::MovieSeconds(repaired), testing::MovieSeconds(original) + 0.05) << shape.name;
  std::remove(damaged.c_str());
  std::remove(repaired.c_str());
}

INSTANTIATE_TEST_SUITE_P(Shapes, TimeLine, ::testing::ValuesIn(Shapes()),
                         [](const auto& info) { return std::string(info.param.name); });

// A dual-fisheye recording as two lens files written in step, picture for
// picture, each repaired with its own lens's reference: both lenses come
// back on time, so every picture of one stands beside its picture of the
// other.
TEST(TimeLineLensFiles, BothLensesStayInStep) {
  const testing::QuietLog quiet("SALVORA_TIME_LINE_LOG");
  const Shape lenses{"DualFisheyeLensFiles", Maker::kFfmpeg, kBframes, "320x320", 10, {},
                     {{0.30, -1, 64 * kKiB}, {0.60, -1, 128 * kKiB}}};
  std::vector<RepairedFile> files;
  for (int lens = 0; lens < 2; ++lens) {
    const std::string name = std::string(lenses.name) + (lens ? "_10_" : "_00_");
    const std::string original = OriginalOf(lenses, lens);
    const std::string damaged = testing::ScratchPath(name + "damaged", "mp4");
    const auto zeroed = Damage(original, lenses.holes, damaged);
    files.push_back({original, Repair(ReferenceOf(lenses, lens), damaged, name), zeroed});
    std::remove(damaged.c_str());
  }
  const RecordingTiming timing = TimeRecording(files);
  std::cout << lenses.name << ":" << Figures(timing) << "\n";
  EXPECT_TRUE(timing.AllOnTime()) << Figures(timing);
  for (const RepairedFile& file : files) std::remove(file.repaired.c_str());
}

// A camera's recording laid out by our writer (a timecode, telemetry and a
// descriptor track whose samples take no time beside the pictures and the
// sound), made once.
std::string CameraLayoutFile(testing::Span span, const char* tag) {
  const std::string seed = testing::Media("-f lavfi -i testsrc=size=32x32:rate=1 -t 1 -c:v libx264", "mp4");
  return testing::Derived(seed, tag, [span](const std::string& path) {
    testing::WriteBytes(path, testing::WriteLayout(testing::CameraPlan(), span).File());
  });
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 | b.at(at + 3);
}

void PutWord(std::vector<uint8_t>& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

// Where LastSpansAll is in the file: the trak it is in, the movie's length
// and the whole length in the target's media time scale.
struct SpanWalk {
  int target = 0;
  int trak = -1;
  double movie_seconds = 0;
  uint32_t whole = 0;
};

// The boxes of [begin, end) with the time table of trak `walk.target`
// holding samples of no time but the last, which lasts the whole movie, as
// the media header then says too: FFmpeg's copy of a camera's descriptor.
std::vector<uint8_t> LastSpansAll(const std::vector<uint8_t>& bytes, size_t begin, size_t end, SpanWalk* walk) {
  std::vector<uint8_t> out;
  for (size_t at = begin; at + 8 <= end;) {
    const size_t size = Word(bytes, at);
    if (size < 8 || at + size > end) throw std::runtime_error("box past its parent");
    const std::string type(bytes.begin() + long(at) + 4, bytes.begin() + long(at) + 8);
    std::vector<uint8_t> content(bytes.begin() + long(at) + 8, bytes.begin() + long(at + size));
    if (type == "trak") ++walk->trak;
    const bool mine = walk->trak == walk->target;
    if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl") {
      content = LastSpansAll(bytes, at + 8, at + size, walk);
    } else if (type == "mvhd") {
      walk->movie_seconds = double(Word(content, 16)) / Word(content, 12);
    } else if (mine && type == "mdhd") {
      walk->whole = uint32_t(std::lround(walk->movie_seconds * Word(content, 12)));
      std::vector<uint8_t> header(content.begin(), content.begin() + 16);
      PutWord(header, walk->whole);
      header.insert(header.end(), content.begin() + 20, content.end());
      content = header;
    } else if (mine && type == "stts") {
      uint32_t samples = 0;
      for (uint32_t i = 0; i < Word(content, 4); ++i) samples += Word(content, 8 + 8 * i);
      std::vector<uint8_t> table(content.begin(), content.begin() + 4);
      for (uint32_t word : {2u, samples - 1, 0u, 1u, walk->whole}) PutWord(table, word);
      content = table;
    }
    PutWord(out, uint32_t(content.size() + 8));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), content.begin(), content.end());
    at += size;
  }
  return out;
}

// FFmpeg's QuickTime copy gives the descriptor track's last sample the whole
// length of the recording. A repair with that copy as the reference makes no
// track and no movie longer than the recording it rebuilt, and its timecode
// spans it.
TEST(TimeLineQuickTimeReference, NoTrackOutlastsTheRecording) {
  const testing::QuietLog quiet("SALVORA_TIME_LINE_LOG");
  const std::string camera_reference = CameraLayoutFile(testing::kReferenceSpan, "time line camera reference");
  const std::string copy = testing::Media("-i '" + camera_reference + "' -map 0 -c copy", "mov");
  // The descriptor is the last track.
  const std::string reference = testing::Derived(copy, "descriptor spans all", [](const std::string& path) {
    const std::vector<uint8_t> bytes = testing::ReadBytes(path);
    const auto boxes = testing::TopLevelBoxes(bytes);
    const testing::Box* moov = testing::FindBox(boxes, "moov");
    if (!moov || moov->offset + moov->size != int64_t(bytes.size())) throw std::runtime_error("no moov last");
    SpanWalk walk;
    walk.target = int(testing::SampleTableCounts(path).size()) - 1;
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + moov->offset);
    const std::vector<uint8_t> rewritten = LastSpansAll(bytes, size_t(moov->offset), bytes.size(), &walk);
    out.insert(out.end(), rewritten.begin(), rewritten.end());
    testing::WriteBytes(path, out);
  });
  const std::string original = CameraLayoutFile(testing::kOriginalSpan, "time line camera original");
  const auto counts = testing::SampleTableCounts(original);
  ASSERT_GE(counts.size(), 5u);
  struct Case {
    const char* name;
    double kept;  // share of the media data left
    std::vector<Hole> holes;
  };
  const Case cases[] = {
      {"Whole", 1.0, {}},
      {"CutAt70Percent", 0.7, {}},
      {"ZeroedStretch", 1.0, {{0.4, -1, 8 * kKiB}}},
  };
  for (const Case& c : cases) {
    const std::string damaged = testing::ScratchPath(std::string("quicktime_reference_") + c.name, "mp4");
    Damage(original, c.holes, damaged);
    if (c.kept < 1) {
      std::vector<uint8_t> bytes = testing::ReadBytes(damaged);
      const testing::Box* mdat = testing::FindBox(testing::TopLevelBoxes(bytes), "mdat");
      ASSERT_NE(mdat, nullptr);
      bytes.resize(size_t(mdat->offset + int64_t(double(mdat->size) * c.kept)));
      testing::WriteBytes(damaged, bytes);
    }
    const std::string repaired = Repair(reference, damaged, std::string("quicktime_reference_") + c.name);
    const auto tracks = testing::SampleTableCounts(repaired);
    ASSERT_EQ(tracks.size(), counts.size()) << c.name;
    // The recording: the pictures as rebuilt, no longer than the original's.
    const double pictures = double(tracks[0].duration) / double(tracks[0].timescale);
    EXPECT_LE(pictures, double(counts[0].duration) / double(counts[0].timescale) + 1e-6) << c.name;
    // A sound frame may end a recording that a cut ends within a picture.
    constexpr double kFrame = 1024.0 / 48000;
    for (size_t t = 0; t < tracks.size(); ++t) {
      const double seconds = tracks[t].timescale ? double(tracks[t].duration) / double(tracks[t].timescale) : 0;
      EXPECT_LE(seconds, pictures + kFrame) << c.name << ": track " << t;
    }
    EXPECT_LE(testing::MovieSeconds(repaired), pictures + kFrame + 0.001) << c.name;
    // The timecode (the track of one sample) spans the rebuilt recording.
    for (size_t t = 0; t < tracks.size(); ++t) {
      if (counts[t].stsz != 1 || tracks[t].timescale == 0) continue;
      EXPECT_NEAR(double(tracks[t].duration) / double(tracks[t].timescale), pictures, 0.04) << c.name;
    }
    std::remove(damaged.c_str());
    std::remove(repaired.c_str());
  }
}

}  // namespace
}  // namespace cvn::mp4repair
