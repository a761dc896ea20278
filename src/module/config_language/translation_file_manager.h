// The user interface's texts in the chosen language. QML reaches it as the
// singleton "TS" (module "Corva.ts" 1.0) and asks Str(key) for each text.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>

namespace repair {

class TranslationFileDownloader;

class TranslationFileManager : public QObject {
  Q_OBJECT

 public:
  static TranslationFileManager* Instance();

  explicit TranslationFileManager(QObject* parent = nullptr);
  // A parentless object with a copy of the string table and no updater.
  TranslationFileManager(const TranslationFileManager& other);

  // A new copy of the process-wide manager, owned by the caller (the QML
  // singleton provider).
  static TranslationFileManager* CreateQmlInstance();

  // Chooses the language, installs Qt's translator, fills the string table
  // and starts the online check for a newer translation package.
  void LoadLanguageFile();
  void CheckOnlineTranslation();

  Q_INVOKABLE QString Str(const QString& lookup) const;
  Q_INVOKABLE void onLanguageTriggered(const QString& cur_language);
  Q_INVOKABLE QString currentLanguage() const;

  // Base name of the application translation file of a UI language code; a
  // code the table lacks is added with an empty base name.
  static QString BaseName(const QString& code);

 private:
  QMap<QString, QString> strings_;
  TranslationFileDownloader* updater_ = nullptr;
};

}  // namespace repair
