// What the user does with the footage list, as usage events: each operation
// turns its arguments into one property bag and reports it.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <array>
#include <string>

namespace repair {

// One media file of a report. Keys of the sent object in brackets.
struct ImportMedia {
  std::string current_file_type;     // ["current_file_type"] role in the unit
  std::string file_name;             // ["file_name"]
  std::string file_type;             // ["file_type"] "photo" or "video"
  std::string shoot_mode;            // ["shoot_mode"]
  std::string old_resolution_ratio;  // ["old_resolution_ratio"] width*height
  std::string fps = "-1";            // ["fps"] two decimals
  std::string bitrate = "-1";        // ["bitrate"] megabits per second, two decimals
};

// The same record as the footage view model names it.
using ReportMediaInfo = ImportMedia;

// Damaged file of the first lens, of the second lens, reference file of the
// first lens, of the second lens.
using ImportMedias = std::array<ImportMedia, 4>;
// Repaired output of the first and of the second lens.
using RepairedMedias = std::array<ImportMedia, 2>;

struct RepairedInfo {
  bool repair_status = false;
  std::string reason_string;
  std::string repair_duration_mp4;
  std::string repair_duration_eof;  // no step fills it
  std::string repair_duration_export;
  std::string repair_duration_stable;
  std::string repair_duration_total;
};

class Report : public QObject {
  Q_OBJECT

 public:
  // The meta-object names the record arguments "ImportMedias",
  // "RepairedInfo", "RepairedMedias" and the byte texts "string".
  using string = std::string;

  explicit Report(QObject* parent = nullptr);

  Q_INVOKABLE void toolButton(QString value);
  Q_INVOKABLE void toolImport(ImportMedias import_media);
  Q_INVOKABLE void toolRemove(bool is_remove_all, ImportMedias import_media);
  Q_INVOKABLE void toolRepairStart(bool is_repair_all, ImportMedias import_media);
  Q_INVOKABLE void toolRepairFinish(RepairedInfo repaired_info, ImportMedias import_media,
                                    RepairedMedias repaired_media);
  Q_INVOKABLE void toolSaveStart(bool is_save_all, RepairedMedias repaired_media);
  Q_INVOKABLE void toolSaveFinish(bool is_save_status, string reason_string,
                                  string save_duration_total, RepairedMedias repaired_media);
};

}  // namespace repair

Q_DECLARE_METATYPE(repair::ImportMedias)
Q_DECLARE_METATYPE(repair::RepairedMedias)
Q_DECLARE_METATYPE(repair::RepairedInfo)
