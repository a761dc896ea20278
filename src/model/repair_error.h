// Error codes of the repair and save jobs, and the acceleration choice of the
// settings, published to Qt's meta-object system as enumerations of `repair`.
#pragma once

#include <QObject>
#include <QString>

namespace repair {
Q_NAMESPACE

enum class RepairError : int {
  NoError = 0,
  ReadExtraHeaderFail = 1,
  ReadExtraInfoFail = 2,
  WriteExtraInfoFail = 3,
  ManualInterrupt = 4,
  RealRepairFail = 5,
  FileExportErrorOffset = 100,
  FileExportCreateMetaFailed = 101,
  FileExportSettingInvalid = 102,
  FileExportWekExportFailed = 103,
  FileExportCancelExport = 104,
  // The export came out black where the rebuilt file shows a picture.
  FileExportBlackResult = 105,
  VSlamErrorOffset = 200,
  VSlamInputFilePathInvalid = 201,
  VSlamRunSlamFailed = 202,
  VSlamRunStabilizerFailed = 203,
  VSlamRunCombinationFailed = 204,
  VSlamSuspended = 205,
  VisionStabErrorOffset = 300,
  VisionStabInputFilePathInvalid = 301,
  VisionStabRunFailed = 302,
  VisionStabSuspended = 303,
  UnknownError = 900,
  RepairMp4Failed = 901,
  RepairStabFailed = 902,
  FileEmpty = 903,
  ReferFileEmpty = 904,
  RepairedMp4FileInvalid = 905,
  // Found before any repair runs: an input that cannot serve, or nothing to repair.
  FileUnreadable = 906,
  FileNotVideo = 907,
  ReferFileUnreadable = 908,
  ReferFileNotVideo = 909,
  ReferFileNoIndex = 910,
  FileNotDamaged = 911,
  // The rebuilt file would keep fewer decodable samples than the damaged file's own index gives.
  RepairedMp4FileWorse = 912,
  // Why a result lacks its stabilisation when no step failed: nothing in this
  // program stabilises the footage, or the stabiliser's data files are missing.
  StabNotAvailable = 913,
  StabDataMissing = 914,
  // Found before any repair runs: the repair engine cannot open the reference
  // as it opens one to repair with.
  ReferFileUnusable = 915,
  // The stabiliser's data files are installed but do not decrypt (another
  // key, or no room for them): the stabilisation could not start.
  StabDataUndecryptable = 916,
};
Q_ENUM_NS(RepairError)

enum class SaveError : int {
  NoError = 0,
  DirectoryIsReadOnly = 1,
  SourceFileExistError = 2,
  SourceFileOpenError = 3,
  TargetFileOpenError = 4,
  SaveProcessError = 5,
  Cancel = 6,
};
Q_ENUM_NS(SaveError)

enum class ImageAcceleration : int {
  Cpu = 0,
  Auto = 1,
};
Q_ENUM_NS(ImageAcceleration)

// Text key of a repair error value; unknown values (and 900) log and give
// "repair.unknown_error".
QString GetRepairErrorType(int code);
// Text key of a save error value; unknown values log and give an empty text.
QString GetSaveErrorType(int code);
// True for the values that mean the user stopped the repair (4, 104, 205, 303).
bool IsRepairErrorCancel(int code);
// True for the values that mean no repair was tried: a reference is missing,
// an input cannot serve (906-910, 915), or the video is not damaged.
bool IsRepairNotStarted(int code);
// True for the values that say a file to repair itself cannot serve: it
// cannot be read, or holds no recording (906, 907).
bool IsRepairFileUnusable(int code);

}  // namespace repair
