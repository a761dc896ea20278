/*
 * Adapts cover requests to the shared thumbnail service: each request is copied field by field
 * into a new ThumbnailTask, and the service's coverReady is passed on as this object's coverReady.
 */
#include "thumbnail_cover_service.h"

#include "thumbail/thumbail_server.h"

namespace repair {

ThumbnailCoverService::ThumbnailCoverService() {
  connect(AsyncThumbnailService::Instance(), &AsyncThumbnailService::coverReady, this, &CoverService::coverReady);
}

void ThumbnailCoverService::AddTask(const std::shared_ptr<CoverTask>& task) {
  if (!task) return;
  auto thumbnail = std::make_shared<ThumbnailTask>();
  thumbnail->thumbnail_id = task->thumbnail_id;
  thumbnail->output_path = task->output_path;
  thumbnail->width = task->width;
  thumbnail->height = task->height;
  thumbnail->type = task->type;
  thumbnail->unit = task->unit;
  AsyncThumbnailService::Instance()->AddTask(thumbnail);
}

}  // namespace repair
