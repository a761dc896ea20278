// Shared helpers of the repair libraries' tests: a private HOME and XDG tree,
// one Qt application object, and a capture of the log lines.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

namespace repair::testing {

// Creates the process's Qt application object on first use (offscreen).
void EnsureApp();

// Points HOME, the XDG folders and TMPDIR at a fresh temporary tree for the
// life of the object; restores nothing (each test binary owns its process).
class ScopedTestEnv {
 public:
  ScopedTestEnv();
  QString Root() const { return dir_->path(); }
  QString Path(const QString& name) const { return dir_->path() + "/" + name; }

 private:
  std::unique_ptr<QTemporaryDir> dir_;
};

// Collects what the logger writes to standard output and error while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // Stops capturing (once) and returns the text.
  const std::string& Text();
  bool Contains(const std::string& needle) { return Text().find(needle) != std::string::npos; }
  size_t Count(const std::string& needle);

 private:
  bool capturing_ = true;
  std::string text_;
};

// Runs the event loop until done() holds or timeout_ms pass; true when it held.
bool WaitFor(const std::function<bool()>& done, int timeout_ms);

// Encodes a short test-pattern video with the ffmpeg tool (extra arguments go
// before the output path); true when the file was written.
bool MakeVideo(const QString& path, int width, int height, double seconds,
               const QStringList& extra = {});

// SHA-256 of a file's bytes (empty when it does not open).
QByteArray FileHash(const QString& path);

// Writes a file of the given bytes, creating its folder.
bool WriteFile(const QString& path, const QByteArray& bytes);

}  // namespace repair::testing
