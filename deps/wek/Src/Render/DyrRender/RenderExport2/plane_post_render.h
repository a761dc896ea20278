// The renderer of the output side: redraws every output unit through the
// clip's render model (a flat plane model from the export driver) at the
// output size and pixel format and hands the new frame to its filter. All
// calls from Start to End run on the filter's render thread, which the
// first ClipStart binds to its own GL environment.
#pragma once

#include <array>
#include <memory>
#include <thread>

#include "Media/RenderExport/exporter_notifier.h"
#include "Media/RenderExport/ferror.h"
#include "Media/RenderExport/render_output_base.h"
#include "Render/DyrRender/RenderExport2/export_frame_pool.h"
#include "Render/DyrRender/foffscreen_render.h"
#include "Render/DyrRender/iexport_render.h"

namespace wek {
namespace frender {

class PlanePostRender : public IExportRender {
 public:
  PlanePostRender(int width, int height, int targetFrameInsertW, int targetFrameInsertH, int fmt,
                  int asyncRenderCnt);
  ~PlanePostRender() override;
  PlanePostRender(const PlanePostRender&) = delete;
  PlanePostRender& operator=(const PlanePostRender&) = delete;

  void SetClearColor(const std::array<float, 4>& rgba);
  void SetPlaneRenderNotifier(std::shared_ptr<PlaneRenderNotifier> notifier) {
    planeRenderNotifier_ = std::move(notifier);
  }

  FErrorPtr Start() { return kWekNoError; }
  // The clip's model becomes the root model; no model is an error.
  FErrorPtr ClipStart(int clipIndex);
  // One output frame through outputCallback_; the first failure (upload,
  // allocation, read-back) is kept and returned by every later call.
  FErrorPtr RenderUnit(const std::shared_ptr<OutputUnit>& unit);
  FErrorPtr ClipEnd(int /*clipIndex*/) { return kWekNoError; }
  FErrorPtr End();
  FErrorPtr Deinit();

  // A sample over a frame of the size in the output format (YUV420P in
  // place of UYVY422), tagged with the colour info; null when it cannot
  // be allocated.
  cvn::MediaSamplePtr NewExportSample(int width, int height) const;
  std::shared_ptr<AVFrame> NewExportAVFrame(int width, int height, int format) const;

  static const char* const kDomain;  // "com.corvana.wek.PlanePostRender"

 private:
  FErrorPtr Fail(const std::string& desc);
  // The dash-board of the unit to the first overlay filter among the root
  // model's post filters, when the notifier gives one.
  void UpdateDashBoard(const cvn::MediaSampleMeta& meta);
  bool ToUyvy(const cvn::MediaSamplePtr& dst);

  const int32_t width_;
  const int32_t height_;
  const int32_t targetFrameInsertW_;
  const int32_t targetFrameInsertH_;
  std::shared_ptr<FOffscreenRender> offscreenRender_;
  bool hasClearColor_ = false;
  std::array<float, 4> clearColor_{0.0f, 0.0f, 0.0f, 1.0f};
  std::thread::id renderThreadIdAtInit_;
  const int32_t fmt_;
  mutable ExportFramePool framePool_;
  FErrorPtr lastError_;
  const int32_t asyncRenderCnt_;
  std::shared_ptr<PlaneRenderNotifier> planeRenderNotifier_;
};

}  // namespace frender
}  // namespace wek
