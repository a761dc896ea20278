// The export driver over a camera recording: the settings it derives, the
// attempts it makes and how cancels end them, and which units it takes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <cmath>
#include <limits>

#include "Media/RenderExport/render_exporter2.h"
#include "av_toolbox/hwaccel_util.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "RenderModel/sphere_render_model.h"
#include "direct_render_exporter.h"
#include "file_exporter/export_camera_setup.h"
#include "file_exporter/file_exporter.h"
#include "file_size_limit.h"
#include "fov_table/fov_json_info.h"
#include "model/meta_data_helper.h"
#include "model/single_file_video_repair_unit.h"
#include "recordings.h"
#include "scoped_hardware_encoder.h"
#include "testing/camera_recording.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

QString Probe(const QString& path, const QString& stream, const QString& entry) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", stream, "-count_frames", "-show_entries",
                          "stream=" + entry, "-of", "default=nw=1:nk=1", path});
  probe.waitForFinished(120000);
  return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

struct Result {
  int code = -1;
  int finishCalls = 0;
  std::vector<double> progress;
};

class FileExporterTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApp(); }

  // A unit whose rebuilt file is a camera recording of that camera.
  std::shared_ptr<BaseRepairUnit> Unit(const std::string& camera, int width, int height) {
    testing::CameraRecording recording;
    recording.width = width;
    recording.height = height;
    recording.camera = camera;
    const QString path = env_.Path(QString::fromStdString("rec_" + std::to_string(width) + ".mp4"));
    EXPECT_TRUE(QFile::exists(path) || testing::WriteCameraRecording(path, recording));
    auto info = std::make_shared<RepairFileInfo>();
    info->SetDir(env_.Path(""));
    info->SetFileName("VID_1.mp4");
    info->SetReferFile(path);
    info->SetOutputFile(path);
    info->SetRepairReferMeta(MetaDataHelper::CreateMetaData(path));
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(info);
    unit->SetOutputFile(env_.Path("export.mp4"));
    QFile::remove(unit->GetOutputFile());
    return unit;
  }

  Result Run(FileExporter& exporter, const std::function<void(double)>& onProgress = nullptr,
             const QString& lowRes = QString()) {
    Result result;
    std::mutex mutex;
    std::future<void> done = exporter.Export({lowRes,
                                              [&](double p) {
                                                {
                                                  std::lock_guard<std::mutex> lock(mutex);
                                                  result.progress.push_back(p);
                                                }
                                                if (onProgress) onProgress(p);
                                              },
                                              [&](int code) {
                                                result.code = code;
                                                ++result.finishCalls;
                                              }});
    done.wait();
    return result;
  }

  testing::ScopedTestEnv env_;
};

// Counts the pipelines the driver makes.
FileExporter::ExporterMaker Counting(std::atomic<int>* made) {
  return [made] {
    ++*made;
    return std::make_shared<wek::testing::DirectExporter>();
  };
}

TEST_F(FileExporterTest, ExportsAFlatRecordingWithTheDriversSettings) {
  auto unit = Unit("Corvana Dart 3", 1920, 1080);
  std::atomic<int> made{0};
  FileExporter exporter(unit, 0, Counting(&made));
  EXPECT_EQ(exporter.OutputWidth(), 1920);
  EXPECT_EQ(exporter.OutputHeight(), 1080);
  const Result result = Run(exporter);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.finishCalls, 1);
  EXPECT_EQ(made.load(), 1);  // option 0: one software attempt
  ASSERT_FALSE(result.progress.empty());
  EXPECT_GT(result.progress.back(), 0.9);
  const QString output = unit->GetOutputFile();
  const QString input = unit->GetRepairFileInfos().front()->GetOutputFile();
  EXPECT_EQ(Probe(output, "v:0", "profile"), "Constrained Baseline");
  EXPECT_EQ(Probe(output, "v:0", "width"), "1920");
  EXPECT_EQ(Probe(output, "v:0", "nb_read_frames"), Probe(input, "v:0", "nb_read_frames"));
  EXPECT_EQ(Probe(output, "v:0", "r_frame_rate"), Probe(input, "v:0", "r_frame_rate"));
  EXPECT_EQ(Probe(output, "a:0", "codec_name"), "aac");
}

TEST_F(FileExporterTest, AttemptsAndCancels) {
  struct Case {
    const char* name;
    int option;
    bool cancelWhileMade;  // cancel while the first pipeline replaces the old one
    double cancelAt;       // progress fraction; above 1: never
    int code;
    int attempts;
    bool encoder;  // the probe found a hardware encoder
  };
  const Case cases[] = {
      // The encoder the probe named is not here: the hardware attempt fails,
      // software follows.
      {"hardware attempt fails", 1, false, 2, 0, 2, true},
      {"cancel during the hardware attempt starts nothing more", 1, true, 2, 4, 1, true},
      {"cancel during the software attempt", 0, false, 0.5, 4, 1, true},
      // Without a hardware encoder a hardware attempt cannot write: none is made.
      {"no hardware encoder", 1, false, 2, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<testing::ScopedHardwareEncoder> encoder;
    if (c.encoder) encoder.emplace();
    auto unit = Unit("Corvana Dart 3", 1920, 1080);
    std::atomic<int> made{0};
    FileExporter* raw = nullptr;
    FileExporter exporter(unit, c.option, [&]() -> std::shared_ptr<wek::RenderExporter2> {
      if (made++ == 0 && c.cancelWhileMade) raw->Cancel();
      return std::make_shared<wek::testing::DirectExporter>();
    });
    raw = &exporter;
    const Result result = Run(exporter, [raw, &c](double p) {
      if (p >= c.cancelAt) raw->Cancel();
    });
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.finishCalls, 1);
    EXPECT_EQ(made.load(), c.attempts);
  }
}

// A pipeline that ends as one whose every frame came out black.
class BlackExporter : public wek::RenderExporter2 {
 protected:
  wek::FErrorPtr BuildRenderFilters(const wek::ExporterInfo2&, const RenderRoad&,
                                    const std::shared_ptr<wek::MediaWriteFilter>&) override {
    return wek::NewFError(wek::kExporterBlackPicture, "every frame written is black", wek::kExporter2Domain);
  }
};

// A failed hardware attempt, a black one too, is repeated in software; a
// software attempt that comes out black ends the export with its own code.
TEST_F(FileExporterTest, AFailedHardwareAttemptIsRepeatedInSoftware) {
  struct Case {
    const char* name;
    int option;
    std::function<std::shared_ptr<wek::RenderExporter2>()> first;
    int code, attempts;
  };
  const Case cases[] = {
      {"a pipeline without a render road", 1, [] { return std::make_shared<wek::testing::FailingRoadExporter>(); },
       FileExporter::Success, 2},
      {"a black hardware attempt", 1, [] { return std::make_shared<BlackExporter>(); }, FileExporter::Success, 2},
      {"a black software attempt", 0, [] { return std::make_shared<BlackExporter>(); }, FileExporter::BlackResult, 1},
  };
  const testing::ScopedHardwareEncoder encoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto unit = Unit("Corvana Dart 3", 1920, 1080);
    std::atomic<int> made{0};
    FileExporter exporter(unit, c.option, [&made, &c]() -> std::shared_ptr<wek::RenderExporter2> {
      if (made++ == 0) return c.first();
      return std::make_shared<wek::testing::DirectExporter>();
    });
    const Result result = Run(exporter);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(made.load(), c.attempts);
    if (c.code == FileExporter::Success) {
      EXPECT_EQ(Probe(unit->GetOutputFile(), "v:0", "profile"), "Constrained Baseline");
    } else {
      EXPECT_FALSE(QFileInfo::exists(unit->GetOutputFile()));
    }
  }
}

// Keeps the video settings each attempt's pipeline was built with.
class RecordingExporter : public wek::testing::DirectExporter {
 public:
  explicit RecordingExporter(std::vector<wek::VideoEncodeOption>* seen) : seen_(seen) {}

 protected:
  wek::FErrorPtr BuildRenderFilters(const wek::ExporterInfo2& info, const RenderRoad& road,
                                    const std::shared_ptr<wek::MediaWriteFilter>& writeFilter) override {
    seen_->push_back(*info.videoEncodeOption);
    return DirectExporter::BuildRenderFilters(info, road, writeFilter);
  }

 private:
  std::vector<wek::VideoEncodeOption>* seen_;
};

// The export's bit rate is the rebuilt file's video stream rate, as ffprobe
// reads it; a software attempt encodes 4:2:0 planes.
TEST_F(FileExporterTest, TheBitRateIsTheFilesVideoStreamRate) {
  auto unit = Unit("Corvana Dart 3", 1920, 1080);
  std::vector<wek::VideoEncodeOption> seen;
  FileExporter exporter(unit, 0, [&seen] { return std::make_shared<RecordingExporter>(&seen); });
  const Result result = Run(exporter);
  EXPECT_EQ(result.code, 0);
  ASSERT_EQ(seen.size(), 1u);
  const QString input = unit->GetRepairFileInfos().front()->GetOutputFile();
  const int streamRate = Probe(input, "v:0", "bit_rate").toInt();
  ASSERT_GT(streamRate, 0);
  EXPECT_EQ(seen.front().bitrate, streamRate);
  EXPECT_EQ(seen.front().videoFormat, AV_PIX_FMT_YUV420P);
}

// PSNR (luma and chroma, in dB) of `copy` against `output` scaled to the
// copy's size by ffmpeg, frame by frame; -1 when ffmpeg gives none.
double ScaledPsnr(const QString& copy, const QString& output) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-nostdin", "-i", copy, "-i", output, "-lavfi",
                          "[1:v]scale=" + Probe(copy, "v:0", "width") + ":" + Probe(copy, "v:0", "height") +
                              ":flags=area[s];[0:v][s]psnr",
                          "-f", "null", "-"});
  ffmpeg.waitForFinished(300000);
  const QString log = QString::fromUtf8(ffmpeg.readAllStandardError());
  const int at = log.lastIndexOf("average:");
  if (at < 0) return -1;
  return log.mid(at + 8).section(' ', 0, 0).toDouble();
}

// Asked for a low-resolution copy, an export above 1920 writes it beside the
// output from the same frames, in the one pass: 960 x 480, every frame, the
// sound, the output's picture; a cancel leaves neither file. At 1920 no copy
// is written.
TEST_F(FileExporterTest, WritesTheLowResolutionCopyFromTheSamePass) {
  struct Case {
    const char* name;
    int width, height;
    double cancelAt;  // progress fraction; above 1: never
    int code;
    bool copy;  // the copy is there afterwards
  };
  const Case cases[] = {
      {"above 1920", 2560, 1440, 2, FileExporter::Success, true},
      {"cancelled", 2560, 1440, 0.5, FileExporter::CancelExport, false},
      {"at 1920", 1920, 1080, 2, FileExporter::Success, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto unit = Unit("Corvana Dart 3", c.width, c.height);
    const QString lowRes = env_.Path("low-export.mp4");
    QFile::remove(lowRes);
    std::atomic<int> made{0};
    FileExporter exporter(unit, 0, Counting(&made));
    ASSERT_EQ(exporter.OutputWidth(), c.width);
    FileExporter* raw = &exporter;
    const Result result = Run(
        exporter, [raw, &c](double p) {
          if (p >= c.cancelAt) raw->Cancel();
        },
        lowRes);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(made.load(), 1);  // one pipeline: no second pass
    EXPECT_EQ(QFileInfo::exists(lowRes), c.copy);
    EXPECT_EQ(QFileInfo::exists(unit->GetOutputFile()), c.code == FileExporter::Success);
    if (!c.copy) continue;
    const QString output = unit->GetOutputFile();
    EXPECT_EQ(Probe(lowRes, "v:0", "width"), "960");
    EXPECT_EQ(Probe(lowRes, "v:0", "height"), "480");
    EXPECT_EQ(Probe(lowRes, "v:0", "profile"), "Constrained Baseline");
    EXPECT_EQ(Probe(lowRes, "v:0", "nb_read_frames"), Probe(output, "v:0", "nb_read_frames"));
    EXPECT_EQ(Probe(lowRes, "v:0", "r_frame_rate"), Probe(output, "v:0", "r_frame_rate"));
    EXPECT_EQ(Probe(lowRes, "a:0", "codec_name"), "aac");
    EXPECT_EQ(Probe(lowRes, "a:0", "nb_read_frames"), Probe(output, "a:0", "nb_read_frames"));
    EXPECT_GE(ScaledPsnr(lowRes, output), 30.0);
    // One pass reports the whole run: its progress is not held below 0.8.
    ASSERT_FALSE(result.progress.empty());
    EXPECT_GT(result.progress.back(), 0.9);
    EXPECT_LE(*std::max_element(result.progress.begin(), result.progress.end()), 1.0);
  }
}

QByteArray Checksum(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// An output path that names the rebuilt file, however spelled, would write
// over the input the export reads: refused before anything starts, the
// input unchanged.
TEST_F(FileExporterTest, AnOutputThatIsItsInputIsRefusedAndTheInputKept) {
  auto unit = Unit("Corvana Dart 3", 1920, 1080);
  const QString input = unit->GetRepairFileInfos().front()->GetOutputFile();
  const QByteArray before = Checksum(input);
  ASSERT_FALSE(before.isEmpty());
  const QString linked = env_.Path("linked.mp4");
  ASSERT_EQ(::link(input.toUtf8().constData(), linked.toUtf8().constData()), 0);
  const QFileInfo file(input);
  struct Case {
    const char* name;
    QString output;
  };
  const Case cases[] = {
      {"the same path", input},
      {"another spelling", file.absolutePath() + "/./../" + file.dir().dirName() + "/" + file.fileName()},
      {"a hard link", linked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unit->SetOutputFile(c.output);
    std::atomic<int> made{0};
    FileExporter exporter(unit, 0, Counting(&made));
    const Result result = Run(exporter);
    EXPECT_EQ(result.code, FileExporter::SettingInvalid);
    EXPECT_EQ(result.finishCalls, 1);
    EXPECT_EQ(made.load(), 0);
    EXPECT_TRUE(Checksum(input) == before) << "the input changed";
  }
}

using cvn::mp4repair::testing::FileSizeLimit;

// A cancelled export and one the disk filled leave no file at the output.
TEST_F(FileExporterTest, AnUnfinishedExportLeavesNoFileBehind) {
  struct Case {
    const char* name;
    double cancelAt;  // progress fraction; above 1: never
    rlim_t limit;
    int code;
  };
  const Case cases[] = {
      {"cancelled half way", 0.5, RLIM_INFINITY, FileExporter::CancelExport},
      {"the disk full", 2, 16 * 1024, FileExporter::WekExportFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto unit = Unit("Corvana Dart 3", 1920, 1080);
    FileExporter* raw = nullptr;
    FileExporter exporter(unit, 0, [] { return std::make_shared<wek::testing::DirectExporter>(); });
    raw = &exporter;
    Result result;
    {
      FileSizeLimit limit(c.limit);
      result = Run(exporter, [raw, &c](double p) {
        if (p >= c.cancelAt) raw->Cancel();
      });
    }
    EXPECT_EQ(result.code, c.code);
    EXPECT_FALSE(QFileInfo::exists(unit->GetOutputFile()));
  }
}

// Reference metadata read as a file gives it, with the values a damaged or
// foreign file may report in place of its duration and frame rate.
class ReportedMeta : public VideoMetaData {
 public:
  ReportedMeta(const QString& path, double duration, double fps) : VideoMetaData(path) {
    Init();
    duration_ = duration;
    frame_rate_ = fps;
  }
};

// Durations and rates the export's clip cannot be timed with are refused
// before any pipeline is made (code 2). A NaN rate passed the checks and
// ended the program in the clip's own check; a rate of 0 reached the
// pipeline, which failed it.
TEST_F(FileExporterTest, MetadataThatCannotBeTimedIsRefusedBeforeThePipeline) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double duration, fps;
  };
  const Case cases[] = {
      {"a frame rate of 0", 2, 0},     {"a negative frame rate", 2, -30}, {"a NaN frame rate", 2, nan},
      {"an infinite frame rate", 2, inf}, {"a NaN duration", nan, 30},      {"an infinite duration", inf, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto unit = Unit("Corvana Dart 3", 1920, 1080);
    const std::shared_ptr<RepairFileInfo> file = unit->GetRepairFileInfos().front();
    file->SetRepairReferMeta(std::make_shared<ReportedMeta>(file->GetReferFile(), c.duration, c.fps));
    std::atomic<int> made{0};
    FileExporter exporter(unit, 0, Counting(&made));
    const Result result = Run(exporter);
    EXPECT_EQ(result.code, FileExporter::SettingInvalid);
    EXPECT_EQ(result.finishCalls, 1);
    EXPECT_EQ(made.load(), 0);
    EXPECT_FALSE(QFileInfo::exists(unit->GetOutputFile()));
  }
}

TEST_F(FileExporterTest, WithoutCameraMetadataNothingStarts) {
  auto info = std::make_shared<RepairFileInfo>();
  info->SetFileName("VID_1.mp4");
  auto unit = std::make_shared<SingleFileVideoRepairUnit>(info);
  std::atomic<int> made{0};
  FileExporter exporter(unit, 1, Counting(&made));
  const Result result = Run(exporter);
  EXPECT_EQ(result.code, FileExporter::CreateMetaFailed);
  EXPECT_EQ(result.finishCalls, 1);
  EXPECT_TRUE(result.progress.empty());
  EXPECT_EQ(made.load(), 0);
  QString why;
  EXPECT_FALSE(FileExporter::CanExport(unit, &why));
  EXPECT_FALSE(why.isEmpty());
}

TEST_F(FileExporterTest, TakesTheUnitsItsModelsDraw) {
  QString why;
  EXPECT_TRUE(FileExporter::CanExport(Unit("Corvana Dart 3", 1920, 1080), &why));
  // Dual fisheye in one frame: drawn as a stitched plane.
  EXPECT_TRUE(FileExporter::CanExport(Unit("Corvana SOLO X2", 1920, 960), &why));
  EXPECT_FALSE(FileExporter::CanExport(nullptr, &why));
  EXPECT_EQ(FileExporter::Factory()(nullptr, 1), nullptr);
}

// The camera the driver gives a sphere model: the output's aspect, the
// tables' distance and view angle (90 degrees for 16:9 is a view of
// 2 atan(9/16)), the selfie pose for image layout 1; other models and other
// sphere types keep their camera, and without tables, or with an entry no
// view is drawn with (a camera of view 0 drew the export black), only the
// aspect and the pose change.
TEST_F(FileExporterTest, TheSphereCameraTakesTheTablesAspectDistanceAndSelfiePose) {
  const auto meta =
      MetaDataHelper::CreateMetaData(Unit("Corvana SOLO X2", 960, 960)->GetRepairFileInfos()[0]->GetOutputFile());
  const QString table1 = env_.Path("t1.json"), table2 = env_.Path("t2.json");
  ASSERT_TRUE(testing::WriteFile(table1, R"({"Unknown":"Wide|Wide,Linear"})"));
  const char* const kEntry = "90,800,100,1600,120,2400";
  const float view = static_cast<float>(2 * std::atan(9.0 / 16.0));
  const float pi = 3.14159265f;
  struct Case {
    const char* name;
    int32_t code;
    int imageLayout;
    const char* entry;  // table 2's one entry; none: no tables
    bool set;           // aspect set
    bool taken;         // the entry's distance and view set
    bool selfie;        // pitch -90, roll 180 degrees
  };
  const Case cases[] = {
      {"a dewarped lens", olmrender::RenderModelType::SPHERE_FISHEYE_DEWARP, 0, kEntry, true, true, false},
      {"selfie footage", olmrender::RenderModelType::SPHERE_STITCHING, 1, kEntry, true, true, true},
      {"stitched lenses", olmrender::RenderModelType::SPHERE_STITCHING, 0, kEntry, false, false, false},
      {"without tables", olmrender::RenderModelType::SPHERE_FISHEYE_DEWARP, 0, nullptr, true, false, false},
      {"an entry of view 0", olmrender::RenderModelType::SPHERE_FISHEYE_DEWARP, 0, "0,800,100,1600,120,2400", true,
       false, false},
      {"an entry that does not parse", olmrender::RenderModelType::SPHERE_FISHEYE_DEWARP, 0, "90,800,100", true,
       false, false},
      {"an entry of distance 1e9", olmrender::RenderModelType::SPHERE_FISHEYE_DEWARP, 0,
       "90,800000000000,100,1600,120,2400", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.entry)
      ASSERT_TRUE(testing::WriteFile(table2, QString(R"({"Wide##Unknown":"%1"})").arg(c.entry).toUtf8()));
    FovJsonInfo::LoadTables(c.entry ? table1 : env_.Path("none.json"), c.entry ? table2 : env_.Path("none.json"));
    olmrender::RenderModelType type(c.code);
    type.SetImageLayout(olmrender::ImageLayout(c.imageLayout));
    olmrender::SphereRenderModel model(type);
    const std::shared_ptr<olmrender::BaseCameraController>& camera = model.GetCameraController();
    const float aspect = camera->GetAspect(), fov = camera->GetFov(), distance = camera->GetDistance();
    const float pitch = camera->GetPitch(), roll = camera->GetRoll();
    ExportCameraSetup::Apply(model, type, meta, 1920, 1080);
    EXPECT_FLOAT_EQ(camera->GetAspect(), c.set ? 1920.0f / 1080.0f : aspect);
    EXPECT_NEAR(camera->GetFov(), c.taken ? view : fov, 1e-5);
    EXPECT_NEAR(camera->GetDistance(), c.taken ? 1.0f : distance, 1e-5);
    EXPECT_NEAR(camera->GetPitch(), c.selfie ? -pi / 2 : pitch, 1e-5);
    EXPECT_NEAR(camera->GetRoll(), c.selfie ? pi : roll, 1e-5);
  }
  // A plane model has no camera to set up.
  olmrender::PlaneStitchingRenderModel plane(
      olmrender::RenderModelType(olmrender::RenderModelType::PLANE_EQUIRECTANGULAR));
  ExportCameraSetup::Apply(plane, olmrender::RenderModelType(olmrender::RenderModelType::SPHERE_FISHEYE_DEWARP), meta,
                           1920, 1080);
  FovJsonInfo::LoadTables(env_.Path("none.json"), env_.Path("none.json"));
}

TEST(FileExporterMediaDataEnds, EachFileWithoutItsTrailer) {
  testing::ScopedTestEnv env;
  const std::string plain = env.Path("plain.mp4").toStdString();
  const std::string trailed = env.Path("trailed.mp4").toStdString();
  const QByteArray body(5000, 'm');
  for (const std::string& path : {plain, trailed}) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(body), body.size());
  }
  cvn::mp4repair::testing::AppendTrailer(trailed);
  ASSERT_GT(QFileInfo(QString::fromStdString(trailed)).size(), body.size());
  EXPECT_EQ(FileExporter::GetMediaDataEnds({trailed, plain}), (std::vector<uint64_t>{5000, 5000}));
  EXPECT_TRUE(FileExporter::GetMediaDataEnds({}).empty());
}

TEST(FileExporterHardwareInfo, FromTheProbe) {
  struct Case {
    const char* name;
    uint32_t encoder;
    int32_t codec;
    bool fullRange;
    bool amf, amfFullRange;
  };
  const Case cases[] = {
      {"AMF with H.264", cvn::kHwaccelAmf, 27, true, true, true},
      {"AMF with HEVC, limited range", cvn::kHwaccelAmf, 173, false, true, false},
      {"AMF without a video codec", cvn::kHwaccelAmf, 1, true, false, false},
      {"another encoder", cvn::kHwaccelCuda, 27, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cvn::ProbeResult probe;
    probe.encoderHwaccel = c.encoder;
    cvn::AmfCodecCap cap;
    cap.codecID = c.codec;
    probe.amfCodecCaps.push_back(cap);
    probe.encoderFullRange = c.fullRange;
    const auto info = FileExporter::HardwareInfoFromProbe(probe);
    EXPECT_EQ(info->amfEncoder, c.amf);
    EXPECT_EQ(info->amfEncoderFullRange, c.amfFullRange);
  }
}

}  // namespace
}  // namespace repair
