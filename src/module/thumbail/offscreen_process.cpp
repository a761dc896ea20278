/*
 * Renders a cover picture off screen through a render model, from a video's first decodable
 * picture or from a photo, and writes it to outputPath_. Both Process methods follow the same
 * order: check the inputs, initialise the renderer, prepare a source, update its textures, hand
 * them to the renderer, render into an RGBA frame and save that. The video path first decodes a
 * picture and converts it where the texture loader needs it. Neither reports a result: a failure
 * ends in a missing cover and, for most causes, a log line.
 */
#include "thumbail/offscreen_process.h"

#include <chrono>
#include <cstdio>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTextureGroup.h"
#include "Media/FrameExport/frame_exporter.h"
#include "Media/FrameExport/frame_exporter_data.h"
#include "Renderer/offscreen_render.h"
#include "Source/image_asset.h"
#include "Source/image_asset_source.h"
#include "Source/sequence_source.h"
#include "Source/video_asset.h"
#include "av_toolbox/media_error.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"
#include "thumbail/cover_file.h"
#include "thumbail/loadable_picture.h"

namespace repair {

namespace {

// Parse options of the video asset: what the cover needs of the file.
constexpr int kVideoParseOptions = 66333;
constexpr int64_t kNoNetworkId = -2147483648LL;
// Pictures read past refused packets before the cover is given up: a
// recording whose first pictures are damaged still gets its cover, a file of
// garbage cannot hold the thread.
constexpr int kMaxAttempts = 600;

// Thumbnails are always decoded in software, with the decoder's own choice
// of threads.
void SoftwareDecoding(cvn::OutputSettings& settings) {
  settings[cvn::OutputSettingKey::kCopyVideoHwaccel] = false;
  settings[cvn::OutputSettingKey::kDecodeThreads] = 0;
  settings[cvn::OutputSettingKey::kEnableVideoHwaccel] = false;
}

// A packet the decoder refused, as opposed to the end of the file or a read that failed.
bool IsPacketDecodeFailure(const wek::FError& error) {
  // The end of the file comes from the same domain but is excluded, as reading on would bring no
  // picture.
  return error.domain == cvn::kAVDecoderDomain && error.code != AVERROR_EOF;
}

// The first picture of each file at 0 ms; null (after Release) when there is none.
wek::FrameExporterSamplePtr FirstPicture(wek::FrameExporter& exporter) {
  wek::FrameExporterSamplePtr sample;
  if (exporter.Seek(0, false) != wek::kWekNoError) return nullptr;
  // Only a refused packet is worth another read; any other error ends the search at once. With
  // three refused packets the fourth call delivers the picture, and after 600 refusals the result
  // is null.
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const wek::FErrorPtr error = exporter.NextVideoFrame(sample);
    if (error == wek::kWekNoError) return sample;
    if (!IsPacketDecodeFailure(*error)) return nullptr;
  }
  return nullptr;
}

}  // namespace

void VideoOffscreenProcess::Process(Kestrel::AppContext* appContext,
                                    const std::shared_ptr<olmrender::RenderModel>& model) {
  // Only the first path is parsed as a check, though the exporter below is given the whole list.
  olmrender::VideoAsset asset(sourcePaths_.front(), kNoNetworkId);
  if (!asset.Parse(kVideoParseOptions)) {
    LLOG(ERROR) << "asset is invalid!!!";
    return;
  }
  if (!model) {
    LLOG(ERROR) << "render model is invalid!!!";
    return;
  }
  olmrender::OffscreenRender render(width_, height_, true);
  render.SetClearColor({0, 0, 0, 1});
  render.SetRootRenderModel(model);
  render.Init(appContext, nullptr);
  // Deinit pairs with the Init above even when there is no output to render to.
  if (!render.HasOutput()) {
    render.Deinit();
    return;
  }
  auto source = std::make_shared<olmrender::SequenceSource>();
  source->appContext = appContext;
  source->Prepare();
  // From here on each exit goes through this, so the renderer is shut down and the source reset
  // whichever step fails. It captures by reference and must run while both still exist.
  const auto finish = [&] {
    render.Deinit();
    source->Reset();
  };

  auto exporter = std::make_unique<wek::FrameExporter>(sourcePaths_, 0);
  exporter->SetConfigurationVideoDecodeSettingCallBack(SoftwareDecoding);
  if (exporter->Prepare() != wek::kWekNoError) {
    LLOG(ERROR) << "failed to prepare frame extractor~";
    exporter->Release();
    return finish();
  }
  const wek::FrameExporterSamplePtr picture = FirstPicture(*exporter);
  // Released before the null check, so the decoder is gone on both paths and is not held during
  // rendering; the sample pointer keeps the picture.
  exporter->Release();
  exporter.reset();
  if (!picture) return finish();

  std::vector<cvn::MediaSamplePtr> samples = wek::FrameExporterSampleToMediaSample(picture);
  for (const cvn::MediaSamplePtr& sample : samples) {
    // Converted frames replace the decoded ones inside the samples before the group is built from
    // them. A single picture that cannot be converted gives up the cover.
    const std::shared_ptr<AVFrame> loadable = LoadablePicture(sample->GetFrame());
    if (!loadable) {
      LLOG(ERROR) << "cannot convert the picture of " << sourcePaths_.front();
      return finish();
    }
    sample->SetFrame(loadable);
  }
  auto group = std::make_shared<cvn::VideoSampleGroup>(samples);
  group->groupIndex = 0;
  group->auxIndex = -1;
  source->AddSampleGroup(group);
  // Update and GetTextureGroup follow only once this reports success; without a texture there is
  // nothing to render.
  if (!source->PrepareAndCheckUpdate(nullptr)) {
    LLOG(ERROR) << "no texture of the picture of " << sourcePaths_.front();
    return finish();
  }
  source->Update();
  render.UpdateFrameGroup(source->GetTextureGroup());
  const std::shared_ptr<AVFrame> cover = cvn::NewVideoAVFrame(width_, height_, AV_PIX_FMT_RGBA, 1);
  if (!cover) {
    LLOG(ERROR) << "no picture for the cover of " << sourcePaths_.front();
    return finish();
  }
  auto output = std::make_shared<cvn::MediaSample>(cover);
  // After a failed render the cover writer is not called, so a file already at the output path is
  // left as it was.
  if (render.RenderToSample(output, {})) {
    const AVFrame* frame = output->GetFrame().get();
    // The frame's own line size is passed as the stride, so padded rows are handled by the writer.
    WriteCoverJpeg(outputPath_, frame->data[0], width_, height_, frame->linesize[0]);
  }
  finish();
}

void ImageOffscreenProcess::Process(Kestrel::AppContext* appContext,
                                    const std::shared_ptr<olmrender::RenderModel>& model) {
  if (!model) {
    LLOG(ERROR) << "render model is invalid!!!";
    return;
  }
  // The cast gives null both for a missing asset and for one of another kind, so one test covers
  // the two.
  const auto image = std::dynamic_pointer_cast<olmrender::ImageAsset>(asset_);
  if (!image) {
    LLOG(ERROR) << "photo cover without an image asset: " << outputPath_;
    return;
  }
  olmrender::OffscreenRender render(width_, height_, true);
  render.SetRootRenderModel(model);
  render.Init(appContext, nullptr);
  if (!render.HasOutput()) {
    render.Deinit();
    return;
  }
  olmrender::ImageAssetSource source(image);
  source.appContext = appContext;
  source.Prepare();
  // When this fails, control drops to the shared clean-up at the end and no cover is written.
  if (source.PrepareAndCheckUpdate(nullptr)) {
    source.Update();
    render.UpdateFrameGroup(source.GetTextureGroup());
    const std::shared_ptr<AVFrame> cover = cvn::NewVideoAVFrame(width_, height_, AV_PIX_FMT_RGBA, 1);
    if (!cover) {
      LLOG(ERROR) << "no picture for the photo cover " << outputPath_;
      render.Deinit();
      source.Reset();
      return;
    }
    auto output = std::make_shared<cvn::MediaSample>(cover);
    // Ten renders, their mean time reported.
    bool rendered = true;
    const auto start = std::chrono::system_clock::now();
    // The render stands before the && so that it runs all ten times even after a failure; one
    // failed render is enough to leave rendered false. The renders share one output sample, which
    // is read afterwards.
    for (int i = 0; i < 10; ++i) rendered = render.RenderToSample(output, {}) && rendered;
    const auto ticks =
        std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
            std::chrono::system_clock::now() - start).count();
    // The ticks are 100 ns long, so dividing by 10000 gives the total in whole milliseconds and
    // dividing by 10 the mean per render: 234567 ticks become 23 and print as 2.3.
    std::printf("RenderToRGBAImage %g\n", static_cast<double>(ticks / 10000) / 10.0);
    if (rendered) {
      const AVFrame* frame = output->GetFrame().get();
      // Here the path's extension picks the format, unlike the video cover, which is JPEG whatever
      // its name.
      WriteCoverByExtension(outputPath_, frame->data[0], width_, height_, frame->linesize[0]);
    }
  }
  // Reached after success, a failed render or a missing texture alike; only the return for a
  // missing cover frame repeats these two calls itself.
  render.Deinit();
  source.Reset();
}

}  // namespace repair
