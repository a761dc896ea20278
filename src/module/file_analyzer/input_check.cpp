#include "file_analyzer/input_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "llog/llog.h"
#include "posix_system/error_text.h"
#include "posix_system/native_path.h"
#include "util/path_util.h"
#include "util/qt_log.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace repair {

namespace {

enum class Head { kRecording, kOther, kTooShort, kUnreadable };

struct HeadResult {
  Head head = Head::kUnreadable;
  int error = 0;  // errno of an unreadable file
};

// A recording, even one that lost its index, begins with the header of a
// top-level box: size 0 (to the end of the file), 1 (64-bit size follows) or
// at least the header's 8 bytes, and one of the types below.
bool IsRecordingHead(const unsigned char (&header)[8]) {
  const uint32_t size = (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) |
                        uint32_t(header[3]);
  if (size != 0 && size != 1 && size < 8) return false;
  static constexpr std::array<const char*, 7> kTypes = {"ftyp", "mdat", "moov", "free", "skip", "wide", "uuid"};
  for (const char* type : kTypes) {
    if (std::memcmp(header + 4, type, 4) == 0) return true;
  }
  return false;
}

HeadResult ReadHead(const QString& path) {
  // Non-blocking, so that opening a FIFO does not wait for a writer (reading
  // it then fails: it cannot be read as a file).
  const int fd = open(posix::NativePath(PathUtil::ToStdString(path)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {Head::kUnreadable, errno};
  HeadResult result;
  struct stat st {};
  unsigned char header[8];
  if (fstat(fd, &st) != 0) {
    result = {Head::kUnreadable, errno};
  } else if (S_ISDIR(st.st_mode)) {
    result = {Head::kUnreadable, EISDIR};
  } else {
    const ssize_t got = pread(fd, header, sizeof header, 0);
    if (got < 0) {
      result = {Head::kUnreadable, errno};
    } else {
      const Head kind = got < static_cast<ssize_t>(sizeof header) ? Head::kTooShort
                        : IsRecordingHead(header)                 ? Head::kRecording
                                                                  : Head::kOther;
      result = {kind, 0};
    }
  }
  close(fd);
  return result;
}

QString Reason(const QString& path, int error) {
  const std::string text = posix::ErrorText(error);
  return text.empty() ? path : path + ": " + QString::fromStdString(text);
}

// No problem for a file that begins like a recording, nor, when other_serves,
// for any other file that holds a box header's worth of bytes.
InputProblem Judge(const QString& path, RepairError unreadable, RepairError not_video, bool other_serves) {
  const HeadResult head = ReadHead(path);
  if (head.head == Head::kUnreadable) {
    LLOG(ERROR) << "cannot read " << path << " : " << posix::ErrorText(head.error);
    return {unreadable, Reason(path, head.error)};
  }
  if (head.head == Head::kTooShort || (head.head == Head::kOther && !other_serves)) {
    LLOG(ERROR) << "not a recording : " << path;
    return {not_video, path};
  }
  return {};
}

}  // namespace

bool HasOwnIndex(const QString& path) {
  const AVInputFormat* mov = av_find_input_format("mov");
  AVFormatContext* format = nullptr;
  const std::string native = posix::NativePath(PathUtil::ToStdString(path));
  if (mov == nullptr || avformat_open_input(&format, native.c_str(), mov, nullptr) < 0) return false;
  bool samples = false;
  for (unsigned i = 0; i < format->nb_streams && !samples; ++i) {
    samples = avformat_index_get_entries_count(format->streams[i]) > 0;
  }
  avformat_close_input(&format);
  return samples;
}

bool BeginsWithMediaBox(const QString& path) { return ReadHead(path).head == Head::kRecording; }

InputProblem CheckDamagedFile(const QString& path) {
  return Judge(path, RepairError::FileUnreadable, RepairError::FileNotVideo, true);
}

InputProblem CheckReferenceFile(const QString& path) {
  if (InputProblem problem = Judge(path, RepairError::ReferFileUnreadable, RepairError::ReferFileNotVideo, false)) {
    return problem;
  }
  if (!HasOwnIndex(path)) {
    LLOG(ERROR) << "the reference has no index of its own : " << path;
    return {RepairError::ReferFileNoIndex, path};
  }
  return {};
}

InputProblem CheckUnitInputs(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) return {};
  const auto infos = unit->GetRepairFileInfos();
  for (const auto& info : infos) {
    if (!info || info->GetFilePath().isEmpty()) continue;
    if (InputProblem problem = CheckDamagedFile(info->GetFilePath())) return problem;
  }
  for (const auto& info : infos) {
    if (!info || info->GetReferFile().isEmpty()) continue;
    if (InputProblem problem = CheckReferenceFile(info->GetReferFile())) return problem;
  }
  return {};
}

}  // namespace repair
