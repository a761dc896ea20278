// Footage whose picture the GL cannot draw as it is, in the window's list on
// the real program under a private X display: a strip-shaped recording gets
// its strip of a cover, one wider than a texture keeps the placeholder, and
// the window and its cover thread go on (a recording listed after them still
// gets its cover). Before, either file ended the whole program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QTimer>
#include <cstring>
#include <memory>

#include "app_test_support.h"
#include "application.h"
#include "frame_less_view.h"
#include "model/repair_unit_list.h"
#include "model_manager.h"
#include "support/display_test_main.h"
#include "support/ui_driver.h"

namespace {

using salvora_test::UiDriver;

struct Footage {
  QString strip;     // 16384 x 64: drawn at the GL's largest side
  QString tooWide;   // 20000 x 64: no texture holds it
  QString ordinary;  // listed last
};

bool MakeClip(const QString& path, const QString& size, const QString& codec, const QString& format) {
  // Colours, line and seed given: unset, the source draws them at random.
  return salvora_test::RunFfmpeg({"-f", "lavfi", "-i",
                                  "gradients=seed=1:c0=0x3070c0:c1=0xe0a040:x0=0:y0=0:x1=200:y1=60:rate=5:size=" + size,
                                  "-frames:v", "2",
                                  "-c:v", codec, "-threads", "1", "-pix_fmt", format, "-f", "mp4", path});
}

bool MakeFootage(Footage& f, const QString& dir) {
  f.strip = dir + "/VID_20230101_120000_00_021.mp4";
  f.tooWide = dir + "/VID_20230101_120100_00_022.mp4";
  f.ordinary = dir + "/VID_20230101_120200_00_023.mp4";
  return MakeClip(f.strip, "16384x64", "libx264", "yuv420p") && MakeClip(f.tooWide, "20000x64", "mjpeg", "yuvj420p") &&
         MakeClip(f.ordinary, "640x360", "libx264", "yuv420p");
}

class OddCovers {
 public:
  OddCovers(FrameLessView& window, const Footage& footage)
      : window_(window), f_(footage), ui_(&window, QStringLiteral(SALVORA_ARTEFACT_DIR) + "/odd_covers") {}

  void Run() {
    ASSERT_TRUE(UiDriver::WaitFor([&]() { return window_.isExposed() && window_.rootObject(); }, 20000));
    UiDriver::Settle(500);
    // One after the other: the covers are drawn in the order the units are listed.
    for (const QString& path : {f_.strip, f_.tooWide, f_.ordinary}) Import(path);
    QQuickItem* ordinary = Card(QFileInfo(f_.ordinary).fileName());
    ASSERT_TRUE(ordinary);
    ASSERT_TRUE(UiDriver::WaitFor([&]() { return Cover(ordinary).endsWith("simple_cover.jpg"); }, 60000))
        << "the cover thread stopped before the last card";
    ui_.Shot("01_covers");

    QQuickItem* strip = Card(QFileInfo(f_.strip).fileName());
    ASSERT_TRUE(strip);
    ASSERT_TRUE(UiDriver::WaitFor([&]() { return !Cover(strip).isEmpty(); }, 10000));
    const QImage picture(Cover(strip));
    EXPECT_EQ(picture.size(), QSize(16384, 64));

    QQuickItem* tooWide = Card(QFileInfo(f_.tooWide).fileName());
    ASSERT_TRUE(tooWide);
    EXPECT_EQ(Cover(tooWide), QString()) << "a picture no texture holds has no cover to show";
    QQuickItem* thumbnail = ui_.Item("cardThumbnail", tooWide);
    ASSERT_TRUE(thumbnail);
    int placeholders = 0;
    for (QQuickItem* child : thumbnail->childItems())
      placeholders += child->isVisible() && child->property("source").toString().endsWith("placeholdericon.png");
    EXPECT_EQ(placeholders, 1);
    EXPECT_TRUE(window_.isVisible());
  }

 private:
  // The middle of the main area, where the drop areas lie.
  QPoint DropPoint() const { return QPoint(636, 380); }

  void Import(const QString& path) {
    const size_t before = repair::ModelManager::Instance().GetUnitList()->Size();
    ASSERT_TRUE(ui_.DropFiles({path}, DropPoint())) << "the window did not take the drop";
    ASSERT_TRUE(UiDriver::WaitFor(
        [&]() { return repair::ModelManager::Instance().GetUnitList()->Size() > before; }, 30000));
    UiDriver::Settle(300);
  }

  QQuickItem* Card(const QString& name) {
    QQuickItem* found = nullptr;
    UiDriver::WaitFor(
        [&]() {
          for (int row = 0; row < 8 && !found; ++row) {
            QQuickItem* card = ui_.Item("pendingCard_" + QString::number(row));
            QQuickItem* label = card ? ui_.Item("cardName", card) : nullptr;
            if (label && label->property("text").toString() == name) found = card;
          }
          return found != nullptr;
        },
        15000);
    return found;
  }

  static QString Cover(QQuickItem* card) { return card->property("thumbnailPath").toString(); }

  FrameLessView& window_;
  const Footage& f_;
  UiDriver ui_;
};

TEST(OddCovers, FootageTheGLCannotDrawKeepsThePlaceholderAndTheWindowGoesOn) {
  Footage footage;
  const QString dir = QStringLiteral(SALVORA_TEST_TMP) + "/odd_covers";
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  ASSERT_TRUE(MakeFootage(footage, dir)) << "the ffmpeg tool could not make the recordings";
  static char name[] = "Salvora";
  char* argv[] = {name, nullptr};
  repair::StartupHooks hooks;
  hooks.on_window_shown = [&](FrameLessView& window) {
    QTimer::singleShot(0, [&]() {
      OddCovers(window, footage).Run();
      QCoreApplication::exit(0);
    });
  };
  EXPECT_EQ(repair::RunApplication(1, argv, hooks), 0);
  if (!HasFailure()) QDir(dir).removeRecursively();
}

}  // namespace

int main(int argc, char** argv) {
  // The hardware probe's worker is this executable too.
  if (argc > 1 && std::strcmp(argv[1], "HwaccelProbe") == 0) return repair::RunApplication(argc, argv);
  if (!salvora_test::StartDisplayTest(&argc, argv)) return 1;
  return RUN_ALL_TESTS();
}
