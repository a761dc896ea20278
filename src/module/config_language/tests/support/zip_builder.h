// Builds a zip archive in memory from (name, content) pairs.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace online_test {

using ZipFiles = std::vector<std::pair<std::string, std::string>>;

std::string BuildZip(const ZipFiles& files);

}  // namespace online_test
