// Turns dropped paths into repair units: builds each file's record, chooses
// the kind of unit, pairs the two lens files of a dual-lens recording,
// predicts the render type and marks a unit whose file cannot serve a
// repair; after a repair, measures the output.
#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <vector>

#include "Source/asset_info.h"
#include "model/base_repair_unit.h"
#include "model/repair_file_info.h"

namespace repair {

class FileAnalyzer : public QObject {
  Q_OBJECT
 public:
  FileAnalyzer() { RegisterModelMetaTypes(); }

  // The files taken: names ending in .mp4, .cvnv, .mov or .lrv, in any letter case.
  static bool IsAcceptedVideoFile(const QString& path);

  std::vector<std::shared_ptr<BaseRepairUnit>> CreateRepairUnits(const QStringList& paths);
  std::vector<std::shared_ptr<RepairFileInfo>> CreateRepairFileInfos(const QStringList& paths);
  // Null when the file is not taken (not an accepted video file).
  std::shared_ptr<RepairFileInfo> CreateRepairFileInfo(const QString& path);
  // Null for a null record or one that is not a video.
  std::shared_ptr<BaseRepairUnit> CreatePreferRepairUnit(const std::shared_ptr<RepairFileInfo>& info);
  void FillVideoInfo(const std::shared_ptr<olmrender::AssetInfo>& desc, const std::shared_ptr<RepairFileInfo>& info);
  // Stores the size, width, height and duration of the repaired output.
  void AnalyzeRepairedOutput(const std::shared_ptr<BaseRepairUnit>& unit);

 signals:
  // One tick per list entry: the entry's file name (empty when it is no file).
  void LoadingComplete(QString path);
  // A record that became part of a unit.
  void LoadingCompleteBurialPoint(std::shared_ptr<RepairFileInfo> fileinfo);
};

}  // namespace repair
