// File-system helpers of the ulv image modules.
#pragma once

#include <string>

namespace ulv {
namespace file_utils {

// Creates the '/'-separated path and its missing parents. 0 when the path is a
// directory afterwards, else -1.
int MakeDirs(std::string path);

}  // namespace file_utils
}  // namespace ulv
