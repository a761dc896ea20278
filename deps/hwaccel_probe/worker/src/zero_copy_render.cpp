/*
 * Sends one frame through CUDA texture loading, an offscreen draw and a read-back, and turns the
 * outcome into a probe status. RunZeroCopyRender chooses the frame and the matching CUDA context;
 * Render then sets up the GL environment, the render and the source, in that order, and passes the
 * source's texture group to the render. A refusal at any step is logged with its reason by Failed.
 * Once the render is initialised, every exit goes through the same clean-up.
 */
#include "zero_copy_render.h"

#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Engine/Render/OffscreenEnv.h"
#include "Media/TextureFrame.h"
#include "RenderModel/plane_render_model.h"
#include "Renderer/offscreen_render.h"
#include "Source/sequence_source.h"
#include "Util/cuda_util.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "hwaccel_probe/probe_worker.h"
#include "llog/llog.h"

namespace cvn {
namespace {

constexpr int kWidth = 640, kHeight = 480;

int Failed(const char* why) {
  LLOG(VERBOSE) << "zero copy render failed: " << why;
  return kProbeCapabilityMissing;
}

// The group holds a first frame texture whose first media texture has a
// frame holder; on the hardware path the loader filled it by interop.
const char* RefuseGroup(const std::shared_ptr<olmrender::MediaTextureGroup>& group, bool hardwarePath) {
  if (!group || group->GetFrameTextureCount() == 0) return "no frame texture";
  const std::shared_ptr<olmrender::FrameTextureData>& frame = group->GetFrameTexture(0);
  // An empty list replaces a null frame, so the next test covers both a missing frame and a frame
  // without textures.
  const auto textures = frame ? frame->GetMediaTextures() : std::vector<std::shared_ptr<olmrender::MediaTexture>>{};
  if (textures.empty() || !textures.front() || !textures.front()->GetFrameHolder()) return "no texture frame";
  // Asked only for a decoded CUDA frame; a software frame has to be uploaded and cannot meet this.
  if (hardwarePath && !textures.front()->GetFrameHolder()->IsCudaRegistered())
    return "the CUDA frame was not loaded by interop";
  return nullptr;
}

struct RenderTest {
  std::shared_ptr<AVFrame> frame;
  void* cudaContext = nullptr;
  bool hardwarePath = false;
};

int Render(const RenderTest& test) {
  const auto sample = std::make_shared<MediaSample>(test.frame);
  Kestrel::OffscreenEnv env(true, nullptr, false);
  olmrender::OffscreenRender render(kWidth, kHeight, true);
  render.Init(env.appContext, test.cudaContext);
  render.SetClearColor({1.0f, 0.0f, 0.0f, 1.0f});
  olmrender::SequenceSource source;
  // The source is reset before the render is shut down, and both while `env` is still alive. The
  // status argument is evaluated first, so a failure is logged before the clean-up starts.
  const auto finish = [&](int status) {
    source.Reset();
    render.Deinit();
    return status;
  };
  // CUDA is the only format offered, so any other answer means the read-back cannot work. Asking
  // here ends the check before a source is set up.
  if (render.ResolvePixelFormat({AV_PIX_FMT_CUDA}) != AV_PIX_FMT_CUDA)
    return finish(Failed("the render cannot read back into CUDA frames"));
  render.SetRootRenderModel(
      std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(olmrender::RenderModelType::PLANE)));
  source.appContext = env.appContext;
  source.Prepare();
  source.AddSampleGroup(std::make_shared<VideoSampleGroup>(std::vector<MediaSamplePtr>{sample}));
  if (!source.PrepareAndCheckUpdate(nullptr)) return finish(Failed("the source took no frame"));
  source.Update();
  const std::shared_ptr<olmrender::MediaTextureGroup> group = source.GetTextureGroup();
  if (const char* why = RefuseGroup(group, test.hardwarePath)) return finish(Failed(why));
  render.UpdateFrameGroup(group);
  std::shared_ptr<AVFrame> out = NewAVFrame();
  // Only the format is set; the frame is handed over without a size or buffers.
  out->format = AV_PIX_FMT_CUDA;
  const bool read = render.RenderToSample(std::make_shared<MediaSample>(out), {});
  return finish(read ? 0 : Failed("the rendered frame was not read back"));
}

}  // namespace

int RunZeroCopyRender(const std::shared_ptr<AVFrame>& decoded) {
  RenderTest test;
  // A null frame and a frame in any other format both take the software branch, so a failed H.264
  // check does not by itself rule out this one.
  if (decoded && decoded->format == AV_PIX_FMT_CUDA) {
    test.frame = decoded;
    test.cudaContext = olmrender::CudaUtil::GetFrameCudaContext(decoded.get());
    test.hardwarePath = true;
  } else {
    test.frame = NewVideoAVFrame(kWidth, kHeight, AV_PIX_FMT_YUVJ420P, 32);
    // The render owns the context from here on.
    test.cudaContext = olmrender::CudaUtil::CreateCudaContext();
  }
  if (!test.frame) return Failed("no frame to render");
  LLOG(INFO) << "zero copy render: " << (test.hardwarePath ? "decoded CUDA frame" : "software frame");
  return Render(test);
}

}  // namespace cvn
