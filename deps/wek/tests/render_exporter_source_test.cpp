// The export source: the clips' layout on the output timeline, the summary
// flags the exporter builds its chain from, and the clip-index guard.
#include <gtest/gtest.h>

#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/exporter_image_clip2.h"
#include "Media/RenderExport/render_exporter_source.h"

namespace wek {
namespace {

// The single time scale of 1.0 covers the whole duration, so source time and media time agree. The
// default cut of 0 means that no transition follows the clip.
std::shared_ptr<ExporterFileClip2> FileClip(double durationMs, double fps, double cutMs = 0) {
  auto clip = std::make_shared<ExporterFileClip2>(
      "a.mp4", 0, durationMs, durationMs, fps,
      std::vector<ExporterTimeScale2>{ExporterTimeScale2(1.0, 0, durationMs)});
  clip->SetCutDurationMediaMs(cutMs);
  return clip;
}

TEST(RenderExporterSource, LaysClipsOutAndSummarises) {
  struct Case {
    const char* name;
    std::vector<double> durations;
    std::vector<double> cuts;
    std::vector<double> starts;
    double total;
    bool cutscene;
  };
  // A cut moves the boundary between two clips half its length earlier, and the next clip gains
  // what the first one loses. With two cuts of 1000 the second clip starts at 5000 - 500 = 4500,
  // the third at 4500 + 5000 = 9500, and the last clip's 5500 keeps the total at 15000. A cut on
  // the last clip has no neighbour and counts neither in the total nor as a cutscene.
  const Case cases[] = {
      {"one clip", {10000}, {0}, {0}, 10000, false},
      {"cut on the last clip is dropped", {4000, 6000}, {0, 1000}, {0, 4000}, 10000, false},
      {"two transitions", {5000, 5000, 5000}, {1000, 1000, 0}, {0, 4500, 9500}, 15000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderExporterSource source;
    std::vector<std::shared_ptr<ExporterFileClip2>> clips;
    for (size_t i = 0; i < c.durations.size(); ++i) {
      clips.push_back(FileClip(c.durations[i], 30, c.cuts[i]));
      source.AddClip(clips.back());
    }
    ASSERT_EQ(source.Build(30), kWekNoError);
    EXPECT_DOUBLE_EQ(source.GetTotalDurationMs(), c.total);
    EXPECT_EQ(source.HasCutscene(), c.cutscene);
    EXPECT_TRUE(source.HasVideo());
    EXPECT_TRUE(source.HasAudio());
    // The clips run at 30 fps, the same rate as the build, so no frame has to be repeated.
    EXPECT_FALSE(source.HasRepeatInterval());
    for (size_t i = 0; i < clips.size(); ++i) {
      EXPECT_DOUBLE_EQ(clips[i]->GetStartMediaMs(), c.starts[i]);
      EXPECT_DOUBLE_EQ(clips[i]->outputFps_, 30);
    }
  }
}

// A transition longer than twice the clip it overlaps would give the clip a
// negative length on the timeline; before, such an export wrote frames
// without end. It is refused, and a transition that fits is kept.
TEST(RenderExporterSource, TransitionsLongerThanTwiceTheirClipAreRefused) {
  struct Case {
    double first, cut, second;
    bool built;
  };
  // The limit itself is allowed: 1000 - 2000 / 2 leaves a length of 0, while 1000 - 2001 / 2 gives
  // -0.5 and is refused.
  for (const Case& c : {Case{1000, 2000, 5000, true}, Case{1000, 2001, 5000, false}, Case{1000, 1e9, 1000, false}}) {
    SCOPED_TRACE(::testing::Message() << c.first << " " << c.cut << " " << c.second);
    RenderExporterSource source;
    source.AddClip(FileClip(c.first, 30, c.cut));
    source.AddClip(FileClip(c.second, 30));
    const FErrorPtr error = source.Build(30);
    EXPECT_EQ(error == kWekNoError, c.built);
    if (error != kWekNoError) EXPECT_EQ(error->code, kInvalidClipSetting);
  }
}

TEST(RenderExporterSource, FlagsFromRatesAndSound) {
  RenderExporterSource repeat;
  // Two seconds at 25 fps hold 50 frames, but 30 fps output needs 60, so some must repeat.
  repeat.AddClip(FileClip(2000, 25));
  ASSERT_EQ(repeat.Build(30), kWekNoError);
  EXPECT_TRUE(repeat.HasRepeatInterval());

  RenderExporterSource image;
  image.AddClip(std::make_shared<ExporterImageClip2>("a.png", 3000));
  ASSERT_EQ(image.Build(30), kWekNoError);
  EXPECT_FALSE(image.HasAudio());

  // An image brings no sound of its own; the background clip alone turns the audio flag on.
  RenderExporterSource music;
  music.AddClip(std::make_shared<ExporterImageClip2>("a.png", 3000));
  music.AddBgmClip(std::make_shared<ExportBGMClip>());
  ASSERT_EQ(music.Build(30), kWekNoError);
  EXPECT_TRUE(music.HasAudio());

  // A source without clips is not an error: it builds with no video and a length of zero.
  RenderExporterSource empty;
  ASSERT_EQ(empty.Build(30), kWekNoError);
  EXPECT_FALSE(empty.HasVideo());
  EXPECT_EQ(empty.GetTotalDurationMs(), 0);
}

TEST(RenderExporterSource, MapsOnlyIndexesItHolds) {
  RenderExporterSource source;
  source.AddClip(FileClip(10000, 30));
  ASSERT_EQ(source.Build(30), kWekNoError);
  // The odd start value shows that a refused index leaves the output argument untouched.
  double media = -7;
  EXPECT_TRUE(source.MapSrcTimeToMediaTime(0, 500, media));
  EXPECT_DOUBLE_EQ(media, 500);
  media = -7;
  EXPECT_FALSE(source.MapSrcTimeToMediaTime(-1, 500, media));
  // With one clip held, 1 is the first index past the end.
  EXPECT_FALSE(source.MapSrcTimeToMediaTime(1, 500, media));
  EXPECT_EQ(media, -7);
}

}  // namespace
}  // namespace wek
