/*
 * Runs whole saves on real files and checks the signals, the failure reason and what is left in
 * the folders. A SaveFile works on threads of its own, while a Recorder on the test's thread
 * collects its signals as the waiting there processes events. The Recorder is connected before the
 * save starts, or early signals would be missed, and is declared after the job so that it is
 * destroyed first. The last test checks only how the two names of a dual save are derived and
 * starts no job.
 */
#include "save_file/save_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <memory>
#include <vector>

#include "llog/testing/log_capture.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

// Receives the job's signals on the test's thread through automatic (here
// queued) connections, as the view model does.
class Recorder : public QObject {
 public:
  explicit Recorder(SaveFile* job) {
    // Passing this as the context makes the lambda run on the Recorder's thread, so the vectors
    // need no lock although two worker threads emit.
    connect(job, &SaveFile::saveProcess, this, [this](int p) { progress.push_back(p); });
    connect(job, &SaveFile::saveError, this, [this](SaveError e) { errors.push_back(e); });
    connect(job, &SaveFile::saveFinished, this, [this](bool r) { results.push_back(r); });
  }
  bool WaitFinished() {
    // The result is the last signal of a save: Finish waits for the progress task, then emits the
    // error and then the result. Once it is here, the others are too.
    return testing::WaitFor([this] { return !results.empty(); }, 20000);
  }
  std::vector<int> progress;
  std::vector<SaveError> errors;
  std::vector<bool> results;
};

QByteArray ReadAll(const QString& path) {
  // A file that cannot be opened reads as "<missing>", which tells it apart from an empty one.
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden, QDir::Name);
}

class SaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApp(); }

  // Runs one save to its end and checks the signal protocol every save keeps.
  void Run(SaveFile& job, Recorder& recorder) {
    ASSERT_TRUE(recorder.WaitFinished());
    // Keeps processing events a little longer, so that a surplus second error or result would
    // arrive and fail the counts below.
    QTest::qWait(50);
    ASSERT_EQ(recorder.errors.size(), 1u);
    ASSERT_EQ(recorder.results.size(), 1u);
    EXPECT_EQ(recorder.results[0], recorder.errors[0] == SaveError::NoError);
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_EQ(recorder.progress.back(), 100);
    // Leaves out the last entry, the 100. A quick save may report nothing else, and then the loop
    // has no pass.
    for (size_t i = 0; i + 1 < recorder.progress.size(); ++i) {
      EXPECT_GE(recorder.progress[i], 0);
      EXPECT_LE(recorder.progress[i], 99);
    }
    (void)job;
  }

  testing::ScopedTestEnv env_;
};

TEST_F(SaveFileTest, CopiesAndReplacesAnExistingDestination) {
  // Not a multiple of the 4096-byte chunk: 24 full chunks make 98304 bytes, and a last short read
  // brings the other 1696.
  QByteArray content(100000, 'a');
  ASSERT_TRUE(testing::WriteFile(env_.Path("work/a.mp4"), content));
  ASSERT_TRUE(testing::WriteFile(env_.Path("out/a.mp4"), "old"));
  SaveFile job;
  Recorder recorder(&job);
  job.SaveFileMethod(env_.Path("work/a.mp4"), env_.Path("out/a.mp4"));
  Run(job, recorder);
  EXPECT_EQ(recorder.errors[0], SaveError::NoError);
  EXPECT_EQ(ReadAll(env_.Path("out/a.mp4")), content);
  EXPECT_EQ(Entries(env_.Path("out")), QStringList{"a.mp4"});
}

TEST_F(SaveFileTest, EmptySourceGivesEmptyDestination) {
  ASSERT_TRUE(testing::WriteFile(env_.Path("work/e.mp4"), ""));
  ASSERT_TRUE(QDir().mkpath(env_.Path("out")));
  SaveFile job;
  Recorder recorder(&job);
  // With a total of 0 the progress task skips its division and sends only the 100. The copy loop
  // has no pass either, yet the staged file is still finished and committed, so an empty file
  // appears.
  job.SaveFileMethod(env_.Path("work/e.mp4"), env_.Path("out/e.mp4"));
  Run(job, recorder);
  EXPECT_TRUE(recorder.results[0]);
  EXPECT_TRUE(QFileInfo::exists(env_.Path("out/e.mp4")));
  EXPECT_EQ(QFileInfo(env_.Path("out/e.mp4")).size(), 0);
}

TEST_F(SaveFileTest, SameFileIsLeftAloneByAnyName) {
  ASSERT_TRUE(testing::WriteFile(env_.Path("work/s.mp4"), "keep me"));
  ASSERT_TRUE(QFile::link(env_.Path("work/s.mp4"), env_.Path("work/link.mp4")));
  // The first name equals the source as text; the other two match it only through their canonical
  // paths.
  const QString names[] = {env_.Path("work/s.mp4"), env_.Path("work/../work/s.mp4"),
                           env_.Path("work/link.mp4")};
  for (const QString& destination : names) {
    // Each name gets a fresh job, because total_bytes_ adds up over the starts of one job and
    // success needs copied_bytes_ to equal it.
    SaveFile job;
    Recorder recorder(&job);
    job.SaveFileMethod(env_.Path("work/s.mp4"), destination);
    Run(job, recorder);
    EXPECT_TRUE(recorder.results[0]) << destination.toStdString();
    EXPECT_EQ(ReadAll(env_.Path("work/s.mp4")), "keep me");
    EXPECT_TRUE(QFileInfo(env_.Path("work/link.mp4")).isSymLink());
  }
}

TEST_F(SaveFileTest, DualSaveWithOneFileInPlaceStillCopiesTheOther) {
  ASSERT_TRUE(testing::WriteFile(env_.Path("out/a_00.mp4"), "first"));
  ASSERT_TRUE(testing::WriteFile(env_.Path("work/b.mp4"), "second"));
  SaveFile job;
  Recorder recorder(&job);
  // The name a.mp4 gives a_00.mp4 and a_10.mp4, so the first source is its own destination. It is
  // skipped but its 5 bytes count as copied; with the 6 of the second file that makes the total of
  // 11, without which the save would be reported as failed.
  job.SaveFileMethod(env_.Path("out/a_00.mp4"), env_.Path("work/b.mp4"), env_.Path("out/a.mp4"), "");
  Run(job, recorder);
  EXPECT_TRUE(recorder.results[0]);
  EXPECT_TRUE(job.GetFailureReason().isEmpty());
  EXPECT_EQ(ReadAll(env_.Path("out/a_00.mp4")), "first");
  EXPECT_EQ(ReadAll(env_.Path("out/a_10.mp4")), "second");
}

TEST_F(SaveFileTest, MissingSecondSourceCopiesNothing) {
  ASSERT_TRUE(testing::WriteFile(env_.Path("work/a.mp4"), "a"));
  SaveFile job;
  Recorder recorder(&job);
  // Captures from before the start, since the copy thread may log the missing source at once.
  testing::LogCapture log;
  job.SaveFileMethod(env_.Path("work/a.mp4"), env_.Path("work/missing.mp4"), env_.Path("out/x.mp4"), "");
  Run(job, recorder);
  EXPECT_EQ(recorder.errors[0], SaveError::SourceFileExistError);
  EXPECT_EQ(job.GetFailureReason(), env_.Path("work/missing.mp4") + ": No such file or directory");
  // All sources are checked before the first destination is staged, so the source that does exist
  // leaves no trace either.
  EXPECT_FALSE(QDir(env_.Path("out")).exists());
  EXPECT_EQ(job.GetSaveDuration(), 0);
  EXPECT_TRUE(log.Contains("tofile not exist！"));
}

// Jobs that fail at once end while their start is still handing out the
// tasks; many at the same time give a thread checker its chance.
TEST_F(SaveFileTest, ManyJobsFailingAtOnceEachReportOnce) {
  constexpr int kJobs = 64;
  // Held by pointer because a QObject can be neither copied nor moved, and the connections rely on
  // its address.
  std::vector<std::unique_ptr<SaveFile>> jobs;
  std::vector<std::unique_ptr<Recorder>> recorders;
  for (int i = 0; i < kJobs; ++i) {
    jobs.push_back(std::make_unique<SaveFile>());
    recorders.push_back(std::make_unique<Recorder>(jobs.back().get()));
    jobs.back()->SaveFileMethod(env_.Path(QString("work/missing%1.mp4").arg(i)), env_.Path("out/x.mp4"));
  }
  for (int i = 0; i < kJobs; ++i) {
    SCOPED_TRACE(i);
    // Waiting for one job delivers the signals of the others as well, so later recorders may
    // already be complete when their turn comes.
    Run(*jobs[i], *recorders[i]);
    EXPECT_EQ(recorders[i]->errors[0], SaveError::SourceFileExistError);
  }
  EXPECT_FALSE(QDir(env_.Path("out")).exists());
}

TEST_F(SaveFileTest, UnwritableDestination) {
  ASSERT_TRUE(testing::WriteFile(env_.Path("work/b.mp4"), "new b"));
  // A plain file used as a folder makes open fail with ENOTDIR for every user, while permission
  // bits would not stop root. CreateBeside gives up at the first try, as it repeats only on
  // EEXIST.
  ASSERT_TRUE(testing::WriteFile(env_.Path("out/blocker"), "a file where a folder should be"));
  SaveFile job;
  Recorder recorder(&job);
  testing::LogCapture log;
  job.SaveFileMethod(env_.Path("work/b.mp4"), env_.Path("out/blocker/b.mp4"));
  Run(job, recorder);
  EXPECT_EQ(recorder.errors[0], SaveError::TargetFileOpenError);
  // The failure names the destination and why the system refused it.
  EXPECT_EQ(job.GetFailureReason(), env_.Path("out/blocker/b.mp4") + ": Not a directory");
  EXPECT_TRUE(log.Contains("open tofile failed！"));
  EXPECT_EQ(Entries(env_.Path("out")), QStringList{"blocker"});
}

TEST_F(SaveFileTest, FailedSecondFileKeepsTheFirstDestinationIntact) {
  ASSERT_TRUE(testing::WriteFile(env_.Path("work/a.mp4"), "new a"));
  ASSERT_TRUE(testing::WriteFile(env_.Path("work/b.mp4"), "new b"));
  ASSERT_TRUE(testing::WriteFile(env_.Path("out/clip_00.mp4"), "old a"));
  // A folder stands where the second file should go.
  ASSERT_TRUE(QDir().mkpath(env_.Path("out/clip_10.mp4")));
  SaveFile job;
  Recorder recorder(&job);
  // The first file is already complete under its temporary name when Open refuses the folder for
  // the second. Commit is never reached, so clip_00.mp4 was not even moved aside, and the
  // temporary file goes with the pending list.
  job.SaveFileMethod(env_.Path("work/a.mp4"), env_.Path("work/b.mp4"), env_.Path("out/clip.mp4"), "");
  Run(job, recorder);
  EXPECT_NE(recorder.errors[0], SaveError::NoError);
  EXPECT_FALSE(recorder.results[0]);
  EXPECT_EQ(ReadAll(env_.Path("out/clip_00.mp4")), "old a");
  EXPECT_EQ(Entries(env_.Path("out")), (QStringList{"clip_00.mp4", "clip_10.mp4"}));
}

TEST_F(SaveFileTest, CancelMidCopyLeavesDestinationsAsTheyWere) {
  const QString big = env_.Path("work/big.mp4");
  ASSERT_TRUE(testing::WriteFile(big, ""));
  {
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The size makes 131072 chunks, so the copy is still far from its end when it is stopped,
    // while the source takes hardly any disk space.
    ASSERT_TRUE(file.resize(512LL << 20));  // sparse
  }
  ASSERT_TRUE(testing::WriteFile(env_.Path("work/small.mp4"), "small"));
  ASSERT_TRUE(testing::WriteFile(env_.Path("out/clip_00.mp4"), "old first"));
  ASSERT_TRUE(testing::WriteFile(env_.Path("out/clip_10.mp4"), "old second"));
  SaveFile job;
  Recorder recorder(&job);
  job.SaveFileMethod(big, env_.Path("work/small.mp4"), env_.Path("out/clip.mp4"), "");
  // Start sets running_ before it launches the tasks, so this cannot be overwritten, even if the
  // copy thread has not begun. The loop then ends at its next check, and the small file is never
  // opened.
  job.Stop();
  Run(job, recorder);
  EXPECT_EQ(recorder.errors[0], SaveError::Cancel);
  EXPECT_FALSE(recorder.results[0]);
  EXPECT_EQ(ReadAll(env_.Path("out/clip_00.mp4")), "old first");
  EXPECT_EQ(ReadAll(env_.Path("out/clip_10.mp4")), "old second");
  // The temporary file is removed before Finish sends the result, so the listing holds only the
  // old files by now.
  EXPECT_EQ(Entries(env_.Path("out")), (QStringList{"clip_00.mp4", "clip_10.mp4"}));
}

// The file being written vanishes during the copy: the save fails with the
// process error, says which destination, and leaves the one there in place.
TEST_F(SaveFileTest, AFileTakenAwayDuringTheCopyFailsTheSave) {
  const QString big = env_.Path("work/big.mp4");
  ASSERT_TRUE(testing::WriteFile(big, ""));
  {
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(512LL << 20));  // sparse
  }
  ASSERT_TRUE(testing::WriteFile(env_.Path("out/clip.mp4"), "old"));
  llog::testing::LogCapture capture;
  SaveFile job;
  Recorder recorder(&job);
  job.SaveFileMethod(big, env_.Path("out/clip.mp4"));
  QString staged;
  ASSERT_TRUE(testing::WaitFor(
      [&] {
        for (const QString& name : Entries(env_.Path("out"))) {
          if (name.startsWith('.')) staged = env_.Path("out/" + name);
        }
        // Also ends when the save is over, so that a copy too quick to be caught fails at the next
        // check instead of using up the whole wait.
        return !staged.isEmpty() || !recorder.results.empty();
      },
      20000));
  ASSERT_FALSE(staged.isEmpty()) << "the copy ended before its file was seen";
  // Removes only the name: writes through the open descriptor would still succeed, so it is the
  // copy loop's look at temp_path() before each chunk that notices.
  ASSERT_TRUE(QFile::remove(staged));
  Run(job, recorder);
  EXPECT_EQ(recorder.errors[0], SaveError::SaveProcessError);
  EXPECT_TRUE(capture.Contains("tofile no exists！" + env_.Path("out/clip.mp4").toStdString())) << capture.Text();
  // Only the start is compared, as the rest is the system's own wording.
  EXPECT_TRUE(job.GetFailureReason().startsWith(env_.Path("out/clip.mp4") + ": "));
  EXPECT_EQ(ReadAll(env_.Path("out/clip.mp4")), "old");
  EXPECT_EQ(Entries(env_.Path("out")), QStringList{"clip.mp4"});
}

TEST(SaveFileNamesTest, DualDestinations) {
  // A camera name ignores the codes: it stays first as given, and the second gets the other
  // marker, so a "_10_" name comes first even with "0010". Other names get the codes in their
  // order before the extension: "1000" splits into "10" and "00", giving my_10.mp4 and then
  // my_00.mp4. The ".MP4" case needs the match to ignore case.
  const struct {
    const char* destination;
    const char* codes;
    const char* first;
    const char* second;
  } cases[] = {
      {"/out/VID_20230101_120000_00_001-repaired.cvnv", "", "/out/VID_20230101_120000_00_001-repaired.cvnv",
       "/out/VID_20230101_120000_10_001-repaired.cvnv"},
      {"/out/VID_20230101_120000_10_001-repaired.MP4", "0010", "/out/VID_20230101_120000_10_001-repaired.MP4",
       "/out/VID_20230101_120000_00_001-repaired.MP4"},
      {"/out/my.mp4", "1000", "/out/my_10.mp4", "/out/my_00.mp4"},
      {"/out/my.mp4", "", "/out/my_00.mp4", "/out/my_10.mp4"},
      // A numbered free name keeps each lens marker.
      {"/out/VID_20230101_130000_00_006-repaired (1).cvnv", "0010",
       "/out/VID_20230101_130000_00_006-repaired (1).cvnv", "/out/VID_20230101_130000_10_006-repaired (1).cvnv"},
      {"/out/VID_20230101_130000_10_006-repaired (12).cvnv", "1000",
       "/out/VID_20230101_130000_10_006-repaired (12).cvnv", "/out/VID_20230101_130000_00_006-repaired (12).cvnv"},
      // The folder is never renamed with the lens.
      {"/cards_00_a/VID_20230101_120000_00_001-repaired.cvnv", "",
       "/cards_00_a/VID_20230101_120000_00_001-repaired.cvnv", "/cards_00_a/VID_20230101_120000_10_001-repaired.cvnv"},
  };
  for (const auto& c : cases) {
    // The order matters as much as the names, since the first destination receives the first
    // source.
    EXPECT_EQ(SaveFile::DualDestinations(c.destination, c.codes), (QStringList{c.first, c.second}))
        << c.destination;
  }
}

}  // namespace
}  // namespace repair
