// Reads an update feed: an RSS document whose items each offer one version,
//   <item><title>..</title><version>1.2.0</version>
//         <sparkle:releaseNotesLink>https://.../notes</sparkle:releaseNotesLink>
//         <enclosure url="https://.../setup.exe" length="123"/></item>
// (an item's <link> stands for its notes when it has no releaseNotesLink)
// and compares the newest offered version with the running one.
#pragma once

#include <string>

#include "update_feed/update_feed.h"

namespace update_feed {

CheckResult ParseFeed(const std::string& feed, const std::string& current_version);

}  // namespace update_feed
