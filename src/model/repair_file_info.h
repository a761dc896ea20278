// One input file of a repair unit: where it lies, its size and resolution,
// its reference and output files and the metadata read from them.
#pragma once

#include <QMetaType>
#include <QString>
#include <memory>

#include "model/base_meta_data.h"
#include "model/base_model.h"

namespace repair {

class RepairFileInfo : public BaseModel {
  Q_OBJECT
 public:
  enum class Type { Image = 0, Video = 1 };
  Q_ENUM(Type)

 private:
  Q_PROPERTY(Type type READ GetType WRITE SetType NOTIFY typeChanged)
  Q_PROPERTY(QString dir READ GetDir WRITE SetDir NOTIFY dirChanged)
  Q_PROPERTY(QString fileName READ GetFileName WRITE SetFileName NOTIFY fileNameChanged)
  Q_PROPERTY(int width READ GetWidth WRITE SetWidth NOTIFY widthChanged)
  Q_PROPERTY(int height READ GetHeight WRITE SetHeight NOTIFY heightChanged)
  Q_PROPERTY(qulonglong fileSize READ GetFileSize WRITE SetFileSize NOTIFY fileSizeChanged)
  Q_PROPERTY(double duration READ GetDuration WRITE SetDuration NOTIFY durationChanged)
  Q_PROPERTY(QString referFile READ GetReferFile WRITE SetReferFile NOTIFY referFileChanged)
  Q_PROPERTY(QString outputFile READ GetOutputFile WRITE SetOutputFile NOTIFY outputFileChanged)
  Q_PROPERTY(std::shared_ptr<BaseMetaData> repairMeta READ GetRepairMeta WRITE SetRepairMeta NOTIFY repairMetaChanged)
  Q_PROPERTY(std::shared_ptr<BaseMetaData> repairReferMeta READ GetRepairReferMeta WRITE SetRepairReferMeta NOTIFY repairReferMetaChanged)
  Q_PROPERTY(std::shared_ptr<BaseMetaData> repairFinishMeta READ GetRepairFinishMeta WRITE SetRepairFinishMeta NOTIFY repairFinishMetaChanged)
  Q_PROPERTY(QString thumbnailId READ GetThumbnailId WRITE SetThumbnailId NOTIFY thumbnailIdChanged)

 public:
  RepairFileInfo();

  Type GetType() const { return type_; }
  QString GetDir() const { return dir_; }
  QString GetFileName() const { return file_name_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  qulonglong GetFileSize() const { return file_size_; }
  double GetDuration() const { return duration_; }
  QString GetReferFile() const { return refer_file_; }
  QString GetOutputFile() const { return output_file_; }
  std::shared_ptr<BaseMetaData> GetRepairMeta() const { return repair_meta_; }
  std::shared_ptr<BaseMetaData> GetRepairReferMeta() const { return repair_refer_meta_; }
  std::shared_ptr<BaseMetaData> GetRepairFinishMeta() const { return repair_finish_meta_; }
  QString GetThumbnailId() const { return thumbnail_id_; }

  void SetType(Type type);
  void SetDir(const QString& dir);
  void SetFileName(const QString& file_name);
  void SetWidth(int width);
  void SetHeight(int height);
  void SetFileSize(qulonglong file_size);
  void SetDuration(double duration);
  void SetReferFile(const QString& refer_file);
  void SetOutputFile(const QString& output_file);
  void SetRepairMeta(const std::shared_ptr<BaseMetaData>& meta);
  void SetRepairReferMeta(const std::shared_ptr<BaseMetaData>& meta);
  void SetRepairFinishMeta(const std::shared_ptr<BaseMetaData>& meta);
  void SetThumbnailId(const QString& id);

  // dir + "/" + fileName; empty when both are empty.
  QString GetFilePath() const;

  // Moves the record and the metadata it holds to thread (call on the thread
  // they live in).
  void MoveAllToThread(QThread* thread);

 signals:
  void typeChanged(repair::RepairFileInfo::Type type);
  void dirChanged(QString dir);
  void fileNameChanged(QString fileName);
  void widthChanged(int width);
  void heightChanged(int height);
  void fileSizeChanged(qulonglong fileSize);
  void durationChanged(double duration);
  void referFileChanged(QString referFile);
  void outputFileChanged(QString outputFile);
  void repairMetaChanged(std::shared_ptr<BaseMetaData> repairMeta);
  void repairReferMetaChanged(std::shared_ptr<BaseMetaData> repairReferMeta);
  void repairFinishMetaChanged(std::shared_ptr<BaseMetaData> repairFinishMeta);
  void thumbnailIdChanged(QString thumbnailId);

 private:
  Type type_ = Type::Video;
  QString dir_;
  QString file_name_;
  int width_ = 0;
  int height_ = 0;
  qulonglong file_size_ = 0;
  double duration_ = 0;
  QString refer_file_;
  QString output_file_;
  std::shared_ptr<BaseMetaData> repair_meta_;
  std::shared_ptr<BaseMetaData> repair_refer_meta_;
  std::shared_ptr<BaseMetaData> repair_finish_meta_;
  QString thumbnail_id_;
};

// Registers the model's pointer and enumeration types with Qt's type system,
// so that properties and queued signals can carry them; idempotent. The model
// objects, the jobs and the settings call it when they are made.
void RegisterModelMetaTypes();

}  // namespace repair

Q_DECLARE_METATYPE(std::shared_ptr<repair::RepairFileInfo>)
