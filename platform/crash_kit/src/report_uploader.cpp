/*
 * Sends pending reports to the collector with libcurl and moves each accepted one out of the
 * pending folder. UploadPendingReports first checks the uploads switch and the address, then lists
 * the reports and passes them to Upload one at a time. A report that fails stays pending, so a
 * later run can try it again.
 */
#include "report_uploader.h"

#include <curl/curl.h>

#include <memory>
#include <vector>

#include "crash_kit/kit_log.h"
#include "report_file.h"

namespace crash_kit {
namespace {

// Returning less than the full size would make libcurl abort the transfer.
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

bool Upload(const Report& report, const std::string& url) {
  ReportFile file;
  if (!ReadReportFile(report.file_path, &file)) return false;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return false;
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> form(curl_mime_init(curl.get()),
                                                             curl_mime_free);
  for (const auto& [key, value] : file.annotations) {
    curl_mimepart* part = curl_mime_addpart(form.get());
    curl_mime_name(part, key.c_str());
    curl_mime_data(part, value.c_str(), value.size());
  }
  curl_mimepart* uuid = curl_mime_addpart(form.get());
  curl_mime_name(uuid, "guid");
  curl_mime_data(uuid, file.uuid.c_str(), CURL_ZERO_TERMINATED);
  curl_mimepart* body = curl_mime_addpart(form.get());
  curl_mime_name(body, "report");
  curl_mime_filedata(body, report.file_path.c_str());
  curl_mime_filename(body, (file.uuid + ".report").c_str());

  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, form.get());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  // A redirect is not followed, so the report goes to no host but the one that was checked; the
  // 3xx status then counts as a failure.
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  // Loopback hosts are reached directly even when the environment names a proxy.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
  // Uploads may run on a thread, where libcurl must not use signals for its timeouts.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, DiscardBody);
  const CURLcode result = curl_easy_perform(curl.get());
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // libcurl reports a completed 404 as CURLE_OK, so the status is checked as well.
  if (result != CURLE_OK || status < 200 || status > 299) {
    CRASH_KIT_LOG(ERROR) << "crash report upload failed: " << curl_easy_strerror(result)
                         << ", status " << status;
    return false;
  }
  return true;
}

}  // namespace

// Parsing the address and comparing the whole host keeps out plain http to names that merely begin
// with localhost. Text without a scheme is refused, as no flag lets libcurl guess one.
bool IsAcceptedUploadUrl(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return false;
  }
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  const std::string scheme_text = scheme ? scheme : "";
  const std::string host_text = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (scheme_text == "https") return !host_text.empty();
  return scheme_text == "http" &&
         (host_text == "127.0.0.1" || host_text == "localhost" || host_text == "[::1]");
}

size_t UploadPendingReports(ReportDatabase* database, const std::string& url, size_t limit) {
  if (database == nullptr || !database->GetSettings()->GetUploadsEnabled()) return 0;
  if (!IsAcceptedUploadUrl(url)) {
    CRASH_KIT_LOG(ERROR) << "crash report upload address refused";
    return 0;
  }
  std::vector<Report> reports;
  if (database->GetCompletedReports(&reports) != 0) return 0;
  size_t accepted = 0;
  size_t tried = 0;
  for (const Report& report : reports) {
    if (report.uploaded || tried >= limit) continue;
    // Attempts count against the limit, not successes: with limit 1 and three pending reports, a
    // failed first upload ends the run with 0.
    ++tried;
    if (Upload(report, url) && database->RecordUploadComplete(report.uuid) == 0) ++accepted;
  }
  return accepted;
}

}  // namespace crash_kit
