// A fresh scratch folder per test under the build's test folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace iosource_test {

inline std::string FreshDir(const std::string& name = "d") {
  namespace fs = std::filesystem;
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::path(SALVORA_TEST_TMP) / "iosource" /
                 (std::string(info->test_suite_name()) + "." + info->name()) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

}  // namespace iosource_test
