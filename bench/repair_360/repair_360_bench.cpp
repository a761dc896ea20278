// The 360 repair's export and stabilisation on a generated dual-fisheye
// camera recording (a hand-held camera swaying and drifting in a textured
// scene, with sound), through the repair job's own export driver and SLAM
// stabiliser, and the ffmpeg CLI doing the same work as yardsticks.
//
//   bench_repair_360 make DIR SIDE SECONDS [MBPS]
//                                           the recording (2 SIDE x SIDE at 30 fps), made once, at
//                                           MBPS megabits a second (a camera's 30-60 at SIDE 960,
//                                           100 and more at 1920) or 0.22 bits a pixel
//   bench_repair_360 make DIR CASE          a camera's own material, coded at constant quality:
//                                           camera-1920 (3 s, about 46 Mb/s), camera-1920-30s
//                                           (30 s, about 71 Mb/s), camera-3840 (3 s, about 135 Mb/s)
//   bench_repair_360 export DIR             the export as the repair job runs it before stabilising
//   bench_repair_360 stabilise DIR          the stabilisation step on that export
//   bench_repair_360 stages DIR             both, with the busy time of each stage
//   bench_repair_360 v360-export DIR        ffmpeg: v360 dfisheye to equirect, the export's encoder
//   bench_repair_360 v360-turn DIR          ffmpeg: one fixed turn of every frame, the step's encoder
//
// The export and stabilise runs print their start-up and in-process time;
// the paired whole-process times come from running them beside the
// yardsticks.
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Util/lens_defaults.h"
#include "cv_io/module_loader.h"
#include "file_exporter/file_exporter.h"
#include "file_repair/decrypt_manager.h"
#include "file_repair/slam_pano_stabilizer.h"
#include "gl_bench.h"
#include "llog/stage_times.h"
#include "model/global_settings.h"
#include "model/meta_data_helper.h"
#include "model/single_file_video_repair_unit.h"
#include "process_time.h"
#include "shaken_pano_recording.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Paths {
  QString dir;
  QString healthy() const { return dir + "/healthy.mp4"; }
  QString work() const { return dir + "/work"; }
  QString exported() const { return work() + "/export.mp4"; }
  QString lowRes() const { return work() + "/low-export.mp4"; }
  QString stabilised() const { return work() + "/stab.mp4"; }
  QString yardstick() const { return work() + "/yardstick.mp4"; }
};

QString Probe(const QString& path, const QString& stream, const QString& entry) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries", entry, "-of",
                          "default=nw=1:nk=1", path});
  probe.waitForFinished(-1);
  return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

// The repaired unit whose rebuilt file is the healthy recording, with
// stabilisation asked for.
std::shared_ptr<repair::SingleFileVideoRepairUnit> Unit(const Paths& p) {
  auto info = std::make_shared<repair::RepairFileInfo>();
  info->SetDir(p.dir);
  info->SetFileName("VID_20240101_120000_00_001.mp4");
  info->SetReferFile(p.healthy());
  info->SetOutputFile(p.healthy());
  info->SetRepairReferMeta(repair::MetaDataHelper::CreateMetaData(p.healthy()));
  auto unit = std::make_shared<repair::SingleFileVideoRepairUnit>(info);
  unit->SetOutputFile(p.exported());
  unit->SetEnableStab(true);
  return unit;
}

// As the repair job exports a panorama it stabilises next: a second,
// low-resolution file asked for (written when the output is above 1920).
int Export(const Paths& p) {
  QDir().mkpath(p.work());
  QFile::remove(p.exported());
  QFile::remove(p.lowRes());
  std::unique_ptr<repair::RepairExporter> exporter = repair::FileExporter::Factory()(Unit(p), 1);
  if (!exporter) {
    std::fprintf(stderr, "the export driver does not take the recording\n");
    return 1;
  }
  int code = -1;
  exporter->Export({p.lowRes(), [](double) {}, [&](int c) { code = c; }}).wait();
  return code;
}

// As the repair job runs the stabiliser on the export and its copy.
int Stabilise(const Paths& p) {
  repair::GlobalSettings settings(p.work() + "/settings");
  const QString data = QStringLiteral(SALVORA_PROGRAM_DATA_DIR);
  repair::DecryptManager vocabulary(data + "/9496ed45", settings.GetAssetDecryptionKey());
  repair::DecryptManager config(data + "/019e11ca", settings.GetAssetDecryptionKey());
  repair::PanoStabilizer::Paths paths;
  paths.full_res_video = p.exported().toStdString();
  paths.low_res_video = (QFileInfo::exists(p.lowRes()) ? p.lowRes() : p.exported()).toStdString();
  paths.output = p.stabilised().toStdString();
  paths.use_gpu = true;
  paths.temp_video = (p.work() + "/stab_tmp.mp4").toStdString();
  paths.vocabulary = vocabulary.GetDecryptedPath().toStdString();
  paths.slam_config = config.GetDecryptedPath().toStdString();
  paths.work_dir = (p.work() + "/").toStdString();
  QFile::remove(p.stabilised());
  return repair::SlamPanoStabilizer::Factory()(paths)->Run();
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using StageList = std::vector<cvn::StageTime>;

// What the stages did between two snapshots.
StageList Between(const StageList& before, const StageList& after) {
  StageList out = after;
  for (cvn::StageTime& s : out) {
    for (const cvn::StageTime& b : before) {
      if (b.name == s.name) {
        s.ms -= b.ms;
        s.count -= b.count;
      }
    }
  }
  return out;
}

void PrintStages(const char* what, const StageList& stages, double wallS, double cpuMs, int frames) {
  std::printf("%s: %.2f s wall, %.1f s cpu, %d frames\n", what, wallS, cpuMs / 1000, frames);
  std::printf("  %-24s %10s %8s %10s %8s %10s\n", "stage", "busy ms", "of wall", "ms/call", "calls", "ms/frame");
  for (const cvn::StageTime& s : stages) {
    if (s.count == 0) continue;
    std::printf("  %-24s %10.1f %7.1f%% %10.2f %8lld %10.2f\n", s.name.c_str(), s.ms,
                100.0 * s.ms / (wallS * 1000), s.ms / s.count, static_cast<long long>(s.count),
                frames > 0 ? s.ms / frames : 0.0);
  }
}

struct Mark {
  StageList stages;
  double cpuMs = 0;
  Clock::time_point at;
  static Mark Now() { return {cvn::StageTimes::Snapshot(), bench::ProcessCpuMs(), Clock::now()}; }
};

void PrintBetween(const char* what, const Mark& a, const Mark& b, int frames) {
  PrintStages(what, Between(a.stages, b.stages), std::chrono::duration<double>(b.at - a.at).count(),
              b.cpuMs - a.cpuMs, frames);
}

// The busy time of each stage (summed over the threads that work in it)
// against the wall time of its step: the export with its low-resolution
// copy, and the stabilisation step.
int Stages(const Paths& p) {
  const int frames = Probe(p.healthy(), "v:0", "stream=nb_frames").toInt();
  const Mark start = Mark::Now();
  if (const int code = Export(p)) {
    std::fprintf(stderr, "export failed with %d\n", code);
    return 1;
  }
  const Mark exported = Mark::Now();
  PrintBetween("export", start, exported, frames);
  if (const int code = Stabilise(p)) {
    std::fprintf(stderr, "stabilisation failed with %d\n", code);
    return 1;
  }
  PrintBetween("stabilisation", exported, Mark::Now(), frames);
  return 0;
}

// The export's encoder as the export writes it: libx264 veryfast, baseline,
// zero latency, the source's bit rate, a key frame a second, with AAC sound.
// v360 holds a dual fisheye a quarter turn about the lens axes from how this
// camera's lenses lie; rolled by 90 degrees it draws the export's panorama,
// so that the encoder codes the same picture.
int V360Export(const Paths& p) {
  if (!QFileInfo::exists(p.exported())) {
    std::fprintf(stderr, "run export first: the yardstick takes its size, level and bit rate\n");
    return 1;
  }
  const QString width = Probe(p.exported(), "v:0", "stream=width");
  const QString height = Probe(p.exported(), "v:0", "stream=height");
  const QString level = QString::number(Probe(p.exported(), "v:0", "stream=level").toInt() / 10.0, 'f', 1);
  const QString rate = Probe(p.exported(), "v:0", "stream=bit_rate");
  const QString fov = QString::number(olmrender::GetDefaultFovByLensType(41));
  const std::string filter = ("v360=dfisheye:equirect:ih_fov=" + fov + ":iv_fov=" + fov + ":roll=90:w=" + width +
                              ":h=" + height).toStdString();
  const std::vector<std::string> args{"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", p.healthy().toStdString(),
                                      "-vf", filter, "-c:v", "libx264", "-preset", "veryfast", "-profile:v",
                                      "baseline", "-tune", "zerolatency", "-level", level.toStdString(), "-b:v",
                                      rate.toStdString(), "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
                                      "128k", "-ar", "48000", "-ac", "2", p.yardstick().toStdString()};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp("ffmpeg", argv.data());
  return 127;
}

// One fixed turn of every frame of the export, encoded as the stabilisation
// step encodes (its temporary video's profile, level and bit rate, tuned for
// zero latency on 8 threads), the sound copied.
int V360Turn(const Paths& p) {
  if (!QFileInfo::exists(p.stabilised())) {
    std::fprintf(stderr, "run stabilise first: the yardstick takes its encoder settings\n");
    return 1;
  }
  // libx264 names the constrained Baseline that it writes "baseline".
  const QString profile = Probe(p.stabilised(), "v:0", "stream=profile").toLower().remove("constrained ");
  const QString level = QString::number(Probe(p.stabilised(), "v:0", "stream=level").toInt() / 10.0, 'f', 1);
  const QString rate = Probe(p.stabilised(), "v:0", "stream=bit_rate");
  const std::vector<std::string> args{"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", p.exported().toStdString(),
                                      "-vf", "v360=e:e:yaw=7:pitch=-4:roll=3", "-c:v", "libx264", "-profile:v",
                                      profile.toStdString(), "-tune", "zerolatency", "-level",
                                      level.toStdString(), "-b:v", rate.toStdString(), "-threads", "8",
                                      "-pix_fmt", "nv12", "-c:a", "copy", p.yardstick().toStdString()};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp("ffmpeg", argv.data());
  return 127;
}

int Make(const Paths& p, repair::testing::ShakenPanoShape shape, double seconds) {
  if (QFileInfo::exists(p.healthy())) return 0;
  shape.frames = static_cast<int>(seconds * shape.fps + 0.5);
  return repair::testing::MakeShakenPanoRecording(p.dir, shape).healthy.isEmpty() ? 1 : 0;
}

// One encoder thread (the fixture's own): the same bytes on any machine
// and any run, which frame threads under a held bit rate do not give.
// Without a rate asked for, about what the cameras record in their lower
// modes: 0.22 bits a pixel.
int MakeAtRate(const Paths& p, int side, double seconds, double megabits) {
  repair::testing::ShakenPanoShape shape;
  shape.side = side;
  shape.bitRate = megabits > 0 ? static_cast<int64_t>(megabits * 1e6)
                               : static_cast<int64_t>(0.22 * 2 * side * side * shape.fps);
  return Make(p, shape, seconds);
}

// A camera's own material: a detailed scene coded at constant quality, as
// the cameras record, so that the bit rate is what the picture takes. The
// quality of each case is the one at which this scene codes at the rate a
// camera records it at that size and length.
struct CameraCase {
  const char* name;
  int side;
  double seconds;
  double quality;  // constant rate factor
  double grain;    // the scene's fine grain, levels
};
constexpr CameraCase kCameraCases[] = {
    {"camera-1920", 960, 3, 15, 21},
    {"camera-1920-30s", 960, 30, 12.5, 21},
    {"camera-3840", 1920, 3, 16.2, 21},
};

int MakeCameraCase(const Paths& p, const std::string& name) {
  for (const CameraCase& c : kCameraCases) {
    if (name != c.name) continue;
    repair::testing::ShakenPanoShape shape;
    shape.side = c.side;
    shape.quality = c.quality;
    shape.grain = c.grain;
    return Make(p, shape, c.seconds);
  }
  std::fprintf(stderr, "no case named %s\n", name.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const double beforeMain = bench::SecondsSinceProcessStart();
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s make|export|stabilise|stages|v360-export|v360-turn DIR [SIDE SECONDS [MBPS]]\n",
                 argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const Paths p{QDir(argv[2]).absolutePath()};
  if (mode == "v360-export") return V360Export(p);
  if (mode == "v360-turn") return V360Turn(p);
  // The stabiliser opens its videos through the OpenCV file module, whose
  // first load takes a quarter of a second: as in the repair job (there
  // beside the rebuild and the export), it loads beside the start-up.
  std::future<void> fileModule;
  if (mode == "stabilise" || mode == "stages") {
    fileModule = std::async(std::launch::async, [] { cvio::LoadedBackend(); });
  }
  bench::GlBench gl(argc, argv);
  if (!gl.ok()) return 1;
  // The start-up, which a whole-process time holds beside the step: loading
  // the libraries, and the display and GL environment.
  const double started = bench::SecondsSinceProcessStart();
  if (mode != "make") std::printf("start-up: %.2f s before main, %.2f s to the GL environment\n", beforeMain, started);
  if (mode == "make") {
    if (argc == 4) return MakeCameraCase(p, argv[3]);
    if (argc != 5 && argc != 6) return 2;
    return MakeAtRate(p, std::stoi(argv[3]), std::stod(argv[4]), argc == 6 ? std::stod(argv[5]) : 0);
  }
  if (mode == "stages") return Stages(p);
  const Clock::time_point start = Clock::now();
  int code = 2;
  if (mode == "export") code = Export(p);
  if (mode == "stabilise") code = Stabilise(p);
  std::printf("%s: %.3f s in process (result %d)\n", mode.c_str(), Seconds(start), code);
  return code;
}
