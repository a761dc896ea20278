// The services the repair job drives, one interface per step, each in the
// shape of the library that performs it: the container rebuild engine, the
// single-frame extractor of the decodability check, the re-export driver and
// the panoramic stabiliser. Process-wide factories choose the implementation.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace repair {

class BaseRepairUnit;

// A rebuilt lens file's pictures on its time line, from the recording's
// start to its last found one (those found and those the engine's counts
// gave the damage), and whether the file's own clocks fixed every count.
struct LensPictures {
  int64_t pictures = 0;
  bool fixed = false;
};

// Rebuilds one damaged file from its reference. Repair blocks; GetProgress
// and Cancel are called from another thread meanwhile.
class Mp4RepairEngine {
 public:
  virtual ~Mp4RepairEngine() = default;
  // 0 success, 2/3 reading/writing the metadata trailer failed, 4 cancelled,
  // 5 the media data could not be rebuilt, 6 the reference did not open.
  virtual int Repair(const std::string& damaged, const std::string& reference,
                     const std::string& output) = 0;
  virtual int GetProgress() = 0;  // percent
  virtual void Cancel() = 0;
  // The pictures of the unit's other lens file, written picture for picture
  // beside this one, where that file's clocks fixed them: they choose among
  // the counts this file's clocks leave open. Called before Repair.
  virtual void KeepPictureCount(int64_t pictures) = 0;
  // After Repair: the rebuilt file's pictures.
  virtual LensPictures CountedPictures() const = 0;
  // After a Repair that gave 5 because the rebuilt file could not be
  // written: its path and the system's reason; empty otherwise.
  virtual std::string OutputProblem() const = 0;
};
using Mp4RepairEngineFactory = std::function<std::shared_ptr<Mp4RepairEngine>()>;

// Decodes video frames of one file, in software.
class FrameExtractor {
 public:
  virtual ~FrameExtractor() = default;
  virtual bool Prepare() = 0;
  virtual double GetDurationMs() const = 0;
  // Positions at time_ms (at the key frame before it when key_frame is set).
  virtual bool Seek(double time_ms, bool key_frame) = 0;
  // Decodes the next video frame: its time in milliseconds, none when no
  // frame decodes. Right after Prepare the first is the one the file plays
  // from, decoded from its first key frame.
  virtual std::optional<double> NextVideoFrame() = 0;
  virtual void Release() = 0;
};
using FrameExtractorFactory = std::function<std::unique_ptr<FrameExtractor>(const std::string& utf8_path)>;

// Re-renders a unit's rebuilt footage into the unit's output file.
class RepairExporter {
 public:
  // 0 success, 1 output metadata failed, 2 invalid settings, 3 export failed, 4 cancelled.
  using ProgressCallback = std::function<void(double)>;
  using FinishCallback = std::function<void(int)>;
  // What one export is asked for; both callbacks must be set.
  struct ExportParam {
    QString secondPassPath;  // the low-resolution copy's path, empty for none
    ProgressCallback progress;
    FinishCallback finish;
  };
  virtual ~RepairExporter() = default;
  // Runs asynchronously; the finish callback runs once before the future is ready.
  virtual std::future<void> Export(const ExportParam& param) = 0;
  virtual void Cancel() = 0;
};
using RepairExporterFactory = std::function<std::unique_ptr<RepairExporter>(
    const std::shared_ptr<BaseRepairUnit>& unit, int image_acceleration)>;

// A point of an exported panorama: fractions of its width from the left
// edge and of its height from the top.
struct PanoPoint {
  double across = 0;
  double down = 0.5;
};

// Stabilises an equirectangular export by tracking the camera through it.
class PanoStabilizer {
 public:
  // One source file's pictures drawn after pictures were lost in it, up to
  // its next key picture (seconds into the panorama, sorted), and, where the
  // file is one lens of the panorama, the point its lens's axis looks at.
  struct SourceLoss {
    std::vector<double> seconds;
    std::optional<PanoPoint> lens_axis;
  };
  struct Paths {
    std::string full_res_video;  // UTF-8
    std::string low_res_video;   // UTF-8
    std::string output;          // UTF-8
    bool use_gpu = false;
    std::string temp_video;   // local 8-bit
    std::string vocabulary;   // local 8-bit
    std::string slam_config;  // local 8-bit
    std::string work_dir;     // local 8-bit, ends with "/"
    // One entry a source file, in the order the export reads them.
    std::vector<SourceLoss> pictures_after_loss;
  };
  virtual ~PanoStabilizer() = default;
  // 0 success, 1 invalid input, 2 tracking failed, 3 re-render failed,
  // 4 combining failed, 5 suspended. May throw.
  virtual int Run() = 0;
  virtual double GetProgress() = 0;  // 0..1
  virtual void Suspend() = 0;
};
using PanoStabilizerFactory = std::function<std::shared_ptr<PanoStabilizer>(const PanoStabilizer::Paths&)>;

}  // namespace repair
