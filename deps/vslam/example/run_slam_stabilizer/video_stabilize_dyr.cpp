/*
 * Re-renders a clip through the media reader, a sphere renderer or a CPU turn, and a media writer.
 * The trajectory is read whole, converted to the renderer's axes and deleted before rendering is
 * set up; a trial encode then decides between hardware H.265 and software H.264. In the main loop
 * each frame is decoded, turned by its pose and handed to a dispatch queue whose jobs append it to
 * the writer. Errors of those jobs come back through FirstFailure, which the loop polls. The queue
 * has to be drained before the writer is finished, and the writer finished before its file is
 * removed.
 */
#include "video_stabilize_dyr.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include "Base/MediaTextureGroup.h"
#include "Engine/Render/OffscreenEnv.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "RenderModel/render_model_type.h"
#include "Renderer/cpu_plane_stitch.h"
#include "Renderer/offscreen_render.h"
#include "Source/sequence_source.h"
#include "Source/source.h"
#include "Source/video_asset.h"
#include "av_toolbox/frame_util.h"
#include "awl/dispatch_queue.h"
#include "editor2/MediaAsset.h"
#include "editor2/MediaSample.h"
#include "editor2/reader/MediaAssetReader.h"
#include "editor2/reader/MediaAssetReaderFrameOutput.h"
#include "editor2/writer/MediaAssetWriter.h"
#include "editor2/writer/MediaAssetWriterFrameInput.h"
#include "llog/llog.h"
#include "llog/stage_times.h"
#include "equirect_turn.h"
#include "master_encoding.h"
#include "trajectory.h"
#include "video_stabilize.h"

namespace slam_stabilizer {
namespace {

// success may be null, in which case a successful removal is not logged.
bool RemoveFile(const std::string& path, const char* failure, const char* success) {
  if (std::remove(path.c_str()) == 0) {
    if (success) LLOG(INFO) << success;
    return true;
  }
  LLOG(INFO) << failure;
  std::cerr << failure << ": " << std::strerror(errno) << '\n';
  return false;
}

// Log texts in pairs for RemoveFile, chosen by the point at which the video is given up: before
// the main loop, after a failure within or after it, or on suspension.
constexpr const char* kUnstartedFailure = "Error deleting unstarted temp stabilized video without audio file.";
constexpr const char* kUnstartedSuccess = "Successfully deleting  unstarted temp stabilized video without audio file.";
constexpr const char* kExistingFailure = "Error deleting existing temp stabilized video without audio file.";
constexpr const char* kExistingSuccess = "Successfully deleting existing temp stabilized video without audio file.";
constexpr const char* kSuspendFailure =
    "Error deleting on-writing temp stabilized video without audio file for suspend.";
constexpr const char* kSuspendSuccess =
    "Successfully deleting on-writing temp stabilized video without audio file for suspend.";

// The first failure of the appends, which run on the queue's thread.
class FirstFailure {
 public:
  // Later errors are dropped, so the one reported is the one that came first. The lock is needed
  // because a queued job may write while the frame loop reads.
  void Keep(const cvn::ErrorPtr& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!first_) first_ = error;
  }
  // Null as long as no append has failed.
  cvn::ErrorPtr Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
  }

 private:
  std::mutex mutex_;
  cvn::ErrorPtr first_;
};

// Ends the writer after the queue has drained; false when finishing failed.
bool FinishWriter(awl::DispatchQueue& queue, cvn::MediaAssetWriter& writer) {
  // Queued jobs still append to the writer's input, so finishing has to wait for them.
  queue.WaitUntilEmpty();
  if (cvn::ErrorPtr error = writer.FinishWriting()) {
    LLOG(INFO) << "writer finishWriting fail, " << *error;
    return false;
  }
  return true;
}

// The orientations matched to frames by time (the SLAM pass's frame times).
bool ReadOrientations(StageContext& context, double fps, std::unique_ptr<TrajectoryTimeline>& timeline,
                      int& result) {
  // On false, result holds the code for the caller to return and timeline stays unset; on true,
  // result is left as it was. Each way out tries to delete the trajectory file.
  CVN_STAGE_SCOPE("trajectory");
  const std::string path = context.temp_dir_ + "fusion_trajectory.txt";
  LLOG(INFO) << "Starting to read Data From trajectory.txt";
  std::vector<TrajectoryPose> poses;
  std::string error;
  const TrajectoryRead read = ReadTrajectory(path, context.suspended_, poses, &error);
  if (read == TrajectoryRead::kSuspended) {
    // As in RunVideoStabilize, a suspension whose file cannot be deleted becomes a failure.
    result = RemoveFile(path, "Error deleting fusion_trajectory.txt", nullptr) ? kStabilizeSuspended
                                                                               : kStabilizeFailed;
    if (result == kStabilizeSuspended) LLOG(INFO) << "Suspend!";
    return false;
  }
  if (read == TrajectoryRead::kInvalid) {
    RemoveFile(path, "Error deleting example.txt", nullptr);
    LLOG(ERROR) << "slam_stabilizer::RunVideoStabilizeDyr: bad trajectory, " << error;
    result = kStabilizeFailed;
    return false;
  }
  LLOG(INFO) << "Staring to do Coordinate System translation process for all quat data";
  // Each pose is converted on its own, so the ranges can run in parallel without a lock. This has
  // to come before the timeline takes the poses over, as it then hands them out unchanged for
  // every frame.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, poses.size()), [&poses](const tbb::blocked_range<size_t>& range) {
    for (size_t k = range.begin(); k != range.end(); ++k) poses[k].orientation = InRendererAxes(poses[k].orientation);
  });
  LLOG(INFO) << "Finishing to do Coordinate System translation process for all quat data";
  // The file goes once its orientations are turned.
  if (!RemoveFile(path, "Error deleting example.txt", nullptr)) {
    result = kStabilizeFailed;
    return false;
  }
  std::cout << "fusion_trajectory.txt successfully deleted" << std::endl;
  timeline = std::make_unique<TrajectoryTimeline>(std::move(poses), fps);
  return true;
}

// The sample is made whether or not its frame could be allocated, so callers test GetFrame() for
// null before they use it.
std::shared_ptr<cvn::MediaSample> NewNv12Sample(int width, int height) {
  return std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(width, height, AV_PIX_FMT_NV12, 32));
}

}  // namespace

Eigen::Quaterniond InRendererAxes(const Eigen::Quaterniond& orientation) {
  // r q r⁻¹ in single precision, r the half turn about X made from the float
  // angle π/2 and r⁻¹ its conjugate over its squared norm: x and w kept, y and
  // z negated, to float rounding.
  const float halfAngle = 1.5707964f;
  // A quaternion holds the cosine and sine of half its angle, so π/2 here makes a half turn. The
  // cosine of the float angle is tiny but not exactly zero.
  const Eigen::Quaternionf r(std::cos(halfAngle), std::sin(halfAngle), 0.0f, 0.0f);
  // coeffs() is ordered x, y, z, w, and so is the Vector4f constructor, unlike the constructor
  // with four scalars above, which begins with w.
  const Eigen::Quaternionf rInverse(Eigen::Vector4f(r.conjugate().coeffs() / r.squaredNorm()));
  return (r * orientation.cast<float>() * rInverse).cast<double>();
}

// glm indexes by column and then row, Eigen by row and then column; mixing them up would give the
// transpose, which is the opposite turn. toRotationMatrix assumes unit length, so the quaternion
// is normalised first. The fourth row and column stay those of the identity.
glm::mat4 SphereRotationOf(const Eigen::Quaterniond& orientation) {
  const Eigen::Matrix3d m = orientation.normalized().toRotationMatrix();
  glm::mat4 out(1.0f);
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) out[c][r] = static_cast<float>(m(r, c));
  }
  return out;
}

int RunVideoStabilizeDyr(StageContext& context) {
  LLOG(INFO) << "Starting Run Video Stabilize DYR";
  LLOG(INFO) << "Load Video in Original Resolution";
  auto asset = std::make_shared<cvn::MediaAsset>(context.source_video_path_, 0);
  if (cvn::ErrorPtr error = asset->Load()) {
    LLOG(INFO) << "Asset load fail, " << *error;
    return kStabilizeFailed;
  }
  std::shared_ptr<cvn::MediaAssetTrack> track;
  // The first video track is taken, and null entries are passed over.
  for (const auto& t : asset->GetTracks()) {
    if (t && t->mediaType == AVMEDIA_TYPE_VIDEO) {
      track = t;
      break;
    }
  }
  if (!track) {
    LLOG(INFO) << "Asset load fail, no video track";
    return kStabilizeFailed;
  }
  auto reader = std::make_shared<cvn::MediaAssetReader>(asset);
  cvn::OutputSettings outputSettings;
  outputSettings[cvn::OutputSettingKey::kEnableVideoHwaccel] = true;
  outputSettings[cvn::OutputSettingKey::kCopyVideoHwaccel] = true;
  auto output = std::make_shared<cvn::MediaAssetReaderFrameOutput>(track, outputSettings);
  reader->AddOutput(output);
  if (cvn::ErrorPtr error = reader->StartReading()) {
    LLOG(INFO) << "MediaAssetReader StartReading fail, " << *error;
    return kStabilizeFailed;
  }

  // Declared before the model, the renderer and the source, which are given its context, so that
  // it is destroyed after them.
  Kestrel::OffscreenEnv env(true);
  if (!env.gfx()->IsValid()) {
    LLOG(INFO) << "No GL environment for the re-render";
    return kStabilizeFailed;
  }
  olmrender::VideoAsset renderAsset(context.source_video_path_, std::numeric_limits<int32_t>::min());
  if (!renderAsset.Parse(0x1031D)) return kStabilizeFailed;
  olmrender::AssetInfo info;
  renderAsset.GetDescMetadata(info);
  olmrender::RenderModelType type = olmrender::Source::ResolveRenderModelType(
      info, olmrender::OffsetConvertStates(), olmrender::RenderModelType(olmrender::RenderModelType::PLANE_AUTO));
  // The clip is an equirectangular export, whether or not its file says so.
  if (type.GetType() != olmrender::RenderModelType::PLANE_EQUIRECTANGULAR) {
    LLOG(INFO) << "Render the clip as equirectangular in place of " << type.ToString();
    type = olmrender::RenderModelType(olmrender::RenderModelType::PLANE_EQUIRECTANGULAR);
  }
  auto model = std::make_shared<olmrender::PlaneStitchingRenderModel>(type);
  model->SetAppContext(env.appContext);
  // A size that is missing or not positive in the metadata is replaced by the track's, separately
  // for width and height.
  const int width = info.width.value_or(0) > 0 ? *info.width : track->width;
  const int height = info.height.value_or(0) > 0 ? *info.height : track->height;

  const AVRational frameRate = track->frameRate;
  // A denominator of zero becomes a rate of 0, which gives the timeline no tolerance.
  const double fps = frameRate.den != 0 ? av_q2d(frameRate) : 0.0;
  std::unique_ptr<TrajectoryTimeline> timeline;
  int result = kStabilizeDone;
  // Nothing has been written to the video path yet, so a failure or suspension here has no video
  // to remove.
  if (!ReadOrientations(context, fps, timeline, result)) return result;

  olmrender::OffscreenRender render(width, height, true);
  render.SetClearColor({0, 0, 0, 1});
  render.SetRootRenderModel(model);
  render.Init(env.appContext, nullptr);
  // Calls Deinit on every return below. Being declared after render, the guard runs before render
  // is destroyed and while the environment still exists.
  struct Deinit {
    olmrender::OffscreenRender& render;
    ~Deinit() { render.Deinit(); }
  } deinit{render};
  olmrender::SequenceSource source;
  source.appContext = env.appContext;
  source.Prepare();
  // On a software rasteriser the frames are turned on the CPU, from their
  // decoded planes straight into NV12.
  const bool turnOnCpu = olmrender::IsSoftwareRasterizer(env.gfx()->QueryRendererName());
  EquirectTurn cpuTurn;
  // Stays the identity when the trajectory holds no pose. It is set together with the model's own
  // rotation, so the CPU path and the drawn path turn a frame alike.
  glm::mat4 sphereRotation(1.0f);
  std::cout << track->bitRate << std::endl;

  // The source track's properties, from which both the H.265 and the H.264 settings are made.
  MasterTrack master;
  master.width = width;
  master.height = height;
  master.frameRate = frameRate;
  master.timeBase = track->timeBase;
  master.bitRate = track->bitRate;
  master.colorRange = static_cast<AVColorRange>(track->colorRange);
  master.colorSpace = static_cast<AVColorSpace>(track->colorSpace);
  // The encoder test and every rendered frame need a frame of the video's size.
  const std::shared_ptr<cvn::MediaSample> testSample = NewNv12Sample(width, height);
  if (!testSample->GetFrame()) {
    LLOG(ERROR) << "no " << width << "x" << height << " nv12 frame to render into";
    return kStabilizeFailed;
  }
  LLOG(INFO) << "Initializing the MediaAssetWriterFrameInput Setting(H265 with kEnableVideoHwaccel=true)";
  cvn::InputSettings settings = HevcHardwareSettings(master);
  {
    LLOG(INFO) << "Test whether the device supports H265 with kEnableVideoHwaccel=true";
    // The trial writes to the same path as the real writer. Its block therefore finishes and
    // destroys the test writer before the real one is created.
    cvn::MediaAssetWriter testWriter(context.temp_video_path_, "mp4", {});
    auto testInput = std::make_shared<cvn::MediaAssetWriterFrameInput>(settings);
    testWriter.AddInput(testInput);
    cvn::ErrorPtr failure = testWriter.StartWriting();
    // Kept apart from failure, which the append overwrites next: a writer that started has to be
    // finished even when the append failed.
    const bool started = !failure;
    // Starting alone does not settle it; appending a frame also catches an error that appears once
    // there is a picture to take.
    if (started) failure = testInput->AppendSample(testSample);
    if (failure) {
      LLOG(INFO) << "Device doesn't support H265, switch to H264";
      // These settings get no trial of their own; if they fail too, it shows when the real writer
      // starts.
      settings = H264SoftwareSettings(master);
    }
    if (started) {
      if (cvn::ErrorPtr error = testWriter.FinishWriting()) {
        LLOG(INFO) << "temp_writer finishWriting fail, " << *error;
        RemoveFile(context.temp_video_path_, kUnstartedFailure, kUnstartedSuccess);
        return kStabilizeFailed;
      }
    }
  }
  cvn::MediaAssetWriter writer(context.temp_video_path_, "mp4", {});
  auto input = std::make_shared<cvn::MediaAssetWriterFrameInput>(settings);
  writer.AddInput(input);
  if (cvn::ErrorPtr error = writer.StartWriting()) {
    LLOG(INFO) << "StartWriting fail, " << *error;
    // Finished even after a failed start, before the file is removed. This error is just logged,
    // as the run has failed already.
    if (cvn::ErrorPtr finish = writer.FinishWriting()) LLOG(INFO) << "writer finishWriting fail, " << *finish;
    RemoveFile(context.temp_video_path_, kUnstartedFailure, kUnstartedSuccess);
    return kStabilizeFailed;
  }

  // Queued jobs hold a reference to this, so it is declared before the queue and outlives it.
  FirstFailure appendFailure;
  awl::DispatchQueue queue(5, "DispatchQueue");
  // Whatever ends the loop early, the writer is finished and the video removed.
  auto abandon = [&](const char* failure, const char* success, int code) {
    // The result of finishing does not matter for a video that is thrown away, but the wait and
    // the finish have to come before the removal. The given code is returned only when the file is
    // gone, so a suspension that leaves its video behind reports kStabilizeFailed.
    FinishWriter(queue, writer);
    return RemoveFile(context.temp_video_path_, failure, success) ? code : kStabilizeFailed;
  };
  // The frame turned by the model's sphere: on the CPU where that is the
  // cheaper, else drawn; the reason when neither gave it.
  const auto draw = [&](const std::shared_ptr<cvn::MediaSample>& sample,
                        const std::shared_ptr<cvn::MediaSample>& rendered) -> const char* {
    CVN_STAGE_SCOPE("turn-back warp");
    const glm::mat4 facing = olmrender::RenderModelType::DefaultFacingToMatrix(model->GetFacing());
    // When the CPU turn returns false, the frame falls through to the renderer below instead of
    // failing the run.
    if (turnOnCpu && cpuTurn.Apply(*sample->GetFrame(), EquirectTurnOf(sphereRotation, facing), *rendered->GetFrame())) {
      return nullptr;
    }
    // The order matters: the decoded sample goes to the source, the source prepares and updates
    // its textures, and the renderer is given them before it draws into rendered.
    source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{sample}));
    // The texts end in front of the frame number, which the caller adds.
    if (!source.PrepareAndCheckUpdate(nullptr)) return "No texture of frame ";
    source.Update();
    render.UpdateFrameGroup(source.GetTextureGroup());
    return render.RenderToSample(rendered, {}) ? nullptr : "Offscreen render of frame ";
  };
  LLOG(INFO) << "Staring to adapt quat data to original video frame";
  const int64_t interval = MessageInterval(context.frame_count_);
  // One frame's length in units of the track's time base: at 25 frames a second and a time base of
  // 1/90000 it is 3600.
  const int64_t frameDuration = av_rescale_q(1, av_inv_q(frameRate), track->timeBase);
  for (int32_t i = 0;; ++i) {
    const bool note = i % interval == 0;
    if (note) LLOG(INFO) << "Run Video Stabilize DYR " << i << " / " << context.frame_count_;
    if (context.suspended_.load(std::memory_order_relaxed)) {
      LLOG(INFO) << "Suspend!";
      return abandon(kSuspendFailure, kSuspendSuccess, kStabilizeSuspended);
    }
    // Appends run behind the loop, so an error may belong to an earlier frame than i. Those that
    // come after the last look here are caught once the queue has drained.
    if (cvn::ErrorPtr error = appendFailure.Get()) {
      LLOG(INFO) << "AppendSample Failed! " << *error;
      return abandon(kExistingFailure, kExistingSuccess, kStabilizeFailed);
    }
    if (note) LLOG(INFO) << "Starting read next sample and get frame " << i << " / " << context.frame_count_;
    std::shared_ptr<cvn::MediaSample> sample;
    if (cvn::ErrorPtr error = output->NextSample(sample)) {
      LLOG(INFO) << "nextsample fail, " << *error;
      return abandon(kExistingFailure, kExistingSuccess, kStabilizeFailed);
    }
    // No error and no sample means that the track has ended.
    if (!sample || !sample->GetFrame()) {
      LLOG(INFO) << "video track eof";
      break;
    }
    const std::shared_ptr<AVFrame> decoded = sample->GetFrame();
    // Filled in before the frame is turned and before its properties are copied to the output, so
    // that both see the track's range.
    if (decoded->color_range == AVCOL_RANGE_UNSPECIFIED) {
      decoded->color_range = static_cast<AVColorRange>(track->colorRange);
    }
    if (note) LLOG(INFO) << "Starting SetSphereRotation by quat data " << i << " / " << context.frame_count_;
    // OrientationAt must not be asked without a pose. Covers is not consulted here, so frames past
    // the last pose go on being turned by it, whereas RunVideoStabilize writes them as read.
    if (!timeline->Empty()) {
      sphereRotation = SphereRotationOf(timeline->OrientationAt(i / fps));
      model->SetSphereRotation(sphereRotation);
    }
    if (note) LLOG(INFO) << "Finishing SetSphereRotation by quat data " << i << " / " << context.frame_count_;
    // Before frame i is worked on, i frames lie behind.
    context.stabilize_progress_.store(Percent(i, context.frame_count_), std::memory_order_relaxed);

    // A new sample for each frame, because the queue may still hold earlier ones; a shared buffer
    // would be overwritten before it was appended.
    std::shared_ptr<cvn::MediaSample> rendered = NewNv12Sample(width, height);
    if (!rendered->GetFrame()) {
      LLOG(INFO) << "no frame to render into at frame " << i;
      return abandon(kExistingFailure, kExistingSuccess, kStabilizeFailed);
    }
    if (const char* failure = draw(sample, rendered)) {
      LLOG(INFO) << failure << i;
      return abandon(kExistingFailure, kExistingSuccess, kStabilizeFailed);
    }
    AVFrame* frame = rendered->GetFrame().get();
    // This copies the decoded timestamps as well, so pts has to be set afterwards. Output frames
    // are then evenly spaced from zero, whatever times the source frames carried.
    av_frame_copy_props(frame, decoded.get());
    frame->pts = i * frameDuration;
    // The input and the sample are captured by value and so live until the job has run. The
    // reference to appendFailure holds because every way out of the loop drains the queue first.
    queue.Dispatch([input, rendered, &appendFailure] {
      if (cvn::ErrorPtr error = input->AppendSample(rendered)) appendFailure.Keep(error);
    });
    if (note) LLOG(INFO) << "Finishing append sample to output " << i << " / " << context.frame_count_;
    // With a count of 100 the loop ends after i = 99; a count of zero or less sets no limit, and
    // the track's end decides.
    if (context.frame_count_ >= 1 && i + 1 >= context.frame_count_) {
      LLOG(INFO) << "max output frames " << context.frame_count_ << " reached";
      break;
    }
  }
  // Only after this wait does Get() reflect every append, and only then may the writer be
  // finished.
  queue.WaitUntilEmpty();
  cvn::ErrorPtr failure = appendFailure.Get();
  if (failure) LLOG(INFO) << "AppendSample Failed! " << *failure;
  if (cvn::ErrorPtr error = writer.FinishWriting()) {
    LLOG(INFO) << "writer finishWriting fail, " << *error;
    // An append error is kept in preference to the one from finishing, which may just follow from
    // it; either one discards the video.
    if (!failure) failure = error;
  }
  if (failure) {
    RemoveFile(context.temp_video_path_, kExistingFailure, kExistingSuccess);
    return kStabilizeFailed;
  }
  LLOG(INFO) << "Finishing Run Video Stabilize DYR";
  return kStabilizeDone;
}

}  // namespace slam_stabilizer
