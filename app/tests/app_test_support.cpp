/*
 * Prepares the test home, makes media files, and puts an engine under the repair job that the test
 * steers. InstallFakeEngine registers factories whose engines pass each Repair call to the one
 * FakeEngineControl; there the run blocks until Finish names its damaged file or its cancel flag
 * is set. The engine runs and the test meet in that object, so its maps and lists are touched
 * under its mutex. Record supplies the files such a run needs, copying references from one
 * recording that ffmpeg makes on first use.
 */
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <atomic>
#include <chrono>

#include "file_repair/file_repair.h"
#include "file_repair/repair_steps.h"
#include "model/repair_file_info.h"
#include "util/testing/test_env.h"

namespace salvora_test {

void SetApplicationNames() {
  QCoreApplication::setOrganizationName("Corvana");
  QCoreApplication::setApplicationName("Corvana File Repair");
  QCoreApplication::setApplicationVersion("1.0.0");
}

void PrepareSettings() {
  // QStandardPaths needs the names to find the application-data folder.
  SetApplicationNames();
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  QDir().mkpath(dir);
  QSettings settings(dir + "/startup.ini", QSettings::IniFormat);
  settings.setValue("preference/collect_user_data", false);
  for (const char* key : {"service/api_host", "service/api_test_host", "service/download_host",
                          "service/update_host", "service/update_test_host", "service/event_host",
                          "service/crash_host"}) {
    settings.setValue(key, "http://127.0.0.1:9");
  }
  settings.sync();
  // A desktop, where the save dialogs start.
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

// Whatever an earlier call with this name left is deleted, so asking twice in one test loses the
// first call's files.
QString FreshDir(const QString& name) {
  const QString dir = QDir::homePath() + "/cases/" + name;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  return dir;
}

// False also when the tool cannot be started, as waitForFinished then fails.
bool RunFfmpeg(const QStringList& arguments) {
  QProcess process;
  process.start("ffmpeg", QStringList{"-v", "error", "-y"} + arguments);
  // No limit of its own: a loaded machine encodes slowly, and the test's timeout bounds the wait.
  return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

// Width and height have to be even for yuv420p in libx264. At 25 frames a second the default
// length gives 25 pictures.
bool MakeVideo(const QString& path, int width, int height, double seconds) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  return RunFfmpeg({"-f", "lavfi", "-i",
                    QString("testsrc2=size=%1x%2:rate=25:duration=%3").arg(width).arg(height).arg(seconds),
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-threads", "1", "-f", "mp4", path});
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

FakeEngineControl& FakeEngineControl::Get() {
  static FakeEngineControl control;
  return control;
}

// The result is kept until a run takes it, so Finish may come before the run starts.
void FakeEngineControl::Finish(const std::string& damaged, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  results_[damaged] = status;
  changed_.notify_all();
}

std::vector<std::string> FakeEngineControl::Started() {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

bool FakeEngineControl::IsRunning(const std::string& damaged) {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_.count(damaged) > 0;
}

void FakeEngineControl::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  results_.clear();
  started_.clear();
}

int FakeEngineControl::Run(const std::string& damaged, const std::string& output, const std::atomic<bool>& cancel) {
  std::unique_lock<std::mutex> lock(mutex_);
  started_.push_back(damaged);
  // Setting the cancel flag notifies nobody, so the wait below looks again every 20 ms or so.
  running_.insert(damaged);
  while (!results_.count(damaged) && !cancel) changed_.wait_for(lock, std::chrono::milliseconds(20));
  running_.erase(damaged);
  if (cancel) return 4;
  const int status = results_[damaged];
  // Taking the result out makes a second run of the same file wait for a Finish of its own.
  results_.erase(damaged);
  lock.unlock();
  if (status == 0) WriteBytes(QString::fromStdString(output), QByteArray("rebuilt ") + damaged.c_str());
  return status;
}

namespace {

class FakeEngine : public repair::Mp4RepairEngine {
 public:
  int Repair(const std::string& damaged, const std::string& /*reference*/, const std::string& output) override {
    return FakeEngineControl::Get().Run(damaged, output, cancel_);
  }
  int GetProgress() override { return 50; }
  void Cancel() override { cancel_ = true; }
  // Its rebuilds count no pictures.
  void KeepPictureCount(int64_t) override {}
  repair::LensPictures CountedPictures() const override { return {}; }
  std::string OutputProblem() const override { return {}; }

 private:
  // Each engine has its own flag and the factory makes a new engine on every call, so cancelling
  // one run leaves the others waiting.
  std::atomic<bool> cancel_{false};
};

// The rebuilt file is plain text that no decoder could open, so this reads nothing and reports
// success throughout.
class FakeExtractor : public repair::FrameExtractor {
 public:
  bool Prepare() override { return true; }
  double GetDurationMs() const override { return 1000; }
  bool Seek(double, bool) override { return true; }
  std::optional<double> NextVideoFrame() override { return 0.0; }
  void Release() override {}
};

}  // namespace

void InstallFakeEngine() {
  repair::FileRepair::SetMp4RepairEngineFactory([]() { return std::make_shared<FakeEngine>(); });
  repair::FileRepair::SetFrameExtractorFactory(
      [](const std::string&) { return std::make_unique<FakeExtractor>(); });
}

const QString& HealthyRecording() {
  static const QString path = [] {
    const QString made = FreshDir("healthy-recording") + "/healthy.mp4";
    EXPECT_TRUE(MakeVideo(made));
    return made;
  }();
  return path;
}

void EnsureReference(const QString& path) {
  // An empty path asks for no reference; an existing file is kept, and QFile::copy would refuse to
  // replace it.
  if (path.isEmpty() || QFile::exists(path)) return;
  QDir().mkpath(QFileInfo(path).absolutePath());
  EXPECT_TRUE(QFile::copy(HealthyRecording(), path));
}

std::shared_ptr<repair::RepairFileInfo> Record(const QString& dir, const QString& name, const QString& refer) {
  const QString damaged = dir + "/" + name;
  if (!QFile::exists(damaged)) {
    // The literal holds zero bytes, so its length of 20 is passed. It is split after x14 because
    // the f of ftyp would otherwise be read as one more hex digit.
    EXPECT_TRUE(repair::testing::WriteFile(
        damaged, QByteArray("\0\0\0\x14" "ftypisom\0\0\x02\0isom", 20) + name.toUtf8().repeated(8)));
  }
  EnsureReference(refer);
  auto info = std::make_shared<repair::RepairFileInfo>();
  info->SetDir(dir);
  info->SetFileName(name);
  info->SetReferFile(refer);
  return info;
}

}  // namespace salvora_test
