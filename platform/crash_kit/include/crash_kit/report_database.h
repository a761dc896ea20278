// The crash-report database: a folder with the finished reports, pending or
// uploaded, and a settings file with the uploads switch.
//   <folder>/reports/<uuid>.report    written at a crash, not yet uploaded
//   <folder>/uploaded/<uuid>.report   accepted by the collector
//   <folder>/settings                 "uploads_enabled=0|1"
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace crash_kit {

struct Report {
  std::string uuid;
  int64_t creation_time = 0;  // seconds since 1970-01-01 UTC
  bool uploaded = false;
  std::string file_path;
};

class Settings {
 public:
  explicit Settings(std::string path) : path_(std::move(path)) {}
  bool SetUploadsEnabled(bool enabled);
  // False when unset or unreadable.
  bool GetUploadsEnabled() const;

 private:
  std::string path_;
};

class ReportDatabase {
 public:
  // Opens the folder, creating it when missing; null when that fails.
  static std::unique_ptr<ReportDatabase> Initialize(const std::string& folder);

  Settings* GetSettings() { return &settings_; }
  // 0 on success, else an errno value; reports are ordered by creation time.
  int GetCompletedReports(std::vector<Report>* reports) const;
  // 0 on success, else an errno value.
  int DeleteReport(const std::string& uuid);
  // Moves a pending report to the uploaded ones.
  int RecordUploadComplete(const std::string& uuid);

  const std::string& folder() const { return folder_; }
  std::string PendingFolder() const { return folder_ + "/reports"; }
  std::string UploadedFolder() const { return folder_ + "/uploaded"; }

 private:
  explicit ReportDatabase(std::string folder);

  std::string folder_;
  Settings settings_;
};

}  // namespace crash_kit
