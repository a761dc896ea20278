// Re-encodes the rebuilt files of one repair unit through the export
// pipeline: every setting from the files and their metadata, a hardware
// attempt when allowed, one software attempt after a failed one, and an
// optional low-resolution second file, written from the same frames as the
// output or, when those lie on a device, by a second pass.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RenderModel/render_model_type.h"
#include "file_repair/repair_steps.h"
#include "model/base_meta_data.h"
#include "model/base_repair_unit.h"
#include "model/repair_file_info.h"

namespace cvn {
struct ProbeResult;
}  // namespace cvn

namespace wek {
class RenderExporter2;
class RenderExporterSource;
struct ExporterInfo2;
struct VideoEncodeOption;
}  // namespace wek

namespace repair {

class FileExporter : public RepairExporter {
 public:
  enum ReturnCode : int32_t {
    Success = 0,
    CreateMetaFailed = 1,
    SettingInvalid = 2,
    WekExportFailed = 3,
    CancelExport = 4,
    // Every frame the export wrote is black while its input shows a picture.
    BlackResult = 5,
  };
  struct HardwareInfo {
    bool amfEncoder = false;        // the chosen hardware encoder is AMF and takes H.264 or HEVC
    bool amfEncoderFullRange = false;
  };
  // Makes the pipeline of one attempt.
  using ExporterMaker = std::function<std::shared_ptr<wek::RenderExporter2>()>;

  FileExporter(std::shared_ptr<BaseRepairUnit> unit, int option, ExporterMaker maker = nullptr);
  // The owner waits for the future first.
  ~FileExporter() override;

  std::future<void> Export(const ExportParam& param) override;
  // From any thread, also while an attempt's pipeline is being replaced.
  void Cancel() override;

  static void SetHardwareInfo(std::shared_ptr<HardwareInfo> info);
  static std::shared_ptr<HardwareInfo> HardwareInfoFromProbe(const cvn::ProbeResult& probe);
  // The units whose render model the export road draws: flat footage,
  // equirectangular panoramas, the fisheye footage (both lenses in one
  // picture, or a file a lens) drawn as a stitched plane, and a dewarped
  // lens or selfie footage seen through the sphere's camera, whose lenses
  // the offset describes.
  static bool CanExport(const std::shared_ptr<BaseRepairUnit>& unit, QString* why);
  // The repair job's factory: a driver for the units CanExport takes, none
  // for the others.
  static RepairExporterFactory Factory();
  // Each file's media-data end, in the order given: its size without the
  // metadata trailer (the whole size when it has none). The export's clip
  // takes the first file's.
  static std::vector<uint64_t> GetMediaDataEnds(const std::vector<std::string>& paths);

  int OutputWidth() const { return width_; }
  int OutputHeight() const { return height_; }

 private:
  void DoExport();
  ReturnCode Attempt(bool hardware, bool secondPass);
  bool CreateExporter(bool secondPass);
  std::shared_ptr<wek::ExporterInfo2> InitExporterInfo(bool secondPass);
  std::shared_ptr<wek::VideoEncodeOption> InitVideoEncodeOption() const;
  std::shared_ptr<wek::RenderExporterSource> InitExporterSource() const;
  void InitNotify(const std::shared_ptr<wek::RenderExporter2>& exporter);
  void InitRenderNotify(const std::shared_ptr<wek::RenderExporter2>& exporter);
  void InitRenderModelType();
  void InitResolution();
  std::vector<std::string> GetOutputFilePaths() const;
  // The paths an attempt writes: the output, and the second pass's file.
  std::vector<std::string> WrittenPaths() const;
  // An output path that names one of the unit's rebuilt files (the same
  // file, however spelled); writing it would destroy the input.
  bool WritesAnInput() const;
  // The output, and the low-resolution file when the run wrote one.
  void RemoveWritten() const;
  // The low-resolution copy's option: the output's at 960 x 480, with the
  // bit rate of that size.
  static wek::VideoEncodeOption LowResolution(const wek::VideoEncodeOption& video);
  int VideoBitrate() const;
  int ResolvePixelFormat() const;
  void End(ReturnCode code);
  void WaitFinish();

  std::shared_ptr<BaseRepairUnit> unit_;
  QString secondPassPath_;
  ProgressCallback progress_;
  FinishCallback finish_;
  std::atomic<int32_t> returnCode_{Success};
  const int option_;
  ExporterMaker maker_;
  std::mutex exporterMutex_;  // exporter_ against Cancel
  std::shared_ptr<wek::RenderExporter2> exporter_;
  std::shared_ptr<wek::RenderExporterSource> source_;
  std::shared_ptr<wek::ExporterInfo2> info_;
  std::shared_ptr<BaseMetaData> referMeta_;
  std::vector<std::shared_ptr<BaseMetaData>> fileMeta_;
  std::vector<std::shared_ptr<RepairFileInfo>> files_;
  int width_ = 0;
  int height_ = 0;
  olmrender::RenderModelType renderModelType_{20};
  std::mutex waitMutex_;
  std::condition_variable waitCondition_;
  bool finished_ = false;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> hardware_{false};
  std::atomic<bool> twoPass_{false};
  std::atomic<bool> secondPass_{false};
  // The attempt writes the low-resolution copy beside the output.
  std::atomic<bool> copyInPass_{false};
  bool attempted_ = false;  // an attempt's pipeline was started
};

}  // namespace repair
