// The settings an export is refused with before anything opens: each row
// spoils one setting of the repair driver's export and names what the
// refusal reports. Before the check, each of these reached a stage that
// stopped the program (the renderer's, the writer's, the encoder's or the
// muxer's precondition), or failed only after the output file was opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>

#include "Media/RenderExport/Audio/export_audio_clip.h"
#include "Media/RenderExport/export_settings_check.h"
#include "Media/RenderExport/exporter_file_clip2.h"
#include "driver_export_settings.h"
#include "test_media.h"

namespace wek {
namespace {

using cvn::mp4repair::testing::TestDir;

// NaN compares false under <, > and ==, so a check that only refuses values at or below 0 would
// let it through. The rows that use it hold the check to a test that NaN cannot slip past.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity passes a plain "greater than 0" test, so it gets rows of its own beside zero and NaN.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a clip in which a row varies only the url and the speed segments; the default is one
// segment at speed 1 from 0 to 1000. The fifth constructor argument, 30 here, is the frame rate,
// so the row that spoils it builds its clip directly.
std::shared_ptr<ExporterFileClip2> Clip(const std::string& url, std::vector<ExporterTimeScale2> segments = {
                                                                    ExporterTimeScale2(1.0, 0, 1000)}) {
  return std::make_shared<ExporterFileClip2>(url, 0, 1000, 1000, 30, segments);
}

TEST(ExportSettingProblem, SettingsTheStagesCannotTakeAreNamed) {
  const std::string input = TestDir() + "/settings_check_input.mp4";
  // Eight bytes are enough because the verdict rests on the settings, not on playable media: the
  // row with a speed of 100 uses this file as a clip and still expects no problem.
  cvn::mp4repair::testing::WriteBytes(input, {0, 0, 0, 8, 'f', 't', 'y', 'p'});
  struct Case {
    const char* name;
    // Takes both halves of the export, so a row may spoil the output settings, the clip list or,
    // as when the output is the input, the two together.
    std::function<void(ExporterInfo2&, RenderExporterSource&)> spoil;
    const char* problem;  // empty: the export may start
  };
  using I = ExporterInfo2;
  using S = RenderExporterSource;
  // Clip and segment numbers in the expected texts count from 0. The loop gives each row a clip 0,
  // so a clip the row adds is clip 1, and its second segment, running from 800 back to 200, is
  // reported as speed segment 1. Rows with an empty text pin settings that must stay accepted,
  // such as a container name in capitals.
  const Case cases[] = {
      {"the driver's settings", [](I&, S&) {}, ""},
      {"an output of 0 x 0", [](I& i, S&) { i.videoEncodeOption->width = i.videoEncodeOption->height = 0; },
       "output size 0x0"},
      {"a negative width", [](I& i, S&) { i.videoEncodeOption->width = -16; }, "output size -16x"},
      {"a frame rate of 0", [](I& i, S&) { i.videoEncodeOption->fps = 0; }, "output frame rate"},
      {"a NaN frame rate", [](I& i, S&) { i.videoEncodeOption->fps = kNaN; }, "output frame rate"},
      {"an infinite frame rate", [](I& i, S&) { i.videoEncodeOption->fps = kInf; }, "output frame rate"},
      {"a frame rate past its rational", [](I& i, S&) { i.videoEncodeOption->fps = 1e9; }, "output frame rate"},
      {"no pixel format", [](I& i, S&) { i.videoEncodeOption->videoFormat = AV_PIX_FMT_NONE; }, "pixel format -1"},
      {"an unknown pixel format",
       [](I& i, S&) { i.videoEncodeOption->videoFormat = static_cast<AVPixelFormat>(9999); }, "pixel format 9999"},
      {"an audio codec for the video", [](I& i, S&) { i.videoEncodeOption->codecId = AV_CODEC_ID_AAC; },
       "video codec"},
      {"an unknown container", [](I& i, S&) { i.videoEncodeOption->fileType = "xyz"; }, "container \"xyz\""},
      {"the container in capitals", [](I& i, S&) { i.videoEncodeOption->fileType = "MOV"; }, ""},
      {"mjpeg without software encoding",
       [](I& i, S&) {
         i.videoEncodeOption->fileType = "mjpeg";
         // Dropping this option is what takes software encoding away; the expected refusal names
         // it together with the container.
         i.videoEncodeOption->x264EncodeOption.reset();
       },
       "mjpeg without software encoding"},
      {"no output url", [](I& i, S&) { i.outputUrl.clear(); }, "no output url"},
      {"negative insets", [](I& i, S&) { i.edgeInsets->left = -160; }, "edge insets"},
      {"insets past an int", [](I& i, S&) { i.edgeInsets->left = 2147483647; }, "edge insets"},
      {"five audio channels", [](I& i, S&) { i.audioEncodeOption->channelLayout = 5; }, "audio channel count 5"},
      {"a mapper colour type of 9", [](I& i, S&) { i.freezeColorType = 9; }, "colour type 9"},
      {"a copy without its option",
       [](I& i, S&) {
         i.scaledCopy = std::make_shared<ScaledCopyInfo>();
         // The copy gets a url but no encode option, so the missing option is what the refusal has
         // to name.
         i.scaledCopy->url = i.outputUrl + ".copy.mp4";
       },
       "scaled copy without"},
      {"a copy of 0 x 0",
       [](I& i, S&) {
         i.scaledCopy = std::make_shared<ScaledCopyInfo>();
         i.scaledCopy->url = i.outputUrl + ".copy.mp4";
         // Clones the option object instead of sharing the pointer. With a shared one, the width
         // of 0 set next would also spoil the main output, and the refusal could name the output
         // size rather than the copy's.
         i.scaledCopy->videoEncodeOption = std::make_shared<VideoEncodeOption>(*i.videoEncodeOption);
         i.scaledCopy->videoEncodeOption->width = 0;
       },
       "copy size 0x"},
      {"the output is the input",
       [input](I& i, S& s) {
         i.outputUrl = input;
         // The same string serves as output and as clip 1, while clip 0 has another path, so the
         // refusal must find the clash beyond the first clip.
         s.AddClip(Clip(input));
       },
       "is the input of clip 1"},
      {"a speed of NaN", [input](I&, S& s) { s.AddClip(Clip(input, {ExporterTimeScale2(kNaN, 0, 1000)})); },
       "clip 1 speed segment 0"},
      {"a speed of 0", [input](I&, S& s) { s.AddClip(Clip(input, {ExporterTimeScale2(0, 0, 1000)})); },
       "clip 1 speed segment 0"},
      {"a speed of -1", [input](I&, S& s) { s.AddClip(Clip(input, {ExporterTimeScale2(-1, 0, 1000)})); },
       "clip 1 speed segment 0"},
      {"an infinite speed", [input](I&, S& s) { s.AddClip(Clip(input, {ExporterTimeScale2(kInf, 0, 1000)})); },
       "clip 1 speed segment 0"},
      {"a segment ending before it starts",
       [input](I&, S& s) { s.AddClip(Clip(input, {ExporterTimeScale2(1, 0, 1000), ExporterTimeScale2(1, 800, 200)})); },
       "clip 1 speed segment 1"},
      {"a speed of 100", [input](I&, S& s) { s.AddClip(Clip(input, {ExporterTimeScale2(100, 0, 1000)})); }, ""},
      {"an infinite clip frame rate",
       [input](I&, S& s) {
         s.AddClip(std::make_shared<ExporterFileClip2>(input, 0, 1000, 1000, kInf,
                                                       std::vector<ExporterTimeScale2>{ExporterTimeScale2(1, 0, 1000)}));
       },
       "clip 1 frame rate"},
      {"a NaN transition", [](I&, S& s) { s.GetClips().front()->SetCutDurationMediaMs(kNaN); }, "clip 0 transition"},
      {"a NaN clip volume", [](I&, S& s) { s.GetClips().front()->volume_ = kNaN; }, "clip 0 transition, volume"},
      {"a music clip of NaN volume",
       [input](I&, S& s) {
         auto music = std::make_shared<ExportBGMClip>();
         music->url = input;
         music->volume = kNaN;
         s.AddBgmClip(music);
       },
       "music or effect clip setting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings and source are built anew for each row because spoil changes them in place; reusing
    // them would carry one row's fault into the next.
    auto info = testing::DriverExportSettings(TestDir() + "/settings_check.mp4", 1920, 1080, 30, 20000000);
    RenderExporterSource source;
    source.AddClip(Clip(TestDir() + "/settings_check_other.mp4"));
    // Has to come after the clip is added: the transition and volume rows write through
    // GetClips().front(), which needs a clip to be there.
    c.spoil(*info, source);
    const std::string problem = ExportSettingProblem(source, *info);
    // Accepted rows need an exact comparison. Searching for an empty text succeeds at position 0
    // in any string, so the find below would pass them even when the check reported a problem.
    if (c.problem[0] == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

}  // namespace
}  // namespace wek
