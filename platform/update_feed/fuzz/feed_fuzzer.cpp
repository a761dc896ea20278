// Update feeds: any bytes are answered with an error or with a version the
// feed offers; an offered version is never empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update_feed/feed_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string feed(reinterpret_cast<const char*>(data), size);
  const update_feed::CheckResult result = update_feed::ParseFeed(feed, "1.0.0");
  const bool offered = result.status != update_feed::CheckResult::Status::Error;
  if (offered != result.error.empty()) std::abort();
  if (offered && result.version.empty()) std::abort();
  return 0;
}
