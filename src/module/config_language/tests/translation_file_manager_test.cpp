/*
 * Checks how the translation manager picks a language file, looks texts up, reacts to an
 * application update and to unusable files, and serves QML. The tests write JSON files and
 * settings first and then call LoadLanguageFile, because the manager reads the files only during
 * that call. All but the QML test build a manager of their own, so that each string table starts
 * empty. The QML test goes through the process-wide instance, since that is the object QML's copy
 * is made from.
 */
#include "config_language/translation_file_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

#include "model/global_settings.h"
#include "util/path_util.h"
#include "support/test_environment.h"

namespace repair {
namespace {

// The ASSERT ends only this helper, not the calling test: a file that can't be opened is recorded
// as a failure and the test goes on. The file is closed on return, so its bytes are on disk before
// a manager reads them.
void WriteFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(data);
}

class TranslationFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    online_test::ResetAppData();
    installed_ = QCoreApplication::applicationDirPath() + "/translations/";
    // Files left by a run that ended before TearDown would otherwise be found by LoadLanguageFile.
    QDir(installed_).removeRecursively();
    downloaded_ = PathUtil::GetLocalDataDir() + "/translations/";
    auto settings = online_test::Settings();
    // The online check that every load starts finds no service.
    settings->setValue("service/api_host", "http://127.0.0.1:1");
    // LoadLanguageFile compares this with the running version. At 1.0.0 it keeps the language and
    // the downloaded files; the update test lowers it to 0.9.0 to enter the other branch.
    settings->setValue("version", "1.0.0");
  }
  void TearDown() override { QDir(installed_).removeRecursively(); }

  QString installed_;
  QString downloaded_;
};

TEST_F(TranslationFileManagerTest, LanguageChoosesTheFile) {
  // The setting before the load, the language reported after it, and the base name of the file
  // read. For example, "zh" is rewritten to "zh_CN", whose table entry is "zh-CN", so zh-CN.json
  // is read.
  struct Case {
    const char* stored;
    const char* used;
    const char* file;
  } cases[] = {
      {"zh", "zh_CN", "zh-CN"}, {"zh-CN", "zh_CN", "zh-CN"}, {"tr", "tr", "tr-TR"},
      {"pt", "pt", "pt-PT"},    {"en", "en", "en-US"},
  };
  for (const Case& c : cases) {
    // The title holds the file's own name, so looking it up tells which file was loaded.
    WriteFile(installed_ + c.file + ".json",
              QByteArray("{\"title\":\"") + c.file + "\",\"n\":3}");
    online_test::Settings()->setValue("preference/lang", c.stored);
    TranslationFileManager manager;
    manager.LoadLanguageFile();
    EXPECT_EQ(manager.Str("title"), c.file) << c.stored;
    // The key is in the table with an empty text, since QJsonValue::toString gives an empty string
    // for a number. An absent key comes back unchanged instead.
    EXPECT_EQ(manager.Str("n"), "") << c.stored;  // not a string
    EXPECT_EQ(manager.Str("missing.key"), "missing.key") << c.stored;
    EXPECT_EQ(manager.currentLanguage(), c.used) << c.stored;
  }
}

// Qt's own texts (the buttons of its dialogs) follow the language, from Qt's
// translations where the system keeps them.
TEST_F(TranslationFileManagerTest, QtsOwnTextsFollowTheLanguage) {
  // No JSON file is written here: Qt's translator is installed before LoadLanguageFile looks for
  // one, so these texts don't depend on it.
  const struct {
    const char* stored;
    const char* cancel;
  } cases[] = {{"de", "Abbrechen"}, {"fr", "Annuler"}, {"ja", "キャンセル"}, {"ko", "취소"}, {"zh_CN", "取消"}};
  // Translators of earlier rounds stay installed. Qt asks the latest one first, so each round sees
  // its own language.
  for (const auto& c : cases) {
    online_test::Settings()->setValue("preference/lang", c.stored);
    TranslationFileManager manager;
    manager.LoadLanguageFile();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8(c.cancel)) << c.stored;
  }
}

TEST_F(TranslationFileManagerTest, DownloadedFileWinsOverInstalled) {
  WriteFile(installed_ + "de-DE.json", "{\"k\":\"installed\"}");
  WriteFile(downloaded_ + "de-DE.json", "{\"k\":\"downloaded\"}");
  online_test::Settings()->setValue("preference/lang", "de");
  TranslationFileManager manager;
  manager.LoadLanguageFile();
  EXPECT_EQ(manager.Str("k"), "downloaded");
  // The QML copy shares the table of the copied manager.
  const TranslationFileManager copy(manager);
  EXPECT_EQ(copy.Str("k"), "downloaded");
}

TEST_F(TranslationFileManagerTest, FirstStartAfterUpdateDropsDownloadedFiles) {
  WriteFile(installed_ + "fr-FR.json", "{\"k\":\"installed\"}");
  WriteFile(downloaded_ + "fr-FR.json", "{\"k\":\"downloaded\"}");
  WriteFile(PathUtil::GetLocalDataDir() + "/setup.ini", "[Install]\nlanguage=fr\n");
  // The stored "en" differs from the installer's "fr", so the test can see the language being
  // replaced. The recorded version 12 must go together with the downloaded files.
  auto settings = online_test::Settings();
  settings->setValue("version", "0.9.0");
  settings->setValue("preference/lang", "en");
  settings->setValue("ui/translation_version", "12");
  TranslationFileManager manager;
  manager.LoadLanguageFile();
  EXPECT_EQ(manager.Str("k"), "installed");
  EXPECT_EQ(GlobalSettings::Instance()->GetLanguage(), "fr");
  EXPECT_EQ(GlobalSettings::Instance()->GetTranslationVersion(), "");
  EXPECT_FALSE(QDir(downloaded_).exists());
}

TEST_F(TranslationFileManagerTest, UnusableFileLeavesKeysAndClearsVersion) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
  } cases[] = {{"missing", nullptr}, {"not json", "{\"k\": "}, {"not an object", "[1,2]"}};
  // Emptying the folder in each round keeps a case from reading the file of the case before it.
  for (const Case& c : cases) {
    QDir(installed_).removeRecursively();
    if (c.content) WriteFile(installed_ + "en-US.json", c.content);
    online_test::Settings()->setValue("ui/translation_version", "4");
    TranslationFileManager manager;
    manager.LoadLanguageFile();
    EXPECT_EQ(manager.Str("k"), "k") << c.name;
    // "[1,2]" is valid JSON, so the document isn't null and the version 4 stays, but its object is
    // empty and no key is added. The cut-off object and the absent file both clear the version.
    const bool parsed_array = QByteArray(c.content ? c.content : "").startsWith('[');
    EXPECT_EQ(GlobalSettings::Instance()->GetTranslationVersion(), parsed_array ? "4" : "") << c.name;
  }
}

TEST_F(TranslationFileManagerTest, ChoosingTheCurrentLanguageWritesNothing) {
  const QString ini = QFileInfo(online_test::Settings()->fileName()).absoluteFilePath();
  online_test::Settings()->clear();
  // The cleared settings are written out before the file is removed; a write still pending could
  // create the file again and fail the check below.
  GlobalSettings::Instance()->Sync();
  QFile::remove(ini);
  TranslationFileManager manager;
  manager.onLanguageTriggered("en");  // the default
  EXPECT_FALSE(QFile::exists(ini));
  // A different language is stored and synced at once, so the file can be checked right after the
  // call.
  manager.onLanguageTriggered("ko");
  EXPECT_TRUE(QFile::exists(ini));
  EXPECT_EQ(manager.currentLanguage(), "ko");
}

TEST_F(TranslationFileManagerTest, QmlSingletonGivesTheTexts) {
  WriteFile(installed_ + "it-IT.json", "{\"menu.save\":\"Salva\"}");
  online_test::Settings()->setValue("preference/lang", "it");
  // Must come before the engine first uses TS: the singleton copies the string table when it is
  // created, and a later load of the process-wide manager would not reach that copy.
  TranslationFileManager::Instance()->LoadLanguageFile();
  qmlRegisterSingletonType<TranslationFileManager>(
      "Corva.ts", 1, 0, "TS", [](QQmlEngine*, QJSEngine*) -> QObject* {
        QObject* instance = TranslationFileManager::CreateQmlInstance();
        QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
        return instance;
      });
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(
      "import QtQml 2.15\nimport Corva.ts 1.0\nQtObject {\n"
      "  property string saved: TS.Str(\"menu.save\")\n"
      "  property string missing: TS.Str(\"menu.none\")\n"
      "  property string language: TS.currentLanguage()\n}\n",
      QUrl());
  // Declared after the engine and the component, so it is destroyed before them.
  std::unique_ptr<QObject> object(component.create());
  ASSERT_TRUE(object) << component.errorString().toStdString();
  EXPECT_EQ(object->property("saved").toString(), "Salva");
  EXPECT_EQ(object->property("missing").toString(), "menu.none");
  EXPECT_EQ(object->property("language").toString(), "it");
}

}  // namespace
}  // namespace repair
