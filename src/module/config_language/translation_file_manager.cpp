/*
 * Loads the user interface's texts and answers lookups by key. A load first settles the language,
 * then installs Qt's translator, then fills the string table from the JSON file, and last starts
 * the online check; a package installed by that check is read by the next load. The language lives
 * in the global settings, so all managers report the same one, while each has a string table of
 * its own.
 */
#include "config_language/translation_file_manager.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QTranslator>

#include "config_language/translation_file_downloader.h"
#include "llog/llog.h"
#include "model/global_settings.h"
#include "util/path_util.h"

namespace repair {
namespace {

// Maps the language code in the settings to the base name of its file. It can be changed because
// BaseName may add to it.
QMap<QString, QString>& LanguageTable() {
  static QMap<QString, QString> table{
      {"zh_CN", "zh-CN"}, {"zh_TW", "zh-TW"}, {"en", "en-US"}, {"de", "de-DE"},
      {"es", "es-ES"},    {"ru", "ru-RU"},    {"fr", "fr-FR"}, {"ja", "ja-JP"},
      {"pt", "pt-PT"},    {"ko", "ko-KR"},    {"it", "it-IT"}, {"tr", "tr-TR"}};
  return table;
}

}  // namespace

TranslationFileManager* TranslationFileManager::Instance() {
  static TranslationFileManager instance;
  return &instance;
}

TranslationFileManager::TranslationFileManager(QObject* parent) : QObject(parent) {}

// QObject can't be copied, so its part is built anew. The map's data is shared until one side
// changes, so a later load of one manager doesn't show in the other.
TranslationFileManager::TranslationFileManager(const TranslationFileManager& other)
    : QObject(nullptr), strings_(other.strings_) {}

TranslationFileManager* TranslationFileManager::CreateQmlInstance() {
  return new TranslationFileManager(*Instance());
}

QString TranslationFileManager::BaseName(const QString& code) {
  static QMutex mutex;
  // The lookup below inserts unknown codes, so even reading can change the table and needs the
  // lock.
  QMutexLocker lock(&mutex);
  return LanguageTable()[code];
}

void TranslationFileManager::LoadLanguageFile() {
  const QString installed = QCoreApplication::applicationDirPath() + "/translations/";
  const QString downloaded = PathUtil::GetLocalDataDir() + "/translations/";

  QString code = GlobalSettings::Instance()->GetLanguage();
  if (GlobalSettings::Instance()->IsStoredVersionLower(QCoreApplication::applicationVersion())) {
    const QString installer = GlobalSettings::Instance()->GetInstallerLanguage();
    if (installer != code) {
      code = installer;
      GlobalSettings::Instance()->SetLanguage(code);
    }
    // Goes together with the removal below: with the files gone, a recorded version equal to the
    // service's would end the online check as "same version" and fetch nothing.
    GlobalSettings::Instance()->SetTranslationVersion("");
    PathUtil::RemoveDirectory(downloaded);
  }
  LLOG(INFO) << "UI language: " << code.toStdString();
  // Neither spelling is a key of the table; left as it is, the code would get an empty base name.
  // Storing the new form keeps currentLanguage in step.
  if (code == "zh" || code == "zh-CN") {
    code = "zh_CN";
    GlobalSettings::Instance()->SetLanguage(code);
  }

  auto* translator = new QTranslator(QCoreApplication::instance());
  const QString qt_file = installed + "qt_" + code + ".qm";
  // The program's folder may carry Qt's texts; where it does not, they come
  // from Qt's own translations, found by the language's locale (Portuguese
  // there is Portugal's, as the application file is).
  const QString qt_dir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
  // The locale needs an underscore: "pt" gives "pt-PT" and then "pt_PT". The file beside the
  // program is named by the plain code instead, as in "qt_pt.qm".
  const QLocale locale(QString(BaseName(code)).replace('-', '_'));
  if (translator->load(qt_file) || translator->load(locale, "qt", "_", qt_dir)) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
    LLOG(WARNING) << "Qt translation file can't be installed: " << qt_file.toStdString() << " (nor from "
                  << qt_dir.toStdString() << ")";
  }

  const QString base = BaseName(code);
  QString path = downloaded + base + ".json";
  if (!QFile::exists(path)) path = installed + base + ".json";
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // Cleared before the check starts, so that the service's version differs from the recorded one
    // and the package is fetched even if it was installed before.
    GlobalSettings::Instance()->SetTranslationVersion("");
    CheckOnlineTranslation();
    LLOG(WARNING) << "Application translation file can't be installed: " << path.toStdString();
    return;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (document.isNull()) {
    GlobalSettings::Instance()->SetTranslationVersion("");
    CheckOnlineTranslation();
    LLOG(WARNING) << "Json format error:" << static_cast<int>(error.error);
    return;
  }
  // For valid JSON that isn't an object, such as an array, this is empty: no key is added and the
  // recorded version stays.
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    // A value that isn't a string is stored as an empty text. Keys from an earlier load that this
    // file lacks stay in the table.
    strings_.insert(it.key(), it.value().toString());
  }
  CheckOnlineTranslation();
}

void TranslationFileManager::CheckOnlineTranslation() {
  updater_ = new TranslationFileDownloader();
  updater_->Start();
}

QString TranslationFileManager::Str(const QString& lookup) const {
  // The key itself is the fallback, so an untranslated text shows up as its key.
  return strings_.value(lookup, lookup);
}

// Only stores the choice; the string table keeps its texts until the next load.
void TranslationFileManager::onLanguageTriggered(const QString& cur_language) {
  if (cur_language == GlobalSettings::Instance()->GetLanguage()) return;
  GlobalSettings::Instance()->SetLanguage(cur_language);
  GlobalSettings::Instance()->Sync();
}

QString TranslationFileManager::currentLanguage() const { return GlobalSettings::Instance()->GetLanguage(); }

}  // namespace repair
