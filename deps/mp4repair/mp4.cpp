#include "mp4.h"

#include <algorithm>
#include <exception>

#include "atom.h"
#include "atomfile.h"
#include "background_copy.h"
#include "awl/text_encoding.h"
#include "llog/llog.h"
#include "mp4_avlog.h"
#include "mp4_paths.h"
#include "mp4_trailer.h"
#include "posix_system/native_path.h"
#include "track.h"

namespace cvn::mp4repair {

Mp4::Mp4() = default;

Mp4::~Mp4() { Close(); }

std::string Mp4::ToUtf8(const std::string& path) {
  if (path.empty() || awl::IsValidUtf8(path)) return path;
  return awl::LocalToUtf8(path);
}

int Mp4::GetProgress() const {
  const int scan = scanned_.load(std::memory_order_relaxed)
                       ? 100
                       : progress_.load(std::memory_order_relaxed);
  const int written = written_.load(std::memory_order_relaxed);
  if (written < 0) return scan * kScanShare / 100;
  return std::min(99, scan * kScanShare / 100 + written * (100 - kScanShare) / 100);
}

RepairStatus Mp4::Repair(std::string damaged, std::string reference, std::string output) {
  // The detectors quieten FFmpeg while they probe; the caller's level returns.
  AvLogState log_state;
  // Every system call below sees the paths in the one form the system gets.
  damaged = posix::NativePath(ToUtf8(damaged));
  reference = posix::NativePath(ToUtf8(reference));
  output = posix::NativePath(ToUtf8(output));
  if (SameFile(output, damaged) || SameFile(output, reference)) {
    LLOG(ERROR) << "The repaired file would overwrite an input: " << output;
    return kRepairFailed;
  }
  wrote_output_ = false;
  write_cancelled_ = false;
  output_problem_.clear();
  written_.store(-1, std::memory_order_relaxed);
  scanned_.store(false, std::memory_order_relaxed);
  inputs_.clear();
  StartWrite(damaged, reference, output);
  RepairStatus status = kRepairFailed;
  try {
    status = RepairFiles(damaged, reference, output);
  } catch (...) {
    // What carries no text goes on to the caller, without the output.
    StopWrite();
    if (wrote_output_) RemoveIfSame(output, output_id_);
    throw;
  }
  StopWrite();
  if (status != kRepairOk && wrote_output_) RemoveIfSame(output, output_id_);
  return status;
}

RepairStatus Mp4::RepairFiles(const std::string& damaged, const std::string& reference,
                              const std::string& output) {
  if (!OpenReference(reference)) return kRepairReferenceUnreadable;
  try {
    int result = RealRepair(damaged, 0, -1);
    // Once the first way found no media data, each further way is tried in
    // turn until one finds it or the user stops, whatever failed before.
    if (result == 5) {
      for (int strategy = 1; strategy <= 3; ++strategy) {
        LLOG(INFO) << "Trying a different approach to locate mdat start";
        result = RealRepair(damaged, strategy, -1);
        if (result == 0 || result == 4) break;
      }
    }
    if (result == 4) return kRepairCancelled;
    if (result != 0) return kRepairFailed;
    if (!Save(output)) return write_cancelled_ ? kRepairCancelled : kRepairFailed;
  } catch (const std::string& error) {
    LLOG(INFO) << error;
    return kRepairFailed;
  } catch (const std::exception& error) {
    LLOG(ERROR) << "Repair failed: " << error.what();
    return kRepairFailed;
  }
  try {
    return CopyTrailer(reference, output);
  } catch (const std::exception& error) {
    LLOG(ERROR) << "Could not copy the metadata trailer: " << error.what();
    return kRepairTrailerReadFailed;
  }
}

}  // namespace cvn::mp4repair
