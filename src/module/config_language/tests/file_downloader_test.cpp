/*
 * Runs the downloader against a local HTTP server and checks the reported outcome and the file on
 * disk. The fixture's routes serve body_ and image_ at request time, so a test fills them first,
 * starts a download and then calls Wait, which returns the first recorded outcome. Two tests go
 * straight to NetworkManager to check how the slot treats replies that the downloader did not
 * request itself.
 */
#include "config_language/file_downloader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <optional>

#include "config_language/network_manager.h"
#include "support/local_http_server.h"
#include "support/test_environment.h"

namespace repair {
namespace {

// The arguments of one downloadFinished signal, in the signal's order.
struct Outcome {
  bool succeed;
  QString path;
  int code;
  QString desc;
};

class FileDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    online_test::ResetAppData();
    folder_ = online_test::HomeDir() + "/downloads";
    // Each test starts without the files an earlier one wrote.
    QDir(folder_).removeRecursively();
    QDir().mkpath(folder_);
    auto& server = server_.server();
    // Captures the fixture, not the body, so content set after SetUp is what gets served.
    server.Get("/pack.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, "application/zip");
    });
    server.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
      res.status = 200;
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:1/elsewhere");
    });
    server.Get("/image.png", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(image_, "image/png");
    });
    server_.Start();
    QObject::connect(&downloader_, &FileDownloader::downloadFinished,
                     [this](bool ok, const QString& path, int code, const QString& desc) {
                       outcomes_.push_back({ok, path, code, desc});
                     });
  }

  QString Url(const char* path) const { return server_.Origin() + path; }

  Outcome Wait() {
    // The signal arrives through the event loop, so the test has to wait for it. On a time-out the
    // expectation fails and an empty Outcome is returned instead of reading an empty vector.
    EXPECT_TRUE(online_test::WaitFor([this] { return !outcomes_.empty(); }));
    return outcomes_.empty() ? Outcome{} : outcomes_.front();
  }

  online_test::LocalHttpServer server_;
  // Declared before downloader_, so it is destroyed after it. The other order would let the parent
  // delete a child that is a member and not on the heap.
  QObject parent_;
  FileDownloader downloader_{&parent_};
  std::vector<Outcome> outcomes_;
  std::string body_;
  std::string image_;
  QString folder_;
};

TEST_F(FileDownloaderTest, PackageIsWrittenByteForByteReplacingAnOldFile) {
  // The explicit length 7 keeps the bytes after the embedded zero; as a plain C string the literal
  // would end after four. The body is 100007 bytes in all.
  body_ = std::string("PK\x03\x04\0\x01\xff", 7) + std::string(100000, 'q');
  const QString path = folder_ + "/pack.zip";
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // With 300000 old bytes, a write that failed to drop the old file would leave a tail, and the
    // comparison at the end would catch it.
    old.write(QByteArray(300000, 'o'));  // longer than the new body
  }
  downloader_.DownloadTranslation(Url("/pack.zip"), path);
  const Outcome outcome = Wait();
  EXPECT_TRUE(outcome.succeed);
  EXPECT_EQ(outcome.path, path);
  EXPECT_EQ(outcome.code, 0);
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll().toStdString(), body_);
}

TEST_F(FileDownloaderTest, FailuresAreReportedWithTheirCodes) {
  struct Case {
    const char* path;
    bool content_error;  // 299 with an empty path
    const char* desc;
  } cases[] = {
      {"/empty", true, "reply data is empty"},
      {"/moved", true, "reply is a redirection"},
      {"/missing", false, nullptr},
  };
  for (const Case& c : cases) {
    // Wait returns the front entry, so an outcome left from the previous case would be taken for
    // this one.
    outcomes_.clear();
    downloader_.DownloadTranslation(Url(c.path), folder_ + "/x.zip");
    const Outcome outcome = Wait();
    EXPECT_FALSE(outcome.succeed) << c.path;
    EXPECT_TRUE(outcome.path.isEmpty()) << c.path;
    if (c.content_error) {
      EXPECT_EQ(outcome.code, FileDownloader::kContentError) << c.path;
      EXPECT_EQ(outcome.desc, c.desc) << c.path;
    } else {
      // Here the code is the one Qt maps from status 404, passed on unchanged by the downloader.
      EXPECT_EQ(outcome.code, QNetworkReply::ContentNotFoundError) << c.path;
    }
  }
  // These failures return before the save path is read, so no file is created.
  EXPECT_FALSE(QFile::exists(folder_ + "/x.zip"));
}

TEST_F(FileDownloaderTest, UnwritablePackagePathReportsTheFileError) {
  body_ = "data";
  // QFile does not create missing folders, so opening fails. The path is reported this time
  // because the failure comes after it was read from the reply.
  const QString path = folder_ + "/no/such/folder/pack.zip";
  downloader_.DownloadTranslation(Url("/pack.zip"), path);
  const Outcome outcome = Wait();
  EXPECT_FALSE(outcome.succeed);
  EXPECT_EQ(outcome.path, path);
  EXPECT_NE(outcome.code, 0);
}

TEST_F(FileDownloaderTest, ImageIsDecodedAndSaved) {
  // The odd-sided shape of 8 by 6 also shows up swapped width and height when the saved file is
  // loaded again.
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "PNG"));
  image_ = png.toStdString();
  const QString path = folder_ + "/splash.png";
  downloader_.DownloadImage(Url("/image.png"), path);
  const Outcome outcome = Wait();
  EXPECT_TRUE(outcome.succeed);
  EXPECT_EQ(QImage(path).size(), QSize(8, 6));
}

TEST_F(FileDownloaderTest, BodyThatIsNotAnImageFails) {
  image_ = "definitely not an image";
  const QString path = folder_ + "/splash.png";
  downloader_.DownloadImage(Url("/image.png"), path);
  const Outcome outcome = Wait();
  EXPECT_FALSE(outcome.succeed);
  EXPECT_EQ(outcome.path, path);
  EXPECT_EQ(outcome.code, FileDownloader::kContentError);
  // Decoding fails before anything is saved, so the path must stay unused.
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(FileDownloaderTest, ReplyWithoutSavePathSucceedsWithEmptyPath) {
  body_ = "x";
  // Naming downloader_ as the requester gets the reply past the slot's filter, while skipping its
  // Download methods leaves both path properties unset.
  NetworkManager::Instance()->RequestTranslationFile(Url("/pack.zip"), &downloader_);
  const Outcome outcome = Wait();
  EXPECT_TRUE(outcome.succeed);
  EXPECT_TRUE(outcome.path.isEmpty());
}

TEST_F(FileDownloaderTest, RepliesForAnotherRequesterAreIgnored) {
  body_ = "x";
  QObject other;
  // The downloader's slot is called for this reply as well and has to drop it, because its
  // originating object is a different one.
  QNetworkReply* reply = NetworkManager::Instance()->RequestTranslationFile(Url("/pack.zip"), &other);
  bool finished = false;
  QObject::connect(reply, &QNetworkReply::finished, [&finished] { finished = true; });
  ASSERT_TRUE(online_test::WaitFor([&finished] { return finished; }));
  // Gives a wrongly emitted outcome time to arrive before the list is checked.
  online_test::Spin(50);
  EXPECT_TRUE(outcomes_.empty());
  // The downloader returns before its own deleteLater for a foreign reply, so the test disposes of
  // it.
  reply->deleteLater();
}

}  // namespace
}  // namespace repair
