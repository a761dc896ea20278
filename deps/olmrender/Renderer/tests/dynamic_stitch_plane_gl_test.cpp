// The dual-fisheye panorama road on llvmpipe: a known scene seen by two
// back-to-back lenses goes through PlaneStitchingRenderModel, whose
// dynamic-stitch plane object draws it with the template stitch maps; the
// picture is compared with the CPU template blend of the same frame, and a
// constant sphere rotation with v360's yaw of that blend.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "RenderModel/plane_stitching_render_model.h"
#include "Renderer/offscreen_render.h"
#include "SeamlessBlender/seamless_blender.h"
#include "Source/sequence_source.h"
#include "av_toolbox/frame_util.h"
#include "dual_fisheye_scene.h"
#include "editor2/MediaSample.h"
#include "gl_fixture.h"
#include "test_media.h"

using namespace olmrender;
namespace media = cvn::mp4repair::testing;
namespace scene = cvn::stitcher::testing;

namespace {

constexpr int kSide = 256;  // lens side; frame, maps and output are 2 kSide x kSide
constexpr int kW = 2 * kSide, kH = kSide;

std::shared_ptr<cvn::MediaSample> SampleOf(const cv::Mat& bgr) {
  auto frame = cvn::NewVideoAVFrame(bgr.cols, bgr.rows, AV_PIX_FMT_RGBA, 32);
  cv::Mat rgba(bgr.rows, bgr.cols, CV_8UC4, frame->data[0], frame->linesize[0]);
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  auto sample = std::make_shared<cvn::MediaSample>(frame);
  auto meta = std::make_shared<cvn::MediaSampleMeta>();
  meta->auxInt2 = 1;
  meta->clipIndex = 0;
  meta->srcTimeMs = 0.0;
  sample->SetMeta(meta);
  return sample;
}

class DynamicStitchPlaneTest : public kestrel_test::GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    source.appContext = env->appContext;
    source.Prepare();
    rig = scene::backToBackRig(kSide, 19);
    // Softened so that the blend's resampling onto the plane grid below
    // does not dominate the comparison.
    cv::Mat equirect = scene::texturedEquirect(kW, kH, 5);
    cv::GaussianBlur(equirect, equirect, cv::Size(0, 0), 1.2);
    frame = scene::renderDualFisheye(equirect, rig, 3);
    type = RenderModelType(RenderModelType::PLANE_STITCHING);
    type.SetOffsetAutoVersion(rig.offsetText());
    type.SetDynamicStitchType(3);
    type.SetGlidelockMapSize(kW, kH);
  }
  void TearDown() override {
    source.Reset();
    GfxTest::TearDown();
  }

  // The frame drawn at the map size with the sphere rotation; BGR, top row first.
  cv::Mat Render(const glm::mat4& sphereRotation) {
    source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{SampleOf(frame)}));
    EXPECT_TRUE(source.PrepareAndCheckUpdate(nullptr));
    source.Update();
    auto model = std::make_shared<PlaneStitchingRenderModel>(type);
    model->SetSphereRotation(sphereRotation);
    OffscreenRender render(kW, kH, true);
    render.SetClearColor({0, 0, 0, 1});
    render.SetRootRenderModel(model);
    render.Init(env->appContext, nullptr);
    render.UpdateFrameGroup(source.GetTextureGroup());
    auto out = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_RGBA, 1));
    EXPECT_TRUE(render.RenderToSample(out, {}));
    render.Deinit();
    cv::Mat rgba(kH, kW, CV_8UC4, out->GetFrame()->data[0], out->GetFrame()->linesize[0]);
    cv::Mat bgr;
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
    return bgr;
  }

  // The CPU template blend of the frame with the stitcher's settings, on the
  // plane's pixel grid: the blend's column c lies at longitude c / W and its
  // row r at colatitude r / (H - 1), the plane's pixel centres half a pixel on.
  cv::Mat TemplateBlend() const {
    cvn::stitcher::SeamlessBlender blender(0, 0);
    blender.setBlendAngleRatio(static_cast<float>(type.GetDynamicStitchBlendAngle() * 57.29577951308232 / 16.0));
    blender.setSmallestBlendAngle(1.0f);
    blender.setMapSize(kW, kH);
    EXPECT_EQ(blender.init(rig.offsetText()).code, 0);
    cv::Mat out(kH, kW, CV_8UC3, cv::Scalar::all(0));
    EXPECT_EQ(blender.blendImageWithNotSetImage(frame, out), 0);
    cv::Mat mapX(kH, kW, CV_32F), mapY(kH, kW, CV_32F);
    for (int r = 0; r < kH; ++r) {
      for (int c = 0; c < kW; ++c) {
        mapX.at<float>(r, c) = c + 0.5f;
        mapY.at<float>(r, c) = (r + 0.5f) * (kH - 1) / kH;
      }
    }
    cv::Mat onPlaneGrid;
    cv::remap(out, onPlaneGrid, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
    return onPlaneGrid;
  }

  SequenceSource source;
  scene::DualFisheyeRig rig;
  cv::Mat frame;
  RenderModelType type{RenderModelType::PLANE_STITCHING};
};

cv::Mat V360Yaw(const cv::Mat& bgr, int yaw) {
  const std::string in = media::TestDir() + "/dynamic_stitch_blend.rgb";
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(rgb.data), rgb.total() * 3);
  const std::string out = media::Media("-f rawvideo -pix_fmt rgb24 -s " + std::to_string(kW) + "x" +
                                           std::to_string(kH) + " -i " + in + " -vf v360=input=e:output=e:yaw=" +
                                           std::to_string(yaw) + ":interp=nearest -pix_fmt rgb24 -f rawvideo",
                                       "rgb");
  std::vector<uint8_t> bytes = media::ReadBytes(out);
  EXPECT_EQ(bytes.size(), static_cast<size_t>(kW) * kH * 3);
  cv::Mat result;
  cv::cvtColor(cv::Mat(kH, kW, CV_8UC3, bytes.data()), result, cv::COLOR_RGB2BGR);
  return result;
}

}  // namespace

TEST_F(DynamicStitchPlaneTest, DrawsWhatTheTemplateBlendDrawsAndTurnsAsV360) {
  ASSERT_TRUE(PlaneStitchingRenderModel::CanDraw(type));
  const cv::Mat blend = TemplateBlend();
  const cv::Mat drawn = Render(glm::mat4(1.0f));
  // The poles gather a whole row into one point; rows within 80 degrees.
  const cv::Rect body(0, kH / 18, kW, kH - kH / 9);
  const double psnr = cv::PSNR(drawn(body), blend(body));
  std::printf("plane object against the CPU template blend: %.2f dB (whole frame %.2f dB)\n", psnr,
              cv::PSNR(drawn, blend));
  EXPECT_GE(psnr, 40.0);

  const cv::Mat turned = Render(glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 1, 0)));
  const cv::Mat v360 = V360Yaw(blend, 90);
  const double yaw = cv::PSNR(turned(body), v360(body));
  const double other = cv::PSNR(turned(body), V360Yaw(blend, -90)(body));
  std::printf("turned by 90 degrees: %.2f dB against v360 yaw=90, %.2f dB against yaw=-90\n", yaw, other);
  EXPECT_GE(yaw, 40.0);
  EXPECT_LT(other, yaw - 5.0);
}
