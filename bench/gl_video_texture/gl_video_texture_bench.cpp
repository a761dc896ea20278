// Decoded frames of one stream through the GL video texture at 1080p and
// at a 3840 x 1920 panorama, NV12 and YUV 4:2:0: queue, upload into
// recycled texture frames and hand-out per rendered frame (best of several
// runs, GL finished), against the ffmpeg CLI reading the same raw frames
// and passing them through. Prints ms per frame (-1 when a frame was lost or
// ffmpeg failed) and how many texture frames the run made.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Media/GL/TraceableGLVideoTexture.h"
#include "av_toolbox/frame_util.h"
#include "command_time.h"
#include "gl_bench.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 20;
constexpr int kRuns = 5;
constexpr int kFfmpegLoops = 10;

// Has ffmpeg write kFrames raw test pictures and returns the path, or an empty string when the
// command fails. Size and format are part of the name, as in video_texture_1920x1080nv12. The
// caller removes the file.
std::string RawFile(int w, int h, const char* pixFmt) {
  const std::filesystem::path dir(SALVORA_BENCH_TMP);
  std::filesystem::create_directories(dir);
  const std::string raw = (dir / ("video_texture_" + std::to_string(w) + "x" + std::to_string(h) + pixFmt)).string();
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  if (bench::CommandMs("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=30 -frames:v " +
                  std::to_string(kFrames) + " -pix_fmt " + pixFmt + " -f rawvideo " + raw) < 0)
    return {};
  return raw;
}

// Loads the whole file into memory and cuts it into pictures. Both formats take 1.5 bytes a pixel,
// so a 1920 x 1080 picture is 3,110,400 bytes. An incomplete picture at the end is dropped, and a
// missing file gives no frames.
std::vector<std::shared_ptr<AVFrame>> LoadFrames(const std::string& raw, int w, int h, AVPixelFormat format) {
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  const int picture = av_image_get_buffer_size(format, w, h, 1);
  std::vector<std::shared_ptr<AVFrame>> frames;
  for (int i = 0; i < kFrames && static_cast<size_t>(picture) * (i + 1) <= bytes.size(); ++i) {
    std::shared_ptr<AVFrame> frame = cvn::NewVideoAVFrame(w, h, format, 32);
    uint8_t* planes[4];
    int lines[4];
    // The 1 says that rows in the file have no padding. The new frame has line sizes of its own,
    // so av_image_copy moves the rows between the two layouts.
    av_image_fill_arrays(planes, lines, reinterpret_cast<const uint8_t*>(bytes.data()) + static_cast<size_t>(picture) * i,
                         format, w, h, 1);
    av_image_copy(frame->data, frame->linesize, const_cast<const uint8_t**>(planes), lines, format, w, h);
    frame->colorspace = AVCOL_SPC_BT709;
    frames.push_back(frame);
  }
  return frames;
}

// The default of -1 stands until every run has finished, so it marks a lost frame.
struct Result {
  double msPerFrame = -1;
  size_t textureFrames = 0;
};

// Takes each frame down the whole path before the next one is queued: add the sample, prepare,
// update, submit the textures, commit. The decoded pictures are loaded beforehand and reused in
// each run, so neither file reading nor decoding is timed.
Result VideoTextureMsPerFrame(Kestrel::OffscreenEnv& env, const std::vector<std::shared_ptr<AVFrame>>& frames) {
  Result result;
  olmrender::GLVideoTexture video(3);
  video.SetQueueMode(olmrender::GLVideoTexture::FIFO);
  video.Init(env.appContext);
  // Holds addresses over all runs, so a texture frame that comes back recycled is counted once.
  std::set<const olmrender::TextureFrame*> made;
  double best = 1e30;
  // Not reset between runs, so source times keep rising: with 20 frames the second run starts at
  // 660 ms, not at 0.
  int pts = 0;
  for (int run = 0; run < kRuns; ++run) {
    // GL work left from before must be done before the clock starts, or this run would pay for it.
    env.gfx()->Finish();
    const Clock::time_point start = Clock::now();
    for (const auto& frame : frames) {
      auto sample = std::make_shared<cvn::MediaSample>(frame);
      sample->GetMeta()->auxInt2 = 1;
      sample->GetMeta()->clipIndex = 0;
      sample->GetMeta()->srcTimeMs = 33.0 * pts++;
      video.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(std::vector<std::shared_ptr<cvn::MediaSample>>{sample}));
      // An early return leaves the result at -1 and drops the times of the runs already made.
      if (!video.PrepareAndCheckUpdate(nullptr)) return result;
      auto group = video.Update();
      for (const auto& texture : group->GetMediaTextures()) {
        texture->SubmitDraw();
        made.insert(texture->GetFrameHolder().get());
      }
      env.gfx()->CommitFrameNoPresent();
    }
    // GL calls may return before their work is done; finishing here brings that work into the
    // measured time.
    env.gfx()->Finish();
    best = std::min(best, bench::Ms(Clock::now() - start) / static_cast<double>(frames.size()));
  }
  result.msPerFrame = best;
  result.textureFrames = made.size();
  return result;
}

// ffmpeg reading the raw frames and passing them through, per frame: the
// file read kFfmpegLoops times over less one frame (start-up). Twenty frames
// alone are too few: on a busy machine the start-up's jitter outweighs them.
double FfmpegMsPerFrame(const std::string& raw, int w, int h, const char* pixFmt) {
  // The text stops just before the output name, so that a caller can add output options such as
  // -frames:v 1 ahead of the closing dash.
  const std::string input = "-f rawvideo -pix_fmt " + std::string(pixFmt) + " -s " + std::to_string(w) + "x" +
                            std::to_string(h) + " -i " + raw + " -f null ";
  const std::string ffmpeg = "ffmpeg -v error -threads 1 ";
  double all = 1e30, first = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    // -stream_loop counts the repeats after the first pass and must precede its input: 9 repeats
    // make 10 passes, or 200 frames.
    all = std::min(all, bench::CommandMs(ffmpeg + "-stream_loop " + std::to_string(kFfmpegLoops - 1) + " " + input + "-"));
    first = std::min(first, bench::CommandMs(ffmpeg + input + "-frames:v 1 -"));
  }
  // A failed command returns a negative time, which the minimum keeps, so one failure in any run
  // gives -1. Otherwise start-up and the first frame cancel out, leaving 199 frames: 420 ms less
  // 22 ms would be 2 ms a frame.
  return all < 0 || first < 0 ? -1 : (all - first) / (kFfmpegLoops * kFrames - 1);
}

}  // namespace

int main(int argc, char** argv) {
  bench::GlBench bench(argc, argv);
  if (!bench.ok()) return 1;
  Kestrel::OffscreenEnv& env = bench.env();
  // Keeps messages below warning level out of the printed table.
  llog::GetLogOptions()->minLevel = llog::kSeverityWARNING;
  struct Size {
    int w, h;
  };
  std::printf("Frames through the GL video texture, ms per frame (best of %d runs of %d frames on llvmpipe; "
              "ffmpeg: the raw frames read %d times over and passed through, one thread, start-up subtracted)\n",
              kRuns, kFrames, kFfmpegLoops);
  for (const Size s : {Size{1920, 1080}, Size{3840, 1920}}) {
    for (AVPixelFormat format : {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P}) {
      const char* name = av_get_pix_fmt_name(format);
      const std::string raw = RawFile(s.w, s.h, name);
      if (raw.empty()) return 1;
      const Result ours = VideoTextureMsPerFrame(env, LoadFrames(raw, s.w, s.h, format));
      const double ffmpeg = FfmpegMsPerFrame(raw, s.w, s.h, name);
      // Removed only now because the ffmpeg runs read it too. At 3840 x 1920 it holds about 221
      // MB, and it is gone before the next format is written.
      std::filesystem::remove(raw);
      std::printf("  %dx%d %-7s video texture %.2f ms (%zu texture frames for %d), ffmpeg %.2f ms\n", s.w, s.h, name,
                  ours.msPerFrame, ours.textureFrames, kRuns * kFrames, ffmpeg);
    }
  }
  return 0;
}
