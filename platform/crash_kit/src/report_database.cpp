/*
 * Keeps crash reports as files whose folder tells their state, so marking one uploaded is a
 * rename. Initialize creates the folders the other calls rely on; listing reads each report
 * through ReadReportFile, while deleting and marking build the path from the uuid alone. The
 * uploads switch lives in a separate file that is replaced whole.
 */
#include "crash_kit/report_database.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "report_file.h"

namespace crash_kit {
namespace fs = std::filesystem;

namespace {

constexpr char kSuffix[] = ".report";

int ErrorValue(const std::error_code& error) { return error ? error.value() : 0; }

void List(const std::string& folder, bool uploaded, std::vector<Report>* reports) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error) || entry.path().extension() != kSuffix) continue;
    ReportFile file;
    // The uuid inside must equal the file name, because DeleteReport and RecordUploadComplete find
    // the file by uuid. The signal writer's ".tmp" files have already dropped out by their
    // extension.
    if (!ReadReportFile(entry.path().string(), &file) ||
        file.uuid != entry.path().stem().string()) {
      continue;
    }
    reports->push_back({file.uuid, file.time, uploaded, entry.path().string()});
  }
}

}  // namespace

bool Settings::SetUploadsEnabled(bool enabled) {
  // Writing aside and renaming lets a reader find either the old switch or the new one, and a
  // failed write leaves the old one in place.
  const std::string temporary = path_ + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "uploads_enabled=" << (enabled ? 1 : 0) << "\n";
    if (!out.flush()) return false;
  }
  std::error_code error;
  fs::rename(temporary, path_, error);
  return !error;
}

bool Settings::GetUploadsEnabled() const {
  std::ifstream in(path_);
  std::string line;
  return std::getline(in, line) && line == "uploads_enabled=1";
}

// settings_ is built from folder_, so folder_ must stay declared first in the class.
ReportDatabase::ReportDatabase(std::string folder)
    : folder_(std::move(folder)), settings_(folder_ + "/settings") {}

std::unique_ptr<ReportDatabase> ReportDatabase::Initialize(const std::string& folder) {
  if (folder.empty()) return nullptr;
  std::unique_ptr<ReportDatabase> database(new ReportDatabase(folder));
  std::error_code error;
  for (const std::string& path : {folder, database->PendingFolder(), database->UploadedFolder()}) {
    fs::create_directories(path, error);
    if (error || !fs::is_directory(path, error)) return nullptr;
  }
  return database;
}

int ReportDatabase::GetCompletedReports(std::vector<Report>* reports) const {
  if (reports == nullptr) return EINVAL;
  std::error_code error;
  if (!fs::is_directory(PendingFolder(), error) || !fs::is_directory(UploadedFolder(), error)) {
    return ENOENT;
  }
  List(PendingFolder(), false, reports);
  List(UploadedFolder(), true, reports);
  std::stable_sort(reports->begin(), reports->end(), [](const Report& a, const Report& b) {
    return a.creation_time < b.creation_time;
  });
  return 0;
}

int ReportDatabase::DeleteReport(const std::string& uuid) {
  // The check also keeps slashes and dots out of the paths built below.
  if (!IsUuidText(uuid)) return EINVAL;
  std::error_code error;
  // remove gives false without an error for a missing file, so both folders are tried and ENOENT
  // means neither had it.
  const bool pending = fs::remove(PendingFolder() + "/" + uuid + kSuffix, error);
  if (error) return ErrorValue(error);
  const bool uploaded = fs::remove(UploadedFolder() + "/" + uuid + kSuffix, error);
  if (error) return ErrorValue(error);
  return pending || uploaded ? 0 : ENOENT;
}

int ReportDatabase::RecordUploadComplete(const std::string& uuid) {
  if (!IsUuidText(uuid)) return EINVAL;
  std::error_code error;
  fs::rename(PendingFolder() + "/" + uuid + kSuffix, UploadedFolder() + "/" + uuid + kSuffix,
             error);
  return ErrorValue(error);
}

}  // namespace crash_kit
