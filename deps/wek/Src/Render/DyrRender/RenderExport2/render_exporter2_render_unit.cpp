// The per-unit render of the 360 render stage.
#include <cinttypes>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
}

#include "Base/MediaTextureGroup.h"
#include "RenderModel/composite_render_model.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "Render/DyrRender/RenderExport2/render_exporter2_render.h"
#include "llog/llog.h"
#include "llog/stage_times.h"

namespace wek {
namespace frender {

// Takes one unit of the 360 stage from its samples to an output sample. Render tells the notifier,
// lays out the model, queues the samples, gives the resulting texture group to the offscreen
// render, and then draws, blends a motion-blur sub-frame or passes the decoded picture on. The
// order matters, because the offscreen render draws from the group its root model took last. The
// spatial audio report is made from inside Render, after the check that the offscreen render
// exists, and sends three angles of the inverted view rotation with the unit's media time.
void RenderExporter2Render::ReportSpatialAudio(const RenderInput& unit) {
  std::shared_ptr<olmrender::RenderModel> model = offscreenRender_->GetRootRenderModel();
  // A composite's view is its first sub-model's.
  if (olmrender::CompositeRenderModel* composite = model ? model->AsCompositeRenderModel() : nullptr) {
    model = composite->GetSetup().subModels.front().renderModel;
  }
  if (!model) {
    LLOG(ERROR) << " renderModel2 null?";
    return;
  }
  const glm::quat q = model->GetRotation();
  const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // The conjugate over the squared length is the inverse rotation, even when the quaternion is not
  // of unit length.
  const float X = -q.x / n, Y = -q.y / n, Z = -q.z / n, W = q.w / n;
  const float t = X * Y + Z * W;
  float a, b, c;
  if (t > 0.4999999f) {
    a = 1.5707964f;
    b = 0.0f;
    c = 2.0f * std::atan2(Y, W);
  } else if (t < -0.4999999f) {
    a = -1.5707964f;
    b = 0.0f;
    c = -2.0f * std::atan2(Y, W);
  } else {
    a = std::atan2(2.0f * t, 1.0f - 2.0f * (Z * Z + X * X));
    b = std::atan2(2.0f * (Y * W + Z * X), 1.0f - 2.0f * (Y * Y + X * X));
    // Rounding can push the sine slightly past 1, where asin would return NaN, hence the clamp.
    c = std::asin(std::fmax(-1.0f, std::fmin(1.0f, 2.0f * (W * X - Y * Z))));
  }
  auto info = std::make_shared<AudioSpatialInfo>();
  info->values[0] = b;
  info->values[1] = c;
  info->values[2] = a;
  spatialAudioCallback_(unit.FirstSample()->GetMeta()->mediaTimeMs, info);
}

FErrorPtr RenderExporter2Render::Render(const RenderInputPtr& unit) {
  CVN_STAGE_SCOPE("stitch");
  // While an error is recorded a unit stops here, and that error is returned as it is, without a
  // second Fail.
  if (FErrorPtr error = GetLastError()) return error;
  if (!offscreenRender_) return Fail(NewFError(-1, "unit rendered before any clip start", kRenderDomain));
  const bool frameInsertSize = unit->cutsceneMark_;
  const int width = frameInsertSize ? targetFrameInsertW_ : renderWidth_;
  const int height = frameInsertSize ? targetFrameInsertH_ : renderHeight_;
  const cvn::MediaSampleMeta& meta = *unit->FirstSample()->GetMeta();
  if (renderNotifier_ && renderNotifier_->updateUnit) {
    renderNotifier_->updateUnit(meta.clipIndex, meta.srcTimeMs, meta.progressSrcTimeMs, meta.auxTime0,
                                         meta.mediaTimeMs, unit->renderType_, unit->cutsceneMark_);
  }
  if (renderNotifier_ && renderNotifier_->updateCrop) {
    // The zeros mean no crop if the callback leaves them: the offscreen render crops only when
    // width and height are both above 0.
    int x = 0, y = 0, w = 0, h = 0;
    renderNotifier_->updateCrop(meta.clipIndex, meta.srcTimeMs, meta.progressSrcTimeMs, meta.auxTime0,
                                       meta.mediaTimeMs, x, y, w, h);
    offscreenRender_->SetCropRect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                                  static_cast<float>(h));
  }
  LayoutCompositeRoot(meta);
  if (spatialAudioCallback_) ReportSpatialAudio(*unit);

  // A unit without a frame queues nothing and goes on with the group the sequence source already
  // holds; if that is missing or has no textures, the unit fails below.
  if (!unit->noFrame_) {
    if (GetMetaFlag(meta, kIsImageSample)) {
      LLOG(INFO) << " clip " << meta.clipIndex << " queue image once";
      LLOG(INFO) << " image sample rotation " << meta.rotate;
    }
    if (FErrorPtr error = queueSampleGroup(sequenceSource_, unit->samples_, {})) return Fail(error);
  }
  const std::shared_ptr<olmrender::MediaTextureGroup> group = sequenceSource_->GetTextureGroup();
  if (!group || group->GetFrameTextureCount() == 0) {
    LLOG(ERROR) << "renderFrameGroup != nullptr" << " renderFrameGroup nullptr ";
    return Fail(NewFError(-1, "no frame group to render for clip " + std::to_string(meta.clipIndex), kRenderDomain));
  }
  // The stitch data has to be on the group before the model takes it in UpdateFrameGroup.
  if (hasStitch_) AttachStitchData(*unit, *group);
  if (!offscreenRender_->UpdateFrameGroup(group)) {
    char text[160];
    std::snprintf(text, sizeof text, "render model refused the frame, clip index: %d, timestamp: %" PRId64,
                  meta.clipIndex, static_cast<int64_t>(meta.progressSrcTimeMs));
    return Fail(NewFError(-1, text, kRenderDomain));
  }

  cvn::MediaSamplePtr output;
  const std::shared_ptr<MotionBlur>& blur = unit->motionBlur_;
  // Only the target sub-frame gets an output sample. The others just feed the accumulation, so
  // output stays null and the callback at the end is skipped: sub-frames with ratios 1 and 0.5,
  // the second being the target, give one callback.
  if (blur) {
    const float ratio = static_cast<float>(blur->ratio);
    if (blur->isTarget) {
      output = NewOutputSample(width, height);
      if (!output)
        return Fail(NewFError(-1, " FATAL error NewAVFrame nullptr format " + std::to_string(fmt_), kRenderDomain));
    } else if (!unit->overlay_) {
      LLOG(ERROR) << " non-motion blur target render disable water mark false? ratio " << ratio;
    }
    if (!offscreenRender_->RenderSubPass(width, height, ratio, blur->isTarget ? unit->overlay_ : true, output)) {
      char text[160];
      std::snprintf(text, sizeof text, "RenderSubPass to sample failed, clip index: %d, timestamp: %" PRId64,
                    meta.clipIndex, static_cast<int64_t>(meta.progressSrcTimeMs));
      return Fail(NewFError(-1, text, "exporter.dyrnative"));
    }
  } else {
    // A null result means the picture has to be drawn. A picture handed on keeps its decoded pixel
    // format, not the one NewOutputSample would give it.
    if (keepUnchangedFormat_ && !frameInsertSize) output = offscreenRender_->UnchangedFrame(width, height);
    const bool handedOn = output != nullptr;
    if (!output) {
      output = NewOutputSample(width, height);
      if (!output)
        return Fail(NewFError(-1, " FATAL error NewAVFrame nullptr format " + std::to_string(fmt_), kRenderDomain));
      if (!offscreenRender_->RenderToSample(output, width, height, unit->overlay_, group))
        return Fail(NewFError(-1, "", kRenderDomain));
    }
    // Logs once per run of units with the same clip index: clips 1, 1, 2 give two lines.
    if (clipRoadLogged_ != meta.clipIndex) {
      clipRoadLogged_ = meta.clipIndex;
      LLOG(INFO) << " clip " << meta.clipIndex
                 << (handedOn ? " frames handed on as decoded" : " frames rendered into the render format");
    }
  }
  if (output) outputCallback_(output, false);
  return kWekNoError;
}

}  // namespace frender
}  // namespace wek
