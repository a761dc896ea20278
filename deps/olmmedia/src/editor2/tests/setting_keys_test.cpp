/*
 * Checks the printed names of input keys, the independence of copied settings maps, and that a
 * value read back under another type throws instead of being converted.
 */
#include "editor2/SettingKeys.h"

#include <gtest/gtest.h>

#include <sstream>

#include "llog/testing/log_capture.h"

namespace cvn {
namespace {

std::string Name(int key) {
  std::ostringstream os;
  os << static_cast<InputSettingKey>(key);
  return os.str();
}

TEST(SettingKeys, InputKeyNames) {
  EXPECT_EQ(Name(37), "kMetadata");
  EXPECT_EQ(Name(0), "kCodecID");
  EXPECT_EQ(Name(42), "kHwaccelType");
  // 7 is a gap between known keys and 999 lies past them; both give the same text.
  EXPECT_EQ(Name(7), "Unknown InputSettingKey");
  EXPECT_EQ(Name(999), "Unknown InputSettingKey");
}

TEST(SettingKeys, MapsCopyTheirValuesAndExtradata) {
  const uint8_t bytes[] = {0, 0, 0, 1, 0x67};
  OutputSettings settings;
  settings[OutputSettingKey::kExtradata] = Extradata(bytes, sizeof(bytes));
  settings[OutputSettingKey::kVideoWidth] = 1920;
  OutputSettings copy = settings;
  copy[OutputSettingKey::kVideoWidth] = 640;
  Extradata first = any_cast<Extradata>(settings[OutputSettingKey::kExtradata]);
  Extradata second = any_cast<Extradata>(copy[OutputSettingKey::kExtradata]);
  // Unequal addresses with equal bytes mean that copying an Extradata duplicates its buffer.
  EXPECT_NE(first.data(), second.data());
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.size(), 5);
  EXPECT_EQ(any_cast<int>(settings[OutputSettingKey::kVideoWidth]), 1920);
  EXPECT_EQ(SettingOr(settings, OutputSettingKey::kVideoHeight, 7), 7);
}

TEST(SettingKeys, WrongTypeThrows) {
  OutputSettings settings;
  // The int fallback makes SettingOr ask for an int, and a stored int64_t is refused although 27
  // would fit.
  settings[OutputSettingKey::kCodecID] = int64_t{27};
  llog::testing::LogCapture log;
  EXPECT_THROW(SettingOr(settings, OutputSettingKey::kCodecID, 0), std::bad_cast);
  EXPECT_TRUE(log.Contains("any_cast badcast. name: int, long"));
}

}  // namespace
}  // namespace cvn
