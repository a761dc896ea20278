/*
 * Runs one repair job: checks the inputs, rebuilds each damaged container from a reference,
 * verifies the result, and exports and stabilises it where that applies. Repair resets the state
 * and plans the steps on the calling thread, then TaskFunction carries them out on a worker
 * thread. Steps report through repair_error_, where 0 means success, and a scope guard turns its
 * last value into signals and clean-up. A stop only clears is_running_, which the steps look at.
 * The static settings are shared by all jobs under one mutex.
 */
#include "file_repair/file_repair.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "cv_io/module_loader.h"
#include "file_analyzer/input_check.h"
#include "file_exporter/file_exporter.h"
#include "file_repair/decrypt_manager.h"
#include "file_repair/frame_exporter_extractor.h"
#include "file_repair/mp4_engine.h"
#include "file_repair/slam_pano_stabilizer.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"
#include "posix_system/native_path.h"
#include "render/render_model/render_model_helper.h"
#include "util/path_util.h"
#include "util/qt_log.h"
#include "util/scope_guard.h"
#include "util/useful_tool.h"

namespace repair {

namespace {

using RenderType = BaseRepairUnit::RenderType;

// Serves both as the longest wait before a stop is passed to a running engine and as the smallest
// gap between two progress reports of a count.
constexpr auto kPollInterval = std::chrono::milliseconds(200);

// Throughputs on a 15-core machine: a count decodes about 5 G pixels plus
// 230 MB of video and 100 000 audio frames a second, the engine rebuilds
// about 750 MB a second.
constexpr double kCountPixelsPerSecond = 5e9;
constexpr double kCountVideoBytesPerSecond = 2.3e8;
constexpr double kCountAudioFramesPerSecond = 1e5;
constexpr double kEngineBytesPerSecond = 7.5e8;

// Process-wide settings with the default drivers filled in. A job reads a factory when it reaches
// the step that uses it, so a setter called during a job can still affect its later steps.
struct JobSettings {
  std::mutex mutex;
  QString tmp_dir_;
  QString extra_tmp_save_dir_;
  QString custom_repair_dir_;
  bool force_skip_stab_ = false;
  Mp4RepairEngineFactory engine = [] { return std::make_shared<Mp4Engine>(); };
  FrameExtractorFactory extractor = [](const std::string& path) {
    return std::make_unique<FrameExporterExtractor>(path);
  };
  RepairExporterFactory exporter = FileExporter::Factory();
  PanoStabilizerFactory stabilizer = SlamPanoStabilizer::Factory();
};

JobSettings& Settings() {
  static JobSettings settings;
  return settings;
}

// Returns a copy, so a factory is called after the lock is released. A slow driver then does not
// block the setters, and one that reads a setting itself does not deadlock.
template <typename T>
T Read(T JobSettings::*member) {
  JobSettings& s = Settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.*member;
}

template <typename T>
void Write(T JobSettings::*member, T value) {
  JobSettings& s = Settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.*member = std::move(value);
}

double Seconds(const QElapsedTimer& timer) { return timer.elapsed() / 1000.0; }

// Copies `from` to `to`; false with the path that failed and the system's
// reason ("path: No space left on device"), leaving no part of `to`.
bool CopyFile(const QString& from, const QString& to, QString* reason) {
  QFile source(from);
  QFile target(to);
  // The reason is taken before anything is closed, because closing a QFile clears its error text.
  // Whatever was at the target path is removed, also when it was the source that could not be
  // opened.
  const auto fail = [&](const QFile& file) {
    *reason = file.fileName() + ": " + file.errorString();
    target.close();
    QFile::remove(to);
    return false;
  };
  if (!source.open(QIODevice::ReadOnly)) return fail(source);
  if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail(target);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const qint64 read = source.read(buffer.data(), static_cast<qint64>(buffer.size()));
    if (read < 0) return fail(source);
    if (read == 0) break;
    // A short write counts as a failure, since the rest of the block would otherwise be missing
    // from the copy.
    if (target.write(buffer.data(), read) != read) return fail(target);
  }
  // QFile buffers what it is given, so a full disk may show only when the last bytes are pushed
  // out; both the flush and the close are checked for that.
  if (!target.flush()) return fail(target);
  target.close();
  if (target.error() != QFileDevice::NoError) return fail(target);
  return true;
}

}  // namespace

void FileRepair::SetTmpDir(const QString& dir) { Write(&JobSettings::tmp_dir_, dir); }
void FileRepair::SetExtraTmpSaveDir(const QString& dir) { Write(&JobSettings::extra_tmp_save_dir_, dir); }
void FileRepair::SetCustomRepairDir(const QString& dir) { Write(&JobSettings::custom_repair_dir_, dir); }
void FileRepair::SetForceSkipStab(bool skip) { Write(&JobSettings::force_skip_stab_, skip); }
QString FileRepair::GetTmpDir() { return Read(&JobSettings::tmp_dir_); }
QString FileRepair::GetExtraTmpSaveDir() { return Read(&JobSettings::extra_tmp_save_dir_); }
QString FileRepair::GetCustomRepairDir() { return Read(&JobSettings::custom_repair_dir_); }
bool FileRepair::GetForceSkipStab() { return Read(&JobSettings::force_skip_stab_); }

// Both settings may be empty. The empty result is then replaced in GetTempFilePath by a folder
// under the system's temporary location.
QString FileRepair::GetRepairDir() {
  const QString custom = GetCustomRepairDir();
  return custom.isEmpty() ? GetTmpDir() : custom;
}

void FileRepair::SetMp4RepairEngineFactory(Mp4RepairEngineFactory factory) {
  Write(&JobSettings::engine, std::move(factory));
}
void FileRepair::SetFrameExtractorFactory(FrameExtractorFactory factory) {
  Write(&JobSettings::extractor, std::move(factory));
}
void FileRepair::SetRepairExporterFactory(RepairExporterFactory factory) {
  Write(&JobSettings::exporter, std::move(factory));
}
void FileRepair::SetPanoStabilizerFactory(PanoStabilizerFactory factory) {
  Write(&JobSettings::stabilizer, std::move(factory));
}

PanoStabilizerFactory FileRepair::CurrentStabilizerFactory() { return Read(&JobSettings::stabilizer); }

FileRepair::FileRepair() { RegisterModelMetaTypes(); }

// The task works on this object's members, so they have to outlive it. Nothing is stopped here:
// without an earlier StopRepair the destructor blocks until the job has run to its end.
FileRepair::~FileRepair() {
  if (task_future_.valid()) task_future_.wait();
}

// Returns at once, while the job may still be running. Overall progress falls silent from here on,
// and the job ends when a step next looks at the flag.
void FileRepair::StopRepair() { is_running_ = false; }

void FileRepair::EmitOverallProgress(int percent) {
  if (is_running_) emit repairProcess(percent);
}

// For failures found before the task starts: the signals are emitted from inside Repair, on the
// caller's thread, and no clean-up follows because no step has written a file.
void FileRepair::FailAtOnce(RepairError error) {
  repair_error_ = static_cast<int>(error);
  emit repairError(error);
  emit repairFinished(false);
}

// A damaged file that is itself unusable is reported ahead of the missing reference, because
// supplying a reference would not help it. The first such file decides the error and the reason.
void FileRepair::FailAtOnceWithoutReference() {
  for (const auto& group : repair_groups_) {
    if (const InputProblem problem = CheckDamagedFile(QString::fromStdString(group->repair_file))) {
      PostToUnit([reason = problem.reason](BaseRepairUnit& unit) { unit.SetRepairFailureReason(reason); });
      FailAtOnce(problem.error);
      return;
    }
  }
  FailAtOnce(RepairError::ReferFileEmpty);
}

// The path is kept twice. The copy under the mutex is current at once for the worker, while the
// unit's own copy changes when its thread handles the posted call, so steps must read
// UnitOutputFile and not ask the unit.
void FileRepair::SetUnitOutputFile(const QString& path) {
  {
    std::lock_guard<std::mutex> lock(output_mutex_);
    output_file_ = path;
  }
  PostToUnit([path](BaseRepairUnit& unit) { unit.SetOutputFile(path); });
}

// On the unit's own thread the change is in place when this returns; from another thread it runs
// later. Callbacks must therefore capture by value, since the caller's locals may be gone by then.
// Without a unit the change is dropped.
void FileRepair::PostToUnit(const std::function<void(BaseRepairUnit&)>& change) {
  if (!unit_) return;
  if (unit_->thread() == QThread::currentThread()) {
    change(*unit_);
    return;
  }
  // Queued to the unit's thread, ahead of the finish signals posted later.
  // The event holds no reference: one still queued when the application
  // ends must not be what destroys the unit (its destructor would take the
  // event list's lock that the cleanup holds).
  const std::weak_ptr<BaseRepairUnit> unit = unit_;
  QMetaObject::invokeMethod(
      unit_.get(),
      [unit, change] {
        if (const auto alive = unit.lock()) change(*alive);
      },
      Qt::QueuedConnection);
}

QString FileRepair::UnitOutputFile() const {
  std::lock_guard<std::mutex> lock(output_mutex_);
  return output_file_;
}

// Plans the job and starts it. The fields below are reset without a lock although the task uses
// them, so the previous task must have ended before the next call. An early return has already
// emitted the error and finish signals.
void FileRepair::Repair(const std::shared_ptr<BaseRepairUnit>& unit, int image_acceleration) {
  repair_error_ = 0;
  render_type_ = 0;
  image_acceleration_ = 1;
  is_running_ = true;
  mp4_duration_ = export_duration_ = stab_duration_ = total_duration_ = 0;
  total_step_weight_ = 0;
  unit_.reset();
  repair_groups_.clear();
  low_res_file_.clear();
  work_id_.clear();
  // Taken once per job, so that a setting changed halfway does not spread one job's files over two
  // folders.
  work_dir_ = GetRepairDir();

  if (!unit) {
    LLOG(VERBOSE) << "repair unit is null";
    FailAtOnce(RepairError::UnknownError);
    return;
  }
  image_acceleration_ = image_acceleration;
  unit_ = unit;
  unit->SetResultExported(false);
  unit->SetRepairFailureReason(QString());
  unit->SetStabLeftOutReason(RepairError::NoError);
  stab_left_out_ = RepairError::NoError;

  render_type_ = static_cast<int>(RenderModelHelper::ResolveRenderType(unit));
  if (render_type_ == static_cast<int>(RenderType::Unknown)) {
    LLOG(VERBOSE) << "cannot resolve valid render type, use plain";
    render_type_ = static_cast<int>(RenderType::Plain);
  }
  unit->SetRealRenderType(static_cast<RenderType>(render_type_));

  const auto infos = unit->GetRepairFileInfos();
  if (infos.empty()) {
    FailAtOnce(RepairError::FileEmpty);
    return;
  }
  const QString first_name = infos.front() ? infos.front()->GetFileName() : QString();
  // The prefix of the job's work files: a timestamp down to the millisecond, which keeps
  // successive jobs apart in one folder, then the first file's name up to its first dot. A file
  // named clip.01.mp4 contributes clip.
  work_id_ = QDateTime::currentDateTime().toString("yyMMdd-hhmmsszzz-") + first_name.section('.', 0, 0);

  InitRepairGroups(infos);
  if (repair_groups_.empty()) {
    FailAtOnce(RepairError::ReferFileEmpty);
    return;
  }
  // The references are put in order before the check for empty ones, and InitRepairGroups lets an
  // empty reference through, so this loop is what keeps such a group from reaching the engine.
  FixDualReferOrder();
  for (const auto& group : repair_groups_) {
    if (group->refer_file.empty()) {
      FailAtOnceWithoutReference();
      return;
    }
  }
  // A provisional result path. It is replaced by the first rebuilt file when the export is not
  // needed or is left out.
  SetUnitOutputFile(GetTempFilePath("export.mp4"));

  need_repair_mp4_ = true;
  need_export_ = CanRepairStab(unit) && unit->GetEnableStab();
  // Panoramic footage is stabilised after its export; single-fisheye footage
  // as its rebuilt lens picture, which an export would have redrawn.
  const RenderType type = RenderModelHelper::ResolveRenderType(unit);
  const bool fisheye_stab = type == RenderType::SingleFishEye && !need_export_;
  need_repair_stab_ = !GetForceSkipStab() && unit->GetReferMeta() && unit->GetEnableStab() &&
                      (type == RenderType::Pano || fisheye_stab);
  // A step whose driver is not part of this build is left out.
  if (need_export_ && !Read(&JobSettings::exporter)) {
    LLOG(VERBOSE) << "[export file] : no export driver";
    need_export_ = false;
  }
  // An empty reason means that the stabilisation can run. Otherwise the first reason that applies
  // is logged, and LeaveOutStab clears both the export and the stabilisation, because the export
  // is made here just to prepare the other.
  if (unit->GetEnableStab() && !GetForceSkipStab()) {
    // The stabilisation asked for, and the export that prepares it, run only
    // where a stabiliser of this build takes the footage.
    std::string why;
    if (fisheye_stab) {
      if (!need_repair_stab_) why = "the reference has no camera metadata";
    } else if (!CanRepairStab(unit)) {
      why = "the footage's camera data gives no render that is stabilised (render type " +
            std::to_string(render_type_) + ")";
    } else if (!HasStabilizerFor(render_type_)) {
      why = "no stabiliser for render type " + std::to_string(render_type_);
    } else if (!need_export_) {
      // CanRepairStab and the enable flag both hold in this branch, so need_export_ can be false
      // here just because the exporter factory was empty.
      why = "no export driver";
    }
    if (!why.empty()) LeaveOutStab("[repair stab]", RepairError::StabNotAvailable, why);
  }
  if (need_repair_stab_ && fisheye_stab) InitFisheyeStabInfo();
  // The stabilisation counts as two shares and the other steps as one each: 2 + 1 + 1 = 4 with
  // everything on, 1 for a rebuild alone.
  total_step_weight_ = 2 * need_repair_stab_ + need_export_ + need_repair_mp4_;

  // Comes last because the task reads the plan above without a lock; nothing in this method may
  // change it once the task has started.
  task_future_ = std::async(std::launch::async, [this] { TaskFunction(); });
}

// Entries that are null or have no path get no group, so groups and infos can differ in length.
// The file number is the position among the infos: if the first entry is skipped, the second still
// writes mp41.mp4. The output path is cleared before the skip, so that an entry left out keeps
// none from an earlier job.
void FileRepair::InitRepairGroups(const std::vector<std::shared_ptr<RepairFileInfo>>& infos) {
  for (size_t i = 0; i < infos.size(); ++i) {
    const std::shared_ptr<RepairFileInfo>& info = infos[i];
    if (!info) continue;
    const QString path = info->GetFilePath();
    const QString refer = info->GetReferFile();
    info->SetOutputFile(QString());
    if (path.isEmpty()) continue;
    auto group = std::make_shared<RepairGroup>();
    group->repair_file = PathUtil::ToStdString(path);
    group->refer_file = PathUtil::ToStdString(refer);
    const QString output = GetTempFilePath(QString("mp4%1.mp4").arg(i));
    info->SetOutputFile(output);
    group->output_file = PathUtil::ToStdString(output);
    repair_groups_.push_back(group);
  }
}

// Puts right two references given crosswise. With a 00 file paired to a 10 reference and a 10 file
// to a 00 reference, the references trade places. If both references carry the same tag, one side
// is missing and the pairs stay as given. The change is made in the groups alone, not in the
// unit's records.
void FileRepair::FixDualReferOrder() {
  if (repair_groups_.size() != 2) return;
  bool crosswise = false, repair00 = false, repair10 = false, refer00 = false, refer10 = false;
  for (const auto& group : repair_groups_) {
    const QString damaged = QString::fromStdString(group->repair_file);
    const QString refer = QString::fromStdString(group->refer_file);
    const bool d00 = PathUtil::HasTag00(damaged), d10 = PathUtil::HasTag10(damaged);
    const bool r00 = PathUtil::HasTag00(refer), r10 = PathUtil::HasTag10(refer);
    crosswise = crosswise || (d00 && r10) || (d10 && r00);
    repair00 |= d00;
    repair10 |= d10;
    refer00 |= r00;
    refer10 |= r10;
  }
  if (crosswise && repair00 && repair10 && refer00 && refer10) {
    std::swap(repair_groups_[0]->refer_file, repair_groups_[1]->refer_file);
  }
}

// Gives the same path for the same short name throughout a job, which lets LeaveOutStab name
// stab.mp4 again without having stored it. Creates the folder when it is not there yet.
QString FileRepair::GetTempFilePath(const QString& short_name) const {
  QString dir = work_dir_;
  if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/FileRepair";
  if (!QDir(dir).exists()) QDir().mkpath(dir);
  return dir + "/" + work_id_ + "." + short_name;
}

// With a custom repair folder set, nothing is deleted, so rebuilt and intermediate files stay
// there even after a failed job.
void FileRepair::RemoveWorkFile(const QString& path) const {
  if (!path.isEmpty() && GetCustomRepairDir().isEmpty()) QFile::remove(path);
}

// A failed copy is ignored and does not touch the job's result. QFile::copy does not overwrite, so
// a file already saved under that name stays.
void FileRepair::SaveDebugCopy(const QString& path) const {
  const QString extra = GetExtraTmpSaveDir();
  if (extra.isEmpty()) return;
  const QString dir = extra + "/" + work_id_;
  QDir().mkpath(dir);
  QFile::copy(path, dir + "/" + QFileInfo(path).fileName());
}

void FileRepair::TaskFunction() {
  QElapsedTimer timer;
  timer.start();
  // Runs on each way out of the task, early returns included. The reason is posted before the
  // signals so that the unit has it when queued receivers on its thread run. Being declared before
  // file_module, the guard runs after that future has been waited for. The files are cleaned up
  // last.
  ScopeGuard finish([this, &timer] {
    total_duration_ = Seconds(timer);
    const int code = repair_error_;
    LLOG(VERBOSE) << "repair with return value : " << code;
    const RepairError left_out = code == 0 ? stab_left_out_ : RepairError::NoError;
    PostToUnit([left_out](BaseRepairUnit& unit) { unit.SetStabLeftOutReason(left_out); });
    emit repairError(static_cast<RepairError>(code));
    emit repairFinished(code == 0);
    LLOG(INFO) << "repair finished";
    UsefulTool::DumpDiskInfo();
    RemoveTempFiles();
  });

  LLOG(INFO) << "before repair";
  UsefulTool::DumpDiskInfo();
  // The input checks come first because weighing may decode whole files, which is wasted on input
  // that is refused anyway.
  if (!CheckInputs() || !WeighOwnIndexes()) return;
  // The stabilisers open their videos through the OpenCV file module, whose
  // first load in a process takes about a quarter of a second: it loads
  // beside the rebuild and the export. Waited for when the task ends.
  std::future<void> file_module;
  if (need_repair_stab_) file_module = std::async(std::launch::async, [] { cvio::LoadedBackend(); });
  // A stop that comes after a step's last look at it takes effect in the
  // next step; when no step follows, the job has its result.
  if (!RepairMp4Format()) return;
  LLOG(INFO) << "after repair mp4";
  UsefulTool::DumpDiskInfo();

  for (const auto& group : repair_groups_) {
    if (group->output_file.empty()) continue;
    // A few frames are tried here before KeepOnlyIfNotWorse decodes whole files, so a useless
    // rebuild fails early. The error set next is replaced by FileNotVideo when the damaged file
    // turns out to hold no media.
    if (!CanDecodeFrame({QString::fromStdString(group->output_file)})) {
      repair_error_ = static_cast<int>(RepairError::RepairedMp4FileInvalid);
      ExplainWithoutMedia(*group);
      return;
    }
  }
  if (!KeepOnlyIfNotWorse()) return;

  // The rebuilt files stay until the job ends: they are the result whenever
  // the export or the stabilisation does not come through.
  if (need_export_) {
    std::unique_ptr<RepairExporter> exporter = Read(&JobSettings::exporter)(unit_, image_acceleration_);
    if (!exporter) {
      // The driver's log line says why.
      LeaveOutStab("[export file]", RepairError::StabNotAvailable, "the export driver does not take this unit");
    } else if (ExportRepairedMp4(std::move(exporter))) {
      PostToUnit([](BaseRepairUnit& unit) { unit.SetResultExported(true); });
      UsefulTool::DumpDiskInfo();
    } else if (!KeepRebuiltFiles("[export file]")) {
      return;
    }
  }
  // Also taken when the export was left out just above, as LeaveOutStab clears need_export_. It
  // clears need_repair_stab_ too, so the next step is then skipped.
  if (!need_export_) {
    SetUnitOutputFile(QString::fromStdString(repair_groups_.front()->output_file));
    LLOG(VERBOSE) << "[export file] : skip";
  }

  if (need_repair_stab_) {
    // The fisheye step stabilises the rebuilt file itself, which stands also
    // when the step is stopped.
    const bool fisheye = render_type_ != static_cast<int>(RenderType::Pano);
    // A problem found here discards a finished export as well: the rebuilt files become the result
    // and the job still counts as a success.
    const StabDataProblem data = CheckStabData(render_type_);
    if (data.error != RepairError::NoError) {
      LeaveOutStab("[repair stab]", data.error, data.why);
    } else if (!RepairStab()) {
      // A stop or cancel keeps the step's error; any other failure leaves
      // the rebuilt files as the result. The step is logged as ended either way.
      KeepRebuiltFiles("[repair stab]", fisheye);
    }
    LLOG(INFO) << "after repair stab";
  } else {
    LLOG(VERBOSE) << "[repair stab] : skip";
  }
}

// Records the failure without ending anything. The caller has to return false, and the guard in
// TaskFunction then emits the signals.
void FileRepair::Fail(RepairError error, const QString& reason) {
  repair_error_ = static_cast<int>(error);
  PostToUnit([reason](BaseRepairUnit& unit) { unit.SetRepairFailureReason(reason); });
}

// Refines an error the caller has already set. When the damaged file does begin with a media box,
// that earlier error stands.
void FileRepair::ExplainWithoutMedia(const RepairGroup& group) {
  const QString damaged = QString::fromStdString(group.repair_file);
  if (BeginsWithMediaBox(damaged)) return;
  LLOG(VERBOSE) << "no media in the damaged file : " << damaged;
  Fail(RepairError::FileNotVideo, damaged);
}

// All damaged files are checked before the first reference, so with both kinds at fault the error
// names the damaged file.
bool FileRepair::CheckInputs() {
  for (const auto& group : repair_groups_) {
    if (const InputProblem problem = CheckDamagedFile(QString::fromStdString(group->repair_file))) {
      Fail(problem.error, problem.reason);
      return false;
    }
  }
  for (const auto& group : repair_groups_) {
    if (const InputProblem problem = CheckReferenceFile(QString::fromStdString(group->refer_file))) {
      Fail(problem.error, problem.reason);
      return false;
    }
  }
  return true;
}

// Sets the scale of the container step's progress. One unit is the estimated engine time for a
// file of average size, and the counts before and after the rebuild are expressed in the same
// unit.
void FileRepair::PlanContainerSpan() {
  const int groups = static_cast<int>(repair_groups_.size());
  double bytes = 0;
  for (const auto& group : repair_groups_) {
    bytes += QFileInfo(QString::fromStdString(posix::NativePath(group->repair_file))).size();
  }
  // The floor of a millisecond avoids a division by zero when the files are empty or their size
  // cannot be read.
  const double engine_seconds = std::max(bytes / groups / kEngineBytesPerSecond, 1e-3);
  container_units_ = groups;
  container_done_ = 0;
  for (const auto& group : repair_groups_) {
    group->count_units = 0;
    // A file without an index of its own keeps zero units, which later tells WeighOwnIndexes that
    // there is nothing to count.
    if (!HasOwnIndex(QString::fromStdString(group->repair_file))) continue;
    const std::optional<IndexedSamples> indexed = ReadIndexedSamples(group->repair_file);
    if (!indexed) continue;
    // For one file of 750 MB the engine is put at 1 s. If its index lists 5e9 pixels and 690 MB of
    // video and no audio, a count is put at 1 + 3 = 4 s, so 4 units, and the whole span is 1 + 2 *
    // 4 = 9 units.
    const double seconds = indexed->video_pixels / kCountPixelsPerSecond +
                           indexed->video_bytes / kCountVideoBytesPerSecond +
                           indexed->audio / kCountAudioFramesPerSecond;
    group->count_units = seconds / engine_seconds;
    // Counted twice: the damaged file before the engine, the rebuilt one after.
    container_units_ += 2 * group->count_units;
  }
}

// Maps a position within the span to percent. With one file, a span of 9 units, 4 of them done and
// the engine halfway through its unit, the position is 4.5 and x is 50; a weight of 4 makes that
// 12 overall. 100 / groups is an integer division, so three files reach 99 at most, and the
// closing 1.0 is emitted separately.
void FileRepair::EmitContainerProgress(double units, double fraction) {
  const int groups = static_cast<int>(repair_groups_.size());
  const double scale = container_units_ / groups;  // 1 without counts
  const double position = container_done_ + std::clamp(fraction, 0.0, 1.0) * units;
  const int x = static_cast<int>((100 / groups) * (position / scale));
  const int w = Weight();
  EmitOverallProgress(w == 0 ? 0 : static_cast<int>(x / static_cast<double>(w)));
  emit mp4ProgressChanged(x / 100.0);
}

// Null means that the count was stopped or that the file did not open, so callers look at
// is_running_ to tell the two apart. The phase is ended in either case, which keeps later phases
// at their place on the bar.
std::optional<DecodableSamples> FileRepair::CountAsPhase(const std::string& path, double units) {
  // Set back by one interval so that the first callback reports at once.
  auto last = std::chrono::steady_clock::now() - kPollInterval;
  std::optional<DecodableSamples> counts = CountDecodableSamples(path, [&](double done) {
    if (!is_running_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - last >= kPollInterval) {
      last = now;
      EmitContainerProgress(units, done);
    }
    return true;
  });
  EndContainerPhase(units);
  return counts;
}

// Counts what each damaged file plays unrepaired, both to find files that need no repair and as
// the measure for the rebuilt ones. False ends the job, either stopped or with nothing damaged.
// One damaged file is enough to go on; a group that plays as it is gets copied instead of rebuilt.
bool FileRepair::WeighOwnIndexes() {
  PlanContainerSpan();
  bool all_play = true;
  for (const auto& group : repair_groups_) {
    const QString damaged = QString::fromStdString(group->repair_file);
    if (group->count_units > 0) group->own_samples = CountAsPhase(group->repair_file, group->count_units);
    if (EndIfStopped()) return false;
    // Without a count there is no proof that the file plays, so it goes to the engine, and its
    // rebuild is not compared later.
    if (!group->own_samples) {
      all_play = false;
      continue;
    }
    const DecodableSamples& own = *group->own_samples;
    LLOG(INFO) << "own index of " << damaged << " : " << own.video << " video and " << own.audio
               << " audio samples decode, " << own.failed << " do not";
    // It plays as it is when nothing its index gives fails and the
    // decodability check passes too.
    group->plays_as_is = own.failed == 0 && own.video > 0 && CanDecodeFrame({damaged});
    all_play = all_play && group->plays_as_is;
  }
  if (!all_play) return true;
  LLOG(INFO) << "not damaged : " << repair_groups_.front()->repair_file;
  Fail(RepairError::FileNotDamaged, QString());
  return false;
}

// Rejects a rebuild that plays less than the damaged file did. Copied files and files without an
// earlier count are not compared, but their share of the progress is still ended.
bool FileRepair::KeepOnlyIfNotWorse() {
  for (const auto& group : repair_groups_) {
    if (group->plays_as_is || !group->own_samples) {
      EndContainerPhase(group->count_units);
      continue;
    }
    const DecodableSamples& own = *group->own_samples;
    const std::optional<DecodableSamples> rebuilt = CountAsPhase(group->output_file, group->count_units);
    // A count the stop cut short ends the job; one that ended first leaves
    // the stop to the next step.
    if (!rebuilt && EndIfStopped()) return false;
    if (rebuilt) {
      LLOG(INFO) << "rebuilt " << group->output_file << " : " << rebuilt->video << " video and " << rebuilt->audio
                 << " audio samples decode, " << rebuilt->failed << " do not";
    }
    // Pictures and sound must each hold their own: from 900 video and 1400 audio samples, a
    // rebuild with 1200 and 1399 is refused despite the gain in pictures. Equal counts pass, and
    // failed samples are not compared. A rebuilt file that cannot be counted is treated as worse.
    if (!rebuilt || rebuilt->video < own.video || rebuilt->audio < own.audio) {
      Fail(RepairError::RepairedMp4FileWorse, QString::fromStdString(group->repair_file));
      return false;
    }
  }
  // The closing report that RepairMp4Format held back. Both places ask RebuiltFilesAreCounted, so
  // it is emitted in one of them and not in both.
  if (RebuiltFilesAreCounted()) emit mp4ProgressChanged(1.0);
  return true;
}

bool FileRepair::RebuiltFilesAreCounted() const {
  return std::any_of(repair_groups_.begin(), repair_groups_.end(),
                     [](const auto& group) { return group->count_units > 0; });
}

// Turns a stop into the job's error code, replacing whatever repair_error_ held.
bool FileRepair::EndIfStopped() {
  if (is_running_) return false;
  repair_error_ = static_cast<int>(RepairError::ManualInterrupt);
  return true;
}

// False means just that no engine could be made. A rebuild that failed returns true with
// repair_error_ set, so callers have to check both. The picture counts are filled in after success
// and otherwise reset; the output problem is filled in for RealRepairFail and otherwise cleared.
bool FileRepair::RunEngine(const Mp4RepairEngineFactory& factory, const RepairGroup& group,
                           std::optional<int64_t> other_lens, bool report_progress, LensPictures* counted,
                           std::string* output_problem) {
  std::shared_ptr<Mp4RepairEngine> engine = factory ? factory() : nullptr;
  if (!engine) {
    LLOG(ERROR) << "no container repair engine";
    repair_error_ = static_cast<int>(RepairError::RepairMp4Failed);
    return false;
  }
  if (other_lens) engine->KeepPictureCount(*other_lens);
  std::atomic<bool> done{false};
  std::atomic<bool> abort{false};
  // The end of the engine's run cuts the poller's wait short, so that a
  // cancelled run ends the step at once. The progress a run reached is
  // reported once at least, however soon it ends (even before the poller
  // first looks).
  std::mutex wake_mutex;
  std::condition_variable wake;
  // Repair blocks this thread, so another one passes on a stop and reads the progress. While the
  // job is stopped Cancel is repeated on each pass, so an engine has to accept it more than once
  // and during Repair. The lambda uses this method's locals, which is why it is waited for before
  // returning.
  auto poller = std::async(std::launch::async, [&] {
    do {
      if (!is_running_) engine->Cancel();
      {
        std::unique_lock<std::mutex> lock(wake_mutex);
        wake.wait_for(lock, kPollInterval, [&] { return done || abort; });
      }
      const int percent = engine->GetProgress();
      // In a do-while loop continue goes to the condition, so a skipped report does not skip the
      // check for the end. A value of 100 is not reported here; the caller ends the phase itself.
      if (abort || percent < 0 || percent > 99 || !is_running_ || !report_progress) continue;
      EmitContainerProgress(1, percent / 100.0);
    } while (!done && !abort);
  });
  // No exception may leave this block: unwinding would destroy the poller's future, whose
  // destructor waits for a loop that nobody would end.
  try {
    repair_error_ = engine->Repair(group.repair_file, group.refer_file, group.output_file);
  } catch (const std::exception& e) {
    LLOG(VERBOSE) << "some thing wrong : " << (e.what() ? e.what() : "null");
    repair_error_ = static_cast<int>(RepairError::RepairMp4Failed);
    abort = true;
  } catch (const std::string& e) {
    LLOG(VERBOSE) << "some thing wrong : " << e;
    repair_error_ = static_cast<int>(RepairError::RepairMp4Failed);
    abort = true;
  } catch (...) {
    LLOG(VERBOSE) << "error occur";
    repair_error_ = static_cast<int>(RepairError::RepairMp4Failed);
    abort = true;
  }
  {
    // Set under the mutex so that the change cannot fall between the poller's check and its wait,
    // where the notification would be lost and the step would last up to 200 ms longer.
    const std::lock_guard<std::mutex> lock(wake_mutex);
    done = true;
  }
  wake.notify_all();
  poller.wait();
  if (counted) *counted = repair_error_ == 0 ? engine->CountedPictures() : LensPictures();
  if (output_problem) {
    *output_problem = repair_error_ == static_cast<int>(RepairError::RealRepairFail) ? engine->OutputProblem()
                                                                                      : std::string();
  }
  return true;
}

// Brings the picture counts of two lens files into line when they differ and just one is fixed.
// With 1800 fixed and 1750 not, the second file is rebuilt with 1800 given to the engine. If both
// or neither are fixed, nothing tells which count to follow, and both rebuilds stay as they are.
void FileRepair::CountLensFilesAlike(const Mp4RepairEngineFactory& factory, const std::vector<LensPictures>& counted) {
  if (counted.size() != 2 || counted[0].pictures <= 0 || counted[1].pictures <= 0 ||
      counted[0].pictures == counted[1].pictures || counted[0].fixed == counted[1].fixed) {
    return;
  }
  const size_t sure = counted[0].fixed ? 0 : 1;
  const size_t other = 1 - sure;
  // Rebuilt beside the first rebuild, which stays where the second fails.
  RepairGroup group = *repair_groups_[other];
  const std::string first = group.output_file;
  group.output_file += ".lens.mp4";
  LLOG(INFO) << "lens file " << group.repair_file << " counted " << counted[other].pictures << " pictures, its other "
             << "lens " << counted[sure].pictures << ": rebuilt again with the other lens's count";
  LensPictures again;
  if (!RunEngine(factory, group, counted[sure].pictures, false, &again)) return;
  // QFile::rename does not replace an existing file, so the first rebuild has to be removed before
  // the second takes its name.
  if (repair_error_ != 0 || !QFile::remove(QString::fromStdString(first)) ||
      !QFile::rename(QString::fromStdString(group.output_file), QString::fromStdString(first))) {
    LLOG(ERROR) << "second rebuild of " << group.repair_file << " with the other lens's count failed (" << repair_error_
                << "): the first rebuild stays";
    QFile::remove(QString::fromStdString(group.output_file));
    // The second rebuild is an extra, so its error is dropped. After a stop the error is kept and
    // ends the step.
    if (is_running_) repair_error_ = 0;
    return;
  }
  // The second rebuild has already taken the first one's place here; a count that still differs is
  // just logged.
  if (again.pictures != counted[sure].pictures) {
    LLOG(INFO) << "the other lens's count fits none of the counts of " << group.repair_file << ": "
               << again.pictures << " pictures";
  }
}

// Fills each group's output file, by copy or by engine, and ends at the first failure. Each pass
// that completes adds one entry to counted, in group order, which CountLensFilesAlike relies on to
// match counts to groups.
bool FileRepair::RepairMp4Format() {
  QElapsedTimer timer;
  timer.start();
  LLOG(VERBOSE) << "[repair mp4 format] : start";
  cvn::PerformanceTrackingObj scope("repair mp4 format");

  const Mp4RepairEngineFactory factory = Read(&JobSettings::engine);
  const int groups = static_cast<int>(repair_groups_.size());
  std::vector<LensPictures> counted;
  for (int index = 0; index < groups; ++index) {
    const RepairGroup& group = *repair_groups_[index];
    if (group.plays_as_is) {
      // No engine runs for this file, but PlanContainerSpan gave it an engine unit, which has to
      // be used up for the progress to come out right.
      EndContainerPhase(1);
      // Nothing to rebuild; the file itself is this record's result.
      QString reason;
      // A copy and not the damaged file's own path, since later steps may delete the output file
      // while the user's file has to stay.
      if (!CopyFile(QString::fromStdString(posix::NativePath(group.repair_file)),
                    QString::fromStdString(group.output_file), &reason)) {
        LLOG(ERROR) << "cannot copy " << group.repair_file << " to " << group.output_file << " : " << reason;
        Fail(RepairError::RepairMp4Failed, reason);
        break;
      }
      // Its own index holds every picture.
      counted.push_back({group.own_samples ? group.own_samples->video : 0, true});
      continue;
    }
    counted.emplace_back();
    std::string output_problem;
    if (!RunEngine(factory, group, std::nullopt, true, &counted.back(), &output_problem)) break;
    EndContainerPhase(1);
    if (!output_problem.empty()) {
      // The working folder took no rebuilt file (full, not writable): no
      // other reference would help, the reason is the system's.
      LLOG(ERROR) << "[repair mp4 format] : the rebuilt file could not be written : " << output_problem;
      Fail(RepairError::RepairMp4Failed, QString::fromStdString(output_problem));
    } else if (repair_error_ == static_cast<int>(RepairError::RealRepairFail)) {
      ExplainWithoutMedia(group);
    }
    if (repair_error_ != 0) break;
    SaveDebugCopy(QString::fromStdString(group.output_file));
  }
  // Needs the counts of both files, hence after the loop.
  if (repair_error_ == 0 && groups == 2) CountLensFilesAlike(factory, counted);
  mp4_duration_ = Seconds(timer);
  // With rebuilt files to count, the step ends after their counts.
  if (repair_error_ == 0 && !RebuiltFilesAreCounted()) emit mp4ProgressChanged(1.0);
  return repair_error_ == 0;
}

// True when each file yields a frame at three places. An empty list passes, and a file that gives
// no duration fails, since there would be no positions to seek to.
bool FileRepair::CanDecodeFrame(const QStringList& paths) {
  const FrameExtractorFactory factory = Read(&JobSettings::extractor);
  for (const QString& path : paths) {
    std::unique_ptr<FrameExtractor> extractor = factory ? factory(PathUtil::ToStdString(path)) : nullptr;
    if (!extractor || !extractor->Prepare()) {
      LLOG(VERBOSE) << "failed to prepare frame extractor~";
      if (extractor) extractor->Release();
      return false;
    }
    const double duration = extractor->GetDurationMs();
    if (duration <= 0) {
      extractor->Release();
      return false;
    }
    // A file plays from its first key picture on, which damage at its start
    // can leave after pictures whose references went with the damage: the
    // first frame that decodes from the file's start, then one from the
    // middle of what follows and one near its end (a frame at the start
    // alone passes files whose tail is garbage).
    const std::optional<double> first = extractor->NextVideoFrame();
    if (!first) LLOG(VERBOSE) << "cannot decode a frame from the start of " << path;
    bool plays = first.has_value();
    for (const double share : {0.5, 0.98}) {
      if (!plays) break;
      // With a duration of 10000 ms and a first frame at 2000 ms, the positions are 6000 and 9840
      // ms. If the first frame lies beyond the stated duration, the span becomes zero and both
      // seeks go to that first frame.
      const double at = *first + (std::max(duration, *first) - *first) * share;
      plays = extractor->Seek(at, false) && extractor->NextVideoFrame();
      if (!plays) LLOG(VERBOSE) << "cannot decode a frame at " << at << " ms of " << path;
    }
    extractor->Release();
    if (!plays) return false;
  }
  return true;
}

bool FileRepair::ExportRepairedMp4(std::unique_ptr<RepairExporter> exporter) {
  QElapsedTimer timer;
  timer.start();
  LLOG(VERBOSE) << "[export file] : start";
  cvn::PerformanceTrackingObj scope("export file");

  // The panorama stabiliser gets a smaller copy beside the export. In other cases the path stays
  // empty, and the exporter is handed an empty one.
  if (need_repair_stab_ && render_type_ == static_cast<int>(RenderType::Pano)) {
    low_res_file_ = GetTempFilePath("low-export.mp4");
  }
  RepairExporter* raw = exporter.get();
  const int m = need_repair_mp4_ ? 1 : 0;
  // A stop reaches the exporter with its next progress report. Halfway through, with a weight of 4
  // and the rebuild done, the overall value is 50 / 4 + 100 / 4, cut to 37.
  auto progress = [this, raw, m](double p) {
    if (!is_running_) raw->Cancel();
    const int w = Weight();
    EmitOverallProgress(w == 0 ? 0 : static_cast<int>(static_cast<int>(p * 100) / static_cast<double>(w) +
                                                        100.0 * m / w));
    emit exportProgressChanged(p);
  };
  // Export codes are shifted by an offset to keep them apart from the repair errors; code 0 leaves
  // repair_error_ alone. The result is read right after the wait, so an exporter has to call this
  // before its future becomes ready.
  auto finished = [this](int code) {
    if (code != 0) repair_error_ = static_cast<int>(RepairError::FileExportErrorOffset) + code;
  };
  std::future<void> done = exporter->Export({low_res_file_, progress, finished});
  if (done.valid()) done.wait();
  export_duration_ = Seconds(timer);
  const QString output = UnitOutputFile();
  if (repair_error_ == 0) {
    emit exportProgressChanged(1.0);
    SaveDebugCopy(output);
  }
  // Where the exporter wrote no smaller copy, the full export stands in for it. Both names then
  // point to one file, which is why the clean-up compares them before deleting.
  if (!low_res_file_.isEmpty() && !QFileInfo::exists(low_res_file_)) low_res_file_ = output;
  // The callbacks hold a raw pointer to the exporter, so it is released only after the wait above.
  exporter.reset();
  return repair_error_ == 0;
}

// Decides whether a failed step may still end in success. A stop or cancel returns false and keeps
// its error, unless stop_keeps says that the rebuilt files stand even then. Any other failure is
// cleared and passed on as the reason the stabilisation was left out.
bool FileRepair::KeepRebuiltFiles(const char* step, bool stop_keeps) {
  const int code = repair_error_;
  if (!stop_keeps && (!is_running_ || IsRepairErrorCancel(code))) return false;
  repair_error_ = 0;
  LeaveOutStab(step, static_cast<RepairError>(code),
               "failed with " + std::to_string(code) + " (" + GetRepairErrorType(code).toStdString() + ")");
  return true;
}

// Falls back to the rebuilt files. It is also called while Repair is still planning, when there is
// nothing on disk yet and the removals have no effect.
void FileRepair::LeaveOutStab(const char* step, RepairError reason, const std::string& why) {
  LLOG(WARNING) << step << " : " << why << "; the stabilisation is left out, the rebuilt files are the result";
  stab_left_out_ = reason;
  // Read before SetUnitOutputFile changes it, and the files are removed before the flags are
  // cleared, because the flags tell which files there can be. The comparison keeps the rebuilt
  // file from being deleted where it is already the output.
  const QString output = UnitOutputFile();
  const QString rebuilt = repair_groups_.empty() ? QString() : QString::fromStdString(repair_groups_.front()->output_file);
  if (need_export_ && output != rebuilt) RemoveWorkFile(output);
  if (need_repair_stab_) RemoveWorkFile(GetTempFilePath("stab.mp4"));
  if (!low_res_file_.isEmpty() && low_res_file_ != output) RemoveWorkFile(low_res_file_);
  low_res_file_.clear();
  if (!rebuilt.isEmpty()) SetUnitOutputFile(rebuilt);
  // Takes back the mark of a finished export when the stabilisation after it fails.
  PostToUnit([](BaseRepairUnit& unit) { unit.SetResultExported(false); });
  need_export_ = need_repair_stab_ = false;
  // Just the rebuild's share is left, so the weight drops to 1.
  total_step_weight_ = need_repair_mp4_;
}

// An early answer from the damaged files' own metadata, before a reference is needed. True means
// that stabilisation is not ruled out, not that it will run. The first file with a camera model
// decides for the whole unit.
bool FileRepair::StabMayApply(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) return false;
  std::shared_ptr<BaseMetaData> own;
  for (const auto& info : unit->GetRepairFileInfos()) {
    const std::shared_ptr<BaseMetaData> meta = info ? info->GetRepairMeta() : nullptr;
    if (meta && meta->GetCameraModel()) {
      own = meta;
      break;
    }
  }
  // Nothing known of the camera: the references decide.
  if (!own) return true;
  switch (RenderModelHelper::BuildRenderModelOption(own, false).GetType()) {
    case olmrender::RenderModelType::PLANE_STITCHING:
      return true;  // a panorama once its lenses have their references
    case olmrender::RenderModelType::SPHERE_FISHEYE_DEWARP:
      return true;  // a lens picture, stabilised as it was rebuilt
    default:  // selfie footage (drawn through its camera) and flat footage
      return false;
  }
}

bool FileRepair::HasStabilizerFor(int render_type) {
  // Of the footage that is exported first, only panoramas have a stabiliser:
  // fisheye footage that is not exported is stabilised as it was rebuilt.
  return render_type == static_cast<int>(RenderType::Pano) && static_cast<bool>(CurrentStabilizerFactory());
}

FileRepair::StabDataProblem FileRepair::CheckStabData(int render_type) {
  // The SLAM stabiliser of panoramas reads these.
  if (render_type != static_cast<int>(RenderType::Pano)) return {};
  const struct {
    const char* name;
    std::shared_ptr<DecryptManager> manager;
  } data[] = {{"vocabulary", DecryptManager::VocabularyInstance()},
              {"SLAM configuration", DecryptManager::SlamConfigInstance()}};
  // A manager that was not set is passed over without an error. The first file with a problem ends
  // the check, so when both are bad the vocabulary is the one named.
  for (const auto& file : data) {
    // Asking for the path decrypts the file on first use.
    if (!file.manager || QFileInfo::exists(file.manager->GetDecryptedPath())) continue;
    // GetDecryptedPath returns a path even when decryption failed, so a path without a file can
    // mean two things: the enciphered asset is gone, or it is there and could not be turned into a
    // plain file.
    if (!file.manager->AssetExists()) {
      return {RepairError::StabDataMissing, std::string("the stabiliser's ") + file.name + " is missing"};
    }
    return {RepairError::StabDataUndecryptable,
            std::string("the stabiliser's ") + file.name + " could not be decrypted"};
  }
  return {};
}

// After an error the output and all rebuilt files go. After a success with an export or
// stabilisation, the rebuilt files go except the one that is the output. After a rebuild alone
// they all stay, since each is the result of its own record.
void FileRepair::RemoveTempFiles() {
  const QString output = UnitOutputFile();
  if (!low_res_file_.isEmpty() && low_res_file_ != output) RemoveWorkFile(low_res_file_);
  if (repair_error_ != 0) {
    RemoveWorkFile(output);
    for (const auto& group : repair_groups_) RemoveWorkFile(QString::fromStdString(group->output_file));
  } else if (need_export_ || need_repair_stab_) {
    for (const auto& group : repair_groups_) {
      const QString path = QString::fromStdString(group->output_file);
      if (path != output) RemoveWorkFile(path);
    }
  }
}

}  // namespace repair
