// The repair of one repair unit: checks its files, rebuilds the container of
// each damaged file that does not play as it is from its reference, proves
// that every rebuilt file decodes and holds no less than its damaged file's
// own index gives, optionally re-exports the footage and repairs its
// stabilisation, then reports.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "file_repair/decodable_samples.h"
#include "file_repair/repair_steps.h"
#include "model/base_repair_unit.h"
#include "model/repair_error.h"
#include "vstab_fisheye/fisheye_stab_info.h"

class Vstab_Fisheye;

namespace repair {

class FileRepair : public QObject {
  Q_OBJECT
 public:
  struct RepairGroup {
    std::string repair_file;  // UTF-8
    std::string refer_file;
    std::string output_file;
    // The damaged file plays as it is: its output is a copy of it.
    bool plays_as_is = false;
    // What the damaged file's own index gives, when it has one.
    std::optional<DecodableSamples> own_samples;
    // The estimated work of counting the damaged (and later the rebuilt)
    // file, in units of one engine run; 0 without an own index.
    double count_units = 0;
  };

  FileRepair();
  ~FileRepair() override;

  // Checks the unit and starts the task; the outcome comes through the signals.
  void Repair(const std::shared_ptr<BaseRepairUnit>& unit, int image_acceleration);
  void StopRepair();
  // StopRepair was called: the job is ending, and its overall progress has
  // stopped where it was.
  bool IsStopped() const { return !is_running_; }

  // True when every file plays from its first key picture: a frame decodes
  // there, in the middle of what follows and near its end.
  static bool CanDecodeFrame(const QStringList& paths);
  static bool IsPanoRenderUnit(const std::shared_ptr<BaseRepairUnit>& unit);
  static bool CanRepairStab(const std::shared_ptr<BaseRepairUnit>& unit);
  // False when the footage's own camera data (what is known before its
  // references are chosen) already shows footage whose stabilisation the job
  // does not repair: flat footage, or selfie footage.
  static bool StabMayApply(const std::shared_ptr<BaseRepairUnit>& unit);

  int GetRepairError() const { return repair_error_; }
  double GetMp4Duration() const { return mp4_duration_; }
  double GetExportDuration() const { return export_duration_; }
  double GetStabDuration() const { return stab_duration_; }
  double GetTotalDuration() const { return total_duration_; }

  static void SetTmpDir(const QString& dir);
  static void SetExtraTmpSaveDir(const QString& dir);
  static void SetCustomRepairDir(const QString& dir);
  static void SetForceSkipStab(bool skip);
  static QString GetTmpDir();
  static QString GetExtraTmpSaveDir();
  static QString GetCustomRepairDir();
  static bool GetForceSkipStab();
  static QString GetRepairDir();

  // The implementations of the steps; without an exporter (or stabiliser)
  // the export (or stabilisation) step is left out.
  static void SetMp4RepairEngineFactory(Mp4RepairEngineFactory factory);
  static void SetFrameExtractorFactory(FrameExtractorFactory factory);
  static void SetRepairExporterFactory(RepairExporterFactory factory);
  static void SetPanoStabilizerFactory(PanoStabilizerFactory factory);

 signals:
  void repairFinished(bool result);
  void repairProcess(int repair_process);
  void repairError(repair::RepairError error);
  void mp4ProgressChanged(double progress);
  void exportProgressChanged(double progress);
  void stabProgressChanged(double progress);

 private:
  void TaskFunction();
  // Ends the job as stopped when a stop came; true then.
  bool EndIfStopped();
  // Fails with the first input that cannot serve (unreadable or empty; a
  // reference that is no recording or has no index of its own).
  bool CheckInputs();
  // Finds the damaged files that play through their own index; fails with
  // FileNotDamaged when every one does.
  bool WeighOwnIndexes();
  bool RepairMp4Format();
  // One run of the container engine on `group`'s files, its status in
  // repair_error_, the rebuilt file's pictures in `counted` and, when the
  // rebuilt file could not be written, why in `output_problem`; false where
  // no engine could be made. `other_lens`: the pictures of the unit's other
  // lens file, which choose among the counts this file's clocks leave open.
  bool RunEngine(const Mp4RepairEngineFactory& factory, const RepairGroup& group, std::optional<int64_t> other_lens,
                 bool report_progress, LensPictures* counted, std::string* output_problem = nullptr);
  // The two lens files of a unit hold as many pictures: where one file's
  // clocks fixed its count and the other's did not, and the two differ, the
  // other is rebuilt again with the first's pictures.
  void CountLensFilesAlike(const Mp4RepairEngineFactory& factory, const std::vector<LensPictures>& counted);
  // Turns a failure on a damaged file that does not begin like a recording
  // (a text, random bytes) into FileNotVideo: no reference can help it.
  void ExplainWithoutMedia(const RepairGroup& group);
  // Fails when a rebuilt file keeps fewer decodable samples than its damaged
  // file's own index gives.
  bool KeepOnlyIfNotWorse();
  // The container step's span is shared by the counts and the engine runs in
  // proportion to their estimated work; without counts each run has 100 / N.
  void PlanContainerSpan();
  // Emits the container step's progress at fraction (0..1) of a phase of
  // that many units that starts where the ended phases end.
  void EmitContainerProgress(double units, double fraction);
  void EndContainerPhase(double units) { container_done_ += units; }
  bool RebuiltFilesAreCounted() const;
  // Counts a file's decodable samples as a phase of that many units,
  // reporting progress and answering a stop.
  std::optional<DecodableSamples> CountAsPhase(const std::string& path, double units);
  void Fail(RepairError error, const QString& reason);
  bool ExportRepairedMp4(std::unique_ptr<RepairExporter> exporter);
  // Leaves the stabilisation the unit asked for, with the export that
  // prepares it, out of the result: the step's files go, the rebuilt files
  // are the result, and the unit is told why when the job ends.
  void LeaveOutStab(const char* step, RepairError reason, const std::string& why);
  // After a failed export or stabilisation: false when the job was stopped
  // or the step cancelled (the job ends with the step's error), unless
  // stop_keeps; otherwise the error is cleared, the stabilisation left out
  // with it as the reason, and true.
  bool KeepRebuiltFiles(const char* step, bool stop_keeps = false);
  // Whether this build has a stabiliser for footage of the render type.
  static bool HasStabilizerFor(int render_type);
  // Why a data file the stabiliser of the render type reads ("vocabulary",
  // "SLAM configuration") is not there: its asset is not installed
  // (StabDataMissing) or could not be decrypted (StabDataUndecryptable, the
  // decryption logged why: a refused key, an unreadable asset, no room);
  // NoError when every file is there.
  struct StabDataProblem {
    RepairError error = RepairError::NoError;
    std::string why;
  };
  static StabDataProblem CheckStabData(int render_type);
  bool RepairStab();
  // The overall and the step progress of the stabilisation at percent (0 to 99).
  void EmitStabProgress(int percent);
  void RepairPanoStab();
  // Stabilises the rebuilt single-fisheye file with the clip record.
  void RepairFisheyeStab();
  // Fills the clip record from the reference metadata of the first file.
  void InitFisheyeStabInfo();
  QString GetTempFilePath(const QString& short_name) const;
  void InitRepairGroups(const std::vector<std::shared_ptr<RepairFileInfo>>& infos);
  void FixDualReferOrder();
  void RemoveTempFiles();
  void SaveDebugCopy(const QString& path) const;
  void FailAtOnce(RepairError error);
  // A group lacks its reference: a file to repair that cannot serve says so
  // first (no reference would help it), otherwise ReferFileEmpty.
  void FailAtOnceWithoutReference();
  // Sets the unit's output file on the unit's thread; the task keeps its copy.
  void SetUnitOutputFile(const QString& path);
  QString UnitOutputFile() const;
  // Runs change on the unit's thread: at once when that is this thread,
  // otherwise queued there.
  void PostToUnit(const std::function<void(BaseRepairUnit&)>& change);
  void RemoveWorkFile(const QString& path) const;
  int Weight() const { return total_step_weight_; }
  // Emits repairProcess with the overall percent, until the job is stopped:
  // a step that keeps reporting while it winds down moves no bar.
  void EmitOverallProgress(int percent);
  static PanoStabilizerFactory CurrentStabilizerFactory();

  QString work_id_;
  std::shared_ptr<BaseRepairUnit> unit_;
  std::vector<std::shared_ptr<RepairGroup>> repair_groups_;
  QString low_res_file_;
  std::future<void> task_future_;
  std::shared_ptr<PanoStabilizer> slam_stabilizer_;
  std::shared_ptr<Vstab_Fisheye> vstab_fisheye_;
  FisheyeStabInfo fisheye_stab_info_;
  int image_acceleration_ = 1;
  std::atomic<int> repair_error_{0};
  int render_type_ = 0;
  std::atomic<bool> is_running_{true};
  bool need_repair_mp4_ = false;
  bool need_export_ = false;
  bool need_repair_stab_ = false;
  double mp4_duration_ = 0;
  double export_duration_ = 0;
  double stab_duration_ = 0;
  double total_duration_ = 0;
  int total_step_weight_ = 0;
  // Why the stabilisation asked for is not in the result; told to the unit
  // when the job succeeds.
  RepairError stab_left_out_ = RepairError::NoError;
  double container_units_ = 0;  // the whole container step
  double container_done_ = 0;   // its phases that ended
  QString work_dir_;
  mutable std::mutex output_mutex_;
  QString output_file_;  // the task's copy of the unit's output file
};

}  // namespace repair
