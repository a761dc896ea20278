/*
 * Streams through the feed once, collecting the fields of the current item and keeping the item
 * with the highest version. That item is then compared with the running version to choose the
 * status. Errors are settled first, so a feed that breaks off halfway offers nothing, even if
 * complete items came before the break.
 */
#include "update_feed/feed_parser.h"

#include <QVersionNumber>
#include <QXmlStreamReader>

namespace update_feed {
namespace {

struct Item {
  QString title;
  QString version;
  QString url;
  QString notes;
  QString link;
};

}  // namespace

CheckResult ParseFeed(const std::string& feed, const std::string& current_version) {
  CheckResult result;
  QXmlStreamReader xml(QByteArray::fromStdString(feed));
  bool in_item = false;
  Item item;
  Item best;
  QVersionNumber best_version;
  bool saw_rss = false;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const QStringRef name = xml.name();
      if (name == QLatin1String("rss")) saw_rss = true;
      // name() leaves out the namespace prefix, so sparkle:releaseNotesLink matches as
      // releaseNotesLink. The in_item tests keep the channel's own title and link out of the item.
      if (name == QLatin1String("item")) {
        in_item = true;
        // Clears the last item's fields, so one without an enclosure does not inherit the previous
        // address.
        item = Item();
      } else if (in_item && name == QLatin1String("title")) {
        // readElementText also consumes the end tag, and a child element inside the text makes the
        // whole feed an error.
        item.title = xml.readElementText();
      } else if (in_item && name == QLatin1String("version")) {
        item.version = xml.readElementText().trimmed();
      } else if (in_item && name == QLatin1String("releaseNotesLink")) {
        item.notes = xml.readElementText().trimmed();
      } else if (in_item && name == QLatin1String("link")) {
        item.link = xml.readElementText().trimmed();
      } else if (in_item && name == QLatin1String("enclosure")) {
        item.url = xml.attributes().value("url").toString();
      }
    } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("item")) {
      in_item = false;
      const QVersionNumber version = QVersionNumber::fromString(item.version);
      // Versions compare number by number, so 1.10.3 beats 1.2.0 in any feed order. An item
      // without a readable version is skipped, and of two equal versions the first stays.
      if (!version.isNull() && (best_version.isNull() || version > best_version)) {
        best_version = version;
        best = item;
      }
    }
  }
  if (xml.hasError() || !saw_rss) {
    result.error = xml.hasError() ? "feed is not valid XML: " + xml.errorString().toStdString()
                                  : std::string("feed is not an RSS document");
    return result;
  }
  if (best_version.isNull()) {
    result.error = "feed offers no version";
    return result;
  }
  result.version = best.version.toStdString();
  result.title = best.title.toStdString();
  result.download_url = best.url.toStdString();
  result.notes_url = (best.notes.isEmpty() ? best.link : best.notes).toStdString();
  const QVersionNumber current = QVersionNumber::fromString(QString::fromStdString(current_version));
  // An equal or older offer counts as up to date, yet version and addresses are still filled in. A
  // longer version ranks higher: 1.2.0 is newer than 1.2.
  result.status = best_version > current ? CheckResult::Status::UpdateAvailable
                                         : CheckResult::Status::UpToDate;
  return result;
}

}  // namespace update_feed
