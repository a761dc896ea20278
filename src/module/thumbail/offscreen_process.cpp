#include "thumbail/offscreen_process.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTextureGroup.h"
#include "Renderer/offscreen_render.h"
#include "Source/image_asset_source.h"
#include "Source/sequence_source.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"
#include "thumbail/cover_file.h"
#include "thumbail/video_frame_decoder.h"

namespace repair {

bool VideoOffscreenProcess::Process(Kestrel::AppContext* appContext,
                                    const std::shared_ptr<olmrender::RenderModel>& model) {
  if (!model) {
    LLOG(ERROR) << "render model is invalid!!!";
    return false;
  }
  std::vector<cvn::MediaSamplePtr> samples;
  for (const std::string& path : sourcePaths_) {
    DecodedPicture picture = DecodeFirstVideoFrame(path);
    if (!picture.frame) {
      LLOG(ERROR) << "frame extractor is empty!!!";
      return false;
    }
    auto sample = std::make_shared<cvn::MediaSample>(picture.frame);
    sample->GetMeta()->rotate = picture.rotation;
    sample->GetMeta()->sampleTime = cvn::MediaSampleTime(0, 0.0);
    samples.push_back(sample);
  }

  olmrender::OffscreenRender render(width_, height_, true);
  render.SetClearColor({0, 0, 0, 1});
  render.SetRootRenderModel(model);
  render.Init(appContext, nullptr);
  if (!render.HasOutput()) {
    render.Deinit();
    return false;
  }
  olmrender::SequenceSource source;
  source.appContext = appContext;
  source.Prepare();
  source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(samples));
  bool written = false;
  if (source.PrepareAndCheckUpdate(nullptr)) {
    source.Update();
    render.UpdateFrameGroup(source.GetTextureGroup());
    auto output = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(width_, height_, AV_PIX_FMT_RGBA, 1));
    if (render.RenderToSample(output, {})) {
      const AVFrame* frame = output->GetFrame().get();
      written = WriteCoverJpeg(outputPath_, frame->data[0], width_, height_, frame->linesize[0]);
    }
  } else {
    LLOG(ERROR) << "no texture of the picture of " << sourcePaths_.front();
  }
  render.Deinit();
  source.Reset();
  return written;
}

bool ImageOffscreenProcess::Process(Kestrel::AppContext* appContext,
                                    const std::shared_ptr<olmrender::RenderModel>& model) {
  if (!model) {
    LLOG(ERROR) << "render model is invalid!!!";
    return false;
  }
  olmrender::OffscreenRender render(width_, height_, true);
  render.SetClearColor({0, 0, 0, 1});
  render.SetRootRenderModel(model);
  render.Init(appContext, nullptr);
  if (!render.HasOutput()) {
    render.Deinit();
    return false;
  }
  olmrender::ImageAssetSource source(sourcePaths_.front(), -2147483648LL);
  source.appContext = appContext;
  source.Prepare();
  bool written = false;
  if (source.PrepareAndCheckUpdate(nullptr)) {
    source.Update();
    render.UpdateFrameGroup(source.GetTextureGroup());
    auto output = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(width_, height_, AV_PIX_FMT_RGBA, 1));
    if (render.RenderToSample(output, {})) {
      const AVFrame* frame = output->GetFrame().get();
      written = WriteCoverByExtension(outputPath_, frame->data[0], width_, height_, frame->linesize[0]);
    }
  }
  render.Deinit();
  source.Reset();
  return written;
}

}  // namespace repair
