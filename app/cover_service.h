// What the footage view model needs of a cover-thumbnail maker: a queue of
// cover tasks and a signal when a cover file is written. The program's maker
// is ThumbnailCoverService over the thumbnail thread; without one, rows keep
// their placeholder.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>

namespace repair {

class BaseRepairUnit;

struct CoverTask {
  QString thumbnail_id;
  std::string output_path;  // UTF-8
  int width = 720;
  int height = 720;
  int type = 0;  // 1 the cover of a loaded unit, 2 of a repaired unit
  std::shared_ptr<BaseRepairUnit> unit;
};

class CoverService : public QObject {
  Q_OBJECT
 public:
  // Queues the task and returns at once; a null task is ignored.
  virtual void AddTask(const std::shared_ptr<CoverTask>& task) = 0;

 signals:
  // Emitted, possibly from another thread, after the cover of a task was written.
  void coverReady(QString output_path, QString thumbnail_id);
};

}  // namespace repair
