// The model layer's file helpers: raw value files, the read-only loader,
// formatting and the image-value conversions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "util/binary_file.h"
#include "util/file_loader.h"
#include "util/image_convert.h"
#include "util/string_format.h"

namespace {

std::string TempPath(const std::string& name) {
  const std::string dir = std::string(SALVORA_TEST_TMP) + "/ezo-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir + "/" + name;
}

void WriteBytes(const std::string& path, size_t n) {
  std::ofstream(path, std::ios::binary) << std::string(n, '\x01');
}

TEST(EzoBinaryFile, ValuesComeBackBitForBitAndShortOrMissingFilesFail) {
  const std::string path = TempPath("ccm_bias_float32_3.bin");
  const float values[3] = {-0.0f, 1.5e-38f, 3.14159274f};
  ASSERT_EQ(ezo::util::WriteBinaryFile(path, values, 3), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 12u);
  float back[3] = {};
  ASSERT_EQ(ezo::util::ReadBinaryFile(path, back, 3), 0);
  EXPECT_EQ(std::memcmp(values, back, sizeof(values)), 0);

  struct Case {
    const char* what;
    size_t bytes;  // SIZE_MAX: no file
  };
  for (const Case& c : {Case{"missing", SIZE_MAX}, Case{"8 bytes for 3 values", 8}, Case{"11 bytes", 11},
                        Case{"a folder", SIZE_MAX - 1}}) {
    SCOPED_TRACE(c.what);
    const std::string p = TempPath("short.bin");
    std::filesystem::remove_all(p);
    if (c.bytes == SIZE_MAX - 1) {
      std::filesystem::create_directories(p);
    } else if (c.bytes != SIZE_MAX) {
      WriteBytes(p, c.bytes);
    }
    float out[3] = {7, 7, 7};
    testing::internal::CaptureStdout();
    EXPECT_EQ(ezo::util::ReadBinaryFile(p, out, 3), 52);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Read binary data " + p + " failed!"), std::string::npos);
    EXPECT_EQ(out[0], 7.0f) << "the caller's buffer is left as it was";
    EXPECT_EQ(out[1], 7.0f);
    std::filesystem::remove_all(p);
  }
  // A negative count or no buffer reads nothing; a count of 0 reads nothing and succeeds.
  float out[3] = {7, 7, 7};
  testing::internal::CaptureStdout();
  EXPECT_EQ(ezo::util::ReadBinaryFile(path, out, -1), 52);
  EXPECT_EQ(ezo::util::ReadBinaryFile(path, nullptr, 3), 52);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ezo::util::ReadBinaryFile(path, out, 0), 0);
  EXPECT_EQ(out[0], 7.0f);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ezo::util::WriteBinaryFile(TempPath("no/such/dir.bin"), values, 3), 52);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Write binary data "), std::string::npos);
}

TEST(EzoFileLoader, OpensValidPathsThatFitTheWideBuffer) {
  const std::string path = TempPath("model.bin");
  WriteBytes(path, 4);
  EXPECT_NE(ezo::FileLoader(path).stream(), nullptr);
  EXPECT_EQ(ezo::FileLoader(TempPath("absent.bin")).stream(), nullptr);
  EXPECT_EQ(ezo::FileLoader(std::string(1100, 'a')).stream(), nullptr);
  EXPECT_EQ(ezo::FileLoader(path + "\xff").stream(), nullptr) << "not UTF-8";
  struct Case {
    std::string text;
    int64_t units;
  };
  for (const Case& c : {Case{"abc", 3}, Case{"\xc3\xa9", 1}, Case{"\xe2\x82\xac", 1}, Case{"\xf0\x9f\x98\x80", 2},
                        Case{"\xc0\x80", -1}, Case{"\xed\xa0\x80", -1}, Case{"\xe2\x82", -1}})
    EXPECT_EQ(ezo::FileLoader::Utf16Length(c.text), c.units) << c.text;
}

TEST(EzoStringFormat, FormatsAndCutsAt999Characters) {
  EXPECT_STREQ(ezo::util::StringFormat("failed to open file: %s\n", "a.mnn").get(), "failed to open file: a.mnn\n");
  const std::string long_text(2000, 'x');
  EXPECT_EQ(std::strlen(ezo::util::StringFormat("%s", long_text.c_str()).get()), 999u);
  EXPECT_STREQ(ezo::util::StringFormat("100%").get(), "100%");
}

TEST(EzoImageConvert, BytesToUnitFloatsAndBack) {
  struct Case {
    float v;
    uint8_t byte;
  };
  const std::vector<Case> cases = {{-0.5f, 0}, {0.5f, 127}, {1.0f, 255}, {7.0f, 255}, {0.0f, 0}, {NAN, 0}};
  for (const Case& c : cases) {
    uint8_t out = 99;
    ezo::util::FloatArrayToBytes(&c.v, &out, 1);
    EXPECT_EQ(out, c.byte) << c.v;
  }
  cv::Mat image(4, 5, CV_8UC1);
  for (int i = 0; i < 20; ++i) image.data[i] = static_cast<uint8_t>(i * 10);
  float four[5] = {-1, -1, -1, -1, -1};
  ezo::util::MatToFloatArray(image(cv::Rect(1, 2, 2, 2)), four);
  const float expected[4] = {110 / 255.0f, 120 / 255.0f, 160 / 255.0f, 170 / 255.0f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(four[i], expected[i]) << i;
  EXPECT_EQ(four[4], -1.0f) << "nothing past the region";
}

}  // namespace
