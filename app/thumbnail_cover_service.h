// The footage view model's cover maker over the thumbnail service: tasks go
// to the service thread, its coverReady comes back on this object's thread.
#pragma once

#include "cover_service.h"

namespace repair {

class ThumbnailCoverService : public CoverService {
  Q_OBJECT
 public:
  ThumbnailCoverService();
  void AddTask(const std::shared_ptr<CoverTask>& task) override;
};

}  // namespace repair
