// The last filter of the input side: renders every unit with the 360
// render stage on its render thread and hands each rendered sample, as an
// output unit carrying the input unit's bookkeeping, to the first filter
// of the output side; rendered transition units go back to the exporter.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "Media/RenderExport/Filter/ExportFilter.h"
#include "Media/RenderExport/render_exporter_base.h"
#include "Media/RenderExport/render_input_base.h"
#include "Media/RenderExport/render_output_base.h"
#include "Media/RenderExport/time_manager.h"
#include "Render/DyrRender/RenderExport2/render_exporter2_render.h"

namespace wek {

class VideoRenderFilter : public ExportFilter<InputUnit>, public VideoRenderCallbackManager {
 public:
  struct RenderFilterInfo {
    int32_t frameInsertCnt = -1;
    bool overlay = false;
    std::shared_ptr<InsertInfo> insertInfo;
    std::shared_ptr<cvn::MediaSampleMeta> meta;
  };
  struct RenderCutFilterInfo {
    std::shared_ptr<cvn::MediaSampleMeta> meta;
  };

  VideoRenderFilter(std::shared_ptr<frender::RenderExporter2Render> render, int queueSize);
  // Ends the render stage on its thread and joins every thread when End
  // did not run.
  ~VideoRenderFilter() override;

  void SetNextFilter(std::shared_ptr<ExportFilter<OutputUnit>> next) { nextFilter_ = std::move(next); }

  FErrorPtr Start() override;
  FErrorPtr FilterClipStart(int clipIndex) override;
  FErrorPtr Filter(const std::shared_ptr<InputUnit>& unit) override;
  // Waits until every render of the clip has been handed on; the stored
  // error, or the next filter's clip end.
  FErrorPtr FilterClipEnd(int clipIndex) override;
  // Ends the render stage and the next filter; the first stored error.
  FErrorPtr End() override;
  void FilterCancel() override;

  FErrorPtr CutsceneStart(int prevClipIndex, int nextClipIndex, double cutStartMs, double cutEndMs);
  FErrorPtr CutsceneEnd(int prevClipIndex, int nextClipIndex);

 private:
  void DispatchUnit(const std::shared_ptr<InputUnit>& unit, bool newSample);
  void CutsceneUnitTask(const std::shared_ptr<InputUnit>& unit);
  void OnRendered(const cvn::MediaSamplePtr& sample, bool isCutscene);
  void NextFilterThread();
  void NextFilterCutsceneThread();
  void HandOverLoop(bool cutscene);
  FErrorPtr NextFilterInternal(const std::shared_ptr<OutputUnit>& unit);
  void EndTask();
  // Stores the error and releases every wait of this filter.
  void StoreError(const FErrorPtr& error);
  void DispatchRender(const std::function<void()>& task);
  void WaitRenderEmpty();
  void DispatchCutscene(const std::function<void()>& task);
  void WaitCutsceneEmpty();
  void StopHandOver();
  static std::shared_ptr<cvn::MediaSampleMeta> InfoMeta(const cvn::MediaSampleMeta& meta);

  std::shared_ptr<frender::RenderExporter2Render> render_;
  std::shared_ptr<ExportFilter<OutputUnit>> nextFilter_;
  std::list<std::shared_ptr<RenderFilterInfo>> renderInfoList_;
  std::list<std::shared_ptr<OutputUnit>> outputUnitList_;
  std::list<std::shared_ptr<OutputUnit>> cutsceneOutputUnitList_;
  std::list<std::shared_ptr<RenderCutFilterInfo>> renderCutInfoList_;
  std::mutex renderQueueMutex_;
  std::mutex cutsceneQueueMutex_;
  std::mutex renderInfoMutex_;
  std::condition_variable renderInfoCondition_;
  std::condition_variable renderCutInfoCondition_;
  std::condition_variable clipEndCondition_;
  std::mutex outputMutex_;
  std::condition_variable outputCondition_;
  std::thread nextFilterThread_;
  std::atomic<bool> outputQuit_{false};
  std::mutex cutsceneOutputMutex_;
  std::condition_variable cutsceneOutputCondition_;
  std::thread nextFilterCutsceneThread_;
  std::atomic<bool> cutsceneOutputQuit_{false};
  std::shared_ptr<awl::DispatchQueue> renderQueue_;
  std::shared_ptr<awl::DispatchQueue> cutsceneQueue_;
  std::atomic<bool> renderEnd_{false};
  std::atomic<bool> renderClipNormalStart_{false};
  std::atomic<bool> renderClipCutStart_{false};
};

}  // namespace wek
