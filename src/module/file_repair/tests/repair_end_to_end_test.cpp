// The whole road of one repair with the real engine: a camera-named recording
// cut before its index, a healthy reference with the same settings, the job,
// and the save.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <map>

#include "camera_recording.h"
#include "file_analyzer/file_analyzer.h"
#include "file_repair/file_repair.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/single_file_video_repair_unit.h"
#include "save_file/save_file.h"
#include "util/testing/permission_checks.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

// H.264 and AAC as a camera records them; the trailing -t bounds the output.
QStringList CameraSettings(int seconds) {
  return {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", QString::number(seconds),
          "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-pix_fmt", "yuv420p",
          "-c:a", "aac", "-b:a", "128k", "-f", "mp4"};
}

// Cuts the file right before its "moov" box, as a recording that stopped
// before the camera wrote its index.
bool TruncateBeforeMoov(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  const QByteArray bytes = file.readAll();
  const int moov = bytes.lastIndexOf("moov");
  if (moov < 4 || moov < bytes.indexOf("mdat")) return false;
  return file.resize(moov - 4);
}

TEST(RepairEndToEndTest, DamagedCameraFileIsRepairedAndSaved) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  FileRepair::SetTmpDir(env.Path("work"));
  const QString damaged = QFileInfo(env.Path("card/VID_20240101_120000_00_001.mp4")).absoluteFilePath();
  const QString reference = QFileInfo(env.Path("card/VID_20240101_115500_00_001.mp4")).absoluteFilePath();
  ASSERT_TRUE(testing::MakeVideo(damaged, 640, 480, 40, CameraSettings(40)));
  ASSERT_TRUE(testing::MakeVideo(reference, 640, 480, 3, CameraSettings(3)));
  ASSERT_TRUE(TruncateBeforeMoov(damaged));
  ASSERT_FALSE(FileRepair::CanDecodeFrame({damaged}));
  const QByteArray damaged_hash = testing::FileHash(damaged);
  const QByteArray reference_hash = testing::FileHash(reference);

  FileAnalyzer analyzer;
  const auto units = analyzer.CreateRepairUnits({damaged});
  ASSERT_EQ(units.size(), 1u);
  const auto unit = units[0];
  unit->GetRepairInfo()->SetReferFile(reference);

  std::vector<int> progress;
  std::vector<bool> finished;
  std::vector<RepairError> errors;
  auto job = std::make_unique<FileRepair>();
  QObject receiver;
  QObject::connect(job.get(), &FileRepair::repairProcess, &receiver, [&](int p) { progress.push_back(p); });
  QObject::connect(job.get(), &FileRepair::repairError, &receiver, [&](RepairError e) { errors.push_back(e); });
  QObject::connect(job.get(), &FileRepair::repairFinished, &receiver, [&](bool r) { finished.push_back(r); });
  job->Repair(unit, 1);
  ASSERT_TRUE(testing::WaitFor([&] { return !finished.empty(); }, 240000));
  job.reset();
  QCoreApplication::processEvents();

  EXPECT_EQ(errors, std::vector<RepairError>{RepairError::NoError});
  ASSERT_EQ(finished, std::vector<bool>{true});
  ASSERT_FALSE(progress.empty());
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);
  for (int p : progress) EXPECT_LE(p, 99);
  const QString repaired = unit->GetOutputFile();
  ASSERT_TRUE(QFileInfo::exists(repaired));
  EXPECT_TRUE(FileRepair::CanDecodeFrame({repaired}));
  analyzer.AnalyzeRepairedOutput(unit);
  EXPECT_EQ(unit->GetOutputFileWidth(), 640);
  EXPECT_EQ(unit->GetOutputFileHeight(), 480);
  EXPECT_GT(unit->GetOutputFileDuration(), 38.0);
  EXPECT_EQ(testing::FileHash(damaged), damaged_hash);
  EXPECT_EQ(testing::FileHash(reference), reference_hash);

  const QString destination = env.Path("saved/VID_20240101_120000_00_001-repaired.mp4");
  ASSERT_TRUE(QDir().mkpath(env.Path("saved")));
  SaveFile save;
  std::vector<bool> saved;
  QObject::connect(&save, &SaveFile::saveFinished, &receiver, [&](bool r) { saved.push_back(r); });
  save.SaveFileMethod(repaired, destination);
  ASSERT_TRUE(testing::WaitFor([&] { return !saved.empty(); }, 60000));
  EXPECT_EQ(saved, std::vector<bool>{true});
  EXPECT_EQ(testing::FileHash(destination), testing::FileHash(repaired));
}

// Pictures and sound frames that decode, per stream (0 video, 1 audio), as
// the ffmpeg tool counts them with decoding errors made fatal: the oracle of
// "no worse than its input". A file without an index counts nothing.
std::vector<int> DecodedFrames(const QString& path) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "quiet", "-threads", "1", "-err_detect", "explode", "-i", path, "-map", "0:v",
                          "-map", "0:a", "-f", "framemd5", "-"});
  ffmpeg.waitForFinished(120000);
  std::vector<int> frames(2, 0);
  for (const QByteArray& line : ffmpeg.readAllStandardOutput().split('\n')) {
    if (line.startsWith("0,")) ++frames[0];
    if (line.startsWith("1,")) ++frames[1];
  }
  return frames;
}

struct JobResult {
  RepairError error = RepairError::UnknownError;
  bool finished = false;
};

JobResult RunJob(const std::shared_ptr<BaseRepairUnit>& unit) {
  auto job = std::make_unique<FileRepair>();
  QObject receiver;
  JobResult result;
  std::vector<bool> finished;
  QObject::connect(job.get(), &FileRepair::repairError, &receiver, [&](RepairError e) { result.error = e; });
  QObject::connect(job.get(), &FileRepair::repairFinished, &receiver, [&](bool r) { finished.push_back(r); });
  job->Repair(unit, 1);
  EXPECT_TRUE(testing::WaitFor([&] { return !finished.empty(); }, 240000));
  job.reset();
  QCoreApplication::processEvents();
  result.finished = !finished.empty() && finished.front();
  return result;
}

// A 360 camera's lens file as the ffmpeg tool writes it: the key picture
// every 8 at 12 Mb/s, whose encoder writes its first half second at twice
// the rate of the rest; lens 1 mirrored, its sound of another pitch.
bool MakeLensFile(const QString& path, int lens, int seconds, const QString& pictures) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          pictures + "=size=854x480:rate=30" + (lens ? ",hflip" : ""), "-f", "lavfi", "-i",
                          QString("sine=f=%1:sample_rate=48000").arg(700 + 300 * lens), "-t", QString::number(seconds),
                          "-map", "0", "-map", "1", "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "8",
                          "-b:v", "12M", "-pix_fmt", "yuv420p", "-vf", "noise=alls=24:allf=t", "-ac", "2", "-c:a",
                          "aac", "-b:a", "128k", "-threads", "1", "-f", "mp4", path});
  return ffmpeg.waitForFinished(240000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

using PacketTimeMap = std::map<QString, std::vector<std::pair<QByteArray, double>>>;

// Each packet's time by the hash of its bytes, per stream ("0" pictures,
// "1" sound), in the order of the file.
PacketTimeMap PacketTimes(const QString& path) {
  QProcess ffprobe;
  ffprobe.start("ffprobe", {"-v", "error", "-show_entries", "packet=stream_index,pts_time,data_hash",
                            "-show_data_hash", "md5", "-of", "csv=p=0", path});
  ffprobe.waitForFinished(120000);
  PacketTimeMap times;
  for (const QByteArray& line : ffprobe.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> fields = line.trimmed().split(',');
    if (fields.size() == 3) times[fields[0]].emplace_back(fields[2], fields[1].toDouble());
  }
  return times;
}

// The pictures and sound frames of the original found in the rebuilt file
// by their bytes, in order: more than `share` of them, each at its time in
// the recording.
void ExpectFoundAtTheirTimes(const PacketTimeMap& original, const PacketTimeMap& rebuilt, double share) {
  for (const QString stream : {"0", "1"}) {
    SCOPED_TRACE(stream.toStdString());
    const auto& after = rebuilt.count(stream) ? rebuilt.at(stream) : std::vector<std::pair<QByteArray, double>>();
    size_t next = 0;
    size_t found = 0;
    size_t on_time = 0;
    for (const auto& [hash, time] : original.at(stream)) {
      size_t j = next;
      while (j < after.size() && after[j].first != hash) ++j;
      if (j == after.size()) continue;
      next = j + 1;
      ++found;
      on_time += std::fabs(after[j].second - time) < 0.0005;
    }
    EXPECT_GT(double(found), double(original.at(stream).size()) * share);
    EXPECT_EQ(on_time, found);
  }
}

// The two lens files of a unit hold as many pictures. Zeros took a stretch
// of lens 0's first second, where its encoder wrote at another rate than in
// the rest: its own clocks leave counts one rhythm repeat (16 pictures)
// apart that the bytes choose wrong, while lens 1, whole, holds every
// picture. The job rebuilds lens 0 with lens 1's count: every picture and
// sound frame the zeros left comes back at its time.
TEST(RepairEndToEndTest, LensFileTakesItsOtherLensCount) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  FileRepair::SetTmpDir(env.Path("work"));
  FileRepair::SetForceSkipStab(true);
  ASSERT_TRUE(QDir().mkpath(env.Path("card")));
  const auto card = [&](const QString& name) { return QFileInfo(env.Path("card/" + name)).absoluteFilePath(); };
  const QString lens0 = card("VID_20240101_120000_00_001.cvnv");
  const QString lens1 = card("VID_20240101_120000_10_001.cvnv");
  ASSERT_TRUE(MakeLensFile(lens0, 0, 12, "testsrc2"));
  ASSERT_TRUE(MakeLensFile(lens1, 1, 12, "testsrc2"));
  ASSERT_TRUE(MakeLensFile(card("VID_20240101_115500_00_001.mp4"), 0, 2, "testsrc"));
  ASSERT_TRUE(MakeLensFile(card("VID_20240101_115500_10_001.mp4"), 1, 2, "testsrc"));
  const auto original = PacketTimes(lens0);
  ASSERT_TRUE(TruncateBeforeMoov(lens0));
  // 456 KiB from 1.9 % of the media data on, in whole blocks of a card.
  constexpr int kFrom = 364544;
  constexpr int kZeros = 456 * 1024;
  QFile file(lens0);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.seek(kFrom));
  ASSERT_EQ(file.write(QByteArray(kZeros, '\0')), kZeros);
  file.close();

  FileAnalyzer analyzer;
  const auto units = analyzer.CreateRepairUnits({lens0, lens1});
  ASSERT_EQ(units.size(), 1u);
  auto unit = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(units[0]);
  ASSERT_TRUE(unit);
  unit->SetEnableStab(false);
  const bool lens0_first = unit->GetRepairInfo()->GetFilePath() == lens0;
  unit->GetRepairInfo()->SetReferFile(card(lens0_first ? "VID_20240101_115500_00_001.mp4" : "VID_20240101_115500_10_001.mp4"));
  unit->GetDualRepairInfo()->SetReferFile(card(lens0_first ? "VID_20240101_115500_10_001.mp4" : "VID_20240101_115500_00_001.mp4"));
  const JobResult result = RunJob(unit);
  FileRepair::SetForceSkipStab(false);
  ASSERT_TRUE(result.finished);
  const QString repaired = (lens0_first ? unit->GetRepairInfo() : unit->GetDualRepairInfo())->GetOutputFile();
  ExpectFoundAtTheirTimes(original, PacketTimes(repaired), 0.9);
}

// A camera's 12 s recording (H.264 with a key picture a second, AAC and a
// timecode track) whose index was lost and whose first MiB of media data
// zeros took, repaired as the window starts it. The rebuilt file begins with
// pictures whose key picture went with the zeros, before its first key
// picture found: it plays from there, and the job gives it back, every
// picture and sound frame the zeros left at its time in the recording.
TEST(RepairEndToEndTest, ARecordingWhoseMediaStartZerosTookComesBackOnTime) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  FileRepair::SetTmpDir(env.Path("work"));
  ASSERT_TRUE(QDir().mkpath(env.Path("card")));
  cvn::mp4repair::testing::CameraLayout layout{
      "ActionCamera12",
      "-c:v libx264 -preset veryfast -bf 0 -g 25 -sc_threshold 0 -b:v 4M -maxrate 4M -bufsize 4M "
      "-vf noise=alls=24:allf=t",
      0};
  layout.size = "1280x720";
  layout.seconds = 12;
  layout.telemetry = false;
  const QString original = QString::fromStdString(cvn::mp4repair::testing::CameraOriginal(layout));
  const QString damaged = QFileInfo(env.Path("card/VID_20240101_120000_00_001.mp4")).absoluteFilePath();
  const QString reference = QFileInfo(env.Path("card/VID_20240101_115500_00_001.mp4")).absoluteFilePath();
  ASSERT_TRUE(QFile::copy(original, damaged));
  ASSERT_TRUE(QFile::copy(QString::fromStdString(cvn::mp4repair::testing::CameraReference(layout)), reference));
  ASSERT_TRUE(TruncateBeforeMoov(damaged));
  QFile file(damaged);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const int media = file.readAll().indexOf("mdat") + 4;
  ASSERT_GT(media, 4);
  constexpr int kZeros = 1 << 20;
  ASSERT_TRUE(file.seek(media));
  ASSERT_EQ(file.write(QByteArray(kZeros, '\0')), kZeros);
  file.close();

  FileAnalyzer analyzer;
  const auto units = analyzer.CreateRepairUnits({damaged});
  ASSERT_EQ(units.size(), 1u);
  units[0]->GetRepairInfo()->SetReferFile(reference);
  const JobResult result = RunJob(units[0]);
  EXPECT_EQ(result.error, RepairError::NoError) << static_cast<int>(result.error);
  ASSERT_TRUE(result.finished);
  const QString repaired = units[0]->GetOutputFile();
  EXPECT_TRUE(FileRepair::CanDecodeFrame({repaired}));
  ExpectFoundAtTheirTimes(PacketTimes(original), PacketTimes(repaired), 0.8);
}

// Every kind of input, as the file to repair and as the reference, through
// the analyser and the job with the real engine: each gets its own message,
// inputs are never changed, and an output is kept only when it is no worse
// than what its input plays already.
class InputKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApp();
    FileRepair::SetTmpDir(env_.Path("work"));
    ASSERT_TRUE(testing::MakeVideo(Card("REF_20240101_115500_00_001.mp4"), 640, 480, 3, CameraSettings(3)));
    ASSERT_TRUE(testing::MakeVideo(Card("intact.mp4"), 640, 480, 8, CameraSettings(8)));
    ASSERT_TRUE(testing::MakeVideo(Card("healthy.mp4"), 640, 480, 8,
                                   CameraSettings(8) << "-movflags" << "+faststart"));
    QFile original(Card("intact.mp4"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    const int mdat = bytes.indexOf("mdat");
    ASSERT_GT(bytes.lastIndexOf("moov") - mdat, 3 * 65536);
    bytes.replace(mdat + 65536, 65536, QByteArray(65536, '\0'));
    ASSERT_TRUE(testing::WriteFile(Card("zeroed.mp4"), bytes));
    ASSERT_TRUE(QFile::copy(Card("intact.mp4"), Card("truncated.mp4")));
    ASSERT_TRUE(TruncateBeforeMoov(Card("truncated.mp4")));
    // Its first box lost too: the file no longer begins like a recording.
    QFile truncated(Card("truncated.mp4"));
    ASSERT_TRUE(truncated.open(QIODevice::ReadOnly));
    ASSERT_TRUE(testing::WriteFile(Card("headless.mp4"), QByteArray(16, '\0') + truncated.readAll().mid(16)));
    QByteArray noise(1 << 20, '\0');
    for (int i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 11);
    ASSERT_TRUE(testing::WriteFile(Card("random.mp4"), noise));
    ASSERT_TRUE(testing::WriteFile(Card("text.mp4"), "not a recording\n"));
    ASSERT_TRUE(testing::WriteFile(Card("empty.mp4"), {}));
    ASSERT_TRUE(QDir().mkpath(Card("folder.mp4")));
    ASSERT_TRUE(QFile::copy(Card("intact.mp4"), Card("locked.mp4")));
    ASSERT_TRUE(QFile::setPermissions(Card("locked.mp4"), QFileDevice::Permissions()));
  }

  QString Card(const QString& name) const { return QFileInfo(env_.Path("card/" + name)).absoluteFilePath(); }

  // Imports the file, chooses its reference, repairs it; checks that both
  // inputs are unchanged and what the result leaves behind.
  JobResult Repair(const QString& damaged, const QString& reference) {
    const QByteArray damaged_hash = testing::FileHash(Card(damaged));
    const QByteArray reference_hash = testing::FileHash(Card(reference));
    QDir(env_.Path("work")).removeRecursively();
    FileAnalyzer analyzer;
    const auto units = analyzer.CreateRepairUnits({Card(damaged)});
    EXPECT_EQ(units.size(), 1u);
    if (units.empty()) return {};
    unit_ = units[0];
    unit_->GetRepairInfo()->SetReferFile(Card(reference));
    const JobResult result = RunJob(unit_);
    EXPECT_EQ(testing::FileHash(Card(damaged)), damaged_hash);
    EXPECT_EQ(testing::FileHash(Card(reference)), reference_hash);
    const QStringList left = QDir(env_.Path("work")).entryList(QDir::Files);
    if (!result.finished) {
      EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
      return result;
    }
    const QString output = unit_->GetOutputFile();
    EXPECT_EQ(left, QStringList{QFileInfo(output).fileName()});
    EXPECT_TRUE(FileRepair::CanDecodeFrame({output}));
    const std::vector<int> before = DecodedFrames(Card(damaged));
    const std::vector<int> after = DecodedFrames(output);
    EXPECT_GE(after[0], before[0]);
    EXPECT_GE(after[1], before[1]);
    return result;
  }

  testing::ScopedTestEnv env_;
  std::shared_ptr<BaseRepairUnit> unit_;
};

TEST_F(InputKindsTest, AsTheFileToRepair) {
  const QString reference = "REF_20240101_115500_00_001.mp4";
  const struct {
    const char* name;
    std::vector<RepairError> expected;  // any of these
    const char* system_reason;
  } cases[] = {
      {"intact.mp4", {RepairError::FileNotDamaged}, ""},
      {"healthy.mp4", {RepairError::FileNotDamaged}, ""},
      {"zeroed.mp4", {RepairError::NoError, RepairError::RepairedMp4FileWorse}, ""},
      {"truncated.mp4", {RepairError::NoError}, ""},
      {"headless.mp4", {RepairError::NoError}, ""},
      {"locked.mp4", {RepairError::FileUnreadable}, "Permission denied"},
      {"folder.mp4", {RepairError::FileUnreadable}, "Is a directory"},
      {"random.mp4", {RepairError::FileNotVideo}, ""},
      {"text.mp4", {RepairError::FileNotVideo}, ""},
      {"empty.mp4", {RepairError::FileNotVideo}, ""},
  };
  testing::ScopedPermissionChecks permission_checks;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JobResult result = Repair(c.name, reference);
    EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), result.error), c.expected.end())
        << static_cast<int>(result.error);
    const QString reason = c.system_reason;
    if (result.error >= RepairError::FileUnreadable && result.error != RepairError::FileNotDamaged) {
      // The record's path: a folder's is the folder followed by "/".
      const QString path = unit_->GetRepairInfo()->GetFilePath();
      EXPECT_EQ(unit_->GetRepairFailureReason(), reason.isEmpty() ? path : path + ": " + reason);
    }
  }
}

TEST_F(InputKindsTest, AsTheReference) {
  const struct {
    const char* name;
    RepairError expected;
    const char* system_reason;
  } cases[] = {
      {"intact.mp4", RepairError::NoError, ""},
      {"healthy.mp4", RepairError::NoError, ""},
      {"truncated.mp4", RepairError::ReferFileNoIndex, ""},
      {"locked.mp4", RepairError::ReferFileUnreadable, "Permission denied"},
      {"folder.mp4", RepairError::ReferFileUnreadable, "Is a directory"},
      {"random.mp4", RepairError::ReferFileNotVideo, ""},
      {"text.mp4", RepairError::ReferFileNotVideo, ""},
      {"empty.mp4", RepairError::ReferFileNotVideo, ""},
  };
  testing::ScopedPermissionChecks permission_checks;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JobResult result = Repair("truncated.mp4", c.name);
    EXPECT_EQ(result.error, c.expected);
    const QString reason = c.system_reason;
    if (c.expected != RepairError::NoError) {
      EXPECT_EQ(unit_->GetRepairFailureReason().toStdString(),
                (reason.isEmpty() ? Card(c.name) : Card(c.name) + ": " + reason).toStdString());
    }
  }
}

// The rebuilt file cannot be written where the job works (a folder that
// takes no file, a disk that fills up): the card says so with the system's
// reason, instead of sending the user after another reference.
TEST_F(InputKindsTest, ARebuiltFileThatCannotBeWrittenIsSaidSo) {
  const QString work = QFileInfo(env_.Path("work")).absoluteFilePath();
  const struct {
    const char* name;
    bool read_only_folder;
    rlim_t file_size_limit;  // RLIM_INFINITY for none
    const char* system_reason;
  } cases[] = {
      {"folder takes no file", true, RLIM_INFINITY, "Permission denied"},
      {"disk fills up", false, 64 * 1024, "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(work).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(work));
    if (c.read_only_folder) ASSERT_TRUE(QFile::setPermissions(work, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    FileAnalyzer analyzer;
    const auto units = analyzer.CreateRepairUnits({Card("truncated.mp4")});
    ASSERT_EQ(units.size(), 1u);
    unit_ = units[0];
    unit_->GetRepairInfo()->SetReferFile(Card("REF_20240101_115500_00_001.mp4"));
    JobResult result;
    {
      testing::ScopedPermissionChecks permission_checks;
      // A write past the limit fails with EFBIG, as one on a full disk
      // fails with ENOSPC; the signal the kernel adds is ignored meanwhile.
      rlimit before{};
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
      rlimit limited = before;
      limited.rlim_cur = std::min(c.file_size_limit, before.rlim_max);
      const auto previous = std::signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
      result = RunJob(unit_);
      setrlimit(RLIMIT_FSIZE, &before);
      std::signal(SIGXFSZ, previous);
    }
    QFile::setPermissions(work, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(result.finished);
    EXPECT_EQ(result.error, RepairError::RepairMp4Failed) << static_cast<int>(result.error);
    const QString reason = unit_->GetRepairFailureReason();
    EXPECT_TRUE(reason.startsWith(work + "/")) << reason.toStdString();
    EXPECT_TRUE(reason.endsWith(QString(": ") + c.system_reason)) << reason.toStdString();
    EXPECT_TRUE(QDir(work).entryList(QDir::Files).isEmpty());
  }
}

}  // namespace
}  // namespace repair
