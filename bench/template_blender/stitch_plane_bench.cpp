// One 5760 x 2880 dual-fisheye YUV420P frame (two 190-degree lenses side by
// side) stitched to a 5760 x 2880 equirectangular RGBA frame by the stitch
// plane model with its template stitch maps: the GL draw and read-back on
// Mesa, and the same picture computed on the CPU (what the render targets
// take on a software rasteriser). Wall milliseconds per frame (median of
// seven, after a first frame that builds the maps, and for the CPU draw
// after the two frames that keep its fetches) and the process's CPU
// milliseconds per frame (all threads, the GL rasteriser's included).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "RenderModel/plane_stitching_render_model.h"
#include "Renderer/cpu_plane_stitch.h"
#include "Renderer/offscreen_render.h"
#include "Source/sequence_source.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "gl_bench.h"
#include "process_time.h"

namespace {

constexpr int kSide = 2880;
constexpr int kOutW = 5760, kOutH = 2880;
constexpr int kRuns = 7;

// Two back-to-back lenses of the legacy layout filling their halves.
std::string OffsetText() {
  const double half = kSide / 2.0, radius = half - 8.0;
  char text[256];
  std::snprintf(text, sizeof text, "2_%.3f_%.3f_%.3f_180.000_0.000_0.000_%.3f_%.3f_%.3f_0.000_0.000_0.000_%d_%d_41",
                radius, half, half, radius, kSide + half, half, 2 * kSide, kSide);
  return text;
}

cvn::MediaSamplePtr Frame() {
  std::shared_ptr<AVFrame> frame = cvn::NewVideoAVFrame(2 * kSide, kSide, AV_PIX_FMT_YUV420P, 32);
  for (int p = 0; p < 3; ++p) {
    const int w = p ? kSide : 2 * kSide, h = p ? kSide / 2 : kSide;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        frame->data[p][y * frame->linesize[p] + x] = static_cast<uint8_t>((x * 7 + y * 3 + p * 50) ^ (x >> 4));
  }
  frame->color_range = AVCOL_RANGE_MPEG;
  frame->colorspace = AVCOL_SPC_BT709;
  auto sample = std::make_shared<cvn::MediaSample>(frame);
  sample->GetMeta()->auxInt2 = 1;
  return sample;
}

}  // namespace

int main(int argc, char** argv) {
  bench::GlBench gl(argc, argv);
  if (!gl.ok()) return 1;
  Kestrel::AppContext* context = gl.env().appContext;
  olmrender::RenderModelType type(olmrender::RenderModelType::PLANE_STITCHING);
  type.SetOffset(OffsetText(), 1);
  type.SetDynamicStitchType(3);
  auto model = std::make_shared<olmrender::PlaneStitchingRenderModel>(type);
  olmrender::SequenceSource source;
  source.appContext = context;
  source.Prepare();
  source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{Frame()}));
  if (!source.PrepareAndCheckUpdate(nullptr)) return 1;
  source.Update();
  olmrender::OffscreenRender render(kOutW, kOutH, true);
  render.SetClearColor({0, 0, 0, 1});
  render.SetRootRenderModel(model);
  render.Init(context, nullptr);
  render.UpdateFrameGroup(source.GetTextureGroup());
  auto drawn = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(kOutW, kOutH, AV_PIX_FMT_RGBA, 1));
  const auto s0 = std::chrono::steady_clock::now();
  if (!render.RenderToSample(drawn, {})) return 1;
  const double firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count();
  bool ok = true;
  const bench::RunCost glCost = bench::MeasureRuns(kRuns, [&](int) { ok &= render.RenderToSample(drawn, {}); });
  if (!ok) {
    std::fprintf(stderr, "the GL draw failed\n");
    return 1;
  }
  std::shared_ptr<AVFrame> computed = cvn::NewVideoAVFrame(kOutW, kOutH, AV_PIX_FMT_RGBA, 32);
  // The first frame is drawn directly, the second keeps its fetches.
  const auto k0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 2; ++i) ok &= olmrender::DrawPlaneStitchOnCpu(*model, *computed);
  const double keepMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - k0).count();
  const bench::RunCost cpuCost =
      bench::MeasureRuns(kRuns, [&](int) { ok &= olmrender::DrawPlaneStitchOnCpu(*model, *computed); });
  render.Deinit();
  source.Reset();
  if (!ok) {
    std::fprintf(stderr, "the CPU draw refused the frame\n");
    return 1;
  }
  std::printf("5.7K dual-fisheye YUV420P pair to %dx%d RGBA equirectangular, stitch plane (median, fastest, CPU)\n",
              kOutW, kOutH);
  std::printf("  first frame (maps and programs) : %8.1f ms\n", firstMs);
  std::printf("  GL draw + read-back (llvmpipe)  : %8.1f %8.1f ms per frame, %8.1f cpu ms\n", glCost.medianMs,
              glCost.fastestMs, glCost.cpuMs);
  std::printf("  CPU draw, first two frames      : %8.1f ms\n", keepMs);
  std::printf("  CPU draw                        : %8.1f %8.1f ms per frame, %8.1f cpu ms\n", cpuCost.medianMs,
              cpuCost.fastestMs, cpuCost.cpuMs);
  return 0;
}
