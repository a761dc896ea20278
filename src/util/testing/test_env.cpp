/*
 * Gives tests an application object, private folders, captured output, a bounded wait and fixture
 * files. ScopedTestEnv points the home, XDG and temporary folders into a fresh directory, so code
 * that looks up its paths afterwards stays out of the user's own. LogCapture works through the
 * capture functions of GoogleTest, and MakeVideo runs the ffmpeg program, which must be on the
 * search path.
 */
#include "util/testing/test_env.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

namespace repair::testing {

void EnsureApp() {
  if (QCoreApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QCoreApplication keeps references to argc and argv, so they must live as long as it does;
  // hence the statics.
  static int argc = 1;
  static char name[] = "repair-test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Corvana");
  QCoreApplication::setApplicationName("SalvoraTest");
}

ScopedTestEnv::ScopedTestEnv() {
  // QTemporaryDir does not create missing parents, so the base folder has to be there first.
  QDir().mkpath(SALVORA_TEST_TMP);
  dir_ = std::make_unique<QTemporaryDir>(QString(SALVORA_TEST_TMP) + "/env-XXXXXX");
  const QString root = dir_->path();
  const struct {
    const char* name;
    const char* sub;
  } vars[] = {{"HOME", "home"},          {"XDG_CONFIG_HOME", "home/.config"},
              {"XDG_DATA_HOME", "home/.local/share"}, {"XDG_CACHE_HOME", "home/.cache"},
              {"XDG_RUNTIME_DIR", "run"}, {"TMPDIR", "tmp"}};
  for (const auto& var : vars) {
    const QString path = root + "/" + var.sub;
    QDir().mkpath(path);
    // Owner-only access is what XDG_RUNTIME_DIR requires.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv(var.name, path.toUtf8().constData(), 1);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

LogCapture::LogCapture() {
  // Output still buffered from before would otherwise land in the capture.
  fflush(stdout);
  fflush(stderr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
}

// Ends a capture nobody has read, so that the streams are restored and another capture can start.
LogCapture::~LogCapture() { Text(); }

const std::string& LogCapture::Text() {
  // The first call ends the capture and later ones return the same text, so call it after the code
  // under test has written. All of stdout comes before stderr, whatever the real order was.
  if (capturing_) {
    fflush(stdout);
    fflush(stderr);
    text_ = ::testing::internal::GetCapturedStdout();
    text_ += ::testing::internal::GetCapturedStderr();
    capturing_ = false;
  }
  return text_;
}

size_t LogCapture::Count(const std::string& needle) {
  const std::string& text = Text();
  size_t count = 0;
  // The search moves on by one character, so overlapping hits count: "aa" occurs twice in "aaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    // Lets queued signals and timers of this thread run, since done may depend on them.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

bool MakeVideo(const QString& path, int width, int height, double seconds, const QStringList& extra) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   QString("testsrc=size=%1x%2:rate=25").arg(width).arg(height), "-t",
                   QString::number(seconds)};
  // One encoder thread: an encoder's output depends on its thread count, and
  // a fixture must be the same bytes on every machine.
  args << (extra.isEmpty() ? QStringList{"-c:v", "mpeg4", "-q:v", "5"} : extra) << "-threads" << "1" << path;
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", args);
  // Also false when ffmpeg cannot be started or needs more than a minute.
  if (!ffmpeg.waitForFinished(60000)) return false;
  return ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0 && QFile::exists(path);
}

QByteArray FileHash(const QString& path) {
  QFile file(path);
  // Empty means unreadable; an empty file still gives a hash of 64 hex digits.
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result().toHex();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(bytes) == bytes.size();
}

}  // namespace repair::testing
