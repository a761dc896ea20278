#include "file_repair/file_repair.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <thread>

#include "Source/camera_name.h"
#include "file_repair/decrypt_manager.h"
#include "file_repair/slam_pano_stabilizer.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/single_file_video_repair_unit.h"
#include "model/meta_data_helper.h"
#include "model/testing/camera_recording.h"
#include "util/testing/permission_checks.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

using namespace std::chrono_literals;

// What one engine run does: the progress it reports, its status, and the
// file it writes as its result.
struct EngineScript {
  std::vector<int> progress{10, 40, 70};
  int status = 0;
  bool throws = false;
  QString result;  // copied to the output on success
  bool ignores_cancel = false;  // finishes as if the stop came too late
  bool holds = false;  // after its progress, runs on until it is cancelled
  LensPictures counted;  // the rebuilt file's pictures
};

struct EngineCall {
  std::string damaged, reference, output;
  std::optional<int64_t> other_lens;  // the other lens's pictures it was given
};

class FakeEngine : public Mp4RepairEngine {
 public:
  FakeEngine(EngineScript script, std::vector<EngineCall>* calls) : script_(std::move(script)), calls_(calls) {}
  int Repair(const std::string& damaged, const std::string& reference, const std::string& output) override {
    calls_->push_back({damaged, reference, output, kept_});
    for (int p : script_.progress) {
      progress_ = p;
      std::this_thread::sleep_for(250ms);
      if (cancel_ && !script_.ignores_cancel) return 4;
    }
    if (script_.holds) {
      while (!cancel_) std::this_thread::sleep_for(5ms);
      return 4;
    }
    if (script_.throws) throw std::runtime_error("boom");
    if (script_.status == 0) QFile::copy(script_.result, QString::fromStdString(output));
    return script_.status;
  }
  int GetProgress() override { return progress_; }
  void Cancel() override { cancel_ = true; }
  void KeepPictureCount(int64_t pictures) override { kept_ = pictures; }
  LensPictures CountedPictures() const override {
    return kept_ ? LensPictures{*kept_, false} : script_.counted;
  }
  std::string OutputProblem() const override { return {}; }

 private:
  std::optional<int64_t> kept_;
  EngineScript script_;
  std::vector<EngineCall>* calls_;
  std::atomic<int> progress_{0};
  std::atomic<bool> cancel_{false};
};

class FakeExporter : public RepairExporter {
 public:
  FakeExporter(std::shared_ptr<BaseRepairUnit> unit, QString result, int code, QString* low_res)
      : unit_(std::move(unit)), result_(std::move(result)), code_(code), low_res_(low_res) {}
  std::future<void> Export(const ExportParam& param) override {
    *low_res_ = param.secondPassPath;
    const ProgressCallback progress = param.progress;
    const FinishCallback finish = param.finish;
    const QString output = unit_->GetOutputFile();
    return std::async(std::launch::async, [=] {
      for (double p : {0.0, 0.5, 0.99}) {
        progress(p);
        std::this_thread::sleep_for(50ms);
      }
      // A failing export leaves what it wrote so far.
      QFile::copy(result_, output);
      finish(cancelled_ ? 4 : code_);
    });
  }
  void Cancel() override { cancelled_ = true; }

 private:
  std::shared_ptr<BaseRepairUnit> unit_;
  QString result_;
  int code_;
  QString* low_res_;
  std::atomic<bool> cancelled_{false};
};

class FakeStabilizer : public PanoStabilizer {
 public:
  // One that holds runs on after its progress until it is suspended.
  FakeStabilizer(Paths paths, int result, bool throws, bool holds)
      : paths_(std::move(paths)), result_(result), throws_(throws), holds_(holds) {}
  int Run() override {
    for (double p : {0.1, 0.3, 0.5, 0.7, 0.8, 0.9}) {
      progress_ = p;
      std::this_thread::sleep_for(250ms);
      if (suspended_) return 5;
    }
    while (holds_ && !suspended_) std::this_thread::sleep_for(5ms);
    if (suspended_) return 5;
    if (throws_) throw std::string("no map");
    if (result_ == 0) QFile::copy(QString::fromStdString(paths_.full_res_video), QString::fromStdString(paths_.output));
    return result_;
  }
  double GetProgress() override { return progress_; }
  void Suspend() override { suspended_ = true; }

 private:
  Paths paths_;
  int result_;
  bool throws_;
  bool holds_;
  std::atomic<double> progress_{0};
  std::atomic<bool> suspended_{false};
};

// Collects the job's signals on the test's thread with automatic (here queued)
// connections, as the view model does.
struct Outcome {
  std::vector<int> process;
  std::vector<double> mp4, exported, stab;
  std::vector<RepairError> errors;
  std::vector<bool> finished;
  QString output_when_finished;
  std::chrono::steady_clock::time_point started_at, stopped_at, finished_at;
};

class FileRepairTest : public ::testing::Test {
 protected:
  static constexpr int kJobBoundMs = 240000;

  void SetUp() override {
    testing::EnsureApp();
    work_ = env_.Path("work");
    FileRepair::SetTmpDir(work_);
    FileRepair::SetCustomRepairDir("");
    FileRepair::SetExtraTmpSaveDir("");
    FileRepair::SetForceSkipStab(false);
    FileRepair::SetRepairExporterFactory(nullptr);
    FileRepair::SetPanoStabilizerFactory(nullptr);
    healthy_ = env_.Path("healthy.mp4");
    ASSERT_TRUE(testing::MakeVideo(healthy_, 96, 54, 1.0));
    garbage_ = env_.Path("garbage.mp4");
    ASSERT_TRUE(testing::WriteFile(garbage_, QByteArray(20000, '\x42')));
    FileRepair::SetMp4RepairEngineFactory([this] {
      EngineScript script = scripts_.empty() ? EngineScript{{10}, 0, false, healthy_} : scripts_.front();
      if (!scripts_.empty()) scripts_.pop_front();
      if (script.result.isEmpty()) script.result = healthy_;
      return std::make_shared<FakeEngine>(script, &calls_);
    });
  }

  // A damaged file of that name (a recording's first box, then its media
  // data, no index) with a healthy reference of the other name.
  std::shared_ptr<RepairFileInfo> Record(const QString& name, const QString& refer) {
    const QString damaged = env_.Path("in/" + name);
    if (!QFile::exists(damaged)) {
      EXPECT_TRUE(testing::WriteFile(damaged, QByteArray("\0\0\0\x14" "ftypisom\0\0\x02\0isom", 20) + QByteArray(64, 'm')));
    }
    const QString reference = env_.Path("in/" + refer);
    if (!refer.isEmpty() && !QFile::exists(reference)) EXPECT_TRUE(QFile::copy(healthy_, reference));
    auto info = std::make_shared<RepairFileInfo>();
    info->SetDir(env_.Path("in"));
    info->SetFileName(name);
    info->SetReferFile(refer.isEmpty() ? QString() : reference);
    return info;
  }

  // Runs the job on unit to its end, or calls StopRepair stop_after after stop_when first holds.
  Outcome Run(const std::shared_ptr<BaseRepairUnit>& unit, std::chrono::milliseconds stop_after = 0ms,
              const std::function<bool(const Outcome&)>& stop_when = nullptr) {
    Outcome out;
    auto job = std::make_unique<FileRepair>();
    QObject receiver;
    QObject::connect(job.get(), &FileRepair::repairProcess, &receiver, [&](int p) { out.process.push_back(p); });
    QObject::connect(job.get(), &FileRepair::mp4ProgressChanged, &receiver, [&](double p) { out.mp4.push_back(p); });
    QObject::connect(job.get(), &FileRepair::exportProgressChanged, &receiver, [&](double p) { out.exported.push_back(p); });
    QObject::connect(job.get(), &FileRepair::stabProgressChanged, &receiver, [&](double p) { out.stab.push_back(p); });
    QObject::connect(job.get(), &FileRepair::repairError, &receiver, [&](RepairError e) { out.errors.push_back(e); });
    if (stop_in_mp4_report_) {
      // On the job's own thread, inside the report: the stop lands while the
      // reporting step still runs, whatever the machine's timing.
      QObject::connect(
          job.get(), &FileRepair::mp4ProgressChanged, job.get(),
          [&, stopped = false](double p) mutable {
            if (stopped || !stop_in_mp4_report_(p)) return;
            stopped = true;
            out.stopped_at = std::chrono::steady_clock::now();
            job->StopRepair();
          },
          Qt::DirectConnection);
    }
    QObject::connect(job.get(), &FileRepair::repairFinished, &receiver, [&](bool r) {
      out.finished.push_back(r);
      out.finished_at = std::chrono::steady_clock::now();
      out.output_when_finished = unit ? unit->GetOutputFile() : QString();
    });
    out.started_at = std::chrono::steady_clock::now();
    job->Repair(unit, acceleration_);
    // The bounds only end a job that never finishes: under the thread
    // sanitizer on a loaded machine, one job can take more than a minute.
    if (stop_when) EXPECT_TRUE(testing::WaitFor([&] { return stop_when(out); }, kJobBoundMs));
    if (stop_after > 0ms) {
      testing::WaitFor([] { return false; }, static_cast<int>(stop_after.count()));
      out.stopped_at = std::chrono::steady_clock::now();
      job->StopRepair();
    }
    EXPECT_TRUE(testing::WaitFor([&] { return !out.finished.empty(); }, kJobBoundMs));
    job.reset();  // waits for the clean-up
    QCoreApplication::processEvents();
    last_error_ = out.errors.empty() ? -1 : static_cast<int>(out.errors.back());
    return out;
  }

  QStringList WorkFiles() const {
    return QDir(work_).entryList(QDir::Files, QDir::Name);
  }

  testing::ScopedTestEnv env_;
  QString work_, healthy_, garbage_;
  std::deque<EngineScript> scripts_;
  std::vector<EngineCall> calls_;
  // When set, Run stops the job from inside the first mp4 progress report it holds for.
  std::function<bool(double)> stop_in_mp4_report_;
  // A report of the engine's progress, made while the engine runs.
  static bool EngineRuns(double p) { return p > 0 && p < 1; }
  int acceleration_ = 1;  // what Run hands the job: 1 Auto, 0 Cpu
  int last_error_ = -1;
};

TEST_F(FileRepairTest, FailuresFoundBeforeTheTask) {
  struct NoRecords : BaseRepairUnit {
    std::vector<std::shared_ptr<RepairFileInfo>> GetRepairFileInfos() override { return {}; }
  };
  auto empty_path = std::make_shared<SingleFileVideoRepairUnit>(std::make_shared<RepairFileInfo>());
  auto dual_missing_refer =
      std::make_shared<DualFileVideoRepairUnit>(Record("a_00_1.mp4", "r_00_1.mp4"), Record("a_10_1.mp4", ""));
  // Without a reference, a file that cannot serve says so rather than that
  // the reference is missing: no reference would help it.
  const QString random = env_.Path("in/random.mp4");
  const QString empty = env_.Path("in/b_10_1.mp4");
  ASSERT_TRUE(testing::WriteFile(random, QByteArray::fromHex("8d1f3a77c2e95b04a6f0d83c19e7624b").repeated(256)));
  ASSERT_TRUE(testing::WriteFile(empty, QByteArray()));
  auto random_alone = std::make_shared<SingleFileVideoRepairUnit>(Record("random.mp4", ""));
  auto dual_empty_second =
      std::make_shared<DualFileVideoRepairUnit>(Record("b_00_1.mp4", "r_00_1.mp4"), Record("b_10_1.mp4", ""));
  const struct {
    std::shared_ptr<BaseRepairUnit> unit;
    RepairError expected;
    QString reason;
  } cases[] = {{nullptr, RepairError::UnknownError, {}},
               {std::make_shared<NoRecords>(), RepairError::FileEmpty, {}},
               {empty_path, RepairError::ReferFileEmpty, {}},
               {dual_missing_refer, RepairError::ReferFileEmpty, {}},
               {random_alone, RepairError::FileNotVideo, random},
               {dual_empty_second, RepairError::FileNotVideo, empty}};
  for (const auto& c : cases) {
    FileRepair job;
    std::vector<RepairError> errors;
    std::vector<bool> finished;
    QObject::connect(&job, &FileRepair::repairError, [&](RepairError e) { errors.push_back(e); });
    QObject::connect(&job, &FileRepair::repairFinished, [&](bool r) { finished.push_back(r); });
    job.Repair(c.unit, 1);
    // Reported at once, on the calling thread, without a task.
    EXPECT_EQ(errors, std::vector<RepairError>{c.expected});
    EXPECT_EQ(finished, std::vector<bool>{false});
    EXPECT_EQ(job.GetRepairError(), static_cast<int>(c.expected));
    if (c.unit) EXPECT_EQ(c.unit->GetRepairFailureReason(), c.reason);
  }
  EXPECT_TRUE(dual_missing_refer->GetRepairInfo()->GetOutputFile().endsWith(".mp40.mp4"));
  EXPECT_TRUE(dual_missing_refer->GetDualRepairInfo()->GetOutputFile().endsWith(".mp41.mp4"));
  EXPECT_TRUE(empty_path->GetRepairInfo()->GetOutputFile().isEmpty());
  EXPECT_TRUE(calls_.empty());
}

TEST_F(FileRepairTest, SingleFileWithoutExportKeepsTheRebuiltFile) {
  scripts_.push_back({{10, 40, 70}, 0, false, {}});
  auto record = Record("VID_20230101_120000_00_001.mp4", "ref.mp4");
  auto unit = std::make_shared<SingleFileVideoRepairUnit>(record);
  const Outcome out = Run(unit);
  EXPECT_EQ(out.errors, std::vector<RepairError>{RepairError::NoError});
  EXPECT_EQ(out.finished, std::vector<bool>{true});
  EXPECT_TRUE(record->GetOutputFile().startsWith(work_ + "/"));
  EXPECT_TRUE(record->GetOutputFile().endsWith("-VID_20230101_120000_00_001.mp40.mp4"));
  EXPECT_EQ(unit->GetOutputFile(), record->GetOutputFile());
  EXPECT_EQ(out.output_when_finished, record->GetOutputFile());
  EXPECT_TRUE(QFileInfo::exists(record->GetOutputFile()));
  EXPECT_EQ(WorkFiles().size(), 1);
  // W = 1, N = 1: the overall percent is the engine's, below 100.
  ASSERT_FALSE(out.process.empty());
  for (int p : out.process) EXPECT_TRUE(p == 10 || p == 40 || p == 70) << p;
  EXPECT_DOUBLE_EQ(out.mp4.back(), 1.0);
  EXPECT_EQ(unit->GetRealRenderType(), BaseRepairUnit::RenderType::Plain);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].reference, env_.Path("in/ref.mp4").toStdString());
}

TEST_F(FileRepairTest, DualUnitSharesTheContainerSpanAndFixesCrosswiseReferences) {
  scripts_.push_back({{20, 60}, 0, false, {}});
  scripts_.push_back({{20, 60}, 0, false, {}});
  auto first = Record("VID_20230101_120000_00_001.cvnv", "REF_20230101_120000_10_001.cvnv");
  auto second = Record("VID_20230101_120000_10_001.cvnv", "REF_20230101_120000_00_001.cvnv");
  auto unit = std::make_shared<DualFileVideoRepairUnit>(first, second);
  const Outcome out = Run(unit);
  EXPECT_EQ(out.finished, std::vector<bool>{true});
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_NE(calls_[0].reference.find("_00_"), std::string::npos);
  EXPECT_NE(calls_[1].reference.find("_10_"), std::string::npos);
  EXPECT_EQ(first->GetReferFile(), env_.Path("in/REF_20230101_120000_10_001.cvnv"));
  EXPECT_EQ(unit->GetOutputFile(), first->GetOutputFile());
  EXPECT_TRUE(second->GetOutputFile().endsWith(".mp41.mp4"));
  EXPECT_TRUE(QFileInfo::exists(first->GetOutputFile()));
  EXPECT_TRUE(QFileInfo::exists(second->GetOutputFile()));
  for (int p : out.process) EXPECT_TRUE(p == 10 || p == 30 || p == 60 || p == 80) << p;
}

// The two lens files of a unit hold as many pictures: one whose own clocks
// left its count open and that counted otherwise than its other lens, whose
// clocks fixed theirs, is rebuilt again with the other lens's count; where
// that fails, the first rebuild stays.
TEST_F(FileRepairTest, LensFileCountedOtherwiseIsRebuiltWithItsOtherLensCount) {
  const struct {
    const char* name;
    LensPictures first, second;
    int again_status;
    int rebuilt;  // the lens rebuilt again, -1 none
  } cases[] = {
      {"SecondOpen", {300, true}, {284, false}, 0, 1},
      {"FirstOpen", {316, false}, {300, true}, 0, 0},
      {"BothFixed", {300, true}, {284, true}, 0, -1},
      {"NeitherFixed", {300, false}, {284, false}, 0, -1},
      {"Alike", {300, true}, {300, false}, 0, -1},
      {"SecondRebuildFails", {300, true}, {284, false}, 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    scripts_.clear();
    EngineScript first{{20}, 0, false, {}};
    first.counted = c.first;
    EngineScript second{{20}, 0, false, {}};
    second.counted = c.second;
    scripts_.push_back(first);
    scripts_.push_back(second);
    scripts_.push_back({{20}, c.again_status, false, {}});
    const QString tag = QString("_%1_").arg(c.name);
    auto one = Record("VID_20230101_120000_00_001" + tag + ".cvnv", "REF_20230101_120000_00_001.cvnv");
    auto two = Record("VID_20230101_120000_10_001" + tag + ".cvnv", "REF_20230101_120000_10_001.cvnv");
    auto unit = std::make_shared<DualFileVideoRepairUnit>(one, two);
    const Outcome out = Run(unit);
    EXPECT_EQ(out.errors, std::vector<RepairError>{RepairError::NoError});
    ASSERT_EQ(calls_.size(), c.rebuilt < 0 ? 2u : 3u);
    EXPECT_FALSE(calls_[0].other_lens);
    EXPECT_FALSE(calls_[1].other_lens);
    if (c.rebuilt >= 0) {
      const EngineCall& again = calls_[2];
      EXPECT_EQ(again.damaged, calls_[size_t(c.rebuilt)].damaged);
      EXPECT_EQ(again.other_lens, std::optional<int64_t>((c.rebuilt ? c.first : c.second).pictures));
    }
    // Each lens's rebuild ends where the job put it, and nothing beside it.
    EXPECT_TRUE(QFileInfo::exists(one->GetOutputFile()));
    EXPECT_TRUE(QFileInfo::exists(two->GetOutputFile()));
    EXPECT_FALSE(QFileInfo::exists(two->GetOutputFile() + ".lens.mp4"));
    EXPECT_FALSE(QFileInfo::exists(one->GetOutputFile() + ".lens.mp4"));
  }
}

TEST_F(FileRepairTest, CrosswiseTestNeedsBothTagsOnBothSides) {
  auto first = Record("VID_20230101_120000_00_001.cvnv", "REF_20230101_120000_10_001.cvnv");
  auto second = Record("VID_20230101_120000_10_001.cvnv", "REF_20230101_120000_10_002.cvnv");
  Run(std::make_shared<DualFileVideoRepairUnit>(first, second));
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].reference, env_.Path("in/REF_20230101_120000_10_001.cvnv").toStdString());
}

TEST_F(FileRepairTest, EngineOutcomesBecomeErrorCodes) {
  const struct {
    EngineScript script;
    int expected;
  } cases[] = {{{{10}, 2, false, {}}, 2},
               {{{10}, 5, false, {}}, 5},
               {{{10}, 6, false, {}}, 6},
               {{{10}, 0, true, {}}, 901}};
  for (const auto& c : cases) {
    scripts_.push_back(c.script);
    auto record = Record("VID_1.mp4", "ref.mp4");
    const Outcome out = Run(std::make_shared<SingleFileVideoRepairUnit>(record));
    EXPECT_EQ(last_error_, c.expected);
    EXPECT_EQ(out.finished, std::vector<bool>{false});
    EXPECT_TRUE(WorkFiles().isEmpty()) << c.expected;
  }
}

// Inputs that cannot serve end the job before the engine runs, each with an
// error of its own, and the unit names the file with the system's reason.
// Permission bits are made to hold for root too (the reading threads lack
// the capabilities that override them); a folder named like a video is
// unreadable for everyone.
TEST_F(FileRepairTest, InputsThatCannotServeEndTheJobBeforeTheEngine) {
  QByteArray random(100000, '\0');
  for (int i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
  ASSERT_TRUE(testing::WriteFile(env_.Path("in/empty.mp4"), {}));
  ASSERT_TRUE(testing::WriteFile(env_.Path("in/notes.mp4"), "shopping list\nmilk\n"));
  ASSERT_TRUE(testing::WriteFile(env_.Path("in/noise.mp4"), random));
  ASSERT_TRUE(QDir().mkpath(env_.Path("in/folder.mp4")));
  ASSERT_TRUE(QFile::copy(healthy_, env_.Path("in/locked.mp4")));
  ASSERT_TRUE(QFile::setPermissions(env_.Path("in/locked.mp4"), QFileDevice::Permissions()));
  Record("VID_1.mp4", "ref.mp4");
  Record("VID_2.mp4", "");
  const struct {
    const char* damaged;
    const char* refer;
    RepairError expected;
    const char* system_reason;
  } cases[] = {
      {"empty.mp4", "ref.mp4", RepairError::FileNotVideo, ""},
      {"missing.mp4", "ref.mp4", RepairError::FileUnreadable, "No such file or directory"},
      {"folder.mp4", "ref.mp4", RepairError::FileUnreadable, "Is a directory"},
      {"locked.mp4", "ref.mp4", RepairError::FileUnreadable, "Permission denied"},
      {"VID_1.mp4", "empty.mp4", RepairError::ReferFileNotVideo, ""},
      {"VID_1.mp4", "notes.mp4", RepairError::ReferFileNotVideo, ""},
      {"VID_1.mp4", "noise.mp4", RepairError::ReferFileNotVideo, ""},
      {"VID_1.mp4", "VID_2.mp4", RepairError::ReferFileNoIndex, ""},
      {"VID_1.mp4", "missing.mp4", RepairError::ReferFileUnreadable, "No such file or directory"},
      {"VID_1.mp4", "folder.mp4", RepairError::ReferFileUnreadable, "Is a directory"},
      {"VID_1.mp4", "locked.mp4", RepairError::ReferFileUnreadable, "Permission denied"},
  };
  testing::ScopedPermissionChecks permission_checks;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.damaged) + " with " + c.refer);
    auto record = std::make_shared<RepairFileInfo>();
    record->SetDir(env_.Path("in"));
    record->SetFileName(c.damaged);
    record->SetReferFile(env_.Path(QString("in/") + c.refer));
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(record);
    const Outcome out = Run(unit);
    EXPECT_EQ(out.errors, std::vector<RepairError>{c.expected});
    EXPECT_EQ(out.finished, std::vector<bool>{false});
    const QString concerned = c.expected >= RepairError::ReferFileUnreadable ? record->GetReferFile()
                                                                             : record->GetFilePath();
    const QString system_reason = c.system_reason;
    EXPECT_EQ(unit->GetRepairFailureReason(),
              system_reason.isEmpty() ? concerned : concerned + ": " + system_reason);
    EXPECT_TRUE(WorkFiles().isEmpty());
  }
  EXPECT_TRUE(calls_.empty());
}

// The damaged file's own index decides first: a file that plays as it is is
// not rebuilt into a copy, and one that plays in part keeps its rebuilt file
// only when that holds at least what its own index gives.
TEST_F(FileRepairTest, OwnIndexDecidesWhetherTheRebuiltFileIsKept) {
  const QString intact = env_.Path("in/VID_intact.mp4");
  ASSERT_TRUE(QDir().mkpath(env_.Path("in")));
  ASSERT_TRUE(QFile::copy(healthy_, intact));
  auto plain = std::make_shared<RepairFileInfo>();
  plain->SetDir(env_.Path("in"));
  plain->SetFileName("VID_intact.mp4");
  plain->SetReferFile(healthy_);
  auto unit = std::make_shared<SingleFileVideoRepairUnit>(plain);
  Outcome out = Run(unit);
  EXPECT_EQ(out.errors, std::vector<RepairError>{RepairError::FileNotDamaged});
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(WorkFiles().isEmpty());
  EXPECT_EQ(testing::FileHash(intact), testing::FileHash(healthy_));

  // The same recording with a stretch of its media data zeroed: the index
  // still parses, some pictures no longer decode.
  QFile file(healthy_);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray bytes = file.readAll();
  const int mdat = bytes.indexOf("mdat");
  const int moov = bytes.lastIndexOf("moov");
  ASSERT_GT(moov, mdat);
  const int from = mdat + 4 + (moov - mdat) * 2 / 5;
  bytes.replace(from, (moov - mdat) / 5, QByteArray((moov - mdat) / 5, '\0'));
  ASSERT_TRUE(testing::WriteFile(env_.Path("in/VID_zeroed.mp4"), bytes));
  const QString shorter = env_.Path("shorter.mp4");
  ASSERT_TRUE(testing::MakeVideo(shorter, 96, 54, 0.2));
  const struct {
    QString rebuilt;
    RepairError expected;
  } cases[] = {{healthy_, RepairError::NoError}, {shorter, RepairError::RepairedMp4FileWorse}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rebuilt.toStdString());
    QDir(work_).removeRecursively();
    scripts_.push_back({{10}, 0, false, c.rebuilt});
    auto zeroed = std::make_shared<RepairFileInfo>();
    zeroed->SetDir(env_.Path("in"));
    zeroed->SetFileName("VID_zeroed.mp4");
    zeroed->SetReferFile(healthy_);
    unit = std::make_shared<SingleFileVideoRepairUnit>(zeroed);
    out = Run(unit);
    EXPECT_EQ(out.errors, std::vector<RepairError>{c.expected});
    EXPECT_EQ(WorkFiles().size(), c.expected == RepairError::NoError ? 1 : 0);
    if (c.expected != RepairError::NoError) EXPECT_EQ(unit->GetRepairFailureReason(), zeroed->GetFilePath());
  }
  EXPECT_EQ(calls_.size(), 2u);
}

// Decoding a whole recording through its own index takes a while: the
// counts of the damaged file and of the rebuilt one move the bar through
// their share of the container step, and a stop during either ends the job
// at once, as stopped, with nothing left.
class CountPhaseTest : public FileRepairTest {
 protected:
  static void SetUpTestSuite() {
    testing::EnsureApp();
    suite_env_ = new testing::ScopedTestEnv;
    large_ = suite_env_->Path("large.mp4");
    // Noise makes the pictures slow to decode: each count takes a while.
    ASSERT_TRUE(testing::MakeVideo(large_, 960, 540, 10,
                                   {"-vf", "noise=alls=40:allf=t", "-c:v", "libx264", "-preset", "ultrafast", "-qp",
                                    "16", "-g", "25", "-pix_fmt", "yuv420p"}));
    QFile file(large_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    const int mdat = bytes.indexOf("mdat");
    const int moov = bytes.lastIndexOf("moov");
    ASSERT_GT(moov, mdat);
    bytes.replace(mdat + 8 + (moov - mdat) / 2, 1 << 20, QByteArray(1 << 20, '\0'));
    zeroed_ = suite_env_->Path("VID_zeroed.mp4");
    ASSERT_TRUE(testing::WriteFile(zeroed_, bytes));
  }
  static void TearDownTestSuite() { delete suite_env_; }

  std::shared_ptr<BaseRepairUnit> ZeroedUnit() {
    // The engine reports nothing: every step of the bar comes from the counts.
    scripts_.push_back({{}, 0, false, large_});
    auto record = std::make_shared<RepairFileInfo>();
    record->SetDir(QFileInfo(zeroed_).absolutePath());
    record->SetFileName(QFileInfo(zeroed_).fileName());
    record->SetReferFile(healthy_);
    return std::make_shared<SingleFileVideoRepairUnit>(record);
  }

  static testing::ScopedTestEnv* suite_env_;
  static QString large_, zeroed_;
};
testing::ScopedTestEnv* CountPhaseTest::suite_env_ = nullptr;
QString CountPhaseTest::large_, CountPhaseTest::zeroed_;

TEST_F(CountPhaseTest, BothCountsMoveTheBar) {
  const Outcome out = Run(ZeroedUnit());
  EXPECT_EQ(out.errors, std::vector<RepairError>{RepairError::NoError});
  ASSERT_EQ(calls_.size(), 1u);
  ASSERT_GE(out.mp4.size(), 3u);
  EXPECT_DOUBLE_EQ(out.mp4.back(), 1.0);
  for (size_t i = 1; i < out.mp4.size(); ++i) EXPECT_GE(out.mp4[i], out.mp4[i - 1]);
  // The damaged file's count fills the first part, the rebuilt file's the
  // last; the engine's run lies between.
  EXPECT_TRUE(std::any_of(out.mp4.begin(), out.mp4.end(), [](double p) { return p < 0.45; }));
  EXPECT_TRUE(std::any_of(out.mp4.begin(), out.mp4.end(), [](double p) { return p > 0.55 && p < 1.0; }));
  ASSERT_EQ(out.process.size() + 1, out.mp4.size());
  for (size_t i = 0; i < out.process.size(); ++i) EXPECT_EQ(out.process[i], static_cast<int>(out.mp4[i] * 100 + 1e-9));
}

TEST_F(CountPhaseTest, StopDuringEitherCountEndsTheJobAtOnce) {
  // The damaged file's count reports below the engine's share, the rebuilt
  // file's above it.
  const struct {
    const char* count;
    std::function<bool(double)> running;
  } cases[] = {
      {"damaged", [](double p) { return p < 0.45; }},
      {"rebuilt", [](double p) { return p > 0.55; }},
  };
  // The whole job on this machine as loaded now: two counts and the engine.
  // A stop answered at once takes a small share of one count.
  const Outcome whole = Run(ZeroedUnit());
  ASSERT_EQ(whole.errors, std::vector<RepairError>{RepairError::NoError});
  const auto whole_ms = std::chrono::duration_cast<std::chrono::milliseconds>(whole.finished_at - whole.started_at);
  QDir(work_).removeRecursively();  // its result
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    stop_in_mp4_report_ = c.running;
    const Outcome out = Run(ZeroedUnit());
    EXPECT_EQ(out.errors, std::vector<RepairError>{RepairError::ManualInterrupt});
    EXPECT_TRUE(WorkFiles().isEmpty());
    const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(out.finished_at - out.stopped_at);
    std::printf("stop during the %s file's count answered in %lld ms (the whole job: %lld ms)\n", c.count,
                static_cast<long long>(latency.count()), static_cast<long long>(whole_ms.count()));
    EXPECT_LT(latency, whole_ms / 8);
  }
  // The whole job's engine run and the stopped one after the engine: the
  // stop in the damaged file's count came before it.
  EXPECT_EQ(calls_.size(), 2u);
}

// One lens file plays as it is, the other lost its index: only the second is
// rebuilt, the first is its own result.
TEST_F(FileRepairTest, DualUnitRebuildsOnlyTheDamagedLens) {
  ASSERT_TRUE(QDir().mkpath(env_.Path("in")));
  ASSERT_TRUE(QFile::copy(healthy_, env_.Path("in/a_00_1.cvnv")));
  auto first = Record("a_00_1.cvnv", "r_00_1.cvnv");
  auto second = Record("a_10_1.cvnv", "r_10_1.cvnv");
  const Outcome out = Run(std::make_shared<DualFileVideoRepairUnit>(first, second));
  EXPECT_EQ(out.finished, std::vector<bool>{true});
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].damaged, second->GetFilePath().toStdString());
  EXPECT_EQ(testing::FileHash(first->GetOutputFile()), testing::FileHash(healthy_));
  EXPECT_TRUE(QFileInfo::exists(second->GetOutputFile()));
}

// The lens that plays is copied into a working folder that takes no file:
// the job fails with the folder's path and the system's reason, not in
// silence.
TEST_F(FileRepairTest, ALensThatPlaysAndCannotBeCopiedIsSaidWithTheReason) {
  ASSERT_TRUE(QDir().mkpath(env_.Path("in")));
  ASSERT_TRUE(QFile::copy(healthy_, env_.Path("in/a_00_1.cvnv")));
  auto first = Record("a_00_1.cvnv", "r_00_1.cvnv");
  auto second = Record("a_10_1.cvnv", "r_10_1.cvnv");
  auto unit = std::make_shared<DualFileVideoRepairUnit>(first, second);
  ASSERT_TRUE(QDir().mkpath(work_));
  ASSERT_TRUE(QFile::setPermissions(work_, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  Outcome out;
  {
    testing::ScopedPermissionChecks permission_checks;
    out = Run(unit);
  }
  QFile::setPermissions(work_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(out.errors, std::vector<RepairError>{RepairError::RepairMp4Failed});
  EXPECT_EQ(out.finished, std::vector<bool>{false});
  EXPECT_TRUE(calls_.empty());
  const QString reason = unit->GetRepairFailureReason();
  EXPECT_TRUE(reason.startsWith(QFileInfo(work_).absoluteFilePath() + "/")) << reason.toStdString();
  EXPECT_TRUE(reason.endsWith(": Permission denied")) << reason.toStdString();
  EXPECT_TRUE(WorkFiles().isEmpty());
}

// A damaged file that does not begin like a recording may still have lost
// only its first bytes: when it holds signs of a recording the engine tries
// it, and when nothing comes of it, whichever step noticed, the error says it
// is no recording, since no reference can help it. A text or random bytes
// show no such sign and are refused before the engine, as an empty file is.
TEST_F(FileRepairTest, DamagedFilesWithoutMediaAreNoRecording) {
  QByteArray random(100000, '\0');
  for (int i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
  const struct {
    const char* name;
    QByteArray content;
    bool engine_tries;
  } files[] = {{"notes.mp4", "shopping list\nmilk\n", false},
               {"noise.mp4", random, false},
               {"headless.mp4", QByteArray(16, '\0') + QByteArray("\0\0\0\x10mdat", 8) + random, true}};
  const struct {
    EngineScript script;
    int expected;
  } outcomes[] = {{{{10}, 5, false, {}}, 907}, {{{10}, 0, false, {}}, 907}};
  for (const auto& file : files) {
    for (const auto& outcome : outcomes) {
      SCOPED_TRACE(std::string(file.name) + ", engine " + std::to_string(outcome.script.status));
      ASSERT_TRUE(testing::WriteFile(env_.Path(QString("in/") + file.name), file.content));
      EngineScript script = outcome.script;
      if (script.status == 0) script.result = garbage_;  // "rebuilt", but nothing decodes
      scripts_.clear();
      scripts_.push_back(script);
      calls_.clear();
      auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(file.name, "ref.mp4"));
      Run(unit);
      EXPECT_EQ(last_error_, outcome.expected);
      EXPECT_EQ(unit->GetRepairFailureReason(), env_.Path(QString("in/") + file.name));
      EXPECT_EQ(calls_.size(), file.engine_tries ? 1u : 0u);
    }
  }
  // A recording whose media the engine could not rebuild keeps its own error.
  scripts_.clear();
  scripts_.push_back({{10}, 5, false, {}});
  Run(std::make_shared<SingleFileVideoRepairUnit>(Record("VID_2.mp4", "ref.mp4")));
  EXPECT_EQ(last_error_, 5);
}

TEST_F(FileRepairTest, UndecodableSecondFileFailsAndRemovesBoth) {
  scripts_.push_back({{10}, 0, false, {}});
  scripts_.push_back({{10}, 0, false, garbage_});
  auto unit = std::make_shared<DualFileVideoRepairUnit>(Record("a_00_1.cvnv", "r_00_1.cvnv"),
                                                        Record("a_10_1.cvnv", "r_10_1.cvnv"));
  const Outcome out = Run(unit);
  EXPECT_EQ(last_error_, 905);
  EXPECT_TRUE(WorkFiles().isEmpty());
}

TEST_F(FileRepairTest, StopDuringTheContainerStepCancels) {
  EngineScript script{{10, 20, 30, 40, 50, 60, 70, 80}, 0, false, {}};
  script.holds = true;
  scripts_.push_back(script);
  auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record("VID_1.mp4", "ref.mp4"));
  stop_in_mp4_report_ = EngineRuns;
  const Outcome out = Run(unit);
  EXPECT_EQ(last_error_, 4);
  EXPECT_TRUE(WorkFiles().isEmpty());
}

TEST_F(FileRepairTest, StopThatMissesTheEngineLeavesTheJobItsResult) {
  // No step follows the rebuild: the stop takes effect nowhere, and the
  // rebuilt file is the result.
  EngineScript script{{10, 20, 30, 40}, 0, false, healthy_};
  script.ignores_cancel = true;
  scripts_.push_back(script);
  auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record("VID_1.mp4", "ref.mp4"));
  stop_in_mp4_report_ = EngineRuns;
  const Outcome out = Run(unit);
  EXPECT_EQ(last_error_, 0);
  EXPECT_EQ(out.finished, std::vector<bool>{true});
  EXPECT_TRUE(unit->GetOutputFile().endsWith(".mp40.mp4"));
  EXPECT_EQ(WorkFiles(), QStringList{QFileInfo(unit->GetOutputFile()).fileName()});
  EXPECT_EQ(testing::FileHash(unit->GetOutputFile()), testing::FileHash(healthy_));
}

TEST_F(FileRepairTest, CustomWorkingFolderKeepsEverythingAndDebugCopies) {
  const QString custom = env_.Path("custom");
  const QString extra = env_.Path("extra");
  FileRepair::SetCustomRepairDir(custom);
  FileRepair::SetExtraTmpSaveDir(extra);
  scripts_.push_back({{10}, 0, false, {}});
  scripts_.push_back({{10}, 0, false, garbage_});
  auto unit = std::make_shared<DualFileVideoRepairUnit>(Record("a_00_1.cvnv", "r_00_1.cvnv"),
                                                        Record("a_10_1.cvnv", "r_10_1.cvnv"));
  Run(unit);
  EXPECT_EQ(last_error_, 905);
  EXPECT_EQ(QDir(custom).entryList(QDir::Files).size(), 2);
  const QStringList copies = QDir(extra).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(QDir(extra + "/" + copies[0]).entryList(QDir::Files).size(), 2);
}

// Reference metadata of a known camera with the given image layout, as the
// camera data of a file would give it (6: single-fisheye footage).
class CameraMeta : public BaseMetaData {
 public:
  CameraMeta(const QString& path, int layout, uint8_t render_layout = 0) : BaseMetaData(path) {
    valid_ = true;
    image_layout_ = layout;
    render_image_layout_ = render_layout;
    camera_model_ = olmrender::FindCameraName("Corvana SOLO X2");
  }
  void Init() override {}
};

// A panoramic unit: a dual-lens camera file whose reference names a known camera.
class PanoRepairTest : public FileRepairTest {
 protected:
  void TearDown() override { DecryptManager::SetInstances(nullptr, nullptr); }

  std::shared_ptr<BaseRepairUnit> PanoUnit() {
    testing::CameraRecording reference;
    reference.width = 5760;
    reference.height = 2880;
    reference.camera = "Corvana SOLO X2";
    reference.keys["offset"] = extra_info::MetadataValue(testing::LegacyOffset(2, 5760, 2880, 41));
    const QString refer_path = env_.Path("in/ref.cvnv");
    EXPECT_TRUE(QFile::exists(refer_path) || testing::WriteCameraRecording(refer_path, reference));
    const auto refer = MetaDataHelper::CreateMetaData(refer_path);
    auto record = Record("VID_20230101_120000_00_001.cvnv", "ref.cvnv");
    record->SetRepairReferMeta(refer);
    return std::make_shared<SingleFileVideoRepairUnit>(record);
  }
  // A dual-lens camera recording a file a lens: both lens files with
  // references that name a known camera.
  std::shared_ptr<BaseRepairUnit> DualLensUnit() {
    testing::CameraRecording lens;
    lens.width = 960;
    lens.height = 960;
    lens.camera = "Corvana SOLO X2";
    lens.keys["offset"] = extra_info::MetadataValue(testing::LegacyOffset(2, 1920, 960, 41));
    std::shared_ptr<RepairFileInfo> records[2];
    const char* tags[2] = {"00", "10"};
    for (int i = 0; i < 2; ++i) {
      const QString refer = QString("REF_20230101_115500_%1_001.cvnv").arg(tags[i]);
      const QString refer_path = env_.Path("in/" + refer);
      EXPECT_TRUE(QFile::exists(refer_path) || testing::WriteCameraRecording(refer_path, lens));
      records[i] = Record(QString("VID_20230101_120000_%1_001.cvnv").arg(tags[i]), refer);
      records[i]->SetRepairReferMeta(MetaDataHelper::CreateMetaData(refer_path));
    }
    return std::make_shared<DualFileVideoRepairUnit>(records[0], records[1]);
  }
  // A single-fisheye recording whose camera data has the image layout 6.
  std::shared_ptr<BaseRepairUnit> SingleFisheyeUnit() {
    auto record = Record("VID_20230101_120000_00_002.mp4", "ref.mp4");
    record->SetRepairReferMeta(std::make_shared<CameraMeta>(record->GetReferFile(), 6));
    return std::make_shared<SingleFileVideoRepairUnit>(record);
  }
  void InstallDrivers(int export_code, int stab_result, bool stab_throws, bool stab_holds = false) {
    exports_ = 0;
    FileRepair::SetRepairExporterFactory([=](const std::shared_ptr<BaseRepairUnit>& unit, int) {
      ++exports_;
      return std::make_unique<FakeExporter>(unit, healthy_, export_code, &low_res_);
    });
    FileRepair::SetPanoStabilizerFactory([=](const PanoStabilizer::Paths& paths) {
      stab_paths_ = paths;
      return std::make_shared<FakeStabilizer>(paths, stab_result, stab_throws, stab_holds);
    });
  }
  // The result is the unit's rebuilt files, the only files left of the job,
  // and the unit says why its stabilisation was left out.
  void ExpectRebuiltFilesWith(const std::shared_ptr<BaseRepairUnit>& unit, RepairError reason) {
    EXPECT_EQ(last_error_, 0);
    EXPECT_EQ(unit->GetStabLeftOutReason(), reason);
    EXPECT_FALSE(unit->GetResultExported());
    const auto infos = unit->GetRepairFileInfos();
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(unit->GetOutputFile(), infos[0]->GetOutputFile());
    QStringList rebuilt;
    for (const auto& info : infos) {
      ASSERT_FALSE(info->GetOutputFile().isEmpty());
      EXPECT_EQ(testing::FileHash(info->GetOutputFile()), testing::FileHash(healthy_));
      rebuilt.append(QFileInfo(info->GetOutputFile()).fileName());
    }
    rebuilt.sort();
    EXPECT_EQ(WorkFiles(), rebuilt);
    for (const QString& file : rebuilt) QFile::remove(work_ + "/" + file);
  }
  QString low_res_;
  PanoStabilizer::Paths stab_paths_;
  std::atomic<int> exports_{0};
};

TEST_F(PanoRepairTest, PredicatesOfThePanoramicUnit) {
  const auto unit = PanoUnit();
  EXPECT_TRUE(FileRepair::IsPanoRenderUnit(unit));
  EXPECT_TRUE(FileRepair::CanRepairStab(unit));
  EXPECT_FALSE(FileRepair::IsPanoRenderUnit(nullptr));
  EXPECT_FALSE(FileRepair::CanRepairStab(nullptr));
  auto plain = std::make_shared<SingleFileVideoRepairUnit>(Record("VID_1.mp4", "ref.mp4"));
  EXPECT_FALSE(FileRepair::IsPanoRenderUnit(plain));
  EXPECT_FALSE(FileRepair::CanRepairStab(plain));
}

// Single-fisheye footage: its camera data's image layout must be 6, and its
// render settings' image layout 2 asks for both lens files with references.
TEST_F(PanoRepairTest, SingleFisheyeStabilisationNeedsItsLayoutAndItsFiles) {
  const struct {
    const char* name;
    int layout;
    uint8_t render_layout;
    int files;  // records with a path and a reference
    bool can;
  } cases[] = {{"one file, render layout 0", 6, 0, 1, true},
               {"one file, render layout 2", 6, 2, 1, false},
               {"two files, render layout 2", 6, 2, 2, true},
               {"two files, render layout 0", 6, 0, 2, true},
               {"a lens picture of layout 3", 3, 0, 1, false},
               {"flat footage", 5, 0, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<RepairFileInfo> records[2];
    const char* tags[2] = {"00", "10"};
    for (int i = 0; i < c.files; ++i) {
      records[i] = Record(QString("VID_20230101_120000_%1_003.mp4").arg(tags[i]), QString("ref_%1.mp4").arg(tags[i]));
      records[i]->SetRepairReferMeta(std::make_shared<CameraMeta>(records[i]->GetReferFile(), c.layout, c.render_layout));
    }
    const auto unit = std::make_shared<DualFileVideoRepairUnit>(records[0], records[1]);
    EXPECT_EQ(FileRepair::CanRepairStab(unit), c.can);
    EXPECT_FALSE(FileRepair::IsPanoRenderUnit(unit));
  }
}

// What the footage's own camera data shows before any reference is chosen:
// nothing (the references decide), a panorama, a lens picture (the fisheye
// stabiliser takes it), selfie footage (no stabiliser takes it), flat footage.
TEST_F(PanoRepairTest, TheOwnCameraDataShowsWhetherTheStabilisationMayApply) {
  const struct {
    const char* name;
    int layout;  // of the damaged file's own camera data; 0 for none
    bool may;
  } cases[] = {{"no camera data", 0, true},
               {"two-lens panorama", 2, true},
               {"single fisheye, selfie layout", 6, false},
               {"single fisheye, a lens picture", 3, true},
               {"flat footage", 5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = Record("clip.mp4", "");
    if (c.layout != 0) record->SetRepairMeta(std::make_shared<CameraMeta>(record->GetFilePath(), c.layout));
    EXPECT_EQ(FileRepair::StabMayApply(std::make_shared<DualFileVideoRepairUnit>(record, nullptr)), c.may);
  }
  EXPECT_FALSE(FileRepair::StabMayApply(nullptr));
}

TEST_F(PanoRepairTest, ExportAndStabilisationMakeTheStabilisedFileTheResult) {
  InstallDrivers(0, 0, false);
  const auto unit = PanoUnit();
  const Outcome out = Run(unit);
  EXPECT_EQ(out.finished, std::vector<bool>{true});
  EXPECT_TRUE(unit->GetOutputFile().endsWith(".stab.mp4"));
  EXPECT_TRUE(unit->GetResultExported());
  EXPECT_EQ(unit->GetStabLeftOutReason(), RepairError::NoError);
  EXPECT_EQ(out.output_when_finished, unit->GetOutputFile());
  EXPECT_EQ(WorkFiles(), QStringList{QFileInfo(unit->GetOutputFile()).fileName()});
  EXPECT_TRUE(low_res_.endsWith(".low-export.mp4"));
  // No low-resolution copy was written: the SLAM stage runs on the full export.
  EXPECT_EQ(stab_paths_.low_res_video, stab_paths_.full_res_video);
  EXPECT_TRUE(stab_paths_.use_gpu);
  EXPECT_EQ(stab_paths_.work_dir, (work_ + "/").toStdString());
  // W = 4: container 0..24, export 25..49, stabilisation 50..99.
  ASSERT_FALSE(out.process.empty());
  for (int p : out.process) EXPECT_LE(p, 99);
  int stab_min = 100;
  for (int p : out.process) {
    if (p >= 50) stab_min = std::min(stab_min, p);
  }
  EXPECT_EQ(stab_min, 55);  // 100 * 2 / 4 + 2 * 10 / 4
  EXPECT_DOUBLE_EQ(out.exported.back(), 1.0);
  EXPECT_DOUBLE_EQ(out.stab.back(), 1.0);
}

// A failed export or stabilisation leaves the rebuilt recording as the
// result, for a unit of one file as for the two lens files of a dual-lens
// recording: the job succeeds, the unit tells which step's error left the
// stabilisation out, and the log names the step and the error. A cancel
// still ends the job as cancelled, with nothing left.
TEST_F(PanoRepairTest, AFailedExportOrStabilisationKeepsTheRebuiltRecording) {
  const struct {
    const char* name;
    int export_code, stab_result;
    bool stab_throws;
    int expected_error;
    RepairError left_out;
    const char* logged;
  } cases[] = {
      {"export failed", 3, 0, false, 0, RepairError::FileExportWekExportFailed,
       "[export file] : failed with 103 (repair.file_export_wek_export_failed)"},
      {"invalid export settings", 2, 0, false, 0, RepairError::FileExportSettingInvalid,
       "[export file] : failed with 102"},
      {"export metadata failed", 1, 0, false, 0, RepairError::FileExportCreateMetaFailed,
       "[export file] : failed with 101"},
      {"stabilisation failed", 0, 3, false, 0, RepairError::VSlamRunStabilizerFailed,
       "[repair stab] : failed with 203 (repair.vslam_run_stabilizer_failed)"},
      {"tracking failed", 0, 2, false, 0, RepairError::VSlamRunSlamFailed, "[repair stab] : failed with 202"},
      {"stabiliser threw", 0, 0, true, 0, RepairError::RepairStabFailed,
       "[repair stab] : failed with 902 (repair.repair_stab_failed)"},
      {"export cancelled", 4, 0, false, 104, RepairError::NoError, ""},
  };
  const std::function<std::shared_ptr<BaseRepairUnit>()> units[] = {[this] { return PanoUnit(); },
                                                                      [this] { return DualLensUnit(); }};
  for (const auto& make : units) {
    for (const auto& c : cases) {
      const auto unit = make();
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(unit->GetRepairFileInfos().size()) + " file(s)");
      InstallDrivers(c.export_code, c.stab_result, c.stab_throws);
      testing::LogCapture log;
      const Outcome out = Run(unit);
      EXPECT_EQ(last_error_, c.expected_error);
      if (c.expected_error != 0) {
        EXPECT_EQ(out.finished, std::vector<bool>{false});
        EXPECT_TRUE(WorkFiles().isEmpty());
        continue;
      }
      EXPECT_EQ(out.finished, std::vector<bool>{true});
      EXPECT_EQ(log.Count(c.logged), 1u) << log.Text();
      ExpectRebuiltFilesWith(unit, c.left_out);
      EXPECT_EQ(out.output_when_finished, unit->GetRepairInfo()->GetOutputFile());
    }
  }
}

// Where nothing of this build stabilises the footage, or the stabiliser's
// data files are missing or cannot be decrypted, the job leaves the
// stabilisation out and says why: without running an export that would only
// have prepared it.
TEST_F(PanoRepairTest, AStabilisationThatCannotRunIsLeftOutAndSaid) {
  const QString missing = env_.Path("data/vocabulary");
  const QString config = env_.Path("data/slam_config.yaml");
  const QString enciphered = env_.Path("data/9496ed45");
  ASSERT_TRUE(testing::WriteFile(config, "Camera: {}\n"));
  // Installed, but cut short before its header: nothing can be decrypted.
  ASSERT_TRUE(testing::WriteFile(enciphered, QByteArray()));
  enum class Data { Given, Missing, Undecryptable };
  const struct {
    const char* name;
    std::function<std::shared_ptr<BaseRepairUnit>()> make;
    bool drivers;
    Data data;
    RepairError left_out;
    int exports;
  } cases[] = {
      {"single fisheye, no stabiliser for it", [this] { return SingleFisheyeUnit(); }, true, Data::Given,
       RepairError::StabNotAvailable, 0},
      {"reference without camera data",
       [this] { return std::make_shared<DualFileVideoRepairUnit>(Record("clip.mp4", "ref.mp4"), nullptr); }, true,
       Data::Given, RepairError::StabNotAvailable, 0},
      {"no drivers in this build", [this] { return PanoUnit(); }, false, Data::Given, RepairError::StabNotAvailable,
       0},
      {"vocabulary missing, one file", [this] { return PanoUnit(); }, true, Data::Missing,
       RepairError::StabDataMissing, 1},
      {"vocabulary missing, two files", [this] { return DualLensUnit(); }, true, Data::Missing,
       RepairError::StabDataMissing, 1},
      // The asset is installed but its decryption fails (as it fails with
      // another key, or on a temporary folder it cannot write): not a missing
      // installation, and the stabilisation could not start.
      {"vocabulary not decrypted, one file", [this] { return PanoUnit(); }, true, Data::Undecryptable,
       RepairError::StabDataUndecryptable, 1},
      {"vocabulary not decrypted, two files", [this] { return DualLensUnit(); }, true, Data::Undecryptable,
       RepairError::StabDataUndecryptable, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileRepair::SetRepairExporterFactory(nullptr);
    FileRepair::SetPanoStabilizerFactory(nullptr);
    exports_ = 0;
    stab_paths_ = {};
    if (c.drivers) InstallDrivers(0, 0, false);
    std::shared_ptr<DecryptManager> vocabulary;
    if (c.data == Data::Missing) vocabulary = std::make_shared<DecryptManager>(missing, QString());
    if (c.data == Data::Undecryptable) {
      vocabulary = std::make_shared<DecryptManager>(enciphered, QStringLiteral("abcdefghijklmnopqrstuvwxyz012345"));
    }
    DecryptManager::SetInstances(
        vocabulary, c.data == Data::Given ? nullptr : std::make_shared<DecryptManager>(config, QString()));
    const auto unit = c.make();
    unit->SetEnableStab(true);
    testing::LogCapture log;
    const Outcome out = Run(unit);
    EXPECT_EQ(out.finished, std::vector<bool>{true});
    EXPECT_EQ(exports_, c.exports);
    EXPECT_EQ(log.Count("the stabilisation is left out, the rebuilt files are the result"), 1u) << log.Text();
    if (c.data == Data::Missing) EXPECT_EQ(log.Count("[repair stab] : the stabiliser's vocabulary is missing"), 1u);
    if (c.data == Data::Undecryptable) {
      EXPECT_EQ(log.Count("Cannot read file"), 1u) << log.Text();
      EXPECT_EQ(log.Count("[repair stab] : the stabiliser's vocabulary could not be decrypted"), 1u);
    }
    EXPECT_TRUE(stab_paths_.output.empty());  // no stabiliser ran
    ExpectRebuiltFilesWith(unit, c.left_out);
    // Only what was asked for is said to be left out.
    unit->SetEnableStab(false);
    Run(unit);
    EXPECT_EQ(unit->GetStabLeftOutReason(), RepairError::NoError);
    QDir(work_).removeRecursively();
  }
}

// The SLAM stabiliser itself, given data files it cannot use: the job keeps
// the rebuilt recording and says the stabilisation failed.
TEST_F(PanoRepairTest, TheSlamStabiliserThatCannotUseItsDataKeepsTheRebuiltRecording) {
  const QString vocabulary = env_.Path("data/vocabulary");
  const QString config = env_.Path("data/slam_config.yaml");
  ASSERT_TRUE(testing::WriteFile(vocabulary, QByteArray(4096, '\x5a')));
  ASSERT_TRUE(testing::WriteFile(config, "Camera: {}\n"));
  DecryptManager::SetInstances(std::make_shared<DecryptManager>(vocabulary, QString()),
                               std::make_shared<DecryptManager>(config, QString()));
  for (const auto& unit : {PanoUnit(), DualLensUnit()}) {
    SCOPED_TRACE(unit->GetRepairFileInfos().size());
    InstallDrivers(0, 0, false);
    FileRepair::SetPanoStabilizerFactory(SlamPanoStabilizer::Factory());
    const Outcome out = Run(unit);
    EXPECT_EQ(out.finished, std::vector<bool>{true});
    const RepairError reason = unit->GetStabLeftOutReason();
    EXPECT_TRUE(reason == RepairError::RepairStabFailed ||
                (reason > RepairError::VSlamErrorOffset && reason < RepairError::VSlamSuspended))
        << static_cast<int>(reason);
    ExpectRebuiltFilesWith(unit, reason);
  }
}

TEST_F(PanoRepairTest, StopDuringStabilisationSuspends) {
  // The stabiliser runs until it is suspended, however late the stop comes.
  InstallDrivers(0, 0, false, true);
  testing::LogCapture log;
  Run(PanoUnit(), 300ms, [](const Outcome& out) { return !out.stab.empty(); });
  EXPECT_EQ(last_error_, 205);
  EXPECT_TRUE(WorkFiles().isEmpty());
  // The suspended step still ends with its log line, as a failed one does.
  EXPECT_EQ(log.Count("after repair stab"), 1u) << log.Text();
}

TEST_F(PanoRepairTest, OnTheCpuTheDriverIsToldToLeaveTheGpuAlone) {
  InstallDrivers(0, 0, false);
  acceleration_ = 0;
  const auto unit = PanoUnit();
  Run(unit);
  EXPECT_EQ(last_error_, 0);
  EXPECT_FALSE(stab_paths_.use_gpu);
  EXPECT_TRUE(QString::fromStdString(stab_paths_.full_res_video).endsWith(".export.mp4"));
  EXPECT_EQ(QString::fromStdString(stab_paths_.output), unit->GetOutputFile());
  EXPECT_TRUE(QString::fromStdString(stab_paths_.temp_video).endsWith(".stab_tmp.mp4"));
}

TEST_F(PanoRepairTest, AStabiliserFactoryThatGivesNoDriverIsAFailedStabilisation) {
  InstallDrivers(0, 0, false);
  FileRepair::SetPanoStabilizerFactory([](const PanoStabilizer::Paths&) { return nullptr; });
  const auto unit = PanoUnit();
  Run(unit);
  ExpectRebuiltFilesWith(unit, RepairError::RepairStabFailed);
}

TEST_F(PanoRepairTest, StopThatMissesTheEngineCancelsTheExportThatFollows) {
  InstallDrivers(0, 0, false);
  EngineScript script{{10, 20, 30, 40}, 0, false, healthy_};
  script.ignores_cancel = true;
  scripts_.push_back(script);
  stop_in_mp4_report_ = EngineRuns;
  const Outcome out = Run(PanoUnit());
  EXPECT_EQ(last_error_, 104);
  EXPECT_EQ(out.finished, std::vector<bool>{false});
  EXPECT_EQ(exports_, 1);
  EXPECT_TRUE(out.stab.empty());
  EXPECT_TRUE(WorkFiles().isEmpty());
}

TEST_F(PanoRepairTest, ForcedSkipAndSwitchedOffStabilisation) {
  InstallDrivers(0, 0, false);
  FileRepair::SetForceSkipStab(true);
  auto unit = PanoUnit();
  Run(unit);
  EXPECT_EQ(last_error_, 0);
  EXPECT_TRUE(unit->GetOutputFile().endsWith(".export.mp4"));
  FileRepair::SetForceSkipStab(false);
  unit = PanoUnit();
  unit->SetEnableStab(false);
  Run(unit);
  EXPECT_EQ(unit->GetOutputFile(), unit->GetRepairInfo()->GetOutputFile());
  EXPECT_EQ(unit->GetStabLeftOutReason(), RepairError::NoError);
}

}  // namespace
}  // namespace repair
