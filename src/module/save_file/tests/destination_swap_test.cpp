/*
 * Swaps real staged files into a folder, then compares the folder's whole listing and contents
 * with what is expected. For a swap, files are opened, written and finished before Commit gets
 * them, and the rename can be made to fail at a chosen call. Attempts sit in inner scopes because
 * a temporary file that was not put in place goes only with its StagedFile, so the folder is
 * checked once the scope has closed.
 */
#include "save_file/destination_swap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <memory>

#include "save_file/staged_file.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Hidden entries are listed too, since the ".part" and ".bak" files begin with a dot and would
// otherwise go unnoticed.
QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden, QDir::Name);
}

// A rename(2) that fails with EIO on its n-th call (counting from 1).
DestinationSwap::Rename FailingOnCall(int n) {
  // The count is shared so that copies of the callable go on from the same number. Restore's
  // renames count as well and, being past n, are carried out.
  auto calls = std::make_shared<int>(0);
  return [calls, n](const QString& from, const QString& to) {
    if (++*calls == n) {
      errno = EIO;
      return false;
    }
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
  };
}

std::unique_ptr<StagedFile> Stage(const QString& destination, const QByteArray& bytes) {
  auto file = std::make_unique<StagedFile>(destination);
  EXPECT_TRUE(file->Open()) << file->error().toStdString();
  EXPECT_EQ(file->Write(bytes.constData(), bytes.size()), bytes.size());
  EXPECT_TRUE(file->Finish());
  return file;
}

class DestinationSwapTest : public ::testing::Test {
 protected:
  QString Out(const QString& name) const { return env_.Path("out/" + name); }
  testing::ScopedTestEnv env_;
};

// Whichever rename fails, both destinations end as they were and nothing of
// the attempt is left in the folder.
TEST_F(DestinationSwapTest, AnyFailedRenameLeavesTheDestinationsAsTheyWere) {
  // Without an old b.mp4, MoveAside returns before renaming anything for it: call 1 backs up a,
  // call 2 places a and call 3 places b.
  const struct {
    bool second_exists;
    int failing_call;  // renames in order: backups of the existing files, then the new files
    const char* what;
  } cases[] = {
      {true, 1, "first backup"},
      {true, 2, "second backup"},
      {true, 3, "first new file"},
      {true, 4, "second new file"},
      {false, 3, "second new file, no old second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(QDir(env_.Path("out")).removeRecursively());
    ASSERT_TRUE(testing::WriteFile(Out("a.mp4"), "old a"));
    if (c.second_exists) ASSERT_TRUE(testing::WriteFile(Out("b.mp4"), "old b"));
    const QStringList before = Entries(env_.Path("out"));
    {
      // With call 4 failing, a is already placed: Restore unlinks it, calls 5 and 6 bring back b
      // and then a, and b's temporary file goes with its destructor.
      auto a = Stage(Out("a.mp4"), "new a");
      auto b = Stage(Out("b.mp4"), "new b");
      DestinationSwap swap(FailingOnCall(c.failing_call));
      EXPECT_FALSE(swap.Commit({a.get(), b.get()}));
      EXPECT_FALSE(swap.error().isEmpty());
    }
    EXPECT_EQ(Entries(env_.Path("out")), before);
    EXPECT_EQ(ReadAll(Out("a.mp4")), "old a");
    if (c.second_exists) EXPECT_EQ(ReadAll(Out("b.mp4")), "old b");
  }
}

TEST_F(DestinationSwapTest, SuccessReplacesKeepingModesAndLinks) {
  ASSERT_TRUE(testing::WriteFile(Out("a.mp4"), "old a"));
  ASSERT_EQ(::chmod(QFile::encodeName(Out("a.mp4")).constData(), 0640), 0);
  ASSERT_TRUE(testing::WriteFile(Out("real.mp4"), "old b"));
  ASSERT_TRUE(QFile::link(Out("real.mp4"), Out("link.mp4")));
  {
    auto a = Stage(Out("a.mp4"), "new a");
    // The link is resolved when the StagedFile is constructed, so the backup and both renames act
    // on real.mp4 and never touch link.mp4.
    auto b = Stage(Out("link.mp4"), "new b");
    DestinationSwap swap;
    EXPECT_TRUE(swap.Commit({a.get(), b.get()})) << swap.error().toStdString();
  }
  EXPECT_EQ(Entries(env_.Path("out")), (QStringList{"a.mp4", "link.mp4", "real.mp4"}));
  EXPECT_EQ(ReadAll(Out("a.mp4")), "new a");
  EXPECT_EQ(QFileInfo(Out("a.mp4")).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
  EXPECT_TRUE(QFileInfo(Out("link.mp4")).isSymLink());
  EXPECT_EQ(ReadAll(Out("real.mp4")), "new b");
}

TEST_F(DestinationSwapTest, UnfinishedStagedFileIsRemoved) {
  ASSERT_TRUE(testing::WriteFile(Out("a.mp4"), "old a"));
  {
    StagedFile file(Out("a.mp4"));
    ASSERT_TRUE(file.Open());
    EXPECT_EQ(file.Write("new", 3), 3);
  }
  EXPECT_EQ(Entries(env_.Path("out")), QStringList{"a.mp4"});
  EXPECT_EQ(ReadAll(Out("a.mp4")), "old a");
}

// A large file reaches the disk while it is written, a stretch at a time,
// so that a save's progress can follow it and finishing has little left.
TEST(StagedFile, WrittenDataReachesTheDiskAsItGoes) {
  testing::ScopedTestEnv env;
  ASSERT_TRUE(QDir().mkpath(env.Path("out")));
  StagedFile file(env.Path("out/large.mp4"));
  ASSERT_TRUE(file.Open());
  const QByteArray block(1 << 20, 'b');
  // A step is 16 MiB, and durable_ trails by one step: after 32 blocks it is 16 MiB, and after 47
  // it is still 16, a gap of 31. This needs a file system that accepts sync_file_range; otherwise
  // durable_ stays 0 until Finish.
  constexpr qint64 kStretches = 2 * (16 << 20);  // at most two stretches are on their way
  qint64 written = 0;
  for (int i = 0; i < 48; ++i) {
    ASSERT_EQ(file.Write(block.constData(), block.size()), block.size());
    written += block.size();
    EXPECT_LE(file.durable(), written);
    EXPECT_GE(file.durable(), written - kStretches) << written;
  }
  EXPECT_GT(file.durable(), 0);
  ASSERT_TRUE(file.Finish());
  EXPECT_EQ(file.durable(), written);
}

}  // namespace
}  // namespace repair
