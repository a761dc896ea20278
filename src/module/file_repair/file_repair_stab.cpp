// The stabilisation step of the repair job and the predicates that select it.
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "Source/video_asset.h"
#include "extra_info/serializer/metadata_keys.h"
#include "file_repair/decrypt_manager.h"
#include "file_exporter/export_lens_axes.h"
#include "file_repair/file_repair.h"
#include "file_repair/pictures_after_loss.h"
#include "fov_table/fov_json_info.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"
#include "render/render_model/render_model_helper.h"
#include "util/corva_ratio.h"
#include "util/path_util.h"
#include "util/qt_log.h"
#include "vstab_fisheye/vstab_fisheye.h"

namespace repair {

namespace {

using RenderType = BaseRepairUnit::RenderType;

// The stabilised view of a clip the field-of-view tables do not list: a
// stereographic camera (xi 1) 120 degrees across, which keeps the view's
// corners well inside a fisheye lens while the correction turns it.
constexpr double kDefaultFovDegrees = 120;
constexpr double kDefaultXi = 1.0;

constexpr auto kPollInterval = std::chrono::milliseconds(200);

void LogThrown(const std::string& what) { LLOG(VERBOSE) << "some thing wrong : " << what; }

// Runs f; a throw is logged and gives false.
template <typename F>
bool RunGuarded(F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    LogThrown(e.what() ? e.what() : "null");
  } catch (const std::string& e) {
    LogThrown(e);
  } catch (...) {
    LLOG(VERBOSE) << "error occur";
  }
  return false;
}

// Runs a stabiliser driver on this thread while a poller thread reads its
// progress every 200 ms, hands on the percent (0 to 99) and suspends the
// driver once the job is stopped; it goes on reporting until the run
// returns. False when the run threw.
template <typename Driver, typename RunDriver>
bool RunPolled(Driver& driver, RunDriver run, int& result, const std::atomic<bool>& running,
               const std::function<void(int)>& report) {
  std::atomic<bool> done{false};
  auto poller = std::async(std::launch::async, [&] {
    while (!done) {
      std::this_thread::sleep_for(kPollInterval);
      if (!running) driver.Suspend();
      const int percent = static_cast<int>(driver.GetProgress() * 100);
      if (percent >= 0 && percent <= 99) report(percent);
    }
  });
  const bool ran = RunGuarded([&] { result = run(driver); });
  done = true;
  poller.wait();
  return ran;
}

// The camera metadata's "sweep_time" (8 bytes, a double); 0 when absent.
double SweepTime(const std::shared_ptr<BaseMetaData>& meta) {
  const std::shared_ptr<olmrender::VideoAsset> asset = meta->GetAsset();
  if (!asset || !asset->HasMetadata(extra_info::kKeySweepTime, olmrender::MetadataOption::ExtraInfo)) return 0;
  const extra_info::MetadataValue& value = asset->GetExtraMetadata(extra_info::kKeySweepTime);
  double sweep = 0;
  if (value.Length() == sizeof sweep) std::memcpy(&sweep, value.Data(), sizeof sweep);
  return sweep;
}

}  // namespace

bool FileRepair::IsPanoRenderUnit(const std::shared_ptr<BaseRepairUnit>& unit) {
  return unit && unit->GetReferMeta() && RenderModelHelper::ResolveRenderType(unit) == RenderType::Pano;
}

bool FileRepair::CanRepairStab(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) return false;
  const std::shared_ptr<BaseMetaData> refer = unit->GetReferMeta();
  if (!refer) return false;
  const RenderType type = RenderModelHelper::ResolveRenderType(unit);
  if (type == RenderType::Pano) return true;
  if (type != RenderType::SingleFishEye) return false;
  int paired = 0;
  for (const auto& info : unit->GetRepairFileInfos()) {
    if (info && !info->GetFilePath().isEmpty() && !info->GetReferFile().isEmpty()) ++paired;
  }
  const bool two_files = RenderModelHelper::BuildRenderModelOption(refer, false).GetImageLayout() == 2;
  const bool enough = two_files ? paired == 2 : paired >= 1;
  return enough && refer->GetImageLayout() == 6;
}

bool FileRepair::RepairStab() {
  QElapsedTimer timer;
  timer.start();
  LLOG(VERBOSE) << "[repair stab] : start";
  cvn::PerformanceTrackingObj scope("repair stab");
  if (render_type_ == static_cast<int>(RenderType::Pano)) {
    RepairPanoStab();
  } else {
    RepairFisheyeStab();
  }
  stab_duration_ = timer.elapsed() / 1000.0;
  if (repair_error_ == 0) {
    emit stabProgressChanged(1.0);
    SaveDebugCopy(UnitOutputFile());
  }
  return repair_error_ == 0;
}

void FileRepair::RepairPanoStab() {
  const QString full_res = UnitOutputFile();
  const QString output = GetTempFilePath("stab.mp4");
  const std::shared_ptr<DecryptManager> vocabulary = DecryptManager::VocabularyInstance();
  const std::shared_ptr<DecryptManager> config = DecryptManager::SlamConfigInstance();
  PanoStabilizer::Paths paths;
  paths.full_res_video = PathUtil::ToStdString(full_res);
  paths.low_res_video = PathUtil::ToStdString(low_res_file_);
  paths.output = PathUtil::ToStdString(output);
  paths.use_gpu = image_acceleration_ == static_cast<int>(ImageAcceleration::Auto);
  paths.temp_video = GetTempFilePath("stab_tmp.mp4").toLocal8Bit().toStdString();
  paths.vocabulary = vocabulary ? vocabulary->GetDecryptedPath().toLocal8Bit().toStdString() : std::string();
  paths.slam_config = config ? config->GetDecryptedPath().toLocal8Bit().toStdString() : std::string();
  paths.work_dir = (GetRepairDir() + "/").toLocal8Bit().toStdString();
  // Every lens file's pictures drawn from references lost, and where its
  // lens shows in the panorama, for the SLAM pass to track such a picture
  // on its whole lenses' part or, where no lens of it is whole, to step
  // over it.
  const std::vector<PanoPoint> axes = ExportLensAxes(unit_ ? unit_->GetReferMeta() : nullptr, repair_groups_.size());
  for (size_t i = 0; i < repair_groups_.size(); ++i) {
    PanoStabilizer::SourceLoss source;
    source.seconds = PicturesAfterLoss(repair_groups_[i]->output_file);
    if (i < axes.size()) source.lens_axis = axes[i];
    if (!source.seconds.empty()) {
      LLOG(INFO) << "[repair stab] : " << source.seconds.size() << " pictures of "
                 << repair_groups_[i]->output_file
                 << " drawn after pictures lost or from a concealed key picture; the tracking "
                 << (source.lens_axis ? "measures them on the part its other lens shows where that is whole" : "measures across them");
    }
    paths.pictures_after_loss.push_back(std::move(source));
  }

  std::shared_ptr<PanoStabilizer> stabilizer;
  const PanoStabilizerFactory factory = CurrentStabilizerFactory();
  bool ran = RunGuarded([&] {
    if (factory) stabilizer = factory(paths);
  });
  if (ran && !stabilizer) {
    // No driver ran, so no stabilised file exists to be the result.
    LLOG(VERBOSE) << "some thing wrong : no stabiliser driver";
    ran = false;
  }
  slam_stabilizer_ = stabilizer;
  int result = 0;
  if (ran) {
    ran = RunPolled(
        *stabilizer, [](PanoStabilizer& driver) { return driver.Run(); }, result, is_running_,
        [this](int percent) { EmitStabProgress(percent); });
  }
  RemoveWorkFile(full_res);
  if (!ran) {
    repair_error_ = static_cast<int>(RepairError::RepairStabFailed);
    return;
  }
  if (result != 0) {
    repair_error_ = static_cast<int>(RepairError::VSlamErrorOffset) + result;
  } else {
    SetUnitOutputFile(output);
  }
}

void FileRepair::EmitStabProgress(int percent) {
  // With all three steps (W = 4) the stabilisation spans 50 to 99.
  const int m = need_repair_mp4_ ? 1 : 0;
  const int e = need_export_ ? 1 : 0;
  const int w = Weight();
  EmitOverallProgress(w == 0 ? 0 : static_cast<int>(100.0 * (m + e) / w + 2.0 * percent / w));
  emit stabProgressChanged(percent / 100.0);
}

void FileRepair::InitFisheyeStabInfo() {
  fisheye_stab_info_ = FisheyeStabInfo();
  const std::shared_ptr<RepairFileInfo> info = unit_ ? unit_->GetRepairInfo() : nullptr;
  const std::shared_ptr<BaseMetaData> meta = info ? info->GetRepairReferMeta() : nullptr;
  if (!meta) return;
  FisheyeStabInfo& stab = fisheye_stab_info_;
  const int width = meta->GetWidth();
  const int height = meta->GetHeight();
  const int aspect = CorvaAspectRatio::TypeFromSize(width, height);
  int fov_type = meta->GetFovType();
  const FovTypeChoice choice = FovJsonInfo::LookupTable1(meta, aspect, true);
  if (!choice.fovTypes.contains(fov_type)) fov_type = choice.defaultFovType;
  const FovDistanceValue fov = FovJsonInfo::LookupTable2(meta, fov_type, aspect, true);
  if (fov.valid) {
    stab.fovDegrees = fov.fov1.ToDegrees();
    stab.xi = fov.distance1;
  } else {
    LLOG(VERBOSE) << "[repair stab] : no field-of-view table entry for fov type " << fov_type
                  << ", the stabilised view is " << kDefaultFovDegrees << " degrees across";
    stab.fovDegrees = kDefaultFovDegrees;
    stab.xi = kDefaultXi;
  }
  stab.outputWidth = width;
  stab.outputHeight = height;
  const QString offset = meta->GetRenderOffset().isEmpty() ? meta->GetOffset() : meta->GetRenderOffset();
  stab.lensOffset = offset.toStdString();
  // The camera's window crop, when it states one, describes the offset's
  // image; otherwise the offset is only scaled to the frames.
  const int64_t crop[4] = {meta->GetWindowCropSrcWidth(), meta->GetWindowCropSrcHeight(),
                           meta->GetWindowCropDstWidth(), meta->GetWindowCropDstHeight()};
  const bool cropped = crop[0] > 0 && crop[1] > 0 && crop[2] > 0 && crop[3] > 0;
  stab.offsetScaledWidth = static_cast<int32_t>(cropped ? crop[0] : width);
  stab.offsetScaledHeight = static_cast<int32_t>(cropped ? crop[1] : height);
  stab.offsetCropWidth = static_cast<int32_t>(cropped ? crop[2] : width);
  stab.offsetCropHeight = static_cast<int32_t>(cropped ? crop[3] : height);
  stab.videoWidth = width;
  stab.videoHeight = height;
  stab.rollingShutterTime = SweepTime(meta);
  stab.frameRate = static_cast<int32_t>(std::lround(meta->GetFrameRate()));
}

void FileRepair::RepairFisheyeStab() {
  const QString input = UnitOutputFile();
  const QString output = GetTempFilePath("stab.mp4");
  bool ran = RunGuarded([&] {
    vstab_fisheye_ = std::make_shared<Vstab_Fisheye>(PathUtil::ToStdString(input), PathUtil::ToStdString(output),
                                                     fisheye_stab_info_);
  });
  int result = 0;
  if (ran) {
    ran = RunPolled(
        *vstab_fisheye_, [](Vstab_Fisheye& driver) { return driver.Run_Vstab_Fisheye(); }, result, is_running_,
        [this](int percent) { EmitStabProgress(percent); });
  }
  // The input is the rebuilt file, which stays the result when this step
  // does not succeed; on success the job's clean-up removes it. The driver
  // leaves no output of a run that did not succeed.
  if (!ran) {
    repair_error_ = static_cast<int>(RepairError::RepairStabFailed);
    return;
  }
  if (result != 0) {
    repair_error_ = static_cast<int>(RepairError::VisionStabErrorOffset) + result;
    return;
  }
  // The stabilised picture is the unit's one result, as an export is: the
  // card measures it, its cover is drawn from it and the save copies it.
  SetUnitOutputFile(output);
  PostToUnit([](BaseRepairUnit& unit) { unit.SetResultExported(true); });
}

}  // namespace repair
