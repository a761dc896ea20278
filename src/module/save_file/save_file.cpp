#include "save_file/save_file.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "llog/llog.h"
#include "model/repair_file_info.h"
#include "save_file/destination_swap.h"
#include "save_file/staged_file.h"
#include "util/qt_log.h"

namespace repair {

namespace {

constexpr qint64 kChunk = 4096;

// Same file when both resolve to one canonical path (a missing destination
// has none).
bool IsSameFile(const QString& a, const QString& b) {
  if (a == b) return true;
  const QString canonical_b = QFileInfo(b).canonicalFilePath();
  return !canonical_b.isEmpty() && QFileInfo(a).canonicalFilePath() == canonical_b;
}

}  // namespace

SaveFile::SaveFile() { RegisterModelMetaTypes(); }

SaveFile::~SaveFile() {
  if (copy_task_.valid()) copy_task_.wait();
  if (progress_task_.valid()) progress_task_.wait();
}

void SaveFile::SaveFileMethod(const QString& source, const QString& destination) {
  sources_.append(source);
  destinations_.append(destination);
  LLOG(VERBOSE) << "source dir : " << source;
  Start();
}

void SaveFile::SaveFileMethod(const QString& source1, const QString& source2,
                              const QString& destination, const QString& lens_codes) {
  sources_ = QStringList{source1, source2};
  LLOG(VERBOSE) << "source dir1 : " << source1;
  LLOG(VERBOSE) << "source dir2 : " << source2;
  destinations_.append(DualDestinations(destination, lens_codes));
  Start();
}

QStringList SaveFile::DualDestinations(const QString& destination, const QString& lens_codes) {
  const QString name = destination.mid(destination.lastIndexOf('/') + 1);
  const int dot = destination.lastIndexOf('.');
  const int p = dot < 0 ? destination.size() : dot;
  const QString base = destination.left(p) + "." + QFileInfo(destination).suffix();
  const QString l = dot < 0 ? destination : base;
  // A camera name, also one numbered to be free (" (1)"): the other lens takes
  // the same name with its own lens marker. Only the file name changes, never
  // the folder it goes into.
  QRegExp camera(R"((VID|FORGE_VID)_\d{8}_\d{6}_(00|10)_\d{3}-repaired( \(\d+\))?\.(mp4|cvnv))",
                 Qt::CaseInsensitive);
  if (camera.exactMatch(name)) {
    const int name_at = destination.lastIndexOf('/') + 1;
    QString other_name = l.mid(name_at);
    if (other_name.contains("_00_")) {
      other_name.replace("_00_", "_10_");
    } else {
      other_name.replace("_10_", "_00_");
    }
    return {l, l.left(name_at) + other_name};
  }
  if (lens_codes.isEmpty()) {
    return {QString(l).insert(p, "_00"), QString(l).insert(p, "_10")};
  }
  return {QString(l).insert(p, "_" + lens_codes.mid(0, 2)), QString(l).insert(p, "_" + lens_codes.mid(2, 2))};
}

void SaveFile::Stop() { running_ = false; }

void SaveFile::Start() {
  copied_bytes_ = 0;
  stored_bytes_ = 0;
  finished_ = false;
  running_ = true;
  error_ = SaveError::NoError;
  // The copy task waits on the progress task's future when it ends, which can
  // be at once (a missing source): that future is in place before the copy
  // task's thread starts, and the thread's start orders the two.
  progress_task_ = std::async(std::launch::async, [this] { ProgressTask(); });
  copy_task_ = std::async(std::launch::async, [this] { TaskFunction(); });
}

void SaveFile::Finish(SaveError error, bool result, double duration, const QString& reason) {
  finished_ = true;
  // The progress task ends with its 100 before the result goes out.
  if (progress_task_.valid()) progress_task_.wait();
  error_ = error;
  duration_ = duration;
  failure_reason_ = reason;
  emit saveError(error);
  emit saveFinished(result);
}

void SaveFile::TaskFunction() {
  QElapsedTimer timer;
  timer.start();
  for (const QString& source : sources_) {
    if (!QFile::exists(source)) {
      LLOG(ERROR) << "tofile not exist！";
      Finish(SaveError::SourceFileExistError, false, 0, source + ": " + QString::fromLocal8Bit(std::strerror(ENOENT)));
      return;
    }
    total_bytes_ += QFileInfo(source).size();
  }

  // Every destination is written to a temporary file beside it, and all of
  // them replace their destinations together only once each is complete, so
  // a failure or a cancel leaves the destinations as they were.
  std::vector<std::unique_ptr<StagedFile>> pending;
  bool complete = true;
  QString reason;
  qint64 stored_before = 0;  // of the files before this one
  for (int i = 0; i < sources_.size() && complete; ++i) {
    const QString& source = sources_[i];
    const QString& destination = destinations_.value(i);
    if (IsSameFile(source, destination)) {
      copied_bytes_ += QFileInfo(source).size();
      stored_before += QFileInfo(source).size();
      stored_bytes_ = stored_before;
      continue;
    }
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly)) {
      LLOG(ERROR) << "open fromfile failed！";
      Finish(SaveError::SourceFileOpenError, false, 0, source + ": " + from.errorString());
      return;
    }
    auto to = std::make_unique<StagedFile>(destination);
    if (!to->Open()) {
      LLOG(ERROR) << "open tofile failed！" << destination << " " << to->error();
      Finish(SaveError::TargetFileOpenError, false, 0, destination + ": " + to->error());
      return;
    }
    LLOG(VERBOSE) << "save file : " << source << " to " << destination;
    char buffer[kChunk];
    while (!from.atEnd()) {
      if (!running_) {
        complete = false;
        break;
      }
      // The file being written was taken away (its folder cleared, the
      // drive gone): what follows would go nowhere.
      if (!QFileInfo::exists(to->temp_path())) {
        LLOG(ERROR) << "tofile no exists！" << destination;
        reason = destination + ": " + QString::fromLocal8Bit(std::strerror(ENOENT));
        complete = false;
        break;
      }
      const qint64 read = from.read(buffer, kChunk);
      if (read < 0) {
        reason = source + ": " + from.errorString();
        complete = false;
        break;
      }
      const qint64 written = to->Write(buffer, read);
      copied_bytes_ += written;
      stored_bytes_ = stored_before + to->durable();
      if (written != read) {
        LLOG(ERROR) << "write tofile failed！" << destination << " " << to->error();
        reason = destination + ": " + to->error();
        complete = false;
        break;
      }
    }
    if (complete && !to->Finish()) {
      LLOG(ERROR) << "write tofile failed！" << destination << " " << to->error();
      reason = destination + ": " + to->error();
      complete = false;
    }
    stored_before += to->durable();
    stored_bytes_ = stored_before;
    pending.push_back(std::move(to));
  }

  SaveError error = SaveError::NoError;
  if (!running_ && copied_bytes_ != total_bytes_) {
    error = SaveError::Cancel;
  } else if (!complete || copied_bytes_ != total_bytes_) {
    error = SaveError::SaveProcessError;
  }
  if (error == SaveError::NoError) {
    std::vector<StagedFile*> files;
    for (const auto& file : pending) files.push_back(file.get());
    DestinationSwap swap;
    if (!swap.Commit(files)) {
      LLOG(ERROR) << "commit tofile failed！" << swap.error();
      reason = swap.error();
      error = SaveError::SaveProcessError;
    }
  }
  pending.clear();  // temporary files not put in place are removed here
  if (error == SaveError::NoError || error == SaveError::Cancel) reason.clear();
  Finish(error, error == SaveError::NoError, timer.elapsed() / 1000.0, reason);
}

void SaveFile::ProgressTask() {
  while (!finished_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const qint64 total = total_bytes_;
    if (total == 0 || finished_) continue;
    // What has reached the disk: flushing a large file takes a while too.
    const int p = static_cast<int>(static_cast<double>(stored_bytes_) / total * 100.0);
    if (p >= 0 && p <= 99) emit saveProcess(p);
  }
  emit saveProcess(100);
}

}  // namespace repair
