/*
 * Redraws finished units through a clip's model and passes the new frames on. ClipStart asks the
 * notifier for the model and makes the offscreen renderer on first use; RenderUnit then uploads a
 * unit, refreshes its overlay, draws into a pooled frame and calls the output callback. A clip
 * start must come before the first unit, and Deinit must run before destruction. The first failure
 * is kept in lastError_, which makes later clip starts and units return at once.
 */
#include "Render/DyrRender/RenderExport2/plane_post_render.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>

#include <libyuv/convert_from.h>

#include "Render/DyrRender/WEKFilter/Filters/overlay_filter.h"
#include "RenderModel/render_model.h"
#include "av_toolbox/frame_util.h"
#include "llog/llog.h"
#include "llog/stage_times.h"

namespace wek {
namespace frender {

const char* const PlanePostRender::kDomain = "com.corvana.wek.PlanePostRender";

PlanePostRender::PlanePostRender(int width, int height, int targetFrameInsertW, int targetFrameInsertH, int fmt,
                                 int asyncRenderCnt)
    : width_(width),
      height_(height),
      targetFrameInsertW_(targetFrameInsertW),
      targetFrameInsertH_(targetFrameInsertH),
      fmt_(fmt),
      asyncRenderCnt_(asyncRenderCnt) {
  LLOG(INFO) << " plane post render width " << width_ << " height " << height_ << " targetFrameInsertW_ "
             << targetFrameInsertW_ << " targetFrameInsertH_ " << targetFrameInsertH_ << " fmt " << fmt_
             << " async render cnt " << asyncRenderCnt_;
}

PlanePostRender::~PlanePostRender() {
  // Only logs: the renderer's own Deinit is called from Deinit, which the owner must have run by
  // now, directly or through End.
  if (offscreenRender_) LLOG(ERROR) << "PlanePostRender not deinit? ";
}

// Takes effect only if called before the first successful ClipStart, because the colour is handed
// over when the renderer is made.
void PlanePostRender::SetClearColor(const std::array<float, 4>& rgba) {
  clearColor_ = rgba;
  hasClearColor_ = true;
}

FErrorPtr PlanePostRender::Fail(const std::string& desc) {
  // A later failure does not replace the first, so the caller gets the original cause even when
  // one error leads to others.
  if (!lastError_) lastError_ = NewFError(-1, desc, kDomain);
  return lastError_;
}

FErrorPtr PlanePostRender::ClipStart(int clipIndex) {
  if (lastError_) return lastError_;
  std::shared_ptr<olmrender::RenderModel> model;
  if (planeRenderNotifier_ && planeRenderNotifier_->clipRenderModelCallback)
    planeRenderNotifier_->clipRenderModelCallback(clipIndex, model);
  if (!model) {
    LLOG(ERROR) << " exporter2 renderModel null";
    return Fail(" exporter2 renderModel null clip " + std::to_string(clipIndex));
  }
  // Made once and kept for all clips; a later clip only swaps the root model below.
  if (!offscreenRender_) {
    offscreenRender_ = std::make_shared<FOffscreenRender>(width_, height_);
    if (hasClearColor_) offscreenRender_->SetClearColor(clearColor_);
    offscreenRender_->SetUseEngineReader(false);
    offscreenRender_->Init(nullptr, CudaContext());
    renderThreadIdAtInit_ = std::this_thread::get_id();
  }
  offscreenRender_->SetRootRenderModel(model);
  return kWekNoError;
}

std::shared_ptr<AVFrame> PlanePostRender::NewExportAVFrame(int width, int height, int format) const {
  // Read-back cannot produce UYVY: it is packed from YUV420P afterwards.
  const bool uyvy = format == AV_PIX_FMT_UYVY422;
  const int planar = uyvy ? AV_PIX_FMT_YUV420P : format;
  std::shared_ptr<AVFrame> frame = framePool_.Get(width, height, planar);
  // The pool gives null for a layout it cannot make as well as for lack of memory, so a plain
  // allocation is tried before giving up.
  if (!frame) frame = cvn::NewVideoAVFrame(width, height, planar, 32);
  if (!frame) {
    if (uyvy)
      LLOG(ERROR) << " win FATAL error NewAVFrame nullptr format " << format;
    else
      LLOG(ERROR) << " FATAL error NewAVFrame nullptr format " << format;
  }
  return frame;
}

cvn::MediaSamplePtr PlanePostRender::NewExportSample(int width, int height) const {
  std::shared_ptr<AVFrame> frame = NewExportAVFrame(width, height, fmt_);
  if (!frame) return nullptr;
  ApplyColorInfo(frame);
  return std::make_shared<cvn::MediaSample>(frame);
}

// Replaces the sample's planar frame with a packed one of the output size. Four planar bytes Y0,
// Y1, U, V for two pixels of a row become U, Y0, V, Y1. On a failed allocation the sample keeps
// its planar frame and the result is false.
bool PlanePostRender::ToUyvy(const cvn::MediaSamplePtr& dst) {
  const std::shared_ptr<AVFrame> planar = dst->GetFrame();
  if (planar->format != AV_PIX_FMT_YUV420P)
    LLOG(ERROR) << " error plane render fmt for uyvy422 " << planar->format;
  std::shared_ptr<AVFrame> packed = cvn::NewVideoAVFrame(width_, height_, AV_PIX_FMT_UYVY422, 32);
  if (!packed) return false;
  ApplyColorInfo(packed);
  // Reads width_ by height_ pixels from the planar frame, which NewExportSample made at that same
  // size.
  libyuv::I420ToUYVY(planar->data[0], planar->linesize[0], planar->data[1], planar->linesize[1], planar->data[2],
                     planar->linesize[2], packed->data[0], packed->linesize[0], packed->width, packed->height);
  dst->SetFrame(packed);
  return true;
}

FErrorPtr PlanePostRender::RenderUnit(const std::shared_ptr<OutputUnit>& unit) {
  CVN_STAGE_SCOPE("plane post render");
  if (lastError_) return lastError_;
  if (!offscreenRender_) return Fail("plane post render unit before any clip start");
  const cvn::MediaSamplePtr& sample = unit->GetSample();
  const AVFrame* in = sample->GetFrame().get();
  // A size mismatch is logged and no more; the output frame is made at width_ by height_ whatever
  // size the unit has.
  if (in->width != width_) LLOG(INFO) << "plane post render error w " << in->width << " != " << width_;
  if (in->height != height_) LLOG(INFO) << "plane post render error h " << in->height << " != " << height_;
  const cvn::MediaSampleMeta& meta = *sample->GetMeta();
  if (planeRenderNotifier_ && planeRenderNotifier_->frameUpdateCallback) {
    // The notifier hears the unit's times before the upload and the draw, so changes it makes to
    // the model for this unit show in this frame.
    planeRenderNotifier_->frameUpdateCallback(meta.clipIndex, meta.srcTimeMs, meta.progressSrcTimeMs,
                                              meta.auxTime0, meta.mediaTimeMs);
  }
  // A unit whose textures did not load must not come out as the last frame.
  const int uploaded = offscreenRender_->Update(sample);
  if (uploaded != 0) return Fail("upload of the unit's frame failed, errCode " + std::to_string(uploaded));
  UpdateDashBoard(meta);
  const cvn::MediaSamplePtr dst = NewExportSample(width_, height_);
  if (!dst) return Fail("output frame allocation failed");
  if (!offscreenRender_->RenderToSample(dst)) return Fail("");
  // Packing has to follow the read-back, which filled the YUV420P frame, and precede the callback,
  // which must receive the format asked for.
  if (fmt_ == AV_PIX_FMT_UYVY422 && !ToUyvy(dst)) return Fail("output frame allocation failed");
  outputCallback_(dst, false);
  return kWekNoError;
}

// Looks for the first post filter with the overlay class name and stops there, whether or not the
// notifier supplied a picture. When it supplied none, SetOverlayData is not called.
void PlanePostRender::UpdateDashBoard(const cvn::MediaSampleMeta& meta) {
  if (!planeRenderNotifier_ || !planeRenderNotifier_->unitExtraCallback) return;
  const std::shared_ptr<olmrender::RenderModel>& model = offscreenRender_->GetRootRenderModel();
  if (!model) return;
  for (const auto& filter : model->GetPostFilters()) {
    if (!filter || std::strcmp(filter->GetClassName(), "FOverlayFilter") != 0) continue;
    int width = 0, height = 0;
    std::vector<uint8_t> board;
    if (planeRenderNotifier_->unitExtraCallback(meta.clipIndex, meta.srcTimeMs, meta.progressSrcTimeMs,
                                                    meta.auxTime0, meta.mediaTimeMs, width, height, board)) {
      auto* overlayfilter = dynamic_cast<OverlayFilter*>(filter.get());
      // A filter that carries the name but is not an OverlayFilter stops the process here.
      CHECK(overlayfilter != nullptr) << " plane post render overlay filter null error";
      overlayfilter->SetOverlayData(board, width, height);
    } else {
      LLOG(ERROR) << " plane post render get dash board data null";
    }
    return;
  }
}

FErrorPtr PlanePostRender::End() {
  LLOG(INFO) << " PlanePostRender::End ";
  return Deinit();
}

FErrorPtr PlanePostRender::Deinit() {
  // The renderer goes before the notifier is told, so the callback runs when nothing can draw any
  // more. The callback also runs when no clip ever made a renderer.
  if (offscreenRender_) {
    offscreenRender_->Deinit();
    offscreenRender_.reset();
  }
  if (planeRenderNotifier_ && planeRenderNotifier_->deinitCallback) {
    LLOG(INFO) << " onRenderAllClipsEnd ";
    planeRenderNotifier_->deinitCallback();
  }
  return kWekNoError;
}

}  // namespace frender
}  // namespace wek
