// A whole export of a dual-fisheye recording (GL on Mesa under a private
// Xvfb): an H.264 + AAC file of two back-to-back lenses rendered from a known
// panorama re-exports as one stitched equirectangular video, from one picture
// or a file a lens, under the legacy offset or its version-2 form; what
// ffprobe reads, and its frames against the panorama and the CPU template
// blend.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>


#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/render_exporter2.h"
#include "RenderModel/plane_render_model.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "TemplateBlender/template_blender.h"
#include "dual_fisheye_scene.h"
#include "export_outcome.h"
#include "lens_offset/offset_convert.h"
#include "lens_export_fixture.h"
#include "test_media.h"

namespace wek {
namespace {

using cvn::mp4repair::testing::TestDir;
using cvn::stitcher::testing::backToBackRig;
using cvn::stitcher::testing::latitudeMask;
using cvn::stitcher::testing::maskedPsnr;
using cvn::stitcher::testing::renderDualFisheye;
using cvn::stitcher::testing::texturedEquirect;

constexpr int kW = 1920, kH = 960;
constexpr int kFps = 30, kSeconds = 2;

struct Layout {
  const char* name;
  bool twoFiles;    // one file a lens, or both lenses side by side in one picture
  bool newOffsets;  // the offset in the format of version 2, else the legacy one
};

TEST(StitchExport, ADualFisheyeRecordingExportsAsOneStitchedPanorama) {
  const auto rig = backToBackRig(kH, 41);
  const cv::Mat source = texturedEquirect(kW, kH, 7);
  const cv::Mat fisheye = renderDualFisheye(source, rig, 2);
  const std::string dir = TestDir() + "/stitch_export";
  std::filesystem::create_directories(dir);
  const std::string output = dir + "/stitched.mp4";
  const std::string legacyOffset = rig.offsetText();
  std::string newOffset;
  ASSERT_EQ(cvn::OffsetConvert::ConvertToV2(legacyOffset, newOffset), 0);

  // The CPU template blend of the decoded frame, at the output size.
  const std::string joined = testing::StillRecording(fisheye, dir, "dual_fisheye", kFps, kSeconds);
  ASSERT_FALSE(joined.empty());
  const std::vector<std::string> lensFiles{
      testing::StillRecording(fisheye.colRange(0, kW / 2).clone(), dir, "lens_00", kFps, kSeconds),
      testing::StillRecording(fisheye.colRange(kW / 2, kW).clone(), dir, "lens_10", kFps, kSeconds)};
  ASSERT_FALSE(lensFiles[0].empty() || lensFiles[1].empty());
  cvn::stitcher::TemplateBlender blender(cvn::stitcher::BGR_CPU, 0);
  blender.setMapSize(kW, kH);
  ASSERT_EQ(blender.init(legacyOffset).code, 0);
  const std::vector<cv::Mat> inputs = testing::EveryTenthFrame(joined, kW, kH);
  ASSERT_FALSE(inputs.empty());
  cv::Mat cpu(kH, kW, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(blender.blendImage(inputs.front(), cpu), 0);
  const cv::Mat away = latitudeMask(kW, kH, 70.0);

  for (const Layout& layout : {Layout{"one picture", false, false}, Layout{"a file a lens", true, false},
                               Layout{"one picture, new offsets", false, true},
                               Layout{"a file a lens, new offsets", true, true}}) {
    SCOPED_TRACE(layout.name);
    const std::string offset = layout.newOffsets ? newOffset : legacyOffset;
    const int offsetVersion = layout.newOffsets ? 2 : 1;
    const std::vector<std::string> files = layout.twoFiles ? lensFiles : std::vector<std::string>{joined};
    std::filesystem::remove(output);
    auto exporter = std::make_shared<RenderExporter2>();
    testing::Outcome outcome;
    exporter->SetNotifier(testing::Listen(outcome));
    auto render = std::make_shared<RenderNotifier>();
    const bool twoFiles = layout.twoFiles;
    render->createRenderModel = [offset, offsetVersion, twoFiles](int, RenderModelPtr& model) {
      olmrender::RenderModelType type(olmrender::RenderModelType::PLANE_STITCHING);
      type.SetOffset(offset, offsetVersion);
      type.SetUseExteranlMapWhileDynamicStitch(true);
      type.SetDynamicStitchType(2);
      type.ImageFusionEnable(true);
      if (twoFiles) type.SetImageLayout(olmrender::ImageLayout(2));
      model = std::make_shared<olmrender::PlaneStitchingRenderModel>(type);
    };
    exporter->SetRenderNotifier(render);
    auto plane = std::make_shared<PlaneRenderNotifier>();
    plane->clipRenderModelCallback = [](int, RenderModelPtr& model) {
      model = std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(20));
    };
    exporter->SetPlaneRenderNotifier(plane);
    const double durationMs = kSeconds * 1000.0;
    auto clips = std::make_shared<RenderExporterSource>();
    clips->AddClip(std::make_shared<ExporterFileClip2>(
        files, 0, durationMs, durationMs, kFps, std::vector<ExporterTimeScale2>{ExporterTimeScale2(1.0, 0, durationMs)},
        0));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(exporter->Start(clips, testing::LensExportSettings(output, kW, kH, kFps, true)), kWekNoError);
    ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(900)));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    exporter->Release();
    ASSERT_EQ(outcome.error, nullptr) << outcome.error->desc;
    ASSERT_EQ(outcome.finished, 1);

    EXPECT_EQ(testing::Probe(output, "stream=codec_name"), "h264");
    EXPECT_EQ(testing::Probe(output, "stream=width"), std::to_string(kW));
    EXPECT_EQ(testing::Probe(output, "stream=height"), std::to_string(kH));
    EXPECT_EQ(testing::Probe(output, "stream=r_frame_rate"), "30/1");
    EXPECT_EQ(testing::Probe(output, "stream=nb_read_frames"), testing::Probe(files.front(), "stream=nb_read_frames"));
    EXPECT_NE(testing::Probe(output, "stream_side_data=side_data_type").find("Spherical"), std::string::npos);
    EXPECT_EQ(testing::Probe(output, "stream=codec_name", "a:0"), "aac");

    const std::vector<cv::Mat> frames = testing::EveryTenthFrame(output, kW, kH);
    ASSERT_EQ(frames.size(), inputs.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      const double scene = maskedPsnr(frames[i], source, away);
      const double againstCpu = maskedPsnr(frames[i], cpu, away);
      std::printf("%s, frame %zu: %.2f dB against the panorama, %.2f dB against the CPU template blend\n",
                  layout.name, i * 10, scene, againstCpu);
      // The ffmpeg v360 round trip of the same scene, without coding, scores
      // 26.4 dB; here the input and the output are H.264 coded.
      EXPECT_GE(scene, 26.0) << "frame " << i * 10;
      EXPECT_GE(againstCpu, 30.0) << "frame " << i * 10;
    }
    std::printf("%s: stitched export of %d frames of %dx%d: %.2f s, %.1f frames/s\n", layout.name, kFps * kSeconds,
                kW, kH, seconds, kFps * kSeconds / seconds);
  }
  std::filesystem::remove(output);
  std::filesystem::remove(joined);
  for (const std::string& file : lensFiles) std::filesystem::remove(file);
}

}  // namespace
}  // namespace wek
