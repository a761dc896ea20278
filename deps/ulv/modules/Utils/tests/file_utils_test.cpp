#include "Utils/file_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class MakeDirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(SALVORA_TEST_TMP) / "make_dirs" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  fs::path root_;
};

TEST_F(MakeDirsTest, CreatesMissingLevelsBelowAnExistingOne) {
  fs::create_directory(root_ / "a");
  EXPECT_EQ(0, ulv::file_utils::MakeDirs((root_ / "a/b/c").string()));
  EXPECT_TRUE(fs::is_directory(root_ / "a/b"));
  EXPECT_TRUE(fs::is_directory(root_ / "a/b/c"));
}

TEST_F(MakeDirsTest, ExistingDirectoryIsLeftAlone) {
  fs::create_directory(root_ / "a");
  std::ofstream(root_ / "a/keep") << "x";
  EXPECT_EQ(0, ulv::file_utils::MakeDirs((root_ / "a").string()));
  EXPECT_TRUE(fs::exists(root_ / "a/keep"));
}

TEST_F(MakeDirsTest, FileInTheWayFails) {
  std::ofstream(root_ / "f") << "x";
  EXPECT_EQ(-1, ulv::file_utils::MakeDirs((root_ / "f").string()));
  EXPECT_EQ(-1, ulv::file_utils::MakeDirs((root_ / "f/sub").string()));
}

TEST_F(MakeDirsTest, TrailingSlashAndRelativePaths) {
  EXPECT_EQ(0, ulv::file_utils::MakeDirs((root_ / "x/y/").string()));
  EXPECT_TRUE(fs::is_directory(root_ / "x/y"));
}

}  // namespace
