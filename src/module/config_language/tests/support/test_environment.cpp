#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <filesystem>
#include <string>

namespace online_test {
namespace {

QString& Home() {
  static QString home;
  return home;
}

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::filesystem::create_directories(SALVORA_TEST_TMP);
    std::string pattern = std::string(SALVORA_TEST_TMP) + "/online-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) FAIL() << "mkdtemp failed";
    Home() = QString::fromStdString(pattern);
    setenv("HOME", pattern.c_str(), 1);
    setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (pattern + "/cache").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("HTTPS_PROXY");
    unsetenv("all_proxy");
    QCoreApplication::setOrganizationName("Corvana");
    QCoreApplication::setApplicationName("SalvoraTest");
    QCoreApplication::setApplicationVersion("1.0.0");
    // Kept to the end of the process: singletons with Qt objects outlive main.
    new QCoreApplication(argc_, argv_);
  }

  void TearDown() override { QDir(Home()).removeRecursively(); }

 private:
  int argc_ = 1;
  char name_[16] = "online_tests";
  char* argv_[2] = {name_, nullptr};
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

QString HomeDir() { return Home(); }

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

void Spin(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}

std::unique_ptr<QSettings> Settings() {
  const QString dir = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).first();
  return std::make_unique<QSettings>(dir + "/startup.ini", QSettings::IniFormat);
}

void ResetAppData() {
  const QString data = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).first();
  Settings()->clear();
  QDir(data).removeRecursively();
  QDir().mkpath(data);
}

}  // namespace online_test
