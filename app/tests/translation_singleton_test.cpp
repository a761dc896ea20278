// The QML singleton "TS": a copy of the loaded translation manager.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

#include "config_language/translation_file_manager.h"
#include "model_manager.h"

namespace repair {
namespace {

// The checks hold the object handed to QML apart from the program's own instance and make sure the
// QML engine never takes it over.
TEST(TranslationSingleton, QmlGetsACopyThatTheProgramKeeps) {
  RegisterTranslationSingleton();
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(
      "import QtQml 2.15\nimport Corva.ts 1.0\n"
      "QtObject { property QtObject ts: TS; property string text: TS.Str(\"no.such.key\") }",
      QUrl());
  std::unique_ptr<QObject> object(component.create());
  ASSERT_TRUE(object) << component.errorString().toStdString();
  auto* ts = qobject_cast<TranslationFileManager*>(object->property("ts").value<QObject*>());
  ASSERT_NE(ts, nullptr);
  EXPECT_NE(ts, TranslationFileManager::Instance());
  // With no parent and C++ ownership, neither a parent's destruction nor the engine's garbage
  // collection deletes the copy.
  EXPECT_EQ(ts->parent(), nullptr);
  EXPECT_EQ(QQmlEngine::objectOwnership(ts), QQmlEngine::CppOwnership);
  // A key without a translation comes back as the key itself.
  EXPECT_EQ(object->property("text").toString(), "no.such.key");
}

}  // namespace
}  // namespace repair
