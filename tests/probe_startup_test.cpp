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
#include "frame_less_view.h"
#include "support/display_test_main.h"
#include "vulkan_layer/vulkan_feature.h"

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

// A probe that cannot start (its session folder cannot be made) leaves the
// program with the default outcome, in which Vulkan compute is not usable:
// the compute layer is told so and runs no Vulkan check of its own in here.
TEST(ProbeStartup, WithoutAProbeResultVulkanComputeStaysOff) {
  const QString blocker = QStringLiteral(SALVORA_TEST_TMP) + "/probe_tmpdir_is_a_file";
  QDir().mkpath(QFileInfo(blocker).path());
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const char* kept = std::getenv("TMPDIR");
  const std::string old_tmpdir = kept != nullptr ? kept : "";
  setenv("TMPDIR", blocker.toLocal8Bit().constData(), 1);
  bool shown = false;
  bool vulkan = true;
  repair::StartupHooks hooks;
  hooks.on_window_shown = [&](FrameLessView&) {
    shown = true;
    vulkan = ulv::vulkan_feature::VulkanSupport();
    QTimer::singleShot(0, []() { QCoreApplication::exit(0); });
  };
  static char name[] = "Salvora";
  char* argv[] = {name, nullptr};
  const int code = repair::RunApplication(1, argv, hooks);
  if (kept != nullptr) {
    setenv("TMPDIR", old_tmpdir.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  QFile::remove(blocker);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(vulkan);
}

}  // namespace

int main(int argc, char** argv) {
  // The hardware probe's worker is this executable too.
  if (argc > 1 && std::strcmp(argv[1], "HwaccelProbe") == 0) return repair::RunApplication(argc, argv);
  if (!salvora_test::StartDisplayTest(&argc, argv)) return 1;
  return RUN_ALL_TESTS();
}
