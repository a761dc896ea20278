// Milliseconds per 1080p frame of the export's render road on Mesa: the 360
// render stage (YUV420P in, RGBA out), the plane post render (RGBA in,
// YUV420P out) and both in turn, against swscale's yuv420p -> rgba ->
// yuv420p of the same frame, which ffmpeg's RGBA round trip costs; and the
// plane post render's upload apart from its draw and read-back. The road
// runs twice: with the flat model, whose frames the targets convert on the
// CPU, and with a flat model given a one-texel box filter, which draws the
// same picture through GL.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "Media/RenderExport/render_exporter_base.h"
#include "Render/DyrRender/RenderExport2/plane_post_render.h"
#include "Render/DyrRender/RenderExport2/render_exporter2_render.h"
#include "Render/DyrRender/foffscreen_render.h"
#include "RenderModel/plane_render_model.h"
#include "av_toolbox/frame_util.h"
#include "gl_bench.h"
#include "process_time.h"

namespace {

constexpr int kW = 1920, kH = 1080, kFrames = 60;

std::shared_ptr<AVFrame> Yuv420pFrame(int seed) {
  std::shared_ptr<AVFrame> frame = cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_YUV420P, 32);
  for (int p = 0; p < 3; ++p) {
    const int w = p ? kW / 2 : kW, h = p ? kH / 2 : kH;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        frame->data[p][y * frame->linesize[p] + x] = static_cast<uint8_t>(x + y + seed * 7 + p * 50);
  }
  frame->color_range = AVCOL_RANGE_MPEG;
  frame->colorspace = AVCOL_SPC_BT709;
  return frame;
}

std::shared_ptr<olmrender::RenderModel> Flat() {
  return std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(olmrender::RenderModelType::PLANE));
}

std::shared_ptr<olmrender::RenderModel> DrawnFlat() {
  olmrender::RenderModelType type(olmrender::RenderModelType::PLANE);
  type.SetFixedBoxFilteringSize(1.0f);
  return std::make_shared<olmrender::PlaneRenderModel>(type);
}

using ModelFactory = std::shared_ptr<olmrender::RenderModel> (*)();

// Per frame over kFrames frames; the process's CPU time includes the GL
// rasteriser's threads.
template <typename F>
bench::RunCost MsPerFrame(F&& perFrame) {
  return bench::MeasureRuns(kFrames, perFrame);
}

struct RoadCosts {
  bench::RunCost stage, plane, road, upload, readRgba, readYuv;
};

bool MeasureRoad(const std::vector<std::shared_ptr<AVFrame>>& inputs, ModelFactory make, RoadCosts& costs) {
  cvn::MediaSamplePtr rendered;
  wek::frender::RenderExporter2Render stage(kW, kH, kW, kH, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, 1, 1);
  auto notifier = std::make_shared<wek::RenderNotifier>();
  notifier->createRenderModel = [make](int, wek::RenderModelPtr& out) { out = make(); };
  stage.SetRenderNotifier(notifier);
  stage.outputCallback_ = [&rendered](const cvn::MediaSamplePtr& sample, bool) { rendered = sample; };
  wek::frender::PlanePostRender plane(kW, kH, kW, kH, AV_PIX_FMT_YUV420P, 1);
  plane.SetColorInfo(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
  auto planeNotifier = std::make_shared<wek::PlaneRenderNotifier>();
  planeNotifier->clipRenderModelCallback = [make](int, wek::RenderModelPtr& out) { out = make(); };
  plane.SetPlaneRenderNotifier(planeNotifier);
  cvn::MediaSamplePtr written;
  plane.outputCallback_ = [&written](const cvn::MediaSamplePtr& sample, bool) { written = sample; };
  if (stage.Start() || stage.ClipStart(0) || plane.Start() || plane.ClipStart(0)) return false;

  auto input = [&](int i) {
    auto sample = std::make_shared<cvn::MediaSample>(inputs[i % inputs.size()]);
    sample->GetMeta()->clipIndex = 0;
    return std::make_shared<wek::RenderInput>(std::vector<cvn::MediaSamplePtr>{sample}, false, false, 0, nullptr,
                                              nullptr);
  };
  bool failed = false;
  costs.stage = MsPerFrame([&](int i) { failed |= stage.Render(input(i)) != wek::kWekNoError; });
  costs.plane = MsPerFrame(
      [&](int) { failed |= plane.RenderUnit(std::make_shared<wek::OutputUnit>(rendered, false)) != wek::kWekNoError; });
  costs.road = MsPerFrame([&](int i) {
    failed |= stage.Render(input(i)) != wek::kWekNoError;
    failed |= plane.RenderUnit(std::make_shared<wek::OutputUnit>(rendered, false)) != wek::kWekNoError;
  });
  plane.End();
  if (failed) return false;

  // Where the plane post render's time goes: the upload, and the draw with
  // the read-back into RGBA or YUV420P.
  {
    wek::frender::FOffscreenRender offscreen(kW, kH);
    offscreen.SetRootRenderModel(make());
    offscreen.Init(nullptr, nullptr);
    // Two frames in turn: the same one again would be taken as a repeat.
    std::vector<std::shared_ptr<AVFrame>> rgbaFrames;
    for (int i = 0; i < 2; ++i) {
      rgbaFrames.push_back(cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_RGBA, 32));
      av_frame_copy(rgbaFrames.back().get(), rendered->GetFrame().get());
    }
    costs.upload = MsPerFrame([&](int i) {
      failed |= offscreen.Update(std::make_shared<cvn::MediaSample>(rgbaFrames[i % 2])) != 0;
    });
    auto rgbaOut = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_RGBA, 32));
    costs.readRgba = MsPerFrame([&](int) { failed |= !offscreen.RenderToSample(rgbaOut); });
    auto yuvOut = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_YUV420P, 32));
    costs.readYuv = MsPerFrame([&](int) { failed |= !offscreen.RenderToSample(yuvOut); });
    offscreen.SetRootRenderModel(nullptr);
    offscreen.Deinit();
  }
  stage.ClipEnd(0);
  stage.End();
  return !failed;
}

void Print(const char* what, const bench::RunCost& cost) {
  std::printf("  %-40s %7.2f ms  %7.2f cpu ms\n", what, cost.medianMs, cost.cpuMs);
}

}  // namespace

int main(int argc, char** argv) {
  bench::GlBench gl(argc, argv);
  if (!gl.ok()) return 1;
  std::vector<std::shared_ptr<AVFrame>> inputs;
  for (int i = 0; i < 4; ++i) inputs.push_back(Yuv420pFrame(i));
  RoadCosts copied, drawn;
  if (!MeasureRoad(inputs, Flat, copied) || !MeasureRoad(inputs, DrawnFlat, drawn)) return 1;

  SwsContext* toRgba =
      sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  SwsContext* toYuv =
      sws_getContext(kW, kH, AV_PIX_FMT_RGBA, kW, kH, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  std::shared_ptr<AVFrame> rgba = cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_RGBA, 32);
  std::shared_ptr<AVFrame> yuv = cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_YUV420P, 32);
  const bench::RunCost swsMs = MsPerFrame([&](int i) {
    const AVFrame* in = inputs[i % inputs.size()].get();
    sws_scale(toRgba, in->data, in->linesize, 0, kH, rgba->data, rgba->linesize);
    sws_scale(toYuv, rgba->data, rgba->linesize, 0, kH, yuv->data, yuv->linesize);
  });
  sws_freeContext(toRgba);
  sws_freeContext(toYuv);

  std::printf("1080p, per frame over %d frames (wall median, process CPU mean):\n", kFrames);
  for (const auto& [name, costs] : {std::pair<const char*, const RoadCosts&>{"copied", copied}, {"drawn", drawn}}) {
    std::printf(" %s:\n", name);
    Print("360 render stage (yuv420p -> rgba)", costs.stage);
    Print("plane post render (rgba -> yuv420p)", costs.plane);
    Print("both in turn", costs.road);
    Print("plane: rgba upload", costs.upload);
    Print("plane: draw + rgba read-back", costs.readRgba);
    Print("plane: draw + yuv420p read-back", costs.readYuv);
  }
  Print("swscale yuv420p -> rgba -> yuv420p", swsMs);
  return 0;
}
