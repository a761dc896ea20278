/*
 * Pins down the plain value types and helpers that the caching sources build on: the parameter set
 * with its text form, cache folder names, size limits per category, MD5 names and file helpers.
 * The setters of the parameter set ignore invalid input rather than report it, so the tests look
 * at the flags afterwards. The size limits are static and shared by the whole process, which is
 * why those tests choose their category numbers with care.
 */
#include "av_toolbox/iosource/CommonDef.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "av_toolbox/iosource/DiskCacheSetting.h"
#include "test_dir.h"

namespace cvn {
namespace {

namespace fs = std::filesystem;

TEST(IOSourceParamTest, DefaultsAndUrlOnlyForm) {
  IOSourceParam param;
  EXPECT_TRUE(param.readPartial);
  // The default is the smallest 32-bit signed value, so 0 is not the unset state.
  EXPECT_EQ(param.networkId, -2147483648LL);
  EXPECT_FALSE(param.IsWrapNeeded());
  EXPECT_EQ(param.ToString(), "{ uri:  }");

  IOSourceParam url("http://h/v.mp4");
  EXPECT_EQ(url.uri, "http://h/v.mp4");
  EXPECT_TRUE(url.readPartial);
  EXPECT_FALSE(url.enableBuffering || url.enableFileCache || url.enableFormatCache);
  EXPECT_EQ(url.networkId, -2147483648LL);
}

TEST(IOSourceParamTest, EnableBufferingAcceptsOnlyValidSizes) {
  struct Case {
    int32_t bufferSize, backSize;
    bool accepted;
  };
  // The buffer size must be above 0 and the back size must not be negative. A refused pair leaves
  // both fields at 0 and the flag off: {100, -1} does not even keep the 100.
  for (const Case& c : {Case{1048576, 0, true}, Case{100, 99, true}, Case{0, 0, false},
                        Case{-5, 0, false}, Case{100, -1, false}}) {
    IOSourceParam param;
    param.EnableBuffering(c.bufferSize, c.backSize);
    EXPECT_EQ(param.enableBuffering, c.accepted) << c.bufferSize << " " << c.backSize;
    EXPECT_EQ(param.bufferSize, c.accepted ? c.bufferSize : 0);
    EXPECT_EQ(param.backSize, c.accepted ? c.backSize : 0);
    EXPECT_EQ(param.IsWrapNeeded(), c.accepted);
  }
}

TEST(IOSourceParamTest, EnableFileCacheNeedsRootAndSwitchesFormatCacheOff) {
  IOSourceParam param;
  param.enableFormatCache = true;
  // An empty root makes the call a no-op, so the format cache chosen before it stays on.
  param.EnableFileCache("", kBgmCache);
  EXPECT_FALSE(param.enableFileCache);
  EXPECT_TRUE(param.enableFormatCache);

  // With a root the file cache replaces the format cache, as the two share the one cacheLocation
  // field. The setters return the parameter set, which allows chaining.
  param.EnableFileCache("/r", kBgmCache).EnableBuffering(4096, 1024);
  EXPECT_TRUE(param.enableFileCache);
  EXPECT_FALSE(param.enableFormatCache);
  EXPECT_EQ(param.cacheLocation, CacheLocation("/r", kBgmCache));
  param.uri = "u";
  param.enableDispose = true;
  EXPECT_EQ(param.ToString(),
            "{ uri: u enable buffering, buffer size: 4096, back read size: 1024 enable dispose "
            "enable filecache, dir: /r/bgmcache category: bgmcache }");

  IOSourceParam copy = param;
  EXPECT_EQ(copy.ToString(), param.ToString());
}

TEST(IOSourceParamTest, FormatCacheText) {
  IOSourceParam param("x");
  param.enableFormatCache = true;
  param.cacheLocation = CacheLocation("/c", kFormatParse);
  EXPECT_TRUE(param.IsWrapNeeded());
  EXPECT_EQ(param.ToString(),
            "{ uri: x enable format parse cache, dir: /c/formatparse category: formatparse }");
}

TEST(CacheLocationTest, FoldersOfCategories) {
  const CacheLocation none;
  EXPECT_EQ(none.rootDir, "");
  EXPECT_EQ(none.categoryDir, "defaultfilecache");
  EXPECT_EQ(none.category, 0);
  EXPECT_EQ(CacheLocation("R", 3).categoryDir, "R/formatparse");
  // A root that already ends in a slash gets no second one.
  EXPECT_EQ(CacheLocation("R/", 2).categoryDir, "R/extrainfocache");
  EXPECT_EQ(CacheLocation("R", 7).CategoryName(), "unknowncategory");
  EXPECT_EQ(CategoryDirName(-1), "unknowncategory");
  EXPECT_EQ(CategoryDirName(1), "bgmcache");
  EXPECT_FALSE(CacheLocation("R", 1) == CacheLocation("R", 2));
}

TEST(DiskCacheSettingTest, DefaultsUntilAnEntryExists) {
  // Categories 40 and up are not used elsewhere in this process.
  EXPECT_EQ(DiskCacheSetting::GetDirectorySizeLimitStatic(kExtraInfoCache), 419430400);
  // A category without an entry falls back to a built-in default, here 512 MiB; the extra info
  // cache has its own of 400 MiB.
  EXPECT_EQ(DiskCacheSetting::GetDirectorySizeLimitStatic(5), 536870912);
  EXPECT_EQ(DiskCacheSetting::GetSingleFileSizeLimitStatic(kDefaultFileCache), 0);
  EXPECT_EQ(DiskCacheSetting::GetSingleFileSizeLimit(CacheLocation("r", kBgmCache)), 31457280);

  DiskCacheSetting::SetDirectorySizeLimitStatic(40, 100);
  EXPECT_EQ(DiskCacheSetting::GetDirectorySizeLimitStatic(40), 100);
  EXPECT_EQ(DiskCacheSetting::GetSingleFileSizeLimitStatic(40), 0);
  DiskCacheSetting::SetSingleFileSizeLimitStatic(41, 7);
  // Setting one limit creates the entry for both. Category 41 got just a single-file limit, so its
  // directory limit now reads 0 and no longer the 512 MiB default seen for category 5.
  EXPECT_EQ(DiskCacheSetting::GetDirectorySizeLimit(CacheLocation("r", 41)), 0);
  EXPECT_EQ(DiskCacheSetting::GetSingleFileSizeLimit(CacheLocation("r", 41)), 7);
}

TEST(Md5HexStringTest, RfcVectors) {
  EXPECT_EQ(Md5HexString(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5HexString("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5HexString("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  // The zero byte in the middle must be hashed too: the length counts, not a C string end.
  const char bytes[] = {'a', '\0', 'b'};
  EXPECT_EQ(Md5HexString(bytes, 3), Md5HexString(std::string(bytes, 3)));
  EXPECT_EQ(Md5HexLength(), 32u);
}

TEST(Md5HexStringTest, RecognisesOnlyLowerCaseDigests) {
  EXPECT_TRUE(IsMd5HexString("900150983cd24fb0d6963f7d28e17f72"));
  EXPECT_FALSE(IsMd5HexString("900150983CD24FB0D6963F7D28E17F72"));
  EXPECT_FALSE(IsMd5HexString("900150983cd24fb0d6963f7d28e17f7"));
  // This text is 32 characters long like a digest, so the length check alone would let it through;
  // the characters have to be checked as well.
  EXPECT_FALSE(IsMd5HexString("../../../../../../../../../etc/x"));
}

TEST(CacheFileHelpersTest, DeleteLeavesNothingBehind) {
  const std::string dir = iosource_test::FreshDir();
  const std::string file = dir + "/a_0";
  std::ofstream(file) << "x";
  EXPECT_TRUE(SimpleCacheDeleteFile(file));
  // The folder must be empty, so a delete that works by renaming may not leave the renamed file
  // either.
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_FALSE(SimpleCacheDeleteFile(file));
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST(CacheFileHelpersTest, CreatesMissingParents) {
  const std::string dir = iosource_test::FreshDir() + "/a/b/c";
  EXPECT_TRUE(CreateDiretoryIfNotExist(dir));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(CreateDiretoryIfNotExist(dir));
  const std::string file = dir + "/f";
  std::ofstream(file) << "x";
  // The parent is a regular file here, so no folder can be made below it and the call reports
  // failure.
  EXPECT_FALSE(CreateDiretoryIfNotExist(file + "/sub"));
}

}  // namespace
}  // namespace cvn
