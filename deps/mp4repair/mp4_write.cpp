// Writing the repaired file. The damaged file's media is most of it: its
// copy starts with the repair, where the damaged file's own media box says
// the media begins, and runs beside the reading of the reference and the
// scan; the boxes around the media are written once the scan has ended. A
// scan that finds the media elsewhere has it copied again.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "atom.h"
#include "atomerror.h"
#include "atomfile.h"
#include "background_copy.h"
#include "bufferedatom.h"
#include "llog/llog.h"
#include "mp4.h"
#include "posix_system/error_text.h"

namespace cvn::mp4repair {

namespace {

// Damaged files longer than this get the 64-bit media box header, as the
// scan decides.
constexpr int64_t kLargeMedia = 2000000000;

// The length of the file's first box when it is an "ftyp", else 0.
int64_t FileTypeLength(AtomFile& file) {
  if (file.Size() < 8) return 0;
  const uint32_t length = file.ReadUInt32();
  char type[4];
  file.ReadBytes(type, 4);
  return std::equal(type, type + 4, "ftyp") && length >= 8 ? int64_t(length) : 0;
}

}  // namespace

void Mp4::StartWrite(const std::string& damaged, const std::string& reference,
                     const std::string& output) {
  FileId reference_id;
  FileId damaged_id;
  int64_t ftyp = 0;
  int64_t start = -1;
  int64_t size = 0;
  // Files that cannot be read are left to the repair to report.
  try {
    AtomFile file;
    if (!file.OpenRead(reference) || !file.Identify(&reference_id)) return;
    ftyp = FileTypeLength(file);
    BufferedAtom media(damaged);
    start = FindMdat(media, 0);
    size = media.FileSize();
    if (start < 0 || start >= size || !media.Identify(&damaged_id)) return;
  } catch (const std::string&) {
    return;
  }
  const int source = open(damaged.c_str(), O_RDONLY | O_CLOEXEC);
  FileId source_id;
  if (source < 0) return;
  if (!IdentifyDescriptor(source, &source_id) || !(source_id == damaged_id)) {
    close(source);
    return;
  }
  auto target = std::make_unique<AtomFile>();
  if (!target->OpenWrite(output, {reference_id, damaged_id})) {
    close(source);
    return;
  }
  wrote_output_ = target->Identify(&output_id_);
  const int64_t to = ftyp + (size > kLargeMedia ? 16 : 8);
  const int64_t count = size - start;
  written_.store(0, std::memory_order_relaxed);
  // Progress is the part of the output that the copy has reached; a cancel
  // stops the copy within a step.
  early_ = std::make_unique<BackgroundCopy>(
      source, start, target->Descriptor(), to, count, [this, to, count](int64_t copied) {
        written_.store(int(std::min<int64_t>(99, (to + copied) * 100 / (to + count))),
                       std::memory_order_relaxed);
        return !cancel_.load(std::memory_order_relaxed);
      });
  out_ = std::move(target);
}

const std::string& Mp4::NoteOutputProblem(const std::string& output, int error) {
  const std::string reason = posix::ErrorText(error);
  output_problem_ = reason.empty() ? output : output + ": " + reason;
  return output_problem_;
}

void Mp4::StopWrite() {
  early_.reset();
  out_.reset();
}

bool Mp4::WriteFile(const std::string& output, const std::vector<uint8_t>& extra) {
  auto ftyp = root_->Find("ftyp");
  auto moov = root_->Find("moov");
  auto mdat = root_->Find("mdat");
  scanned_.store(true, std::memory_order_relaxed);
  auto* node = dynamic_cast<BufferedAtom*>(mdat.get());
  // The output is checked on its opened descriptor against the inputs as
  // opened, so no spelling of a path lets it overwrite one of them.
  std::vector<FileId> keep = inputs_;
  FileId media;
  if (node && node->Identify(&media)) keep.push_back(media);
  const int64_t header = (ftyp ? ftyp->length : 0) + mdat->HeaderSize();
  const int64_t media_length = node ? node->end - node->begin : 0;
  // The early copy serves when it copied this media to this place of a file
  // that none of the inputs is.
  const bool early = early_ && node && early_->Reads(media) && early_->from() == node->begin &&
                     early_->to() == header && out_ &&
                     std::none_of(keep.begin(), keep.end(),
                                  [this](const FileId& id) { return id == output_id_; });
  if (early_ && !early) {
    LLOG(INFO) << "The media begins elsewhere than the early copy took it: written again.";
    StopWrite();
    if (wrote_output_) RemoveIfSame(output, output_id_);
    wrote_output_ = false;
  }
  if (cancel_.exchange(false, std::memory_order_relaxed)) {
    write_cancelled_ = true;
    return false;
  }

  std::unique_ptr<AtomFile> file = std::move(out_);
  if (early) {
    early_->Limit(media_length);
    int64_t copied = 0;
    const MediaCopy::Result result = early_->Wait(&copied);
    const int error = early_->error();
    early_.reset();
    if (result == MediaCopy::Result::kReadFailed) Fail("Could not read chars");
    if (result == MediaCopy::Result::kWriteFailed) {
      LLOG(ERROR) << "Could not write the repaired file: " << NoteOutputProblem(output, error);
      return false;
    }
    if (result == MediaCopy::Result::kStopped || cancel_.load(std::memory_order_relaxed)) {
      cancel_.store(false, std::memory_order_relaxed);
      write_cancelled_ = true;
      LLOG(INFO) << "Cancelled while writing: " << output;
      return false;
    }
    if (ftyp) ftyp->Write(*file);
    mdat->WriteHeader(*file);
    file->Seek(header + media_length);
  } else {
    file = std::make_unique<AtomFile>();
    if (!file->OpenWrite(output, keep)) {
      // An output that is one of the inputs is refused without a code.
      LLOG(INFO) << "Could not create file for writing: "
                 << (file->error() == 0 ? output : NoteOutputProblem(output, file->error()));
      return false;
    }
    wrote_output_ = file->Identify(&output_id_);
    // Progress follows the bytes written; a cancel stops the copy of the
    // media within one of its steps.
    const int64_t total = header + media_length + moov->length + int64_t(extra.size());
    written_.store(0, std::memory_order_relaxed);
    file->Watch([this, total](int64_t position) {
      if (total > 0) {
        written_.store(int(std::min<int64_t>(99, position * 100 / total)),
                       std::memory_order_relaxed);
      }
      return !cancel_.load(std::memory_order_relaxed);
    });
    if (ftyp) ftyp->Write(*file);
    mdat->Write(*file);
    if (file->Stopped()) {
      cancel_.store(false, std::memory_order_relaxed);
      write_cancelled_ = true;
      LLOG(INFO) << "Cancelled while writing: " << output;
      return false;
    }
  }
  moov->Write(*file);
  if (!extra.empty()) file->WriteVector(extra);
  // The early copy may have run past the media's end.
  const bool ok = file->Flush() && file->Truncate(file->Tell());
  const int error = file->error();
  file->Close();
  if (!ok) LLOG(ERROR) << "Could not write the repaired file: " << NoteOutputProblem(output, error);
  return ok;
}

}  // namespace cvn::mp4repair
