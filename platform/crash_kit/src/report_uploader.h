// Uploads pending reports of a database to the collector: one multipart POST
// per report, its annotations as fields and the report file as "report".
#pragma once

#include <cstddef>
#include <string>

#include "crash_kit/report_database.h"

namespace crash_kit {

// True for https, and for http to a loopback host.
bool IsAcceptedUploadUrl(const std::string& url);

// Uploads at most `limit` pending reports, oldest first, when the database's
// uploads switch is on; each report the collector accepts (2xx) is recorded
// as uploaded. Returns how many were accepted.
size_t UploadPendingReports(ReportDatabase* database, const std::string& url, size_t limit);

}  // namespace crash_kit
