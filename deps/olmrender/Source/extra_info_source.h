// The byte source under an asset's metadata trailer: the local file, or the
// remote file read with HTTP range requests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Source/asset.h"
#include "Source/url.h"
#include "extra_info/io_source.h"

namespace olmrender {

std::unique_ptr<extra_info::IOSource> CreateExtraInfoSource(const Url& url,
                                                            const std::string& cacheDir,
                                                            int64_t networkId);

}  // namespace olmrender
