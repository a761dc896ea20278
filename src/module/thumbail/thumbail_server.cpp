/*
 * Draws thumbnail covers on a worker thread that has its own offscreen GL environment. AddTask
 * copies a task, resolves the unit's metadata into the copy and queues it; run takes the copies in
 * order and gives each to RunTask, which chooses a model, settles the size, renders, and judges
 * success by whether the output file exists. The unit is not read after queueing, so a later
 * change of its status does not alter which files are drawn. mutex_ guards the queue, and cond_
 * wakes the worker for a new task or for Stop.
 */
#include "thumbail/thumbail_server.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "Engine/Render/OffscreenEnv.h"
#include "Gfx/Gfx.h"
#include "RenderModel/camera_controller.h"
#include "RenderModel/sphere_render_model.h"
#include "Source/video_asset.h"
#include "fov_table/fov_json_info.h"
#include "llog/llog.h"
#include "model/meta_data_helper.h"
#include "render/render_model/render_model_helper.h"
#include "thumbail/offscreen_process.h"
#include "util/corva_ratio.h"
#include "util/path_util.h"

namespace repair {

namespace {

using olmrender::RenderModelType;

// The cover's largest side beside the GL's: the JPEG writer's 16 bits.
constexpr int kLargestJpegSide = 65535;

}  // namespace

// A function-local static is built once, on the first call, even when threads race for it.
AsyncThumbnailService* AsyncThumbnailService::Instance() {
  static AsyncThumbnailService service;
  return &service;
}

// The metadata is resolved on the caller's thread, before the lock, so the mutex is held just for
// the push. A task without a unit keeps the primary and secondary it came with.
void AsyncThumbnailService::AddTask(const std::shared_ptr<ThumbnailTask>& task) {
  if (!task) return;
  ThumbnailTask copy = *task;
  if (copy.unit) ResolveMetaData(*copy.unit, &copy.primary, &copy.secondary);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(copy));
  }
  cond_.notify_all();
}

// A render under way is finished first, since run looks at running_ between tasks and not during
// one. Tasks still queued are left undrawn.
void AsyncThumbnailService::Stop() {
  running_.exchange(false);
  cond_.notify_all();
  wait();
}

std::shared_ptr<olmrender::RenderModel> AsyncThumbnailService::CreateThumbnailModel(const ThumbnailTask& task) {
  if (!task.primary) return nullptr;
  RenderModelType type = RenderModelHelper::BuildRenderModelOption(task.primary, false);
  // This layout needs two files; with either path missing the footage is drawn as a plain picture.
  // It has to come before code is read, so that the choices below see the plane.
  if (type.GetImageLayout() == 2 &&
      (task.primary->GetPath().isEmpty() || !task.secondary || task.secondary->GetPath().isEmpty()))
    type = RenderModelType(RenderModelType::PLANE);
  const int32_t code = type.GetType();
  // Type 1 shows stitched footage as the flat recorded picture, type 2 as a sphere. An
  // equirectangular plane stays as it is for type 1 and becomes a sphere for type 2.
  if (task.type == 1 && (code == RenderModelType::SPHERE_STITCHING || code == RenderModelType::PLANE_STITCHING)) {
    type.SetType(RenderModelType::PLANE);
    type.SetImageLayout(0);
  } else if (task.type == 2 && code == RenderModelType::PLANE_STITCHING) {
    type.SetType(RenderModelType::SPHERE_STITCHING);
  } else if (task.type == 2 && code == RenderModelType::PLANE_EQUIRECTANGULAR) {
    type.SetType(RenderModelType::SPHERE_EQUIRECTANGULAR);
  }
  std::shared_ptr<olmrender::RenderModel> model = RenderModelHelper::CreateRenderModel(type);
  // The cast of a null model is null too, so a kind without a model skips the camera and is
  // returned as null.
  if (auto* sphere = dynamic_cast<olmrender::SphereRenderModel*>(model.get())) SetupCamera(*sphere, task);
  return model;
}

void AsyncThumbnailService::SetupCamera(olmrender::SphereRenderModel& model, const ThumbnailTask& task) {
  auto camera = std::dynamic_pointer_cast<olmrender::CameraController>(model.GetCameraController());
  if (!camera || !task.primary) return;
  const int32_t t = model.GetRenderModelType().GetType();
  const int kind = task.primary->GetImageLayout();  // the footage kind
  // A repaired panorama's sphere cover: seen from outside, at 67.5 degrees.
  if ((t == RenderModelType::SPHERE_STITCHING || t == RenderModelType::SPHERE_EQUIRECTANGULAR) && task.type == 2 &&
      kind != 6) {
    olmrender::SphereViewMode mode;
    // A unit sphere seen from 1.8 has its outline asin(1 / 1.8), about 33.75 degrees, off the
    // axis. That is half of this angle, so the sphere just fills the square cover; change one
    // value and the other must follow.
    mode.SetFov(1.1780972f);
    mode.SetPose({0.0f, 0.0f, 0.0f, 1.8f});
    mode.SetLimits({-3.4028235e38f, 3.4028235e38f, 0.8726646f, 2.4434609f},
                   {0.01f, 1.8f, -3.4028235e38f, 3.4028235e38f});
    mode.SetAnimated(false);
    mode.SetType(olmrender::SphereViewMode::kOutside);
    camera->SetViewMode(mode, false);
    return;
  }
  if (t != RenderModelType::SPHERE_STITCHING && t != RenderModelType::SPHERE_EQUIRECTANGULAR &&
      t != RenderModelType::SPHERE_FISHEYE_DEWARP)
    return;
  // A lens seen through the camera an export of the footage takes: the
  // field-of-view tables' view and distance for the output's aspect.
  const ExportResolution size = MetaDataHelper::GetDefaultExportResolution(task.primary);
  // Without a size there is no aspect to look up, and the division below would be by zero.
  if (size.width <= 0 || size.height <= 0) return;
  const int aspectType = CorvaAspectRatio::TypeFromSize(size.width, size.height);
  int fovType = task.primary->GetFovType();
  const FovTypeChoice choice = FovJsonInfo::LookupTable1(task.primary, aspectType, false);
  // The footage's own type is kept when the table offers it for this aspect. The second lookup
  // needs the settled type, so the order matters.
  if (!choice.fovTypes.contains(fovType)) fovType = choice.defaultFovType;
  RenderModelHelper::ApplyFovTableView(camera, FovJsonInfo::LookupTable2(task.primary, fovType, aspectType, false),
                                       fovType);
  camera->SetAspect(static_cast<float>(size.width) / static_cast<float>(size.height));
  if (kind == 6) RenderModelHelper::ApplySelfieCameraPose(camera);
  if (MetaDataHelper::HasViewRoll(task.primary))
    camera->SetRoll(static_cast<float>(task.primary->GetViewRoll().ToRadians()));
}

// Takes the shape from the footage and the scale from the task. The larger side asked for, or 720
// if none, becomes the cover's shorter side: 1440x720 footage gives 1440x720, and 720x1280 gives
// 720x1280.
void AsyncThumbnailService::ResolveThumbnailSize(ThumbnailTask& task, const olmrender::RenderModel& model) {
  if (task.keep_size != 0 || !task.primary || !task.primary->GetAsset()) return;
  const ExportResolution resolution = MetaDataHelper::GetDefaultExportResolution(task.primary);
  int w = resolution.width, h = resolution.height;
  const RenderModelType sizing = RenderModelHelper::BuildRenderModelOption(task.primary, true);
  if (sizing.GetImageLayout() == 2 && !task.secondary) {
    w = task.primary->GetWidth();
    h = task.primary->GetHeight();
  }
  const int32_t t = model.GetRenderModelType().GetType();
  const int kind = task.primary->GetImageLayout();
  // A flat cover shows the whole recorded picture, so the asset's size replaces the export's. A
  // dewarped fisheye is a camera view and keeps the export's shape.
  if (task.type == 1 && t != RenderModelType::SPHERE_FISHEYE_DEWARP) {
    w = task.primary->GetAsset()->GetDimensionWidth();
    h = task.primary->GetAsset()->GetDimensionHeight();
  } else if (task.type == 2 && (t == 2 || t == 3) && kind != 6) {
    w = h;
  }
  int longer = task.width > task.height ? task.width : task.height;
  if (longer == 0) longer = 720;
  if (std::min(w, h) <= 0) w = h = 720;
  if (w > h) {
    task.height = longer;
    // Multiplied in 64 bits: 50000 * 50000 is already beyond an int.
    task.width = static_cast<int>(static_cast<int64_t>(w) * longer / h);
  } else {
    task.width = longer;
    task.height = static_cast<int>(static_cast<int64_t>(h) * longer / w);
  }
}

// Shrinks and does not enlarge. 20000x10000 under a limit of 16384 becomes 16384x8192. False means
// a size or limit that is not positive.
bool AsyncThumbnailService::FitThumbnailSize(ThumbnailTask& task, int largest) {
  if (task.width <= 0 || task.height <= 0 || largest <= 0) return false;
  const bool wide = task.width >= task.height;
  const int64_t longer = wide ? task.width : task.height;
  if (longer <= largest) return true;
  // The longer side at the limit, the shorter in proportion, never below a pixel.
  const int64_t shorter = wide ? task.height : task.width;
  const int fitted = static_cast<int>(std::max<int64_t>(1, shorter * largest / longer));
  task.width = wide ? largest : fitted;
  task.height = wide ? fitted : largest;
  return true;
}

std::unique_ptr<OffscreenProcess> AsyncThumbnailService::CreateOffscreenProcess(const ThumbnailTask& task) {
  if (!task.primary || !task.primary->GetAsset()) return nullptr;
  std::vector<std::string> paths{PathUtil::ToStdString(task.primary->GetPath())};
  if (task.secondary && !task.secondary->GetPath().isEmpty())
    paths.push_back(PathUtil::ToStdString(task.secondary->GetPath()));
  const ExportResolution fallback = MetaDataHelper::GetDefaultExportResolution(task.primary);
  // A zero side means not settled and is taken from the default export size, each side by itself.
  const int width = task.width ? task.width : fallback.width;
  const int height = task.height ? task.height : fallback.height;
  if (task.primary->GetMediaType() == 1)
    return std::make_unique<VideoOffscreenProcess>(width, height, paths, task.output_path,
                                                     task.primary->GetAsset());
  return std::make_unique<ImageOffscreenProcess>(width, height, paths, task.output_path,
                                                   task.primary->GetAsset());
}

// Takes the task by value because the size is worked out in it. The order of the first steps
// matters: a task with nothing to draw leaves before the old cover is removed, and every later
// failure leaves no cover.
bool AsyncThumbnailService::RunTask(ThumbnailTask task, Kestrel::AppContext* appContext) {
  // Nothing to draw from: dropped without a word, the previous cover kept.
  if (!task.primary || !task.primary->GetAsset()) return false;
  // An older cover must not pass for this task's.
  if (!task.output_path.empty()) std::remove(task.output_path.c_str());
  const std::shared_ptr<olmrender::RenderModel> model = CreateThumbnailModel(task);
  // A footage kind whose model this build lacks keeps its placeholder; the
  // helper has logged why.
  if (!model) return false;
  ResolveThumbnailSize(task, *model);
  const int largest =
      std::min(kLargestJpegSide, appContext->gfx()->QueryCapability(Kestrel::GfxCapability::MaxTextureSize));
  // Kept for the messages, since the fit overwrites the task's size.
  const int wantedWidth = task.width, wantedHeight = task.height;
  const auto failed = [&task] {
    LLOG(ERROR) << "failed to create thumb : " << task.output_path;
    return false;
  };
  // A zero side skips the fit, because CreateOffscreenProcess fills it in later.
  if (task.width != 0 && task.height != 0 && !FitThumbnailSize(task, largest)) {
    LLOG(ERROR) << "no cover of " << wantedWidth << "x" << wantedHeight << " can be drawn";
    return failed();
  }
  if (task.width != wantedWidth || task.height != wantedHeight)
    LLOG(WARNING) << "cover of " << wantedWidth << "x" << wantedHeight << " drawn at " << task.width << "x"
                  << task.height << ", the largest side the GL takes being " << largest;
  std::unique_ptr<OffscreenProcess> process = CreateOffscreenProcess(task);
  if (!process) {
    LLOG(ERROR) << "CreateOffscreenProcess Error";
    return false;
  }
  process->Process(appContext, model);
  // The old cover was removed above, so a file found here was written by this render.
  if (QFileInfo::exists(QString::fromStdString(task.output_path))) return true;
  return failed();
}

void AsyncThumbnailService::run() {
  // Built inside run because a GL context belongs to the thread it is made current on.
  Kestrel::OffscreenEnv env(true);
  while (running_.load()) {
    ThumbnailTask task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cond_.wait(lock, [this] { return !tasks_.empty() || !running_.load(); });
      if (!running_.load()) break;
      // Taken out under the lock and drawn after its release, so AddTask does not wait for a
      // render.
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    if (!running_.load()) break;
    if (!env.gfx()->IsValid()) {
      LLOG(ERROR) << "no GL environment for the covers";
      continue;
    }
    // Copied first, because the task is moved into RunTask before the signal needs them.
    const QString path = QString::fromStdString(task.output_path);
    const QString id = task.thumbnail_id;
    // A task that throws (an allocation the machine refuses) costs its cover,
    // never the window.
    try {
      if (RunTask(std::move(task), env.appContext)) emit coverReady(path, id);
    } catch (const std::exception& e) {
      LLOG(ERROR) << "failed to create thumb : " << path.toStdString() << ", " << e.what();
    }
  }
}

}  // namespace repair
