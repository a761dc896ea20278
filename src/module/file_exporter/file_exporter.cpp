/*
 * Turns a unit's repaired files into one H.264 export, and on request a 960 x 480 copy, by driving
 * a render exporter. The constructor fixes the render model and size, and Export runs DoExport on
 * a worker thread. There each Attempt builds a fresh exporter, starts it and sleeps until a
 * callback sets finished_; the outcome travels through returnCode_. A failed hardware attempt is
 * followed by a software one, and a large output's copy that could not be written alongside takes
 * a second pass. exporterMutex_ guards the exporter pointer against Cancel and the destructor,
 * waitMutex_ guards finished_.
 */
#include "file_exporter/file_exporter.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <QCoreApplication>
#include <QGuiApplication>

#include "Engine/Render/OffscreenEnv.h"
#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/render_exporter2.h"
#include "RenderModel/plane_render_model.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "RenderModel/sphere_render_model.h"
#include "Renderer/offscreen_render.h"
#include "Source/video_asset.h"
#include "av_toolbox/hwaccel_util.h"
#include "editor2/SettingKeys.h"
#include "extra_info/file_source.h"
#include "extra_info/io_tool.h"
#include "file_exporter/export_camera_setup.h"
#include "llog/llog.h"
#include "model/meta_data_helper.h"
#include "render/cuda/cuda_context.h"
#include "render/render_model/render_model_helper.h"
#include "util/path_util.h"
#include "util/scope_guard.h"
#include "util/useful_tool.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace repair {

namespace {

// Shared by the whole process and null until SetHardwareInfo is called; the encode options take
// null as having no AMF encoder.
std::shared_ptr<FileExporter::HardwareInfo> g_hardwareInfo;

// Type number of the flat model, which draws a picture without stitching or dewarping it.
constexpr int kPlane = 20;
// Size of the small copy: 2:1, whatever the shape of the main output.
constexpr int kLowResWidth = 960;
constexpr int kLowResHeight = 480;
// What the file analyser parses a recording with.
constexpr int kParseFlags = 0x1021D;
// The export takes a frame rate as a 32-bit rational of its whole part times 1000.
constexpr double kLargestFrameRate = INT32_MAX / 1000.0;

// Image layout 2 needs one file per lens. With any count of paths other than two there is nothing
// to stitch, so the type falls back to the flat model and the picture is drawn as it is.
olmrender::RenderModelType DrawnType(const std::shared_ptr<BaseMetaData>& refer, size_t outputPaths) {
  olmrender::RenderModelType type = RenderModelHelper::BuildRenderModelOption(refer, true);
  if (type.GetImageLayout() == 2 && outputPaths != 2) type = olmrender::RenderModelType(kPlane);
  return type;
}

// A stitched or equirectangular panorama: the only pictures labelled spherical.
bool DrawsPanorama(const olmrender::RenderModelType& type) {
  return type.GetType() == olmrender::RenderModelType::PLANE_STITCHING ||
         type.GetType() == olmrender::RenderModelType::PLANE_EQUIRECTANGULAR;
}

}  // namespace

// The order of the steps matters: the model type needs files_ and referMeta_, and the resolution
// may come from the first entry of fileMeta_. An empty maker is replaced by one that makes the
// real exporter, so maker_ can be called without a test later.
FileExporter::FileExporter(std::shared_ptr<BaseRepairUnit> unit, int option, ExporterMaker maker)
    : unit_(std::move(unit)), option_(option), maker_(std::move(maker)) {
  CHECK(unit_ != nullptr) << "unit != nullptr";
  if (!maker_) maker_ = [] { return std::make_shared<wek::RenderExporter2>(); };
  files_ = unit_->GetRepairFileInfos();
  referMeta_ = unit_->GetReferMeta();
  InitRenderModelType();
  // A file whose metadata cannot be created adds no entry, so fileMeta_ can be shorter than files_
  // and an index into one does not fit the other.
  for (const auto& file : files_) {
    if (!file) continue;
    if (auto meta = MetaDataHelper::CreateMetaData(file->GetOutputFile())) fileMeta_.push_back(meta);
  }
  InitResolution();
}

// The callbacks handed to the exporter hold a bare this, so it is released before the members they
// use are destroyed.
FileExporter::~FileExporter() {
  std::lock_guard<std::mutex> lock(exporterMutex_);
  if (exporter_) exporter_->Release();
}

void FileExporter::SetHardwareInfo(std::shared_ptr<HardwareInfo> info) { g_hardwareInfo = std::move(info); }

// AMF counts only when the probe chose it as the encoder and lists H.264 or HEVC for it; with
// neither codec listed, both flags end up false, as full range is kept only together with the
// encoder.
std::shared_ptr<FileExporter::HardwareInfo> FileExporter::HardwareInfoFromProbe(const cvn::ProbeResult& probe) {
  auto info = std::make_shared<HardwareInfo>();
  if (probe.encoderHwaccel == cvn::kHwaccelAmf) {
    for (const cvn::AmfCodecCap& cap : probe.amfCodecCaps) {
      if (cap.codecID == AV_CODEC_ID_H264 || cap.codecID == AV_CODEC_ID_HEVC) info->amfEncoder = true;
    }
  }
  info->amfEncoderFullRange = info->amfEncoder && probe.encoderFullRange;
  return info;
}

// The reason is written only on a refusal, and a null why is accepted.
bool FileExporter::CanExport(const std::shared_ptr<BaseRepairUnit>& unit, QString* why) {
  auto refuse = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (!unit) return refuse("no unit");
  const std::shared_ptr<BaseMetaData> refer = unit->GetReferMeta();
  if (!refer) return refuse("no camera metadata");
  size_t paths = 0;
  // Adds 0 or 1 per file. It counts the files' own paths, where the constructor counts output
  // files, so the answer does not depend on an output having been set.
  for (const auto& file : unit->GetRepairFileInfos()) paths += file && !file->GetFilePath().isEmpty();
  // Lenses of an offset the render configuration does not know fall back to
  // the flat model: the export would be the raw lens picture.
  if (MetaDataHelper::IsPanorama(refer) &&
      RenderModelHelper::BuildRenderModelOption(refer, true).GetType() == kPlane) {
    return refuse("its lens offset is not one the render configuration knows: the lenses cannot be stitched");
  }
  const olmrender::RenderModelType type = DrawnType(refer, paths);
  const auto model = RenderModelHelper::CreateRenderModel(type);
  if (std::dynamic_pointer_cast<olmrender::PlaneRenderModel>(model)) return true;
  // The type alone is not enough here: the recorded frame size must also be one the helper accepts
  // as equirectangular.
  if (type.GetType() == olmrender::RenderModelType::PLANE_EQUIRECTANGULAR &&
      MetaDataHelper::IsEquirectangularSize(refer->GetWidth(), refer->GetHeight())) {
    return true;
  }
  if (std::dynamic_pointer_cast<olmrender::PlaneStitchingRenderModel>(model) &&
      (type.GetType() == olmrender::RenderModelType::PLANE_STITCHING ||
       type.GetType() == olmrender::RenderModelType::PLANE_FISHEYE_DEWARP)) {
    return true;
  }
  // A dewarped lens, or two stitched, seen through the sphere's camera.
  if (std::dynamic_pointer_cast<olmrender::SphereRenderModel>(model) &&
      (type.GetType() == olmrender::RenderModelType::SPHERE_FISHEYE_DEWARP ||
       type.GetType() == olmrender::RenderModelType::SPHERE_STITCHING)) {
    return true;
  }
  return refuse("its render model is not one the export road draws (lenses its offset does not describe)");
}

// A unit that cannot be exported gets a null exporter and a log line with the reason, so callers
// must test the pointer.
RepairExporterFactory FileExporter::Factory() {
  return [](const std::shared_ptr<BaseRepairUnit>& unit, int option) -> std::unique_ptr<RepairExporter> {
    QString why;
    if (!CanExport(unit, &why)) {
      LLOG(VERBOSE) << "[export file] : not taken, " << why.toStdString();
      return nullptr;
    }
    return std::make_unique<FileExporter>(unit, option);
  };
}

void FileExporter::InitRenderModelType() { renderModelType_ = DrawnType(referMeta_, GetOutputFilePaths().size()); }

// The metadata's default size is the rule. A layout 2 unit without exactly two outputs is drawn
// flat, so it takes the size of its first readable file instead. The type is built anew because
// renderModelType_ may already hold the flat fallback.
void FileExporter::InitResolution() {
  const ExportResolution resolution = MetaDataHelper::GetDefaultExportResolution(referMeta_);
  width_ = resolution.width;
  height_ = resolution.height;
  const olmrender::RenderModelType built = RenderModelHelper::BuildRenderModelOption(referMeta_, true);
  if (built.GetImageLayout() == 2 && GetOutputFilePaths().size() != 2 && !fileMeta_.empty() && fileMeta_.front()) {
    width_ = fileMeta_.front()->GetWidth();
    height_ = fileMeta_.front()->GetHeight();
  }
}

// Files without an output are left out, so the length of this list, not of files_, decides whether
// two lenses are stitched.
std::vector<std::string> FileExporter::GetOutputFilePaths() const {
  std::vector<std::string> paths;
  for (const auto& file : files_) {
    if (file && !file->GetOutputFile().isEmpty()) paths.push_back(PathUtil::ToStdString(file->GetOutputFile()));
  }
  return paths;
}

// The members are set before the worker starts, so it reads them without a lock. Both callbacks of
// param must be set, as they are called without a test. The future comes from std::async:
// destroying it blocks until the export ends, so a caller that must not wait has to keep it.
std::future<void> FileExporter::Export(const ExportParam& param) {
  secondPassPath_ = param.secondPassPath;
  progress_ = param.progress;
  finish_ = param.finish;
  return std::async(std::launch::async, [this] { DoExport(); });
}

void FileExporter::Cancel() {
  // Set before the lock is taken. CreateExporter stores the new exporter under the same lock and
  // reads the flag after that, so a cancel either finds the exporter here or is seen there.
  cancelled_ = true;
  std::lock_guard<std::mutex> lock(exporterMutex_);
  if (exporter_) exporter_->Cancel();
}

void FileExporter::DoExport() {
  // Reports returnCode_ on every way out, so each early return below stores its code first.
  ScopeGuard guard([this] { finish_(returnCode_.load()); });
  if (!referMeta_ || fileMeta_.empty()) {
    returnCode_ = CreateMetaFailed;
    return;
  }
  // The clip and its time-scale segment take the durations and the
  // recording's rate as their bounds, and end the program on ones that are
  // not above 0: a file whose metadata cannot be timed is refused here.
  const auto usableDuration = [](double seconds) {
    // Infinity and not-a-number fail the first test; a tiny positive value that the fuzzy compare
    // takes for 0 is refused too.
    return std::isfinite(seconds) && seconds > 0 && !UsefulTool::FuzzyEqual(seconds, 0, 1e-5);
  };
  for (const auto& meta : fileMeta_) {
    if (!usableDuration(meta->GetDuration()) || meta->GetWidth() <= 0 || meta->GetHeight() <= 0) {
      LLOG(ERROR) << "[export file] : " << meta->GetPath().toStdString() << " has a duration of "
                  << meta->GetDuration() << " s at " << meta->GetWidth() << "x" << meta->GetHeight();
      returnCode_ = SettingInvalid;
      return;
    }
  }
  // A rate of 2147483 becomes 2147483000 and fits in 32 bits; 2147484 would become 2147484000,
  // above the limit of 2147483647, and is refused.
  const double rate = referMeta_->GetFrameRate();
  if (!usableDuration(referMeta_->GetDuration()) || !(std::isfinite(rate) && rate > 0 && rate <= kLargestFrameRate) ||
      width_ <= 0 || height_ <= 0) {
    LLOG(ERROR) << "[export file] : the reference's duration " << referMeta_->GetDuration() << " s, frame rate "
                << rate << " or output size " << width_ << "x" << height_ << " cannot be exported";
    returnCode_ = SettingInvalid;
    return;
  }
  // Must come before any attempt: a failed run deletes what it wrote, and an input named as the
  // output would be lost with it.
  if (WritesAnInput()) {
    returnCode_ = SettingInvalid;
    return;
  }
  // twoPass_ says only that a copy was asked for; whether a second pass runs is settled after the
  // first attempt. The progress callback reads both flags.
  twoPass_ = !secondPassPath_.isEmpty();
  secondPass_ = false;
  // Without a hardware H.264 encoder (none found, or the probe turned it
  // off) a hardware attempt cannot write: its encoder fails at the first
  // frame, after the whole road was set up.
  const bool hardwareEncoder = cvn::ChooseHwaccelEncoderImpl(AV_CODEC_ID_H264) != cvn::kHwaccelNone;
  // Hardware is tried only when option 1 asks for it and neither side is above 4096: 3840 x 1920
  // qualifies, 5760 x 2880 goes straight to software.
  const bool hardwareFirst = width_ <= 4096 && height_ <= 4096 && option_ == 1 && hardwareEncoder;
  if (option_ == 1 && !hardwareEncoder) LLOG(INFO) << "export: no hardware H.264 encoder, the software attempt alone";
  ReturnCode code = Attempt(hardwareFirst, false);
  // Only a failed hardware attempt is repeated in software; a cancel ends
  // the run.
  if ((code == WekExportFailed || code == BlackResult) && hardwareFirst) code = Attempt(false, false);
  // A first pass that could not write the copy from its own frames leaves
  // it to a second pass.
  if (code == Success && twoPass_ && std::max(width_, height_) > 1920 && !copyInPass_.load()) {
    // Set before the attempt, so that progress moves to its last fifth and RemoveWritten counts
    // the copy as this run's own. hardware_ still holds the mode that just succeeded, so a run
    // that fell back to software stays there.
    secondPass_ = true;
    code = Attempt(hardware_.load(), true);
  }
  // A cancelled or failed run leaves nothing of its own behind.
  if (code != Success && attempted_) RemoveWritten();
  // Attempt can return a code it did not store, such as CancelExport before a start, so the final
  // one is stored here for the guard to report.
  returnCode_ = code;
}

// The main output comes first; RemoveWritten relies on that when it cuts the list to one entry.
std::vector<std::string> FileExporter::WrittenPaths() const {
  std::vector<std::string> paths{PathUtil::ToStdString(unit_->GetOutputFile())};
  if (!secondPassPath_.isEmpty()) paths.push_back(PathUtil::ToStdString(secondPassPath_));
  return paths;
}

// Compares the files themselves rather than the text of their paths, so a link or another spelling
// of an input is caught. An output that does not exist yet compares as different.
bool FileExporter::WritesAnInput() const {
  for (const std::string& written : WrittenPaths()) {
    for (const std::string& input : GetOutputFilePaths()) {
      std::error_code error;
      if (std::filesystem::equivalent(written, input, error)) {
        LLOG(ERROR) << "[export file] : the output " << written << " is the input " << input << ", nothing written";
        return true;
      }
    }
  }
  return false;
}

// The copy is deleted only if this run set out to write it, in a second pass or beside the first.
// Otherwise a file already at that path is not this run's and stays.
void FileExporter::RemoveWritten() const {
  std::vector<std::string> paths = WrittenPaths();
  if (!secondPass_.load() && !copyInPass_.load()) paths.resize(1);
  for (const std::string& path : paths) {
    std::error_code error;
    if (std::filesystem::remove(path, error)) LLOG(INFO) << "[export file] : removed the unfinished " << path;
  }
}

FileExporter::ReturnCode FileExporter::Attempt(bool hardware, bool secondPass) {
  if (cancelled_.load()) return CancelExport;
  hardware_ = hardware;
  // The finish callback stores no code of its own, so Success has to be in place before the start;
  // the failing callbacks overwrite it through End.
  returnCode_ = Success;
  {
    std::lock_guard<std::mutex> lock(waitMutex_);
    // Left true by the attempt before, the flag would let WaitFinish return at once.
    finished_ = false;
  }
  if (!CreateExporter(secondPass)) return CancelExport;
  LLOG(INFO) << "export " << (hardware ? "hardware" : "software") << " attempt to " << info_->outputUrl;
  // From here on an output may exist, so a failed run removes it. If no attempt got this far, a
  // file already at the output path is left alone.
  attempted_ = true;
  // A refused start returns without waiting, since no callback can be counted on to end the wait.
  if (wek::FErrorPtr refused = exporter_->Start(source_, info_)) {
    LLOG(VERBOSE) << "wek start refused: " << refused->desc;
    return WekExportFailed;
  }
  WaitFinish();
  return static_cast<ReturnCode>(returnCode_.load());
}

bool FileExporter::CreateExporter(bool secondPass) {
  std::shared_ptr<wek::RenderExporter2> previous;
  {
    // The old exporter is taken out under the lock but released outside it, so a Cancel is not
    // held up by the release and finds no exporter meanwhile.
    std::lock_guard<std::mutex> lock(exporterMutex_);
    previous = exporter_;
    exporter_.reset();
  }
  if (previous) previous->Release();
  auto exporter = maker_();
  // Built anew for each attempt, after hardware_ is set: the decoder, the pixel format, the x264
  // options and the way the copy is made all depend on it.
  info_ = InitExporterInfo(secondPass);
  source_ = InitExporterSource();
  void* cuda = CudaContext::Get()->GetContext();
  exporter->SetOutputSettingCallback([cuda](cvn::OutputSettings& settings) {
    if (cuda != nullptr) settings[cvn::OutputSettingKey::kExternalHWAccelContext] = cuda;
  });
  // Both sets of callbacks are in place before the exporter is stored and started, so no early
  // event goes unheard.
  InitNotify(exporter);
  InitRenderNotify(exporter);
  std::lock_guard<std::mutex> lock(exporterMutex_);
  exporter_ = exporter;
  // A cancel while the pipeline was replaced is not lost.
  return !cancelled_.load();
}

std::shared_ptr<wek::ExporterInfo2> FileExporter::InitExporterInfo(bool secondPass) {
  auto info = std::make_shared<wek::ExporterInfo2>();
  info->outputUrl = PathUtil::ToStdString(secondPass ? secondPassPath_ : unit_->GetOutputFile());
  info->disableHardwareDecode = !hardware_.load();
  info->audioEncodeOption = std::make_shared<wek::AudioEncodeOption>();
  info->audioEncodeOption->audioBitrate = 128000;
  info->audioEncodeOption->sampleRate = 48000;
  info->audioEncodeOption->nbSample = 1024;
  info->audioEncodeOption->channelLayout = 2;
  info->edgeInsets = std::make_shared<wek::EdgeInsets_s2<int>>(wek::EdgeInsets_s2<int>{96, 96, 96, 96});
  info->clearColor = std::array<float, 4>{0, 0, 0, 1};
  if (hardware_.load()) {
    if (void* cuda = CudaContext::Get()->GetContext()) {
      // The empty deleter makes this a pointer that does not own the context: dropping the export
      // info must not free what later attempts use.
      info->cudaContext = std::shared_ptr<void>(cuda, [](void*) {});
    }
  }
  info->videoEncodeOption = InitVideoEncodeOption();
  if (secondPass) {
    *info->videoEncodeOption = LowResolution(*info->videoEncodeOption);
  } else if (!secondPassPath_.isEmpty() && std::max(width_, height_) > 1920) {
    // The copy comes from this pass's own frames when the writer can scale
    // them: frames in memory, not on a device.
    const int format = info->videoEncodeOption->videoFormat;
    // Worked out again in each first-pass attempt: a CUDA attempt gives false, and its repeat in
    // software can turn it to true. When it stays false, DoExport runs the second pass.
    copyInPass_ = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_NV12;
    if (copyInPass_.load()) {
      info->scaledCopy = std::make_shared<wek::ScaledCopyInfo>();
      info->scaledCopy->url = PathUtil::ToStdString(secondPassPath_);
      info->scaledCopy->videoEncodeOption =
          std::make_shared<wek::VideoEncodeOption>(LowResolution(*info->videoEncodeOption));
    }
  }
  return info;
}

wek::VideoEncodeOption FileExporter::LowResolution(const wek::VideoEncodeOption& video) {
  // Codec, pixel format, frame rate and colour settings carry over from the main output; only size
  // and bitrate change.
  wek::VideoEncodeOption low = video;
  low.width = kLowResWidth;
  low.height = kLowResHeight;
  // Scales with pixels per second, 37.5 Mbit/s for 62208000 of them. At 30 frames per second, 960
  // x 480 gives 13824000, hence 8333333 bit/s after truncation.
  low.bitrate = static_cast<int32_t>(
      std::trunc(double(kLowResWidth) * kLowResHeight * low.fps / 62208000.0 * 37.5 * 1000.0 * 1000.0));
  return low;
}

// Adds the files' rates because two lens files end up in one picture: 60 and 60 Mbit/s ask for
// 120. A file that cannot be parsed adds nothing, and when the sum is 0 the recording's own rate
// stands in.
int FileExporter::VideoBitrate() const {
  int sum = 0;
  for (const std::string& path : GetOutputFilePaths()) {
    olmrender::VideoAsset asset(path, olmrender::kNoNetworkId);
    if (asset.Parse(kParseFlags)) sum = static_cast<int>(sum + asset.VideoBitRate());
  }
  return sum != 0 ? sum : static_cast<int>(referMeta_->GetBitRate());
}

int FileExporter::ResolvePixelFormat() const {
  std::vector<int> candidates{AV_PIX_FMT_YUV420P};
  if (hardware_.load()) {
    candidates = {AV_PIX_FMT_NV12};
    // The device formats are offered only for a width that divides by 4: 3840 adds VideoToolbox
    // and CUDA, 3842 leaves NV12 alone.
    if (width_ % 4 == 0) candidates = {AV_PIX_FMT_NV12, AV_PIX_FMT_VIDEOTOOLBOX, AV_PIX_FMT_CUDA};
  }
  // The formats the render's texture reader can fill. GL needs a GUI
  // application; a process without one renders nothing and writes its
  // decoded frames as they come.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    LLOG(WARNING) << "no GL to probe the pixel formats with: " << candidates.front() << " taken";
    return candidates.front();
  }
  Kestrel::OffscreenEnv env(false);
  if (!env.gfx()->IsValid()) {
    LLOG(ERROR) << "no GL environment to probe the pixel formats with";
    // The same value as FFmpeg's AV_PIX_FMT_NONE, so the caller's cast yields no format, and no
    // copy is planned from the frames.
    return -1;
  }
  // Declared after env, so it is destroyed before the environment it draws in. Init has to come
  // before the formats are tried, and Deinit while env still stands.
  olmrender::OffscreenRender render(width_, height_, true);
  render.Init(env.appContext, CudaContext::Get()->GetContext());
  const int format = render.ResolvePixelFormat(candidates);
  render.Deinit();
  if (format < 0) LLOG(ERROR) << "the render reads back into none of the " << candidates.size() << " pixel formats";
  return format;
}

std::shared_ptr<wek::VideoEncodeOption> FileExporter::InitVideoEncodeOption() const {
  auto video = std::make_shared<wek::VideoEncodeOption>();
  video->codecId = AV_CODEC_ID_H264;
  video->videoFormat = static_cast<AVPixelFormat>(ResolvePixelFormat());
  video->width = width_;
  video->height = height_;
  video->bitrate = VideoBitrate();
  video->fps = referMeta_->GetFrameRate();
  // Both conditions are needed: a panorama recording drawn flat, or through the sphere's camera,
  // no longer shows the whole sphere and gets no label.
  video->isSpherical = MetaDataHelper::IsPanorama(referMeta_) && DrawsPanorama(renderModelType_);
  video->make = "Corvana";
  video->colorRange = AVCOL_RANGE_MPEG;
  video->colorSpace = MetaDataHelper::IsBt709ColorSpace(referMeta_) ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  // Overrides the line above, so even a BT.709 recording is written as SMPTE 170M. It looks at the
  // probe's result, not at hardware_, and therefore holds for a software attempt too.
  if (g_hardwareInfo && g_hardwareInfo->amfEncoder) video->colorSpace = AVCOL_SPC_SMPTE170M;
  if (!hardware_.load()) {
    video->x264EncodeOption = std::make_shared<wek::X264EncodeOption>();
    // The veryfast preset gives up compression for speed; the baseline profile and zerolatency
    // tuning both do without B-frames, so frames are written in the order they are shown.
    video->x264EncodeOption->x264Preset = "veryfast";
    video->x264EncodeOption->videoEncoderProfile = "baseline";
    video->x264EncodeOption->videoEncodeTune = "zerolatency";
    video->x264EncodeOption->videoLevel = 41;
  }
  return video;
}

// Gives one position per path, in the same order: a file of 1000 bytes with a trailer of 200 has
// its media end at 800. A trailer size above the file size is ignored, so the unsigned subtraction
// cannot wrap.
std::vector<uint64_t> FileExporter::GetMediaDataEnds(const std::vector<std::string>& paths) {
  std::vector<uint64_t> ends;
  for (const std::string& path : paths) {
    extra_info::FileSource source(path);
    extra_info::IOTool tool(&source);
    tool.Open();
    uint64_t size = 0;
    source.GetSize(&size);
    const uint64_t trailer = tool.TotalSize();
    ends.push_back(trailer <= size ? size - trailer : size);
  }
  return ends;
}

std::shared_ptr<wek::RenderExporterSource> FileExporter::InitExporterSource() const {
  auto source = std::make_shared<wek::RenderExporterSource>();
  const std::vector<std::string> paths = GetOutputFilePaths();
  // The shortest file sets the length, so no lens runs out before the other: 10 s and 9.8 s give
  // 9800 ms. DBL_MAX marks that no file has set it yet, and then the reference's duration is used.
  double durationMs = DBL_MAX;
  for (const auto& meta : fileMeta_) durationMs = std::min(durationMs, meta->GetDuration() * 1000);
  if (UsefulTool::FuzzyEqual(durationMs, 0, 1e-5) || UsefulTool::FuzzyEqual(durationMs, DBL_MAX, 1e-5)) {
    durationMs = referMeta_->GetDuration() * 1000;
  }
  // One segment at speed 1.0 spans the whole clip, in milliseconds.
  const std::vector<wek::ExporterTimeScale2> scales{wek::ExporterTimeScale2(1.0, 0, durationMs)};
  // The clip's rate is the files' average and its real rate the recording's
  // own: a rebuilt file whose frames do not fill its span averages below
  // it, and the export fills the lost frames in.
  double averageRate = DBL_MAX;
  for (const auto& meta : fileMeta_) averageRate = std::min(averageRate, meta->GetFrameRate());
  const double realRate = referMeta_->GetFrameRate();
  // A rate of 0 or less from a file, or DBL_MAX left because no file lowered it, gives way to the
  // recording's rate.
  if (!(averageRate > 0 && averageRate < DBL_MAX)) averageRate = realRate;
  const std::vector<uint64_t> ends = GetMediaDataEnds(paths);
  // The clip takes a single end position, that of the first file; 0 stands in when there are no
  // paths.
  auto clip = std::make_shared<wek::ExporterFileClip2>(paths, 0, durationMs, durationMs, averageRate, scales, realRate,
                                                       ends.empty() ? 0 : ends.front());
  source->AddClip(clip);
  return source;
}

// The code is stored before the flag is raised, so the thread that wakes in WaitFinish already
// sees it.
void FileExporter::End(ReturnCode code) {
  returnCode_ = code;
  std::lock_guard<std::mutex> lock(waitMutex_);
  finished_ = true;
  waitCondition_.notify_all();
}

// The predicate covers a callback that fires before the wait begins: finished_ is then already
// true and the wait ends at once. It also absorbs spurious wake-ups.
void FileExporter::WaitFinish() {
  std::unique_lock<std::mutex> lock(waitMutex_);
  waitCondition_.wait(lock, [this] { return finished_; });
}

void FileExporter::InitNotify(const std::shared_ptr<wek::RenderExporter2>& exporter) {
  auto notifier = std::make_shared<wek::Notifier>();
  notifier->errorCallback = [this](const wek::FErrorPtr& error) {
    LLOG(VERBOSE) << "wek error, code : " << error->code << ", domain : " << error->domain
                  << ", desc : " << error->desc;
    // The code means a black picture only within the exporter's own domain; the same number from
    // elsewhere is a plain failure. Both results let a hardware attempt be repeated in software.
    const bool black = error->code == wek::kExporterBlackPicture && error->domain == wek::kExporter2Domain;
    End(black ? BlackResult : WekExportFailed);
  };
  notifier->progressCallback = [this](double p) {
    // One scale spans both passes: half of the first reports 0.4, half of the second 0.9. With no
    // copy asked for, or one written alongside, the value passes unchanged.
    if (!twoPass_.load() || copyInPass_.load()) {
      progress_(p);
    } else if (!secondPass_.load()) {
      progress_(0.8 * p);
    } else {
      progress_(0.2 * p + 0.8);
    }
  };
  // Does not go through End, as that would need a code: the one already in returnCode_ stands.
  notifier->finishCallback = [this] {
    std::lock_guard<std::mutex> lock(waitMutex_);
    finished_ = true;
    waitCondition_.notify_all();
  };
  notifier->cancelCallback = [this] {
    LLOG(VERBOSE) << "cancel export";
    End(CancelExport);
  };
  // Counts as a failure rather than a cancel, so an interrupted hardware attempt still gets its
  // software repeat.
  notifier->interruptCallback = [this] {
    LLOG(VERBOSE) << "wek interrupt";
    End(WekExportFailed);
  };
  notifier->infoCallback = [](int type, const std::string& domain, const std::string& desc) {
    LLOG(INFO) << "notification from exporter, type: " << type << ", domain: " << domain
               << ", description: " << desc;
  };
  exporter->SetNotifier(notifier);
}

void FileExporter::InitRenderNotify(const std::shared_ptr<wek::RenderExporter2>& exporter) {
  auto render = std::make_shared<wek::RenderNotifier>();
  // Copied into locals, so the model callback holds its own values and a share of the metadata
  // instead of this.
  const olmrender::RenderModelType type = renderModelType_;
  const std::shared_ptr<BaseMetaData> refer = referMeta_;
  const int width = width_, height = height_;
  // Each call builds a new model and sets its camera before handing it over; if none can be made,
  // the exporter is given null.
  render->createRenderModel = [type, refer, width, height](int, wek::RenderModelPtr& model) {
    model = RenderModelHelper::CreateRenderModel(type);
    if (model) ExportCameraSetup::Apply(*model, type, refer, width, height);
  };
  // The export is a single clip with no effects, so this hook and those after it leave their
  // arguments as they came; they are set so that a call finds a function.
  render->updateUnit = [](int, double, double, double, double, int, bool) {};
  render->createCutsceneRenderModel = [](int, int, wek::RenderModelPtr&) {};
  render->updateMultiview = [](int, double, double, double, double, std::shared_ptr<wek::MultiviewRectInfo>&) {
    return true;
  };
  render->updateCutsceneUnit = [](int, double, double, double, double, int, double, double, double, double) {};
  render->updateLottie = [](int, int, double, double, double, std::shared_ptr<wek::LottieUpdateInfo>&) {};
  render->updateCrop = [](int, double, double, double, double, int&, int&, int&, int&) {};
  exporter->SetRenderNotifier(render);
  auto plane = std::make_shared<wek::PlaneRenderNotifier>();
  plane->clipRenderModelCallback = [](int, wek::RenderModelPtr& model) {
    // This callback answers with the flat model whatever type the unit itself is drawn with.
    model = std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(kPlane));
  };
  plane->frameUpdateCallback = [](int, double, double, double, double) {};
  exporter->SetPlaneRenderNotifier(plane);
}

}  // namespace repair
