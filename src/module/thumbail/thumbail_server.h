// The application's one background thread that draws the covers of the
// footage list, one task at a time in arrival order, on a GL environment
// of its own; coverReady announces each file written.
#pragma once

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

#include "RenderModel/render_model_type.h"
#include "thumbail/thumbnail_task.h"

namespace Kestrel {
class AppContext;
}

namespace olmrender {
class RenderModel;
class SphereRenderModel;
}

namespace repair {

class OffscreenProcess;

class AsyncThumbnailService : public QThread {
  Q_OBJECT
 public:
  static AsyncThumbnailService* Instance();

  // Queues a copy of the task with a snapshot of the unit's metadata; an
  // empty task is ignored. Called on the thread the unit lives in.
  void AddTask(const std::shared_ptr<ThumbnailTask>& task);
  // Ends the thread after the task it is drawing and joins it.
  void Stop();

  // The steps of one task, public for the tests.
  static std::shared_ptr<olmrender::RenderModel> CreateThumbnailModel(const ThumbnailTask& task);
  static void ResolveThumbnailSize(ThumbnailTask& task, const olmrender::RenderModel& model);
  // The sphere cover's camera for the task.
  static void SetupCamera(olmrender::SphereRenderModel& model, const ThumbnailTask& task);
  // The cover within `largest` pixels on either side, its aspect kept;
  // false for a size without pixels.
  static bool FitThumbnailSize(ThumbnailTask& task, int largest);
  static std::unique_ptr<OffscreenProcess> CreateOffscreenProcess(const ThumbnailTask& task);
  // Draws one task with the environment's context; true when its file was
  // written. A task without metadata is dropped silently; every other
  // failure is logged with the cover's path.
  static bool RunTask(ThumbnailTask task, Kestrel::AppContext* appContext);

 signals:
  void coverReady(QString file_path, QString thumbnail_id);

 protected:
  void run() override;

 private:
  AsyncThumbnailService() = default;

  std::atomic<bool> running_{true};
  std::list<ThumbnailTask> tasks_;
  std::mutex mutex_;
  std::condition_variable cond_;
};

}  // namespace repair
