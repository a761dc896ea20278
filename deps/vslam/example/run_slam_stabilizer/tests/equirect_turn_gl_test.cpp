// The CPU turn of an equirectangular frame against the plane model's draw on
// Mesa of the same frame and sphere rotation, and its rows spread over any
// number of threads.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
}

#include "Base/MediaTextureGroup.h"
#include "Engine/Render/OffscreenEnv.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "RenderModel/render_model_type.h"
#include "Renderer/offscreen_render.h"
#include "Source/sequence_source.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "equirect_turn.h"
#include "stage_fixture.h"
#include "video_stabilize_dyr.h"

namespace slam_stabilizer {
namespace {

// Twice as wide as high, as an equirectangular panorama is, and even both ways so that the chroma
// planes halve exactly.
constexpr int kW = 512, kH = 256;

// A textured panorama as a limited-range BT.601 YUV420P frame.
std::shared_ptr<AVFrame> Panorama() {
  cv::Mat bgr(kH, kW, CV_8UC3);
  // The fixed seed gives the same picture on every run. The blur takes out single-pixel noise,
  // which would make small differences in interpolation weigh heavily in the comparison.
  cv::RNG rng(7);
  rng.fill(bgr, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::GaussianBlur(bgr, bgr, cv::Size(0, 0), 2.0);
  for (int i = 0; i < 30; ++i) {
    cv::circle(bgr, {rng.uniform(0, kW), rng.uniform(0, kH)}, rng.uniform(4, 30),
               cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), -1, cv::LINE_AA);
  }
  cv::Mat i420;
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  std::shared_ptr<AVFrame> frame = cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_YUV420P, 32);
  // The converted image is one block without padding: 512 x 256 bytes of luma, then two chroma
  // planes of 256 x 128. src runs on through all three, while the frame's rows are linesize apart
  // and have to be copied one at a time.
  const uint8_t* src = i420.data;
  for (int p = 0; p < 3; ++p) {
    const int w = p ? kW / 2 : kW, h = p ? kH / 2 : kH;
    for (int y = 0; y < h; ++y, src += w) std::memcpy(frame->data[p] + y * frame->linesize[p], src, w);
  }
  frame->color_range = AVCOL_RANGE_MPEG;
  frame->colorspace = AVCOL_SPC_SMPTE170M;
  return frame;
}

// Plane 1 is read as NV12 chroma: 512 bytes across hold 256 interleaved U and V pairs, in 128
// rows. The matrix only wraps the frame's memory, so the clone is what lets the result outlive the
// frame.
cv::Mat Plane(const AVFrame& f, int p) {
  const int w = p ? f.width : f.width, h = p ? f.height / 2 : f.height;
  return cv::Mat(h, w, CV_8U, f.data[p], f.linesize[p]).clone();
}

// Three different angles, none of them zero, so that a swapped axis or a wrong sign in either path
// shows in the picture.
Eigen::Quaterniond Orientation() { return InRendererAxes(test::FromYawPitchRoll(63.0, -11.0, 7.0)); }

TEST(EquirectTurn, DrawsThePictureOfThePlaneModel) {
  Kestrel::OffscreenEnv env(true);
  ASSERT_TRUE(env.gfx()->IsValid());
  const std::shared_ptr<AVFrame> frame = Panorama();
  auto model = std::make_shared<olmrender::PlaneStitchingRenderModel>(
      olmrender::RenderModelType(olmrender::RenderModelType::PLANE_EQUIRECTANGULAR));
  model->SetAppContext(env.appContext);
  olmrender::OffscreenRender render(kW, kH, true);
  render.SetClearColor({0, 0, 0, 1});
  render.SetRootRenderModel(model);
  render.Init(env.appContext, nullptr);
  olmrender::SequenceSource source;
  source.appContext = env.appContext;
  source.Prepare();
  source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(
      std::vector<cvn::MediaSamplePtr>{std::make_shared<cvn::MediaSample>(frame)}));
  ASSERT_TRUE(source.PrepareAndCheckUpdate(nullptr));
  source.Update();
  render.UpdateFrameGroup(source.GetTextureGroup());
  // One matrix serves both paths: the model gets it here and the CPU turn further down.
  const glm::mat4 rotation = SphereRotationOf(Orientation());
  model->SetSphereRotation(rotation);
  auto drawn = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_NV12, 32));
  ASSERT_TRUE(render.RenderToSample(drawn, {}));
  render.Deinit();

  std::shared_ptr<AVFrame> turned = cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_NV12, 32);
  EquirectTurn turn;
  // Asked of the model that drew the picture, so that the CPU turn faces the same way.
  const glm::mat4 facing = olmrender::RenderModelType::DefaultFacingToMatrix(model->GetFacing());
  ASSERT_TRUE(turn.Apply(*frame, EquirectTurnOf(rotation, facing), *turned));
  // The GL draw clamps at the panorama's seam where the turn reads across it.
  const double luma = test::PsnrAwayFromSeam(Plane(*turned, 0), Plane(*drawn->GetFrame(), 0), 4);
  const double chroma = test::PsnrAwayFromSeam(Plane(*turned, 1), Plane(*drawn->GetFrame(), 1), 8);
  std::printf("CPU turn against the GL draw: luma %.2f dB, chroma %.2f dB\n", luma, chroma);
  // At 40 dB the root mean square error is 255 / 100, about 2.6 levels; the 38 dB for chroma allow
  // about 3.2.
  EXPECT_GE(luma, 40.0);
  EXPECT_GE(chroma, 38.0);
}

TEST(EquirectTurn, KeepsAnUnturnedFrameAndGivesTheSameBytesOnAnyNumberOfThreads) {
  const std::shared_ptr<AVFrame> frame = Panorama();
  EquirectTurn turn;
  std::shared_ptr<AVFrame> same = cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_NV12, 32);
  ASSERT_TRUE(turn.Apply(*frame, glm::mat4(1.0f), *same));
  double worst = 0;
  // OpenCV evaluates abs of a difference as absdiff, so negative differences count too instead of
  // being cut to 0 in 8 bits. One level is left for rounding.
  cv::minMaxLoc(cv::abs(Plane(*same, 0) - Plane(*frame, 0)), nullptr, &worst);
  EXPECT_LE(worst, 1.0);

  const glm::mat4 t = EquirectTurnOf(SphereRotationOf(Orientation()), glm::mat4(1.0f));
  std::vector<cv::Mat> planes;
  // The single-threaded result comes first and becomes the reference for the others. 256 rows do
  // not divide evenly by 3, which gives shares of unequal size.
  for (int threads : {1, 3, 8, 64}) {
    std::shared_ptr<AVFrame> out = cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_NV12, 32);
    // The arena limits how many threads the parallel work started inside it may use.
    tbb::task_arena(threads).execute([&] { ASSERT_TRUE(turn.Apply(*frame, t, *out)); });
    if (planes.empty()) {
      planes = {Plane(*out, 0), Plane(*out, 1)};
      continue;
    }
    // The largest single difference has to be 0, so the bytes must be identical and not merely
    // close.
    EXPECT_EQ(cv::norm(Plane(*out, 0), planes[0], cv::NORM_INF), 0.0) << threads << " threads";
    EXPECT_EQ(cv::norm(Plane(*out, 1), planes[1], cv::NORM_INF), 0.0) << threads << " threads";
  }
  // Neither a 4:4:4 frame nor an odd target is taken.
  std::shared_ptr<AVFrame> full = cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_YUV444P, 32);
  std::shared_ptr<AVFrame> odd = cvn::NewVideoAVFrame(kW - 1, kH, AV_PIX_FMT_NV12, 32);
  // Each call pairs one unsuitable frame with a partner that Apply accepted above, so the refusal
  // can only be due to the unsuitable one.
  EXPECT_FALSE(EquirectTurn::CanTurn(*full, *same));
  EXPECT_FALSE(EquirectTurn::CanTurn(*frame, *odd));
}

}  // namespace
}  // namespace slam_stabilizer
