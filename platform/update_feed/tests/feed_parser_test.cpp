#include "update_feed/feed_parser.h"

#include <gtest/gtest.h>

namespace update_feed {
namespace {

std::string Feed(const std::string& items) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>t</title>" + items +
         "</channel></rss>";
}

std::string Item(const std::string& version, const std::string& url = "https://d/x.exe") {
  return "<item><title>Release " + version + "</title><version>" + version +
         "</version><enclosure url=\"" + url + "\" length=\"10\"/></item>";
}

TEST(FeedParserTest, NewestOfferedVersionIsComparedWithTheRunningOne) {
  using Status = CheckResult::Status;
  struct Case {
    const char* name;
    std::string feed;
    const char* current;
    Status status;
    const char* version;
  } cases[] = {
      {"newer", Feed(Item("1.1.0")), "1.0.0", Status::UpdateAvailable, "1.1.0"},
      {"same", Feed(Item("1.0.0")), "1.0.0", Status::UpToDate, "1.0.0"},
      {"older", Feed(Item("0.9.9")), "1.0.0", Status::UpToDate, "0.9.9"},
      {"numeric order", Feed(Item("1.9.0") + Item("1.10.0") + Item("1.2.0")), "1.9.5",
       Status::UpdateAvailable, "1.10.0"},
      {"unversioned items skipped", Feed(Item("") + Item("2.0")), "1.0.0", Status::UpdateAvailable,
       "2.0"},
      {"no items", Feed(""), "1.0.0", Status::Error, ""},
      {"not xml", "{\"version\":\"2.0\"}", "1.0.0", Status::Error, ""},
      {"truncated", Feed(Item("2.0")).substr(0, 60), "1.0.0", Status::Error, ""},
      {"not rss", "<html><item><version>2.0</version></item></html>", "1.0.0", Status::Error, ""},
  };
  for (const Case& c : cases) {
    const CheckResult result = ParseFeed(c.feed, c.current);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.version, c.version) << c.name;
    EXPECT_EQ(result.error.empty(), c.status != Status::Error) << c.name;
  }
}

TEST(FeedParserTest, TheChosenVersionsReleaseNotes) {
  const std::string head =
      "<?xml version=\"1.0\"?><rss version=\"2.0\" "
      "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>";
  const struct {
    const char* name;
    std::string items;
    const char* notes;
  } cases[] = {
      {"notes link", "<item><version>1.2.0</version><sparkle:releaseNotesLink> https://n/1.2 "
                     "</sparkle:releaseNotesLink><link>https://l/1.2</link></item>",
       "https://n/1.2"},
      {"item link", "<item><version>1.2.0</version><link>https://l/1.2</link></item>", "https://l/1.2"},
      {"of the newest", "<item><version>1.3.0</version></item><item><version>1.2.0</version>"
                        "<link>https://l/1.2</link></item>",
       ""},
  };
  for (const auto& c : cases) {
    const CheckResult result = ParseFeed(head + c.items + "</channel></rss>", "1.0.0");
    EXPECT_EQ(result.status, CheckResult::Status::UpdateAvailable) << c.name << " " << result.error;
    EXPECT_EQ(result.notes_url, c.notes) << c.name;
  }
}

TEST(FeedParserTest, ItemDetailsOfTheChosenVersion) {
  const CheckResult result =
      ParseFeed(Feed(Item("1.2.0", "https://a/old.exe") + Item("1.3.0", "https://a/new.exe")),
                "1.0.0");
  EXPECT_EQ(result.title, "Release 1.3.0");
  EXPECT_EQ(result.download_url, "https://a/new.exe");
}

}  // namespace
}  // namespace update_feed
