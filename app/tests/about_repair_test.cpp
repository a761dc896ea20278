// The About model: build texts, support pages by language, actions without an update checker.
#include "about_repair.h"

#include <gtest/gtest.h>

#include "util/testing/test_env.h"

namespace repair {
namespace {

TEST(AboutRepair, BuildInfoJoinsTimeAndNumber) {
  const AboutInfo info{"Commit: abc", "1.0.0", "(c)", "Corvana File Repair", "/opt", "Dec 08 2023 19:51:35", "49"};
  AboutRepair about(info, nullptr);
  EXPECT_EQ(about.GetBuildInfo(), "Build at: Dec 08 2023 19:51:35 (Build 49)");
  EXPECT_EQ(about.GetUserAgreement(), "toptoolbar.about.user_services");
  EXPECT_EQ(about.GetPrivacyPolicy(), "toptoolbar.about.user_privacy");
}

TEST(AboutRepair, OnlySimplifiedChineseOpensTheChineseEdition) {
  const struct {
    const char* language;
    bool agreement;
    const char* path;
  } cases[] = {{"zh_CN", true, "/cn/support/supportcourse?post_id=20743"},
               {"zh_CN", false, "/cn/support/supportcourse?post_id=20742"},
               {"zh_TW", true, "/support/supportcourse?post_id=20743"},
               {"en", false, "/support/supportcourse?post_id=20742"},
               {"de", true, "/support/supportcourse?post_id=20743"}};
  for (const auto& c : cases) {
    const QString url = AboutRepair::SupportPageUrl(c.language, c.agreement);
    EXPECT_TRUE(url.startsWith("https://")) << url.toStdString();
    EXPECT_TRUE(url.endsWith(c.path)) << c.language << " " << url.toStdString();
    EXPECT_EQ(url.contains("/cn/"), QString(c.language) == "zh_CN");
  }
}

TEST(AboutRepair, CheckingForUpdatesWithoutAnUpdaterOnlyLogs) {
  AboutRepair about(AboutInfo{}, nullptr);
  repair::testing::LogCapture log;
  about.checkUpdate();
  EXPECT_TRUE(log.Contains("sparkle not setup"));
}

}  // namespace
}  // namespace repair
