// The stabilisation step of the repair job and the predicates that select it.
#include <QElapsedTimer>
#include <chrono>
#include <thread>

#include "file_repair/decrypt_manager.h"
#include "file_repair/file_repair.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"
#include "render/render_model/render_model_helper.h"
#include "util/path_util.h"
#include "util/qt_log.h"

namespace repair {

namespace {
using RenderType = BaseRepairUnit::RenderType;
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
  const bool enough = refer->GetRenderImageLayout() == 2 ? paired == 2 : paired >= 1;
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
    // Only panoramic units select this step.
    LLOG(VERBOSE) << "[repair stab] : no stabiliser for render type " << render_type_;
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

  std::atomic<bool> done{false};
  std::atomic<bool> abort{false};
  int result = 0;
  auto fail = [this, &abort](const std::string& what) {
    LLOG(VERBOSE) << "some thing wrong : " << what;
    repair_error_ = static_cast<int>(RepairError::RepairStabFailed);
    abort = true;
  };
  std::shared_ptr<PanoStabilizer> stabilizer;
  try {
    const PanoStabilizerFactory factory = CurrentStabilizerFactory();
    if (factory) stabilizer = factory(paths);
  } catch (const std::exception& e) {
    fail(e.what() ? e.what() : "null");
  } catch (const std::string& e) {
    fail(e);
  } catch (...) {
    fail("error occur");
  }
  slam_stabilizer_ = stabilizer;
  if (stabilizer) {
    const int m = need_repair_mp4_ ? 1 : 0;
    const int e = need_export_ ? 1 : 0;
    auto poller = std::async(std::launch::async, [&, m, e] {
      while (!done && !abort) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!is_running_) stabilizer->Suspend();
        const int a = static_cast<int>(stabilizer->GetProgress() * 100);
        if (a < 0 || a > 99) continue;
        const int w = Weight();
        emit repairProcess(w == 0 ? 0 : static_cast<int>(100.0 * (m + e) / w + 2.0 * a / w));
        emit stabProgressChanged(a / 100.0);
      }
    });
    try {
      result = stabilizer->Run();
    } catch (const std::exception& ex) {
      fail(ex.what() ? ex.what() : "null");
    } catch (const std::string& ex) {
      fail(ex);
    } catch (...) {
      fail("error occur");
    }
    done = true;
    poller.wait();
  }
  RemoveWorkFile(full_res);
  if (abort) return;
  if (result != 0) {
    repair_error_ = static_cast<int>(RepairError::VSlamErrorOffset) + result;
  } else {
    SetUnitOutputFile(output);
  }
}

}  // namespace repair
