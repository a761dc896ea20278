// Transitions of the 360 render stage: a unit that pairs a frame of the
// next clip with one of the previous clip is drawn by the transition's
// composite model on a second offscreen target with a texture source of
// its own, so the clip's target and its frame history stay untouched.
#include <atomic>
#include <filesystem>
#include <iomanip>
#include <system_error>

#include <opencv2/imgproc.hpp>

#include "Base/MediaTextureGroup.h"
#include "Media/wek_frame_util.h"
#include "Render/DyrRender/RenderExport2/dyr_composite_rendermodel.h"
#include "Render/DyrRender/RenderExport2/render_exporter2_render.h"
#include "Render/DyrRender/WEKFilter/Filters/lottie_filter.h"
#include "cv_io/image_io.h"
#include "llog/llog.h"

namespace wek {
namespace frender {

namespace {

// The sample's frame as RGBA; a frame that cannot be converted stays.
void ToRgba(const cvn::MediaSamplePtr& sample) {
  // Only the frame inside the sample is replaced, so whoever shares this sample sees the RGBA
  // frame from then on. A sample without a frame or one already in RGBA is left as it is.
  const std::shared_ptr<AVFrame>& frame = sample->GetFrame();
  if (!frame || frame->format == AV_PIX_FMT_RGBA) return;
  std::shared_ptr<AVFrame> rgba;
  if (!AVFrameToRGBAFrame(frame, rgba)) return;
  sample->SetFrame(rgba);
  // The meta follows the new frame's key flag, so that sample and frame agree after the swap.
  sample->GetMeta()->keyFrame = rgba->key_frame;
}

// The folder of the debug pictures of transitions: under the temporary
// folder, as this platform has no shared picture folder.
std::filesystem::path CutsceneDumpFolder() {
  // The error_code overload reports a failed lookup instead of throwing; the pictures then go to
  // "./render_cutscene" under the working directory.
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = ".";
  return folder / "render_cutscene";
}

// An RGBA frame as a BGR JPEG file; false for any other format.
bool WriteJpeg(const std::shared_ptr<AVFrame>& frame, const std::string& path) {
  if (!frame || frame->format != AV_PIX_FMT_RGBA || frame->width <= 0 || frame->height <= 0) return false;
  // The matrix wraps the frame's memory without a copy, and linesize is its row step, because rows
  // may be padded: a 1920 pixel row takes 7680 bytes, but the next row can start later. The frame
  // has to outlive this matrix.
  const cv::Mat rgba(frame->height, frame->width, CV_8UC4, frame->data[0], static_cast<size_t>(frame->linesize[0]));
  cv::Mat bgr;
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  return cvio::imwrite(path, bgr);
}

// Both pictures of a transition unit, numbered by one counter of the process.
void DumpCutscenePictures(const cvn::MediaSamplePtr& next, const cvn::MediaSamplePtr& prev) {
  static std::atomic<int> counter{0};
  const std::filesystem::path folder = CutsceneDumpFolder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The number is read once for both files, so the first unit gives next0.jpg and prev0.jpg. It
  // goes up after both writes even when one fails, which keeps the pairs together.
  const int n = counter.load();
  const std::string nextPath = (folder / ("next" + std::to_string(n) + ".jpg")).string();
  const bool nextWritten = WriteJpeg(next->GetFrame(), nextPath);
  LLOG(INFO) << " render_cutscene prev " << nextPath << " ret " << nextWritten;
  const std::string prevPath = (folder / ("prev" + std::to_string(n) + ".jpg")).string();
  const bool prevWritten = WriteJpeg(prev->GetFrame(), prevPath);
  ++counter;
  LLOG(INFO) << " render_cutscene prev" << prevPath << " ret " << prevWritten;
}

}  // namespace

// Sets the model that RenderCutscene draws with until the next call. The two times are kept only
// to be handed to updateLottie for each unit. A missing notifier or callback ends in the same
// error as a notifier that gives no model.
FErrorPtr RenderExporter2Render::CutsceneStart(int prevClipIndex, int nextClipIndex, double cutStartMs,
                                               double cutEndMs) {
  CHECK(env_ != nullptr) << " cutscene start but env null";
  cutStartMs_ = cutStartMs;
  cutEndMs_ = cutEndMs;
  RenderModelPtr model;
  if (renderNotifier_ && renderNotifier_->createCutsceneRenderModel) {
    renderNotifier_->createCutsceneRenderModel(prevClipIndex, nextClipIndex, model);
  }
  if (!model) {
    LLOG(ERROR) << " exporter2 renderModel null";
    return Fail(NewFError(-1,
                          " exporter2 renderModel null for the transition from clip " + std::to_string(prevClipIndex) +
                              " to " + std::to_string(nextClipIndex),
                          kRenderDomain));
  }
  // Target and source are made together at the first transition and reused by later ones, which
  // only swap the root model. EndCutscene relies on the pair: it tests the target alone before it
  // uses both. The clear colour is therefore read at creation, and one set later does not reach an
  // existing target.
  if (!cutsceneOffscreenRender_) {
    cutsceneOffscreenRender_ = std::make_shared<RenderExport2OffscreenRender>(renderWidth_, renderHeight_, true, true);
    cutsceneOffscreenRender_->SetUseEngineReader(false);
    cutsceneOffscreenRender_->Init(env_->appContext, cudaContext_);
    if (clearColor_) {
      const std::array<float, 4>& c = *clearColor_;
      cutsceneOffscreenRender_->SetClearColor(c[0], c[1], c[2], c[3]);
    }
    cutsceneSequenceSource_ = std::make_shared<olmrender::SequenceSource>();
    cutsceneSequenceSource_->appContext = env_->appContext;
    cutsceneSequenceSource_->SetQueueMode(1);
    cutsceneSequenceSource_->Prepare();
  }
  cutsceneOffscreenRender_->SetRootRenderModel(model);
  LLOG(INFO) << " cutscene prev clip " << prevClipIndex << " next " << nextClipIndex;
  return kWekNoError;
}

// Asks the notifier for the unit's values, uploads both frames, lets the model take the resulting
// group, draws it into a new sample and passes that on. An error kept from an earlier call is
// returned before anything else happens, and a failing step returns before the output callback, so
// no partly made sample goes out.
FErrorPtr RenderExporter2Render::RenderCutscene(const RenderInputPtr& inputData) {
  if (FErrorPtr error = GetLastError()) return error;
  CHECK(renderThreadId_ == std::this_thread::get_id()) << " renderCutScene not in render thread";
  CHECK(inputData->HasCutscene()) << " inputData->cutscenesSamples_ nullptr";
  CHECK(cutsceneOffscreenRender_ != nullptr) << " render cut before cutscene start";
  // CutsceneStart accepts any render model, but the strategy and sub-model calls exist for the
  // composite one only, so the type is checked here.
  auto renderModel = std::dynamic_pointer_cast<DYRCompositeRenderModel>(cutsceneOffscreenRender_->GetRootRenderModel());
  CHECK(renderModel != nullptr) << " render cut meet no composite render model ";

  const cvn::MediaSampleMeta& meta = *inputData->FirstSample()->GetMeta();
  const cvn::MediaSampleMeta& prev = *inputData->GetCutsceneSample()->GetMeta();
  const int32_t prevClip = inputData->GetCutsceneClipIndex();
  std::shared_ptr<LottieUpdateInfo> info;
  // The info stays null when the model's strategy wants no Lottie update or the notifier has no
  // callback for it; it is passed on to UpdateCutsceneMediaUnit in that state.
  if (renderModel->GetStrategy() != DYRCompositeRenderModel::BNO_LOTTIE_UPDATE && renderNotifier_ &&
      renderNotifier_->updateLottie) {
    renderNotifier_->updateLottie(prevClip, meta.clipIndex, meta.mediaTimeMs, cutStartMs_, cutEndMs_, info);
  }
  // The notifier gets the times of both clips before the upload and the draw, so what it changes
  // in response can still count for this unit.
  if (renderNotifier_ && renderNotifier_->updateCutsceneUnit) {
    renderNotifier_->updateCutsceneUnit(prevClip, prev.srcTimeMs, prev.progressSrcTimeMs, prev.auxTime0,
                                            meta.mediaTimeMs, meta.clipIndex, meta.srcTimeMs, meta.progressSrcTimeMs,
                                            meta.auxTime0, meta.mediaTimeMs);
  }
  if (FErrorPtr error = UpdateCutsceneMediaUnit(*inputData, info)) return Fail(error);

  const std::shared_ptr<olmrender::MediaTextureGroup> group = cutsceneSequenceSource_->GetTextureGroup();
  // The upload can succeed and still leave no group to draw, so an absent and an empty group both
  // end here, before the model is touched.
  if (!group || group->GetFrameTextureCount() == 0) {
    LLOG(ERROR) << " renderFrameGroup nullptr ";
    return Fail(NewFError(-1, "no frame group to render for the transition into clip " +
                                  std::to_string(meta.clipIndex), kRenderDomain));
  }
  if (!cutsceneOffscreenRender_->UpdateFrameGroup(group)) {
    return Fail(NewFError(-1, "render model refused the transition frame into clip " + std::to_string(meta.clipIndex),
                          kRenderDomain));
  }
  // Transitions have an output format of their own, cutsceneFmt_, which need not equal the fmt_ of
  // ordinary frames.
  cvn::MediaSamplePtr sample = NewOutputSample(renderWidth_, renderHeight_, cutsceneFmt_);
  if (!sample) {
    return Fail(NewFError(-1, " FATAL error NewAVFrame nullptr format " + std::to_string(cutsceneFmt_), kRenderDomain));
  }
  if (!cutsceneOffscreenRender_->RenderToSample(sample, renderWidth_, renderHeight_, false, group)) {
    return Fail(NewFError(-1, "", kRenderDomain));
  }
  outputCallback_(sample, true);
  return kWekNoError;
}

// Runs inside RenderCutscene, between the notifier calls and the draw. It returns the upload's
// error without storing it; the caller does that through Fail.
FErrorPtr RenderExporter2Render::UpdateCutsceneMediaUnit(const RenderInput& inputData,
                                                         const std::shared_ptr<LottieUpdateInfo>& info) {
  CHECK(renderThreadId_ == std::this_thread::get_id()) << " UpdateCutsceneMediaUnit not in render thread";
  auto renderModel = std::dynamic_pointer_cast<DYRCompositeRenderModel>(cutsceneOffscreenRender_->GetRootRenderModel());
  CHECK(renderModel != nullptr) << " render cut meet no composite render model ";
  // Only the merge strategy has a Lottie filter to feed; with any other strategy the info is not
  // used here.
  if (renderModel->GetStrategy() == DYRCompositeRenderModel::BLOTTIE_MERGE) {
    auto filter = std::dynamic_pointer_cast<LottieFilter>(renderModel->GetSetup().mergeFilter);
    CHECK(filter != nullptr) << "lotte update no lottie filter ";
    // The filter takes the new values first, because GetNeedMirror is asked right after for each
    // sub-model.
    filter->Update(info);
    // A picture the animation mirrors is sampled with mirrored repeat.
    for (size_t i = 0; i < renderModel->GetSetup().subModels.size(); ++i) {
      // A mirror value of exactly 1.0 selects wrap mode 2, anything else mode 0. The mode is set
      // for every unit, so a sub-model returns to 0 once its picture is no longer mirrored.
      renderModel->SetSubModelWrapMode(i, filter->GetNeedMirror(static_cast<int32_t>(i)) == 1.0f ? 2 : 0);
    }
  }
  CHECK(inputData.HasCutscene()) << " not cutscene ";
  ToRgba(inputData.FirstSample());
  ToRgba(inputData.GetCutsceneSample());
  // The next clip's frames go in as the main samples and the previous clip's frame as the
  // cut-scene sample; the conversion has to come first, since the upload reads the frames from
  // these same samples.
  FErrorPtr error = queueSampleGroup(cutsceneSequenceSource_, inputData.samples_, {inputData.GetCutsceneSample()});
  // The pictures show the frames after conversion. A frame that could not be converted gives no
  // file, just a logged result of 0, and the upload's error is returned either way.
  if (debug_) DumpCutscenePictures(inputData.FirstSample(), inputData.GetCutsceneSample());
  return error;
}

// Nothing is released here: target, source and the last model stay for the next transition, until
// EndCutscene.
FErrorPtr RenderExporter2Render::CutsceneEnd(int, int) { return kWekNoError; }

void RenderExporter2Render::EndCutscene() {
  // Without a transition there is nothing to release. Both pointers are empty afterwards, so a
  // second call returns here and a later CutsceneStart would build the pair anew.
  if (!cutsceneOffscreenRender_) return;
  cutsceneSequenceSource_->Reset();
  cutsceneSequenceSource_.reset();
  cutsceneOffscreenRender_->Deinit();
  cutsceneOffscreenRender_.reset();
}

}  // namespace frender
}  // namespace wek
