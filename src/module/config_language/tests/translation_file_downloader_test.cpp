#include "config_language/translation_file_downloader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "model/global_settings.h"
#include "util/path_util.h"
#include "support/local_http_server.h"
#include "support/test_environment.h"
#include "support/zip_builder.h"

namespace repair {
namespace {

using online_test::ZipFiles;

QString ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

void WriteFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
}

class TranslationFileDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    online_test::ResetAppData();
    auto& server = server_.server();
    server.Get("/app/v1/common/translation/mendkit",
               [this](const httplib::Request&, httplib::Response& res) {
                 res.set_content(info_, "application/json");
               });
    server.Get("/files/lang_pack.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(package_, "application/zip");
    });
    server_.Start();
    auto settings = online_test::Settings();
    settings->setValue("service/api_host", server_.Origin());
    settings->setValue("service/allowed_download_hosts", QStringList{server_.Origin()});
    data_ = PathUtil::GetLocalDataDir();
  }

  void SetInfo(const QString& version, const QString& url, int code = 0) {
    QJsonObject translation{{"version", version}, {"url", url}};
    QJsonObject root{{"code", code}, {"data", QJsonObject{{"translation", translation}}}};
    info_ = QJsonDocument(root).toJson().toStdString();
  }

  QString PackageUrl() const { return server_.Origin() + "/files/lang_pack.zip"; }

  enum class Ends { kFinished, kQuietly };

  // Runs the updater; true when it emitted downloadFinished. A run expected
  // to stop without the signal is given a moment after its package arrived;
  // one expected to finish is given the time a loaded machine needs to unpack.
  bool Run(Ends expected = Ends::kFinished) {
    TranslationFileDownloader updater;
    bool finished = false;
    QObject::connect(&updater, &TranslationFileDownloader::downloadFinished,
                     [&finished] { finished = true; });
    const size_t before = PackageRequests();
    updater.Start();
    online_test::WaitFor([&] { return finished || PackageRequests() > before; }, 5000);
    online_test::WaitFor([&finished] { return finished; }, expected == Ends::kFinished ? 5000 : 300);
    return finished;
  }

  size_t PackageRequests() const {
    size_t count = 0;
    for (const auto& request : server_.Requests()) count += request.path == "/files/lang_pack.zip";
    return count;
  }

  online_test::LocalHttpServer server_;
  std::string info_;
  std::string package_;
  QString data_;
};

TEST_F(TranslationFileDownloaderTest, NewPackageIsInstalledAndRecorded) {
  WriteFile(data_ + "/translations/en-US.json", "{\"old\":\"1\"}");
  WriteFile(data_ + "/translations/ja-JP.json", "{\"keep\":\"1\"}");
  package_ = online_test::BuildZip({{"lang_pack/en-US.json", "{\"a.b\":\"Hello\"}"},
                                    {"lang_pack/de-DE.json", "{\"a.b\":\"Hallo\"}"}});
  SetInfo("7", PackageUrl());
  ASSERT_TRUE(Run());
  EXPECT_EQ(ReadFile(data_ + "/translations/en-US.json"), "{\"a.b\":\"Hello\"}");
  EXPECT_EQ(ReadFile(data_ + "/translations/de-DE.json"), "{\"a.b\":\"Hallo\"}");
  EXPECT_EQ(ReadFile(data_ + "/translations/ja-JP.json"), "{\"keep\":\"1\"}");
  EXPECT_EQ(GlobalSettings::Instance()->GetTranslationVersion(), "7");
  EXPECT_FALSE(QDir(data_ + "/translation_update").exists());

  // The same version again: the information is fetched, the package is not.
  ASSERT_TRUE(Run());
  EXPECT_EQ(PackageRequests(), 1u);
}

TEST_F(TranslationFileDownloaderTest, RunsThatEndWithoutDownloading) {
  struct Case {
    const char* name;
    std::string info;
  } cases[] = {
      {"same as default version", R"({"code":0,"data":{"translation":{"version":"0","url":"U"}}})"},
      {"error code", R"({"code":3,"data":{"translation":{"version":"9","url":"U"}}})"},
      {"no data", R"({"code":0})"},
      {"no translation", R"({"code":0,"data":{"x":1}})"},
      {"empty url", R"({"data":{"translation":{"version":"9","url":""}}})"},
      {"not json", "<html>"},
      {"oversized information", std::string(2 * 1024 * 1024, ' ') +
                                    R"({"data":{"translation":{"version":"9","url":"U"}}})"},
      {"disallowed host", R"({"data":{"translation":{"version":"9","url":"http://127.0.0.2:1/files/lang_pack.zip"}}})"},
      {"not https", R"({"data":{"translation":{"version":"9","url":"http://example.org/files/lang_pack.zip"}}})"},
      {"no file name", R"({"data":{"translation":{"version":"9","url":"ORIGIN/files/"}}})"},
      {"dot file name", R"({"data":{"translation":{"version":"9","url":"ORIGIN/files/..%2Fx.zip"}}})"},
      {"not a zip name", R"({"data":{"translation":{"version":"9","url":"ORIGIN/files/startup.ini"}}})"},
      {"hidden name", R"({"data":{"translation":{"version":"9","url":"ORIGIN/files/.zip"}}})"},
  };
  package_ = online_test::BuildZip({{"lang_pack/en-US.json", "{}"}});
  for (Case& c : cases) {
    std::string info = c.info;
    for (auto at = info.find("ORIGIN"); at != std::string::npos; at = info.find("ORIGIN")) {
      info.replace(at, 6, server_.Origin().toStdString());
    }
    for (auto at = info.find("\"U\""); at != std::string::npos; at = info.find("\"U\"")) {
      info.replace(at, 3, "\"" + PackageUrl().toStdString() + "\"");
    }
    info_ = info;
    EXPECT_TRUE(Run()) << c.name;
    EXPECT_EQ(PackageRequests(), 0u) << c.name;
    EXPECT_EQ(GlobalSettings::Instance()->GetTranslationVersion(), "0") << c.name;
  }
  EXPECT_FALSE(QDir(data_ + "/translations").exists());
}

TEST_F(TranslationFileDownloaderTest, EmptyRecordedVersionDiffersFromEveryPackage) {
  GlobalSettings::Instance()->SetTranslationVersion("");
  package_ = online_test::BuildZip({{"lang_pack/ko-KR.json", "{}"}});
  SetInfo("0", PackageUrl());
  ASSERT_TRUE(Run());
  EXPECT_EQ(PackageRequests(), 1u);
  EXPECT_EQ(GlobalSettings::Instance()->GetTranslationVersion(), "0");
  EXPECT_TRUE(QFile::exists(data_ + "/translations/ko-KR.json"));
}

TEST_F(TranslationFileDownloaderTest, MissingCodeCountsAsSuccess) {
  package_ = online_test::BuildZip({{"lang_pack/it-IT.json", "{}"}});
  info_ = R"({"data":{"translation":{"version":"2","url":")" + PackageUrl().toStdString() + "\"}}}";
  ASSERT_TRUE(Run());
  EXPECT_TRUE(QFile::exists(data_ + "/translations/it-IT.json"));
  EXPECT_EQ(GlobalSettings::Instance()->GetTranslationVersion(), "2");
}

TEST_F(TranslationFileDownloaderTest, PackagesWithUnsafeEntriesAreRefused) {
  const ZipFiles cases[] = {
      {{"lang_pack/en-US.json", "{}"}, {"../escape.json", "{}"}},
      {{"/abs.json", "{}"}},
      {{"lang_pack/../../escape.json", "{}"}},
      {{"lang_pack\\..\\..\\escape.json", "{}"}},
      {{"event/cache.db", "x"}},            // no such folder where it unpacks
      {{"lang_pack/", ""}},                 // a separate directory entry
      {{"lang_pack/sub/en-US.json", "{}"}},  // no folder is made inside
  };
  for (const ZipFiles& files : cases) {
    online_test::ResetAppData();
    auto settings = online_test::Settings();
    settings->setValue("service/api_host", server_.Origin());
    settings->setValue("service/allowed_download_hosts", QStringList{server_.Origin()});
    package_ = online_test::BuildZip(files);
    SetInfo("5", PackageUrl());
    const std::string first = files.front().first;
    // The run stops before installing: no signal, nothing recorded.
    EXPECT_FALSE(Run(Ends::kQuietly)) << first;
    EXPECT_EQ(GlobalSettings::Instance()->GetTranslationVersion(), "0") << first;
    EXPECT_FALSE(QFile::exists(data_ + "/translations/en-US.json")) << first;
    EXPECT_FALSE(QFile::exists(QFileInfo(data_).absolutePath() + "/escape.json")) << first;
    EXPECT_FALSE(ReadFile(data_ + "/startup.ini").startsWith("[x]")) << first;
    EXPECT_FALSE(QFile::exists(data_ + "/event/cache.db")) << first;
    EXPECT_FALSE(QFile::exists("/abs.json")) << first;
  }
}

TEST_F(TranslationFileDownloaderTest, RootEntriesInstallNothingAndRecordTheVersion) {
  package_ = online_test::BuildZip({{"startup.ini", "[x]"}, {"en-US.json", "{}"}});
  SetInfo("6", PackageUrl());
  ASSERT_TRUE(Run());
  EXPECT_EQ(GlobalSettings::Instance()->GetTranslationVersion(), "6");
  EXPECT_FALSE(QFile::exists(data_ + "/translations/en-US.json"));
  // They stay where the package was unpacked, away from the application's files.
  EXPECT_FALSE(ReadFile(data_ + "/startup.ini").startsWith("[x]"));
  EXPECT_EQ(ReadFile(data_ + "/translation_update/startup.ini"), "[x]");
}

TEST_F(TranslationFileDownloaderTest, PackagesTooLargeToUnpackAreRefused) {
  ZipFiles many;
  for (int i = 0; i <= TranslationFileDownloader::kMaxPackageEntries; ++i) {
    many.push_back({"lang_pack/f" + std::to_string(i) + ".json", "{}"});
  }
  // Each entry below the per-entry cap, together above the total.
  const std::string twelve_mib(12 * 1024 * 1024, '0');
  const ZipFiles heavy = {{"lang_pack/en-US.json", twelve_mib},
                          {"lang_pack/de-DE.json", twelve_mib},
                          {"lang_pack/fr-FR.json", twelve_mib}};
  for (const ZipFiles* files : {static_cast<const ZipFiles*>(&many), &heavy}) {
    online_test::ResetAppData();
    auto settings = online_test::Settings();
    settings->setValue("service/api_host", server_.Origin());
    settings->setValue("service/allowed_download_hosts", QStringList{server_.Origin()});
    package_ = online_test::BuildZip(*files);
    SetInfo("5", PackageUrl());
    EXPECT_FALSE(Run(Ends::kQuietly)) << files->size();
    EXPECT_EQ(GlobalSettings::Instance()->GetTranslationVersion(), "0");
    EXPECT_FALSE(QDir(data_ + "/translations").exists());
  }
}

TEST_F(TranslationFileDownloaderTest, UnpackingLeavesTheCallingThreadAtOnce) {
  const QString package = data_ + "/translation_update/lang_pack.zip";
  QDir().mkpath(QFileInfo(package).absolutePath());
  QFile file(package);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::fromStdString(online_test::BuildZip({{"lang_pack/en-US.json", "{\"a\":\"A\"}"}})));
  file.close();

  TranslationFileDownloader updater;
  bool finished = false;
  QObject::connect(&updater, &TranslationFileDownloader::downloadFinished, [&finished] { finished = true; });
  updater.onDownloadFinished(true, package, 0, QString());
  // The run ends on this thread's event loop, once the worker is done.
  EXPECT_FALSE(finished);
  ASSERT_TRUE(online_test::WaitFor([&finished] { return finished; }));
  EXPECT_EQ(ReadFile(data_ + "/translations/en-US.json"), "{\"a\":\"A\"}");
}

TEST_F(TranslationFileDownloaderTest, CorruptPackageEndsTheRunQuietly) {
  package_ = "PK this is not a zip";
  SetInfo("5", PackageUrl());
  EXPECT_FALSE(Run(Ends::kQuietly));
  EXPECT_EQ(GlobalSettings::Instance()->GetTranslationVersion(), "0");
}

TEST_F(TranslationFileDownloaderTest, OfflineServiceEndsTheRun) {
  online_test::Settings()->setValue("service/api_host", "http://127.0.0.1:1");
  EXPECT_TRUE(Run());
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
}  // namespace repair
