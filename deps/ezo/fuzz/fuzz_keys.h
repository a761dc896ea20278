// The key table of the cipher fuzzer and its seeds: six keys of 32 lower-case
// letters and digits, made for fuzzing (the program's keys are a setting).
#pragma once

#include <string>
#include <vector>

namespace ezo_fuzz {

inline std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (int i = 0; i < 6; ++i) {
    std::string key;
    for (int k = 0; k < 32; ++k) key.push_back("abcdefghijklmnopqrstuvwxyz0123456789"[(k * 11 + i * 7 + 3) % 36]);
    keys.push_back(key);
  }
  return keys;
}

}  // namespace ezo_fuzz
