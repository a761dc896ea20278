// Mirrors the three step progresses of one repair job for the row's debug panel.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace repair {

class FileRepair;

class FileRepairDebugInfo : public QObject {
  Q_OBJECT
  Q_PROPERTY(double mp4Progress READ GetMp4Progress WRITE SetMp4Progress NOTIFY mp4ProgressChanged)
  Q_PROPERTY(double exportProgress READ GetExportProgress WRITE SetExportProgress NOTIFY exportProgressChanged)
  Q_PROPERTY(double stabProgress READ GetStabProgress WRITE SetStabProgress NOTIFY stabProgressChanged)

 public:
  explicit FileRepairDebugInfo(QObject* parent = nullptr);
  ~FileRepairDebugInfo() override;

  double GetMp4Progress() const { return mp4_progress_; }
  double GetExportProgress() const { return export_progress_; }
  double GetStabProgress() const { return stab_progress_; }
  void SetMp4Progress(double value);
  void SetExportProgress(double value);
  void SetStabProgress(double value);

  // Follows a new job (null: none); the values start again from 0.
  void SetFileRepair(FileRepair* job);

 signals:
  void mp4ProgressChanged(double value);
  void exportProgressChanged(double value);
  void stabProgressChanged(double value);

 private:
  void Disconnect();

  double mp4_progress_ = 0;
  double export_progress_ = 0;
  double stab_progress_ = 0;
  QPointer<FileRepair> job_;
};

}  // namespace repair
