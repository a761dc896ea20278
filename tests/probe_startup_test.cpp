// With OpenGL below 3.3 (Mesa told to offer 3.0) the probe's worker fails its
// OpenGL check, and the program shows its message box and ends with 0 once
// the box is closed. The box is kept as a screenshot.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "application.h"
#include "support/display_test_main.h"

namespace {

TEST(ProbeStartup, WithoutOpenGL33TheMessageIsShownAndTheProgramEnds) {
  setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);  // inherited by the probe's worker
  const QString shot = QStringLiteral(SALVORA_ARTEFACT_DIR) + "/probe_opengl_message.png";
  QDir().mkpath(QFileInfo(shot).path());
  QFile::remove(shot);
  QString title;
  QString text;
  int screenshotStatus = -1;
  repair::StartupHooks hooks;
  hooks.on_opengl_message = [&]() {
    QTimer::singleShot(800, [&]() {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      title = box->windowTitle();
      text = box->text();
      screenshotStatus = QProcess::execute("import", {"-window", "root", shot});
      box->button(QMessageBox::Ok)->click();
    });
  };
  static char name[] = "Salvora";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(repair::RunApplication(1, argv, hooks), 0);
  EXPECT_EQ(text, "This program requires OpenGL version 3.3 with !");
  EXPECT_EQ(title, "Corvana File Repair");
  EXPECT_EQ(screenshotStatus, 0);
  EXPECT_GT(QFileInfo(shot).size(), 0);
  unsetenv("MESA_GL_VERSION_OVERRIDE");
}

}  // namespace

int main(int argc, char** argv) {
  // The hardware probe's worker is this executable too.
  if (argc > 1 && std::strcmp(argv[1], "HwaccelProbe") == 0) return repair::RunApplication(argc, argv);
  if (!salvora_test::StartDisplayTest(&argc, argv)) return 1;
  return RUN_ALL_TESTS();
}
