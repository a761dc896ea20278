#include "file_analyzer/input_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "file_analyzer/file_analyzer.h"
#include "model/dual_file_video_repair_unit.h"
#include "util/testing/permission_checks.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

// Every kind of file in both parts. Permission bits are made to hold for
// root too; a folder named like a video is unreadable for everyone.
class InputCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApp();
    ASSERT_TRUE(testing::MakeVideo(In("healthy.mp4"), 64, 32, 0.2, {"-c:v", "mpeg4", "-f", "mp4"}));
    ASSERT_TRUE(testing::MakeVideo(In("healthy.mov"), 64, 32, 0.2, {"-c:v", "mpeg4", "-f", "mov"}));
    // Its samples in fragments: FFmpeg reads it, its index lists none.
    ASSERT_TRUE(testing::MakeVideo(In("fragmented.mp4"), 64, 32, 0.2,
                                   {"-c:v", "mpeg4", "-movflags", "frag_keyframe+empty_moov", "-f", "mp4"}));
    QFile file(In("healthy.mp4"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Cut where its index begins: a recording that lost its index.
    ASSERT_TRUE(testing::WriteFile(In("no_index.mp4"), bytes.left(bytes.lastIndexOf("moov") - 4)));
    // The same with its first bytes lost.
    ASSERT_TRUE(testing::WriteFile(In("headless.mp4"), QByteArray(16, '\0') + bytes.mid(16, bytes.lastIndexOf("moov") - 20)));
    // An H.264 recording cut inside its media data, from a sample on: no box header is left.
    ASSERT_TRUE(testing::MakeVideo(In("h264.mp4"), 64, 32, 1.0, {"-c:v", "libx264", "-f", "mp4"}));
    QFile h264(In("h264.mp4"));
    ASSERT_TRUE(h264.open(QIODevice::ReadOnly));
    const QByteArray stream = h264.readAll();
    const int media = stream.indexOf("mdat") + 4;
    const int moov = stream.lastIndexOf("moov") - 4;
    ASSERT_GT(moov, media);
    ASSERT_TRUE(testing::WriteFile(In("mid_media.mp4"), stream.mid(media + (moov - media) / 3, (moov - media) / 2)));
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 11);
    ASSERT_TRUE(testing::WriteFile(In("random.mp4"), noise));
    ASSERT_TRUE(testing::WriteFile(In("text.mp4"), "ftyp is not where a text begins\n"));
    ASSERT_TRUE(testing::WriteFile(In("empty.mp4"), {}));
    ASSERT_TRUE(testing::WriteFile(In("short.mp4"), QByteArray("\0\0\0\x08" "ft", 6)));
    ASSERT_TRUE(QDir().mkpath(In("folder.mp4")));
    ASSERT_EQ(mkfifo(QFile::encodeName(In("fifo.mp4")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::copy(In("healthy.mp4"), In("locked.mp4")));
    ASSERT_TRUE(QFile::setPermissions(In("locked.mp4"), QFileDevice::Permissions()));
  }
  QString In(const QString& name) const { return QFileInfo(env_.Path("in/" + name)).absoluteFilePath(); }
  testing::ScopedTestEnv env_;
};

TEST_F(InputCheckTest, EachKindOfFileInEachPart) {
  const struct {
    const char* name;
    RepairError as_damaged;
    RepairError as_reference;
    const char* system_reason;
  } cases[] = {
      {"healthy.mp4", RepairError::NoError, RepairError::NoError, ""},
      {"healthy.mov", RepairError::NoError, RepairError::NoError, ""},
      // The repair engine's own open refuses it, and says why.
      {"fragmented.mp4", RepairError::NoError, RepairError::ReferFileUnusable,
       "The reference's index lists no samples"},
      {"no_index.mp4", RepairError::NoError, RepairError::ReferFileNoIndex, ""},
      // The engine may still find media in a file whose first bytes are lost,
      // but not in one that shows no sign of a recording.
      {"headless.mp4", RepairError::NoError, RepairError::ReferFileNotVideo, ""},
      {"mid_media.mp4", RepairError::NoError, RepairError::ReferFileNotVideo, ""},
      {"random.mp4", RepairError::FileNotVideo, RepairError::ReferFileNotVideo, ""},
      {"text.mp4", RepairError::FileNotVideo, RepairError::ReferFileNotVideo, ""},
      {"empty.mp4", RepairError::FileNotVideo, RepairError::ReferFileNotVideo, ""},
      {"short.mp4", RepairError::FileNotVideo, RepairError::ReferFileNotVideo, ""},
      {"missing.mp4", RepairError::FileUnreadable, RepairError::ReferFileUnreadable, "No such file or directory"},
      {"folder.mp4", RepairError::FileUnreadable, RepairError::ReferFileUnreadable, "Is a directory"},
      {"locked.mp4", RepairError::FileUnreadable, RepairError::ReferFileUnreadable, "Permission denied"},
      // Opening it waits for no writer; it cannot be read as a file.
      {"fifo.mp4", RepairError::FileUnreadable, RepairError::ReferFileUnreadable, "Illegal seek"},
  };
  testing::ScopedPermissionChecks permission_checks;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = In(c.name);
    const QString system_reason = c.system_reason;
    const QString reason = system_reason.isEmpty() ? path : path + ": " + system_reason;
    const InputProblem damaged = CheckDamagedFile(path);
    EXPECT_EQ(damaged.error, c.as_damaged);
    if (damaged) EXPECT_EQ(damaged.reason, reason);
    const InputProblem reference = CheckReferenceFile(path);
    EXPECT_EQ(reference.error, c.as_reference);
    if (reference) EXPECT_EQ(reference.reason, reason);
  }
  EXPECT_TRUE(HasOwnIndex(In("healthy.mp4")));
  EXPECT_FALSE(HasOwnIndex(In("no_index.mp4")));
  EXPECT_TRUE(BeginsWithMediaBox(In("no_index.mp4")));
  EXPECT_FALSE(BeginsWithMediaBox(In("text.mp4")));
  EXPECT_FALSE(BeginsWithMediaBox(In("random.mp4")));
}

// Paths reach the system in the platform's one form: '\\' separates parts.
TEST_F(InputCheckTest, BackslashSeparatedPathsNameTheSameFiles) {
  QString healthy = In("healthy.mp4");
  QString text = In("text.mp4");
  healthy.replace('/', '\\');
  text.replace('/', '\\');
  EXPECT_FALSE(CheckReferenceFile(healthy));
  EXPECT_TRUE(HasOwnIndex(healthy));
  EXPECT_EQ(CheckReferenceFile(text).error, RepairError::ReferFileNotVideo);
}

TEST_F(InputCheckTest, UnitReportsItsDamagedFilesBeforeItsReferences) {
  auto main = std::make_shared<RepairFileInfo>();
  main->SetDir(env_.Path("in"));
  main->SetFileName("no_index.mp4");
  main->SetReferFile(In("text.mp4"));
  auto second = std::make_shared<RepairFileInfo>();
  second->SetDir(env_.Path("in"));
  second->SetFileName("empty.mp4");
  auto unit = std::make_shared<DualFileVideoRepairUnit>(main, second);
  EXPECT_EQ(CheckUnitInputs(unit).error, RepairError::FileNotVideo);
  second->SetFileName("no_index.mp4");
  EXPECT_EQ(CheckUnitInputs(unit).error, RepairError::ReferFileNotVideo);
  main->SetReferFile(QString());
  // References not chosen yet are no problem here; the job asks for them.
  EXPECT_FALSE(CheckUnitInputs(unit));
  EXPECT_FALSE(CheckUnitInputs(nullptr));
}

TEST_F(InputCheckTest, ImportMarksUnitsWhoseFileCannotServe) {
  FileAnalyzer analyzer;
  testing::ScopedPermissionChecks permission_checks;
  const auto units = analyzer.CreateRepairUnits({In("folder.mp4"), In("locked.mp4"), In("empty.mp4"),
                                                 In("no_index.mp4"), In("text.mp4"), In("random.mp4")});
  ASSERT_EQ(units.size(), 6u);
  EXPECT_EQ(units[0]->GetRepairError(), RepairError::FileUnreadable);
  // A folder's record names the folder followed by "/".
  EXPECT_EQ(units[0]->GetRepairFailureReason(), In("folder.mp4") + "/: Is a directory");
  EXPECT_EQ(units[1]->GetRepairError(), RepairError::FileUnreadable);
  EXPECT_EQ(units[1]->GetRepairFailureReason(), In("locked.mp4") + ": Permission denied");
  EXPECT_EQ(units[2]->GetRepairError(), RepairError::FileNotVideo);
  EXPECT_EQ(units[2]->GetRepairFailureReason(), In("empty.mp4"));
  EXPECT_EQ(units[3]->GetRepairError(), RepairError::NoError);
  EXPECT_TRUE(units[3]->GetRepairFailureReason().isEmpty());
  // A text and random bytes are flagged at once too, as an empty file is.
  EXPECT_EQ(units[4]->GetRepairError(), RepairError::FileNotVideo);
  EXPECT_EQ(units[4]->GetRepairFailureReason(), In("text.mp4"));
  EXPECT_EQ(units[5]->GetRepairError(), RepairError::FileNotVideo);
  for (const auto& unit : units) EXPECT_EQ(unit->GetStatus(), BaseRepairUnit::Status::UnRepair);
}

}  // namespace
}  // namespace repair
