#include "file_analyzer/input_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "llog/llog.h"
#include "mp4.h"
#include "posix_system/error_text.h"
#include "posix_system/native_path.h"
#include "util/path_util.h"
#include "util/qt_log.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace repair {

namespace {

// kOther: does not begin like a recording but holds signs of one; kNoMedia: none.
enum class Head { kRecording, kOther, kNoMedia, kTooShort, kUnreadable };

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

// Signs of a recording in a file that does not begin like one (it lost its
// first bytes): a box header of the container, or the start of a video
// sample: a run of length-prefixed H.264/H.265 units, an MPEG-4 picture start
// code, a ProRes frame. Looked for in windows spread over the file, so that a
// damaged stretch at its start hides nothing; a text or random bytes show none.
constexpr int kSignWindows = 16;
constexpr size_t kSignWindowBytes = 64 << 10;
// The largest length a video unit's prefix may give (a picture of a camera's
// highest bitrate fits many times over).
constexpr uint32_t kLargestUnit = 16 << 20;

uint32_t Be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A box of the container whose size fits what follows; media data may
// claim more than a cut recording still holds.
bool IsBoxHeaderAt(const unsigned char* p, uint64_t bytes_left) {
  static constexpr std::array<const char*, 12> kTypes = {"mdat", "moov", "ftyp", "moof", "mfra", "free",
                                                         "skip", "wide", "uuid", "trak", "mvhd", "udta"};
  bool known = false;
  for (const char* type : kTypes) known = known || std::memcmp(p + 4, type, 4) == 0;
  if (!known) return false;
  const uint32_t size = Be32(p);
  if (std::memcmp(p + 4, "mdat", 4) == 0) return size == 0 || size == 1 || size >= 8;
  return size >= 8 && size <= bytes_left;
}

// The header of an H.264 or H.265 unit: forbidden bit clear, and an H.264
// type of a picture or its parameters, or an H.265 type in use with layer 0
// and a temporal id.
bool IsUnitHeader(const unsigned char* p, size_t available) {
  if (available < 1 || (p[0] & 0x80) != 0) return false;
  const int avc = p[0] & 0x1F;
  if (avc >= 1 && avc <= 12) return true;
  if (available < 2) return false;
  const int hevc = (p[0] >> 1) & 0x3F;
  return hevc <= 40 && (p[0] & 1) == 0 && (p[1] >> 3) == 0 && (p[1] & 7) != 0;
}

// Three units in a row, each its length then its header; a unit whose end
// lies past the window counts as the last one there is to see.
bool IsUnitRunAt(const unsigned char* p, size_t available) {
  size_t at = 0;
  for (int unit = 0; unit < 3; ++unit) {
    if (at + 6 > available) return unit >= 2;
    const uint32_t length = Be32(p + at);
    if (length < 2 || length > kLargestUnit || !IsUnitHeader(p + at + 4, available - at - 4)) return false;
    at += 4 + length;
  }
  return true;
}

bool HasSignAt(const unsigned char* p, size_t available, uint64_t bytes_left) {
  if (available < 8) return false;
  if (IsBoxHeaderAt(p, bytes_left)) return true;
  static const unsigned char kPictureStart[4] = {0, 0, 1, 0xB6};
  if (std::memcmp(p, kPictureStart, 4) == 0) return true;
  if (std::memcmp(p + 4, "icpf", 4) == 0 && Be32(p) >= 8 && Be32(p) <= kLargestUnit) return true;
  return IsUnitRunAt(p, available);
}

bool HoldsMediaSigns(int fd, uint64_t size) {
  std::vector<unsigned char> window(kSignWindowBytes);
  for (int i = 0; i < kSignWindows; ++i) {
    const uint64_t start = size * i / kSignWindows;
    const ssize_t got = pread(fd, window.data(), window.size(), static_cast<off_t>(start));
    if (got <= 0) continue;
    for (size_t at = 0; at < static_cast<size_t>(got); ++at) {
      if (HasSignAt(window.data() + at, static_cast<size_t>(got) - at, size - start - at)) return true;
    }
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
      Head kind = got < static_cast<ssize_t>(sizeof header) ? Head::kTooShort
                  : IsRecordingHead(header)                 ? Head::kRecording
                                                            : Head::kOther;
      if (kind == Head::kOther && !HoldsMediaSigns(fd, static_cast<uint64_t>(st.st_size))) kind = Head::kNoMedia;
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
  if (head.head == Head::kTooShort || head.head == Head::kNoMedia || (head.head == Head::kOther && !other_serves)) {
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
  // The engine's own open, as a repair runs it: a file FFmpeg reads may still
  // hold what the engine cannot take.
  const std::string problem = cvn::mp4repair::Mp4::ReferenceProblem(PathUtil::ToStdString(path));
  if (!problem.empty()) {
    LLOG(ERROR) << "the repair cannot use the reference " << path << " : " << problem;
    return {RepairError::ReferFileUnusable, path + ": " + QString::fromStdString(problem)};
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
