#include "extra_info/http_source.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace extra_info {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

CurlPtr NewHandle() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlPtr(curl_easy_init());
}

// Options every request gets: only http and https, and TLS peers verified. A redirect
// is not followed: its status is the answer.
void SetCommonOptions(CURL* handle, const std::string& url, const HttpTimeouts& timeouts) {
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds);
}

// Response status, or kNoStatus when the library has none.
int ResponseStatus(CURL* handle, long* status) {
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, status) != CURLE_OK || *status == 0) {
    return HttpSource::kNoStatus;
  }
  return 0;
}

bool IsSuccess(long status) { return status >= 200 && status <= 299; }

struct RangeSink {
  CURL* handle;
  uint8_t* out;
  size_t wanted;
  uint64_t offset;
  size_t received = 0;
  bool statusChecked = false;
  bool discard = false;   // body of an error answer
  bool rejected = false;  // the answer is not the asked range
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<RangeSink*>(user);
  const size_t n = size * count;
  if (!sink->statusChecked) {
    sink->statusChecked = true;
    long status = 0;
    curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
    if (!IsSuccess(status)) {
      sink->discard = true;
    } else if (status == 200 && sink->offset != 0) {
      // The whole file from its start: the server ignored the range.
      sink->rejected = true;
      return 0;
    }
  }
  if (sink->discard) return n;
  if (n > sink->wanted - sink->received) {
    sink->rejected = true;  // more than asked for: stop the transfer
    return 0;
  }
  std::memcpy(sink->out + sink->received, data, n);
  sink->received += n;
  return n;
}

}  // namespace

HttpSource::HttpSource(const std::string& url, int64_t networkId, HttpTimeouts timeouts)
    : url_(url), networkId_(networkId), timeouts_(timeouts) {}

int HttpSource::GetSize(uint64_t* size) {
  CurlPtr handle = NewHandle();
  if (!handle) return kNoStatus;
  SetCommonOptions(handle.get(), url_, timeouts_);
  curl_easy_setopt(handle.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, timeouts_.sizeRequestSeconds);
  CURLcode rc = curl_easy_perform(handle.get());
  if (rc != CURLE_OK) return static_cast<int>(rc);
  long status = 0;
  if (int r = ResponseStatus(handle.get(), &status)) return r;
  if (!IsSuccess(status)) return static_cast<int>(status);
  curl_off_t length = -1;
  rc = curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (rc != CURLE_OK) return static_cast<int>(rc);
  if (length < 0) return kUnknownSize;
  *size = static_cast<uint64_t>(length);
  return 0;
}

int HttpSource::Read(void* buffer, int32_t length, uint64_t offset) {
  if (length < 0 || (length > 0 && buffer == nullptr)) return kNotSupported;
  if (length == 0) return 0;
  if (offset > UINT64_MAX - static_cast<uint64_t>(length)) return kNotSupported;
  CurlPtr handle = NewHandle();
  if (!handle) return kNoStatus;
  SetCommonOptions(handle.get(), url_, timeouts_);

  const std::string range = "Range: bytes=" + std::to_string(offset) + "-" +
                            std::to_string(offset + static_cast<uint64_t>(length) - 1);
  SlistPtr headers(curl_slist_append(nullptr, range.c_str()));
  if (!headers) return kNoStatus;
  curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
  // A stalled transfer is dropped; a slow but moving one may take as long as it needs.
  curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_TIME, timeouts_.stallSeconds);

  RangeSink sink{handle.get(), static_cast<uint8_t*>(buffer), static_cast<size_t>(length), offset};
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &sink);

  const CURLcode rc = curl_easy_perform(handle.get());
  if (sink.rejected) return kUnexpectedBody;
  if (rc != CURLE_OK) return static_cast<int>(rc);
  long status = 0;
  if (int r = ResponseStatus(handle.get(), &status)) return r;
  if (!IsSuccess(status)) return static_cast<int>(status);
  if (status != 206 && !(status == 200 && offset == 0)) return kUnexpectedBody;
  if (sink.received != sink.wanted) return kUnexpectedBody;
  return 0;
}

int HttpSource::Write(const void*, int32_t, int64_t) { return kNotSupported; }

int HttpSource::Truncate(uint64_t) { return kNotSupported; }

}  // namespace extra_info
