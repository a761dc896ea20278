// Saves the repaired result of one unit (one file, or the two files of a
// dual-lens recording) to the place the user chose.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <future>

#include "model/repair_error.h"

namespace repair {

class SaveFile : public QObject {
  Q_OBJECT
 public:
  SaveFile();
  ~SaveFile() override;

  // Saves source to exactly destination.
  void SaveFileMethod(const QString& source, const QString& destination);
  // Saves the two lens files; the two destination names derive from
  // destination and the lens codes (empty, or e.g. "0010").
  void SaveFileMethod(const QString& source1, const QString& source2, const QString& destination,
                      const QString& lens_codes);
  // Cancels; the copy stops at the next chunk.
  void Stop();
  double GetSaveDuration() const { return duration_; }
  // What failed, for the user: the file concerned and the system's reason
  // ("/out/a.mp4: Permission denied"); empty after a success or a cancel.
  // Like the duration, read once saveFinished has been delivered.
  QString GetFailureReason() const { return failure_reason_; }

  // The two destinations of a dual save.
  static QStringList DualDestinations(const QString& destination, const QString& lens_codes);

 signals:
  void saveFinished(bool result);
  void saveError(repair::SaveError error);
  void saveProcess(int repair_process);

 private:
  void Start();
  void TaskFunction();
  void ProgressTask();
  // Sets finished, waits for the progress task, stores the duration when
  // asked, then reports error and result.
  void Finish(SaveError error, bool result, double duration, const QString& reason = QString());

  std::atomic<bool> finished_{false};
  std::atomic<bool> running_{true};
  double duration_ = 0;
  std::atomic<qint64> total_bytes_{0};
  std::atomic<qint64> copied_bytes_{0};
  // Bytes copied that have reached the disk: what the progress shows.
  std::atomic<qint64> stored_bytes_{0};
  QStringList sources_;
  QStringList destinations_;
  std::future<void> copy_task_;
  std::future<void> progress_task_;
  SaveError error_ = SaveError::NoError;
  QString failure_reason_;
};

}  // namespace repair
