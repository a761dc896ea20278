// Both decode stages retry a failed open without hardware decoding unless the
// owner already turned it off; only the render reader's stage reports the
// failed second open with a line of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Media/FrameExport/single_reader_frame_output.h"
#include "Media/RenderExport/Reader/media_frame_output.h"
#include "llog/testing/log_capture.h"

namespace wek {
namespace {

// A video track no decoder can open.
std::shared_ptr<cvn::MediaAssetTrack> UndecodableTrack() {
  auto track = std::make_shared<cvn::MediaAssetTrack>();
  track->mediaType = AVMEDIA_TYPE_VIDEO;
  track->codecId = AV_CODEC_ID_NONE;
  track->width = 64;
  track->height = 48;
  track->timeBase = {1, 90000};
  return track;
}

bool OpenFails(bool renderReader, const cvn::OutputSettings& settings) {
  if (renderReader) {
    MediaFrameOutput output(UndecodableTrack(), settings);
    return output.Init() != kWekNoError;
  }
  SingleReaderFrameOutput output(UndecodableTrack(), settings);
  return output.Init() != nullptr;
}

TEST(DecoderOpenRetry, LogsTheRetryAndTheFallbackFailureWhereEachStageDoes) {
  struct Case {
    bool renderReader;
    bool hwaccelOff;
    bool retry;
    bool fallbackLine;
  };
  for (const Case& c : {Case{false, false, true, false}, Case{false, true, false, false},
                        Case{true, false, true, true}, Case{true, true, false, false}}) {
    const std::string owner = c.renderReader ? "MediaFrameOutput" : "SingleReaderFrameOutput";
    SCOPED_TRACE(owner + (c.hwaccelOff ? " hwaccel off" : ""));
    cvn::OutputSettings settings;
    if (c.hwaccelOff) settings[cvn::OutputSettingKey::kEnableVideoHwaccel] = false;
    llog::testing::LogCapture log;
    EXPECT_TRUE(OpenFails(c.renderReader, settings));
    EXPECT_TRUE(log.Contains(" " + owner + " decoder open fail"));
    EXPECT_EQ(log.Contains("init hwaccel decoder failed, retry with disabling hwaccel"), c.retry);
    EXPECT_EQ(log.Contains(" " + owner + " fallback sw decoder open fail"), c.fallbackLine);
  }
}

}  // namespace
}  // namespace wek
