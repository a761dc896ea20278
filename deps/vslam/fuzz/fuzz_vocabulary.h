// The vocabulary the map and configuration fuzzers load: a small tree trained on fixed random
// descriptors, written once per process to a scratch file.
#pragma once

#include <memory>
#include <string>

#include "vslam/wordtree/vocabulary.h"

namespace vslam {
namespace fuzz {

// The scratch file's path; the file is written on the first call.
const std::string& small_vocabulary_path();
std::unique_ptr<wordtree::Vocabulary> small_vocabulary();

} // namespace fuzz
} // namespace vslam
