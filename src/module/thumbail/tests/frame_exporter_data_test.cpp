// The frame exporter's sample records as the media layer's, as the video
// cover takes them: one media sample per decoded frame (a lens pair gives
// two), each with its own copy of the times, turn and sample time.
#include <gtest/gtest.h>

#include <cmath>

#include "Media/FrameExport/frame_exporter_data.h"
#include "util/testing/test_env.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

std::shared_ptr<AVFrame> Frame() { return std::shared_ptr<AVFrame>(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); }); }

TEST(FrameExporterData, EachFrameGetsItsOwnRecordOfTheSamplesTimesAndTurn) {
  struct Case {
    const char* name;
    double rotation;
    size_t warnings;  // one per frame for a turn other than 0
  };
  for (const Case& c : {Case{"upright", 0.0, 0}, Case{"turned", 90.0, 2}, Case{"no turn known", std::nan(""), 2}}) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<AVFrame> left = Frame(), right = Frame();
    auto sample = std::make_shared<wek::FrameExporterSample>(std::list<std::shared_ptr<AVFrame>>{left, right});
    sample->meta->srcTimeMs = 40.0;
    sample->meta->mediaTimeMs = 1040.0;
    sample->meta->rotation = c.rotation;
    sample->meta->isKeyFrame = true;
    sample->meta->sampleTime = cvn::MediaSampleTime(2, 40.0, 1040.0);
    repair::testing::LogCapture log;
    const std::vector<cvn::MediaSamplePtr> samples = wek::FrameExporterSampleToMediaSample(sample);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0]->GetFrame(), left);
    EXPECT_EQ(samples[1]->GetFrame(), right);
    EXPECT_NE(samples[0]->GetMeta(), samples[1]->GetMeta());
    for (const cvn::MediaSamplePtr& media : samples) {
      const cvn::MediaSampleMeta& meta = *media->GetMeta();
      EXPECT_EQ(meta.srcTimeMs, 40.0);
      EXPECT_EQ(meta.mediaTimeMs, 1040.0);
      EXPECT_EQ(meta.sampleTime.index, 2);
      EXPECT_EQ(meta.sampleTime.timeMs, 40.0);
      EXPECT_EQ(meta.sampleTime.timelineMs, 1040.0);
      EXPECT_EQ(std::isnan(meta.rotate), std::isnan(c.rotation));
      // Nothing else is carried over.
      EXPECT_EQ(meta.progressSrcTimeMs, 0.0);
      EXPECT_EQ(meta.keyFrame, 0);
      EXPECT_EQ(meta.clipIndex, -1);
    }
    EXPECT_EQ(log.Count("media sample meta rotate"), c.warnings);
  }
  EXPECT_TRUE(wek::FrameExporterSampleToMediaSample(nullptr).empty());
}

}  // namespace
