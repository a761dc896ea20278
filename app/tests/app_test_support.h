// Helpers of the application tests: settings of the test home, media files
// made with the ffmpeg tool, and a repair engine the test drives by hand.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace repair {
class RepairFileInfo;
}

namespace salvora_test {

// Writes the settings file of the test home (before anything reads it).
void PrepareSettings();
// The organisation and application names the program uses.
void SetApplicationNames();
// A folder of its own for one test, below the test home.
QString FreshDir(const QString& name);
// Runs the ffmpeg tool with the arguments; true when it succeeded.
bool RunFfmpeg(const QStringList& arguments);
// A small H.264 MP4 of the given size and length.
bool MakeVideo(const QString& path, int width = 320, int height = 240, double seconds = 1.0);
// Writes bytes to a file, making its folder.
bool WriteBytes(const QString& path, const QByteArray& bytes);

// A container-rebuild engine whose runs wait until the test lets them finish.
// Installed process-wide into the repair job by InstallFakeEngine.
class FakeEngineControl {
 public:
  static FakeEngineControl& Get();

  // Lets the run for this damaged file return status (0 success).
  void Finish(const std::string& damaged, int status = 0);
  // Damaged files whose run has started, in order.
  std::vector<std::string> Started();
  bool IsRunning(const std::string& damaged);
  void Reset();

  // The engine's side.
  int Run(const std::string& damaged, const std::string& output, const std::atomic<bool>& cancel);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> results_;
  std::vector<std::string> started_;
  std::set<std::string> running_;
};

void InstallFakeEngine();

// A healthy recording to copy as a reference, made once per test binary.
const QString& HealthyRecording();
// Makes a reference file (a healthy recording) unless it exists.
void EnsureReference(const QString& path);
// A record whose damaged file (a recording that lost its index) and
// reference are made unless they exist: the job checks both before it starts.
std::shared_ptr<repair::RepairFileInfo> Record(const QString& dir, const QString& name,
                                               const QString& refer = QString());

}  // namespace salvora_test
