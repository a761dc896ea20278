// The drawn road of an export against ffmpeg: decoded 4:2:0 frames drawn by
// the 360 render stage into RGBA and by the plane post render's target back
// into 4:2:0. An unscaled draw of a flat and of an equirectangular clip
// keeps the frames as well as ffmpeg's RGBA round trip does (BT.601 video
// range on both sides); scaled and turned draws stay close to ffmpeg's own
// scale and v360 filters.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "Render/DyrRender/RenderExport2/render_exporter2_render.h"
#include "Render/DyrRender/foffscreen_render.h"
#include "RenderModel/plane_render_model.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "av_toolbox/frame_util.h"
#include "test_media.h"

namespace wek {
namespace {

namespace media = cvn::mp4repair::testing;

constexpr int kW = 320, kH = 160, kFrames = 3;

// testsrc2: sharp colour edges and a moving pattern, the hard case for chroma.
const std::string& SourceFile() {
  static const std::string path = media::Media(
      "-f lavfi -i testsrc2=size=320x160:rate=30 -frames:v 3 -pix_fmt yuv420p -f rawvideo", "yuv");
  return path;
}

// The raw 4:2:0 frames of ffmpeg's `filter` run on the source.
std::string Filtered(const std::string& filter) {
  return media::Media("-f rawvideo -pix_fmt yuv420p -s 320x160 -i " + SourceFile() + " -vf '" + filter + "'" +
                          " -pix_fmt yuv420p -f rawvideo",
                      "yuv");
}

// The pinned RGBA round trip: BT.601 video range into RGBA and back.
const char* const kRgbaRoundTrip =
    "scale=in_color_matrix=bt601:in_range=tv:out_range=pc,format=rgba,"
    "scale=out_color_matrix=bt601:out_range=tv,format=yuv420p";

std::vector<std::shared_ptr<AVFrame>> FramesOf(const std::string& path, int w = kW, int h = kH) {
  const std::vector<uint8_t> bytes = media::ReadBytes(path);
  const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
  std::vector<std::shared_ptr<AVFrame>> frames;
  for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
    auto frame = cvn::NewVideoAVFrame(w, h, AV_PIX_FMT_YUV420P, 32);
    frame->colorspace = AVCOL_SPC_SMPTE170M;
    frame->color_range = AVCOL_RANGE_MPEG;
    const uint8_t* src = bytes.data() + at;
    for (int p = 0; p < 3; ++p) {
      const int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
      for (int r = 0; r < ph; ++r, src += pw) std::memcpy(frame->data[p] + r * frame->linesize[p], src, pw);
    }
    frames.push_back(frame);
  }
  return frames;
}

// PSNR per plane and of all samples, over all frames (the mean as ffmpeg's
// psnr filter gives it: luma counts four times, each chroma plane once).
struct Quality {
  double y, u, v, mean;
};

double Db(double mse) { return mse <= 0.0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse); }

Quality Compare(const std::vector<std::shared_ptr<AVFrame>>& a, const std::vector<std::shared_ptr<AVFrame>>& b) {
  EXPECT_EQ(a.size(), b.size());
  double sse[3] = {0, 0, 0};
  double count[3] = {0, 0, 0};
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    for (int p = 0; p < 3; ++p) {
      const int w = p ? a[i]->width / 2 : a[i]->width, h = p ? a[i]->height / 2 : a[i]->height;
      for (int r = 0; r < h; ++r) {
        const uint8_t* x = a[i]->data[p] + r * a[i]->linesize[p];
        const uint8_t* y = b[i]->data[p] + r * b[i]->linesize[p];
        for (int c = 0; c < w; ++c) sse[p] += (x[c] - y[c]) * (x[c] - y[c]);
      }
      count[p] += static_cast<double>(w) * h;
    }
  }
  return {Db(sse[0] / count[0]), Db(sse[1] / count[1]), Db(sse[2] / count[2]),
          Db((sse[0] + sse[1] + sse[2]) / (count[0] + count[1] + count[2]))};
}

using ModelFactory = std::function<std::shared_ptr<olmrender::RenderModel>()>;

// A flat model whose box filter of one texel makes its draw no plain copy.
std::shared_ptr<olmrender::RenderModel> DrawnFlat() {
  olmrender::RenderModelType type(olmrender::RenderModelType::PLANE);
  type.SetFixedBoxFilteringSize(1.0f);
  return std::make_shared<olmrender::PlaneRenderModel>(type);
}

std::shared_ptr<olmrender::RenderModel> Equi(float yawDegrees = 0.0f) {
  auto model = std::make_shared<olmrender::PlaneStitchingRenderModel>(
      olmrender::RenderModelType(olmrender::RenderModelType::PLANE_EQUIRECTANGULAR));
  if (yawDegrees != 0.0f)
    model->SetSphereRotation(glm::rotate(glm::mat4(1.0f), glm::radians(yawDegrees), glm::vec3(0, 1, 0)));
  return model;
}

// The frames through the 360 render stage (model `stage` into RGBA of
// w x h) and the plane post render's target (a drawn flat model into
// 4:2:0).
std::vector<std::shared_ptr<AVFrame>> DrawnRoad(const std::vector<std::shared_ptr<AVFrame>>& inputs,
                                                const ModelFactory& model, int w = kW, int h = kH) {
  std::vector<cvn::MediaSamplePtr> rendered;
  auto stage =
      std::make_shared<frender::RenderExporter2Render>(w, h, w, h, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, 1, 1);
  auto notifier = std::make_shared<RenderNotifier>();
  notifier->createRenderModel = [model](int, RenderModelPtr& m) { m = model(); };
  stage->SetRenderNotifier(notifier);
  stage->outputCallback_ = [&](const cvn::MediaSamplePtr& s, bool) { rendered.push_back(s); };
  EXPECT_EQ(stage->Start(), kWekNoError);
  EXPECT_EQ(stage->ClipStart(0), kWekNoError);
  for (const auto& frame : inputs) {
    auto sample = std::make_shared<cvn::MediaSample>(frame);
    sample->GetMeta()->clipIndex = 0;
    auto unit =
        std::make_shared<RenderInput>(std::vector<cvn::MediaSamplePtr>{sample}, true, false, 0, nullptr, nullptr);
    EXPECT_EQ(stage->PrepareUnit(unit), kWekNoError);
    EXPECT_EQ(stage->Render(unit), kWekNoError);
  }
  EXPECT_EQ(stage->ClipEnd(0), kWekNoError);
  EXPECT_EQ(stage->End(), kWekNoError);

  std::vector<std::shared_ptr<AVFrame>> written;
  frender::FOffscreenRender post(w, h);
  post.SetRootRenderModel(DrawnFlat());
  post.Init(nullptr, nullptr);
  for (const cvn::MediaSamplePtr& sample : rendered) {
    EXPECT_EQ(post.Update(sample), 0);
    auto frame = cvn::NewVideoAVFrame(w, h, AV_PIX_FMT_YUV420P, 32);
    frame->colorspace = AVCOL_SPC_SMPTE170M;
    frame->color_range = AVCOL_RANGE_MPEG;
    auto out = std::make_shared<cvn::MediaSample>(frame);
    EXPECT_TRUE(post.RenderToSample(out));
    written.push_back(out->GetFrame());
  }
  post.Deinit();
  return written;
}

void Print(const char* name, const Quality& q) {
  std::printf("%s: Y %.2f U %.2f V %.2f mean %.2f dB\n", name, q.y, q.u, q.v, q.mean);
}

// Chroma keeps its samples through an unscaled draw: each 4:2:0 chroma
// sample is fetched once per 2x2 block at its own texel centre and read
// back from that block, so only the 8-bit RGBA rounding is lost, as in
// ffmpeg's round trip. The chroma planes keep at least 40 dB, about what
// ffmpeg's round trip keeps (U 43, V 41 dB here); a bilinear chroma fetch
// between samples, read back one pixel a block, scores U 33, V 29 dB.
TEST(DrawnRoadQualityTest, AnUnscaledDrawKeepsTheFramesAsFfmpegsRgbaRoundTrip) {
  const auto inputs = FramesOf(SourceFile());
  ASSERT_EQ(inputs.size(), static_cast<size_t>(kFrames));
  const Quality reference = Compare(FramesOf(Filtered(kRgbaRoundTrip)), inputs);
  Print("ffmpeg rgba round trip", reference);
  const struct {
    const char* name;
    ModelFactory model;
  } cases[] = {{"flat", DrawnFlat}, {"equirectangular", [] { return Equi(); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Quality drawn = Compare(DrawnRoad(inputs, c.model), inputs);
    Print(c.name, drawn);
    EXPECT_GE(drawn.mean, reference.mean - 0.5);
    EXPECT_GE(drawn.u, 40.0);
    EXPECT_GE(drawn.v, 40.0);
    EXPECT_GE(drawn.y, 40.0);
  }
}

// Draws that resample. The flat clip halved against ffmpeg's area scale of
// the same frames (chroma sited at the centre of its 2x2 block, as the
// road takes it): luma averages the same areas (46 dB here); the box
// filter gives each pixel the chroma of a box twice as wide as its luma's,
// softer than the area scale at testsrc2's sharp colour edges (U 31, V 26
// dB here), so chroma is held to 24 dB and the mean to 30 dB.
// The panorama turned a quarter is the frames shifted by a quarter of their
// width, kept as an unscaled draw keeps them; v360's yaw of the same turn
// resamples at other positions and is itself 32 dB from that shift here,
// so the draw is held within 1 dB of v360's own distance.
TEST(DrawnRoadQualityTest, ScaledAndTurnedDrawsMatchFfmpegsOwnFilters) {
  const auto inputs = FramesOf(SourceFile());
  ASSERT_EQ(inputs.size(), static_cast<size_t>(kFrames));
  const std::string centred = ":in_h_chr_pos=128:in_v_chr_pos=128:out_h_chr_pos=128:out_v_chr_pos=128";
  const ModelFactory flat = [] {
    return std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(olmrender::RenderModelType::PLANE));
  };
  const auto halved = DrawnRoad(inputs, flat, kW / 2, kH / 2);
  const Quality scaled = Compare(halved, FramesOf(Filtered("scale=160:80:flags=area" + centred), kW / 2, kH / 2));
  Print("flat halved against ffmpeg's area scale", scaled);
  EXPECT_GE(scaled.y, 44.0);
  EXPECT_GE(std::min(scaled.u, scaled.v), 24.0);
  EXPECT_GE(scaled.mean, 30.0);

  const auto shifted = FramesOf(Filtered("split[a][b];[a]crop=240:160:80:0[l];[b]crop=80:160:0:0[r];[l][r]hstack"));
  const Quality reference = Compare(FramesOf(Filtered(kRgbaRoundTrip)), inputs);
  const auto turned = DrawnRoad(inputs, [] { return Equi(90.0f); });
  const Quality exact = Compare(turned, shifted);
  Print("equirectangular turned a quarter against the shifted frames", exact);
  EXPECT_GE(exact.mean, reference.mean - 0.5);
  EXPECT_GE(std::min(exact.u, exact.v), 40.0);
  const auto v360 = FramesOf(Filtered("v360=e:e:yaw=90:interp=linear"));
  const Quality againstV360 = Compare(turned, v360);
  const Quality v360Distance = Compare(v360, shifted);
  Print("equirectangular turned a quarter against v360", againstV360);
  EXPECT_GE(againstV360.mean, v360Distance.mean - 1.0);
}

}  // namespace
}  // namespace wek
