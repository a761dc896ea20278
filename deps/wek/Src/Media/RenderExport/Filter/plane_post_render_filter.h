// Redraws every output unit through the plane post render at the output
// size and pixel format, on a render thread of its own, and hands the new
// frames, with the entering units' metadata, to the next filter in order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "Media/RenderExport/Filter/ExportFilter.h"
#include "Media/RenderExport/render_output_base.h"
#include "Media/RenderExport/time_manager.h"
#include "Render/DyrRender/RenderExport2/plane_post_render.h"

namespace wek {

class PlanePostRenderFilter : public ExportFilter<OutputUnit>, public VideoRenderCallbackManager {
 public:
  struct PlanePostRenderFilterInfo {
    int32_t frameInsertCnt = -1;
    bool overlay = false;
    std::shared_ptr<InsertInfo> insertInfo;
    std::shared_ptr<cvn::MediaSampleMeta> meta;
  };

  PlanePostRenderFilter(std::shared_ptr<frender::PlanePostRender> render, int queueSize);
  // Ends the renderer on its thread and joins every thread when End did
  // not run.
  ~PlanePostRenderFilter() override;

  void SetNextFilter(std::shared_ptr<ExportFilter<OutputUnit>> next) { nextFilter_ = std::move(next); }

  FErrorPtr Start() override;
  FErrorPtr FilterClipStart(int clipIndex) override;
  FErrorPtr Filter(const std::shared_ptr<OutputUnit>& unit) override;
  // Waits until every unit of the clip has been handed on; the stored
  // error, or the next filter's clip end.
  FErrorPtr FilterClipEnd(int clipIndex) override;
  // Ends the renderer and the next filter; the first stored error.
  FErrorPtr End() override;
  void FilterCancel() override;

 private:
  void OnRendered(const cvn::MediaSamplePtr& sample, bool isCutscene);
  void NextFilterThread();
  FErrorPtr NextFilterInternal(const std::shared_ptr<OutputUnit>& unit);
  void EndTask();
  // Stores the error and releases every wait of this filter.
  void StoreError(const FErrorPtr& error);
  void DispatchRender(const std::function<void()>& task);
  void WaitRenderEmpty();
  void StopHandOver();

  std::shared_ptr<frender::PlanePostRender> render_;
  std::shared_ptr<ExportFilter<OutputUnit>> nextFilter_;
  std::list<std::shared_ptr<PlanePostRenderFilterInfo>> renderInfoList_;
  std::list<std::shared_ptr<OutputUnit>> nextUnitList_;
  std::mutex renderQueueMutex_;
  std::mutex renderInfoMutex_;
  std::condition_variable renderInfoSpaceCondition_;
  std::condition_variable renderInfoCondition_;
  std::mutex nextUnitMutex_;
  std::condition_variable nextUnitCondition_;
  std::thread nextFilterThread_;
  bool nextFilterThreadStop_ = false;
  std::shared_ptr<awl::DispatchQueue> renderQueue_;
  std::atomic<bool> renderEnded_{false};
  std::atomic<bool> renderInfoPending_{false};
};

}  // namespace wek
