/*
 * Tests how paths become records and units, and how a repaired output is measured. Some cases fill
 * a record by hand to reach one rule alone; others create small real videos or junk files in a
 * temporary environment and run the whole list through CreateRepairUnits. Signal spies count the
 * progress ticks and the records reported. The last test runs the analyser on a worker thread and
 * checks where its signals and objects arrive.
 */
#include "file_analyzer/file_analyzer.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <future>

#include "model/dual_file_video_repair_unit.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

using Type = BaseRepairUnit::Type;

// Gives a test its own file environment and analyser, so files and signals of one test do not
// reach another.
class FileAnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApp(); }
  // Makes a 0.2 second MPEG-4 clip. The container is forced to MP4 because an extension such as
  // .cvnv does not tell FFmpeg which one to write. The default 64x32 is 2:1, which leads to a dual
  // unit unless the name decides first. The path is absolute, as pairing compares paths as plain
  // text.
  QString Video(const QString& name, int w = 64, int h = 32) {
    const QString path = QFileInfo(env_.Path("in/" + name)).absoluteFilePath();
    EXPECT_TRUE(testing::MakeVideo(path, w, h, 0.2, {"-c:v", "mpeg4", "-f", "mp4"})) << name.toStdString();
    return path;
  }
  testing::ScopedTestEnv env_;
  FileAnalyzer analyzer_;
};

// The rows follow the order of the rules. VID_x.mp4 and clip2.mp4 have the same 3840x1920, yet
// only the first is settled by its name; the second falls to the 2:1 rule, so the .mp4 ending
// alone does not decide. VID_x.cvnv at 1920x1080 fits no size rule and becomes dual through its
// camera name.
TEST_F(FileAnalyzerTest, UnitKindRule) {
  const struct {
    const char* name;
    int w, h;
    Type kind;
  } cases[] = {
      {"VID_x.mp4", 3840, 1920, Type::SingleFileVideo},
      {"LRV_x.mp4", 1440, 1440, Type::SingleFileVideo},
      {"FORGE_LRV_x.cvnv", 0, 0, Type::SingleFileVideo},
      {"clip2.mp4", 3840, 1920, Type::DualFileVideo},
      {"clip.mp4", 1920, 1080, Type::SingleFileVideo},
      {"clip.mp4", 1440, 1440, Type::DualFileVideo},
      {"clip.mp4", 2944, 2880, Type::DualFileVideo},
      {"clip.mp4", 0, 1080, Type::DualFileVideo},
      {"VID_x.cvnv", 1920, 1080, Type::DualFileVideo},
      {"FORGE_VID_x.cvnv", 1920, 1080, Type::SingleFileVideo},
  };
  for (const auto& c : cases) {
    // No type is set here: the cases rely on a new record counting as a video.
    auto info = std::make_shared<RepairFileInfo>();
    info->SetFileName(c.name);
    info->SetWidth(c.w);
    info->SetHeight(c.h);
    auto unit = analyzer_.CreatePreferRepairUnit(info);
    ASSERT_NE(unit, nullptr) << c.name;
    EXPECT_EQ(unit->GetType(), c.kind) << c.name << " " << c.w << "x" << c.h;
    // The unit must hold this very record, not a copy, since later steps write their results into
    // it.
    EXPECT_EQ(unit->GetRepairInfo(), info);
  }
  auto image = std::make_shared<RepairFileInfo>();
  image->SetType(RepairFileInfo::Type::Image);
  // Only the image leads to the logged error; a null record is turned down without a message.
  testing::LogCapture log;
  EXPECT_EQ(analyzer_.CreatePreferRepairUnit(image), nullptr);
  EXPECT_EQ(analyzer_.CreatePreferRepairUnit(nullptr), nullptr);
  EXPECT_TRUE(log.Contains("only support video yet"));
}

TEST_F(FileAnalyzerTest, RecordFromARealFile) {
  // 96x54 differs from the fixture's default size, so the figures checked below must come from the
  // file itself.
  const QString path = Video("clip.mp4", 96, 54);
  const auto info = analyzer_.CreateRepairFileInfo(path);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetType(), RepairFileInfo::Type::Video);
  EXPECT_EQ(info->GetDir(), QFileInfo(path).absolutePath());
  EXPECT_EQ(info->GetFileName(), "clip.mp4");
  EXPECT_EQ(info->GetFileSize(), static_cast<qulonglong>(QFileInfo(path).size()));
  EXPECT_EQ(info->GetWidth(), 96);
  EXPECT_EQ(info->GetHeight(), 54);
  EXPECT_NEAR(info->GetDuration(), 0.2, 0.05);
  ASSERT_NE(info->GetRepairMeta(), nullptr);
  EXPECT_TRUE(info->GetRepairMeta()->IsValid());
  // Analysing a file chooses no reference and no output; both stay empty on a new record.
  EXPECT_TRUE(info->GetReferFile().isEmpty());
  EXPECT_TRUE(info->GetOutputFile().isEmpty());
}

TEST_F(FileAnalyzerTest, AcceptedExtensions) {
  // One byte of content cannot parse as a video, so acceptance here rests on the extension alone.
  // The mixed letter cases show that case does not matter.
  ASSERT_TRUE(testing::WriteFile(env_.Path("in/clip.JPG"), "x"));
  ASSERT_TRUE(testing::WriteFile(env_.Path("in/clip.MOV"), "x"));
  ASSERT_TRUE(testing::WriteFile(env_.Path("in/CLIP.LRV"), "x"));
  {
    testing::LogCapture log;
    EXPECT_EQ(analyzer_.CreateRepairFileInfo(env_.Path("in/clip.JPG")), nullptr);
    EXPECT_TRUE(log.Contains("only support cvnv, mp4 now"));
  }
  EXPECT_NE(analyzer_.CreateRepairFileInfo(env_.Path("in/clip.MOV")), nullptr);
  EXPECT_NE(analyzer_.CreateRepairFileInfo(env_.Path("in/CLIP.LRV")), nullptr);
}

TEST_F(FileAnalyzerTest, UnparsableFileBecomesADualUnit) {
  // Neither file has a readable size, so both records keep a width of 0. The plain name then falls
  // to the unknown-size rule and becomes dual, while the VID_ name is settled as single before the
  // size is looked at.
  ASSERT_TRUE(testing::WriteFile(env_.Path("in/broken.mp4"), QByteArray(4096, '\x5a')));
  ASSERT_TRUE(testing::WriteFile(env_.Path("in/VID_broken.mp4"), QByteArray(4096, '\x5a')));
  const auto units = analyzer_.CreateRepairUnits(
      {QFileInfo(env_.Path("in/broken.mp4")).absoluteFilePath(), QFileInfo(env_.Path("in/VID_broken.mp4")).absoluteFilePath()});
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0]->GetRepairInfo()->GetWidth(), 0);
  EXPECT_EQ(units[0]->GetType(), Type::DualFileVideo);
  EXPECT_EQ(units[1]->GetType(), Type::SingleFileVideo);
}

TEST_F(FileAnalyzerTest, PairsTheTwoLensFilesOfARecording) {
  const QString a = Video("VID_20230101_120000_00_001.cvnv");
  const QString b = Video("VID_20230101_120000_10_001.cvnv");
  // Both orders are tried because the file listed first becomes the unit's main record and the
  // other its partner, whichever lens it belongs to.
  for (const QStringList& list : {QStringList{a, b}, QStringList{b, a}}) {
    QSignalSpy ticks(&analyzer_, &FileAnalyzer::LoadingComplete);
    QSignalSpy records(&analyzer_, &FileAnalyzer::LoadingCompleteBurialPoint);
    const auto units = analyzer_.CreateRepairUnits(list);
    ASSERT_EQ(units.size(), 1u);
    auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(units[0]);
    ASSERT_NE(dual, nullptr);
    EXPECT_EQ(dual->GetRepairInfo()->GetFilePath(), list[0]);
    ASSERT_TRUE(dual->HasDualRepairInfo());
    EXPECT_EQ(dual->GetDualRepairInfo()->GetFilePath(), list[1]);
    // The partner's own list entry still ticks although it is skipped afterwards, hence two ticks
    // for one unit.
    ASSERT_EQ(ticks.count(), 2);
    EXPECT_EQ(ticks.at(0).at(0).toString(), QFileInfo(list[0]).fileName());
    // Two records, not three: the partner is reported when it is attached and not again at its own
    // entry.
    EXPECT_EQ(records.count(), 2);
  }
}

TEST_F(FileAnalyzerTest, Mp4LensFilesAreNotPaired) {
  // Same names as a lens pair, but ending in .mp4: the name rule makes single units, and the
  // partner search is reached only by dual ones.
  const QString a = Video("VID_20230101_120000_00_001.mp4");
  const QString b = Video("VID_20230101_120000_10_001.mp4");
  const auto units = analyzer_.CreateRepairUnits({a, b});
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0]->GetType(), Type::SingleFileVideo);
  EXPECT_EQ(units[1]->GetType(), Type::SingleFileVideo);
}

TEST_F(FileAnalyzerTest, PartnerOutsideTheListIsNotTaken) {
  const QString a = Video("VID_20230101_120000_00_001.cvnv");
  // The partner exists on disk but is left out of the list, so a match found by name alone must
  // not be attached.
  Video("VID_20230101_120000_10_001.cvnv");
  const auto units = analyzer_.CreateRepairUnits({a});
  ASSERT_EQ(units.size(), 1u);
  EXPECT_FALSE(std::dynamic_pointer_cast<DualFileVideoRepairUnit>(units[0])->HasDualRepairInfo());
}

TEST_F(FileAnalyzerTest, DuplicatesAndEmptyEntriesTickOnce) {
  const QString a = Video("clip.mp4", 96, 54);
  QSignalSpy ticks(&analyzer_, &FileAnalyzer::LoadingComplete);
  QSignalSpy records(&analyzer_, &FileAnalyzer::LoadingCompleteBurialPoint);
  // Three entries give three ticks, but the repeat and the empty path stop before a record is
  // made, leaving one unit and one reported record.
  const auto units = analyzer_.CreateRepairUnits({a, a, QString()});
  EXPECT_EQ(units.size(), 1u);
  ASSERT_EQ(ticks.count(), 3);
  EXPECT_TRUE(ticks.at(2).at(0).toString().isEmpty());
  EXPECT_EQ(records.count(), 1);
  // Files without camera metadata resolve to no render type.
  EXPECT_EQ(units[0]->GetPredictRenderType(), BaseRepairUnit::RenderType::Unknown);
}

// The same description is read under two names: the proxy keeps the 736x368 of the stream, the
// other takes the recorded 5888x2944.
TEST_F(FileAnalyzerTest, ProxyTakesTheStreamSizeOthersTheRecordedSize) {
  auto desc = std::make_shared<olmrender::AssetInfo>();
  desc->width = 736;
  desc->height = 368;
  desc->durationS = 4.0;
  desc->resolutionWidth = 5888;
  desc->resolutionHeight = 2944;
  const struct {
    const char* name;
    int w, h;
  } cases[] = {{"LRV_20230101_120000_01_001.lrv", 736, 368}, {"VID_20230101_120000_00_001.mp4", 5888, 2944}};
  for (const auto& c : cases) {
    auto info = std::make_shared<RepairFileInfo>();
    info->SetFileName(c.name);
    analyzer_.FillVideoInfo(desc, info);
    EXPECT_EQ(info->GetWidth(), c.w) << c.name;
    EXPECT_EQ(info->GetHeight(), c.h) << c.name;
    EXPECT_DOUBLE_EQ(info->GetDuration(), 4.0);
  }
  // A recorded width of 0 counts as missing, and the two dimensions fall back separately: the
  // width returns to 736 while the height stays at 2944.
  desc->resolutionWidth = 0;
  auto info = std::make_shared<RepairFileInfo>();
  info->SetFileName("VID_1.mp4");
  analyzer_.FillVideoInfo(desc, info);
  EXPECT_EQ(info->GetWidth(), 736);
  EXPECT_EQ(info->GetHeight(), 2944);
}

TEST_F(FileAnalyzerTest, RepairedOutputFigures) {
  auto first = std::make_shared<RepairFileInfo>();
  auto second = std::make_shared<RepairFileInfo>();
  first->SetFileName("VID_20230101_120000_00_001.cvnv");
  first->SetOutputFile(Video("out0.mp4", 64, 32));
  // 120 bytes of text add to the total size but cannot parse. The width and height must therefore
  // come from the first record's output.
  ASSERT_TRUE(testing::WriteFile(env_.Path("in/out1.mp4"), QByteArray(120, 'x')));
  second->SetOutputFile(env_.Path("in/out1.mp4"));
  auto unit = std::make_shared<DualFileVideoRepairUnit>(first, second);
  // Stabilisation switched on, but no export ran: the rebuilt files are the result.
  unit->SetEnableStab(true);
  analyzer_.AnalyzeRepairedOutput(unit);
  // Before an export the size is the sum over both records: the real clip plus 120.
  EXPECT_EQ(unit->GetOutputFileSize(),
            static_cast<qulonglong>(QFileInfo(first->GetOutputFile()).size()) + 120);
  EXPECT_EQ(unit->GetOutputFileWidth(), 64);
  EXPECT_EQ(unit->GetOutputFileHeight(), 32);

  // From here the unit's own output file is measured instead of the records' files, so the size
  // drops to 120.
  unit->SetResultExported(true);
  unit->SetOutputFile(env_.Path("in/out1.mp4"));
  analyzer_.AnalyzeRepairedOutput(unit);
  EXPECT_EQ(unit->GetOutputFileSize(), 120u);
  EXPECT_EQ(unit->GetOutputFileWidth(), 64);  // unparsable output keeps the figures
}

}  // namespace
}  // namespace repair

namespace repair {
namespace {

// The loading task runs the analyser on a worker; its signals reach the GUI
// thread queued, and the units it made move there before they are used.
TEST(FileAnalyzerThreadTest, SignalsAndUnitsReachTheGuiThread) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  const QString a = QFileInfo(env.Path("in/VID_20230101_120000_00_001.cvnv")).absoluteFilePath();
  const QString b = QFileInfo(env.Path("in/VID_20230101_120000_10_001.cvnv")).absoluteFilePath();
  // A square 64x64 picture leads to a dual unit, so the two files end up in one unit with two
  // records.
  ASSERT_TRUE(testing::MakeVideo(a, 64, 64, 0.2, {"-c:v", "mpeg4", "-f", "mp4"}));
  ASSERT_TRUE(testing::MakeVideo(b, 64, 64, 0.2, {"-c:v", "mpeg4", "-f", "mp4"}));
  FileAnalyzer analyzer;
  // Lives in this thread and serves as the connections' context, so signals sent from the worker
  // are queued and the lambdas fill the lists here without a lock.
  QObject receiver;
  QStringList ticks;
  std::vector<std::shared_ptr<RepairFileInfo>> records;
  QObject::connect(&analyzer, &FileAnalyzer::LoadingComplete, &receiver, [&](QString name) { ticks << name; });
  QObject::connect(&analyzer, &FileAnalyzer::LoadingCompleteBurialPoint, &receiver,
                   [&](std::shared_ptr<RepairFileInfo> info) { records.push_back(info); });
  QThread* gui = QThread::currentThread();
  auto task = std::async(std::launch::async, [&] {
    auto units = analyzer.CreateRepairUnits({a, b});
    // Must run on the worker: Qt lets an object be moved only from the thread it currently belongs
    // to.
    for (const auto& unit : units) unit->MoveAllToThread(gui);
    return units;
  });
  // The queued records arrive only while this thread handles events, so the test waits for them
  // before it blocks on the task's result.
  ASSERT_TRUE(testing::WaitFor([&] { return records.size() == 2; }, 20000));
  const auto units = task.get();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(ticks.size(), 2);
  EXPECT_EQ(units[0]->thread(), gui);
  // The records and their metadata are objects with a thread of their own, so moving the unit
  // alone would not be enough.
  for (const auto& info : units[0]->GetRepairFileInfos()) {
    EXPECT_EQ(info->thread(), gui);
    EXPECT_EQ(info->GetRepairMeta()->thread(), gui);
  }
}

}  // namespace
}  // namespace repair
