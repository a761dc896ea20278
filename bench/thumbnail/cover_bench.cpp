// One cover of a 1080p H.264 recording (open, seek, decode, render, encode)
// against `ffmpeg -ss 0 -i F -frames:v 1 -vf scale=1280:720 cover.jpg`, as
// paired whole-process runs on one private display: this program re-runs
// itself with "--cover" for each run. Prints the median ms of each and the
// ratio. Beside it, the engine reader's read-back and conversion into nv12
// per size (the GPU pack at these sizes) and swscale's rgba -> nv12 of the
// same picture.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QFileInfo>
#include <QGuiApplication>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "Core/Log.h"
#include "Core/private/qt/glPlatform.h"
#include "Engine/Render/OffscreenEnv.h"
#include "Media/TextureReader/KestrelTextureReader.h"
#include "RenderModel/plane_render_model.h"
#include "av_toolbox/frame_util.h"
#include "bench_recording.h"
#include "command_time.h"
#include "editor2/MediaSample.h"
#include "gl_bench.h"
#include "thumbail/offscreen_process.h"

namespace {

int CoverProcess(int argc, char** argv) {
  Kestrel::PlatformSetup();
  QGuiApplication app(argc, argv);
  Kestrel::PlatformSetupStage1(&app);
  Kestrel::Log::SetLogLevel(Kestrel::Log::Level::Warn);
  Kestrel::OffscreenEnv env(false);
  if (!env.gfx()->IsValid()) return 2;
  repair::VideoOffscreenProcess process(1280, 720, {argv[2]}, argv[3], nullptr);
  auto model = std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(20));
  std::remove(argv[3]);
  process.Process(env.appContext, model);
  return QFileInfo::exists(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
}

double MedianMs(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Median ms of the reads into nv12 after the first few, which make the
// reader's programs.
double ReadBackMs(Kestrel::OffscreenEnv& env, const Kestrel::Id& pass, int w, int h) {
  olmrender::KestrelTextureReader reader;
  reader.Init(env.appContext, w, h);
  std::vector<double> ms;
  for (int run = 0; run < 12; ++run) {
    auto nv12 = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(w, h, AV_PIX_FMT_NV12, 0));
    const auto start = std::chrono::steady_clock::now();
    reader.ReadFrame(nv12, &pass, {});
    if (run >= 5) ms.push_back(bench::Ms(std::chrono::steady_clock::now() - start));
  }
  return MedianMs(ms);
}

void ReadBack(Kestrel::OffscreenEnv& env, int w, int h) {
  Kestrel::TextureSetup setup = Kestrel::TextureSetup::RenderTarget2D(w, h);
  const Kestrel::Id texture = env.gfx()->CreateTextureResource(setup);
  Kestrel::Id pass = env.gfx()->CreatePassResource(Kestrel::PassSetup::From(texture));
  env.gfx()->BeginPassWithAction(pass, Kestrel::PassAction::Clear(Kestrel::Color{0.2f, 0.5f, 0.7f, 1.0f}));
  env.gfx()->EndPass();
  const double read = ReadBackMs(env, pass, w, h);
  olmrender::KestrelTextureReader reader;
  reader.Init(env.appContext, w, h);
  auto rgba = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(w, h, AV_PIX_FMT_RGBA, 1));
  reader.ReadFrame(rgba, &pass, {});
  auto out = cvn::NewVideoAVFrame(w, h, AV_PIX_FMT_NV12, 0);
  SwsContext* context = sws_getContext(w, h, AV_PIX_FMT_RGBA, w, h, AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr,
                                       nullptr);
  std::vector<double> sws;
  const AVFrame* f = rgba->GetFrame().get();
  for (int run = 0; run < 7; ++run) {
    const auto start = std::chrono::steady_clock::now();
    sws_scale(context, f->data, f->linesize, 0, h, out->data, out->linesize);
    sws.push_back(bench::Ms(std::chrono::steady_clock::now() - start));
  }
  sws_freeContext(context);
  std::printf("read-back %dx%d to nv12: the engine reader %.1f ms; swscale rgba->nv12 %.1f ms\n", w, h, read,
              MedianMs(sws));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--cover") == 0) return CoverProcess(argc, argv);
  bench::GlBench gl(argc, argv);
  if (!gl.ok()) return 1;
  const std::string dir = SALVORA_BENCH_TMP;
  std::system(("mkdir -p '" + dir + "'").c_str());
  const std::string recording = bench::Recording(dir);
  if (recording.empty()) return 1;
  const std::string self = argv[0];
  std::vector<double> ours, theirs;
  for (int run = 0; run < bench::kRuns; ++run) {
    ours.push_back(bench::CommandMs("'" + self + "' --cover '" + recording + "' '" + dir + "/cover_ours.jpg'"));
    theirs.push_back(bench::CommandMs("ffmpeg -nostdin -v error -y -ss 0 -i '" + recording +
                                      "' -frames:v 1 -vf scale=1280:720 '" + dir + "/cover_ffmpeg.jpg'"));
  }
  const double a = MedianMs(ours), b = MedianMs(theirs);
  std::printf("one 1280x720 cover of a 1080p H.264 recording: %.0f ms, ffmpeg CLI %.0f ms, ratio %.2f\n", a, b, a / b);
  for (const auto& size : {std::pair<int, int>{1280, 720}, {1920, 1080}, {3840, 2160}, {5760, 2880}})
    ReadBack(gl.env(), size.first, size.second);
  return 0;
}
