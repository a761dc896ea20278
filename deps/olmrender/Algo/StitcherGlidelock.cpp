// The glidelock road of the stitcher: per-frame warp maps that carry the
// stabilising rotation, handed to the blender (or split into the lens maps
// for the template stitch) in place of the static lens geometry.
#include <opencv2/core/cuda.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
}

#include "Algo/StitchMaps.h"
#include "Algo/StitcherImpl.h"
#include "lens_offset/wrap_sampling.h"
#include "GlidelockRender/align_stabilizers.h"
#include "GlidelockRender/multi_glidelock_system.h"
#include "SeamlessBlender/seamless_blender.h"
#include "Stabilization/sequence_stabilizer.h"
#include "Stabilization/single_gyro_stabilizer.h"
#include "editor2/MediaSample.h"
#include "hpc/ulv_common.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

double MsSince(StitcherImpl::Clock::time_point start) {
  // Counting in microseconds and then dividing keeps the fraction: 1534 microseconds come out as
  // 1.534 ms, not 1.
  return std::chrono::duration_cast<std::chrono::microseconds>(StitcherImpl::Clock::now() - start).count() / 1000.0;
}

}  // namespace

// Accepts any stabiliser, but the warp maps need a sequence stabiliser. Another kind leaves
// stabilizer_ null, which keeps glidelock off in SureInitGlidelock(). A null argument drops both
// pointers, and the cached stitch result goes too if it may have carried a stabilising rotation.
void StitcherImpl::SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer) {
  if (!stabilizer) {
    if (stabilizer_ && dynamicVertex_) lastStitchInfo_.Reset();
    stabilizer_.reset();
    singleStabilizer_.reset();
    return;
  }
  SequenceStabilizer* sequence = stabilizer->AsSequenceStabilizer();
  if (stabilizer.get() != static_cast<const Stabilizer*>(stabilizer_.get())) {
    // Maps made with another stabiliser do not serve this one.
    glidelock_.reset();
    // Process() would otherwise answer a repeat of the same frame from this cache, with maps made
    // under the previous stabiliser.
    lastStitchInfo_.Reset();
  }
  // The aliasing constructor shares ownership with the caller's pointer while pointing at the
  // derived view, so the object lives as long as either pointer does.
  stabilizer_ = sequence ? std::shared_ptr<SequenceStabilizer>(stabilizer, sequence) : nullptr;
  if (sequence) return;
  LLOG(INFO) << "Not sequence stabilizer, glidelock will disable";
  SingleGyroStabilizer* single = stabilizer->AsSingleGyroStabilizer();
  singleStabilizer_ = single ? std::shared_ptr<SingleGyroStabilizer>(stabilizer, single) : nullptr;
}

// Stores the version it has just seen, so a change is consumed by the call that reports it.
// Process() therefore calls it once per frame and keeps the answer. The sequence stabiliser takes
// precedence over the single one, and with neither set nothing counts as changed.
bool StitcherImpl::StabilizerChanged() {
  Stabilizer* watched = stabilizer_ ? static_cast<Stabilizer*>(stabilizer_.get())
                                    : static_cast<Stabilizer*>(singleStabilizer_.get());
  if (!watched) return false;
  // Starts from the known version, so the stored value stays as it was if IsChanged() writes
  // nothing.
  int32_t version = stabilizerVersion_;
  const bool changed = watched->IsChanged(stabilizerVersion_, version);
  stabilizerVersion_ = version;
  return changed;
}

// Brings glidelock_ in line with the current settings and frame size, and is called for each
// frame. It drops the system when glidelock is switched off, keeps it while the size is the same,
// and rebuilds it on a new size. A non-null glidelock_ means that Init() succeeded and
// glidelockMap_ is allocated.
void StitcherImpl::SureInitGlidelock(int width, int height, bool separateFrames) {
  if (!dynamicVertex_ || !stabilizer_) {
    if (glidelock_) {
      glidelock_.reset();
      glidelockQuat_.reset();
      LLOG(INFO) << "glidelock turn to OFF";
    }
    return;
  }
  if (glidelock_) {
    if (width == glidelockMapWidth_ && height == glidelockMapHeight_) return;
    LLOG(INFO) << "glidelock dst size changed: " << glidelockMapWidth_ << "x" << glidelockMapHeight_ << "->" << width
               << "x" << height;
    glidelock_.reset();
  }
  const auto start = Clock::now();
  CHECK(!lensOffset_.empty());
  CHECK(stabilizer_ != nullptr);
  const int computeType = useVulkanGlidelock_ ? 2 : 0;
  auto system = std::make_shared<glidelock::MultiGlidelockSystem>();
  system->SetComputeType(computeType);
  LLOG(INFO) << "glidelock ON, compute type: " << ulv::ComputeTypeToString(computeType) << ", dst size: " << width
             << "x" << height;
  // The warp maps, like sphereMap_, hold positions in one lens image: a
  // frame that carries the lenses side by side holds lensCount_ of them.
  const int lensWidth = separateFrames || lensCount_ < 2 ? width : width / lensCount_;
  const auto stabilizers = stabilizer_->GetMultiCvnStabilizers();
  int status;
  if (stabilizer_->HasSecondaryImu()) {
    if (!stabilizer_->GetMultiCvnStabilizerAligned()) {
      if (glidelock::AlignStabilizers(stabilizers, cvn::QuaternionList(stabilizers.size(), Eigen::Quaterniond::Identity())) !=
          0) {
        // Each lens then keeps its own orientations; the set is not tried again.
        LLOG(WARNING) << "glidelock: lens stabilisers not aligned (no offsets or no common time range)";
      }
      stabilizer_->SetMultiCvnStabilizerAligned(true);
    }
    status = system->Init(lensOffset_, mapWidth_, mapHeight_, lensWidth, height, stabilizers, true);
    LLOG(INFO) << "glidelock init with multi stabilizer";
  } else {
    status = system->Init(lensOffset_, mapWidth_, mapHeight_, lensWidth, height, stabilizers.front(), true);
    LLOG(INFO) << "glidelock init with single stabilizer";
  }
  if (status != 0) {
    // Without warp maps the stitch keeps the static lens geometry.
    LLOG(ERROR) << "glidelock init failed: " << status;
    // glidelock_ is still null here, so CalGlidelockMap() yields no rotation and the next frame
    // tries the initialisation again.
    return;
  }
  // The sweep time is in milliseconds and the system takes seconds: 16 becomes 0.016.
  system->SetReadoutTime(stabilizer_->GetSweepTime() * 0.001);
  system->SetAlignQuat(Eigen::Quaterniond::Identity());
  glidelock_ = std::move(system);
  // The lenses are stacked vertically, one block of mapHeight_ rows each, with two floats per
  // cell. ApplyGlidelockToMaps() cuts the blocks apart by the same layout.
  glidelockMap_.create(lensCount_ * mapHeight_, mapWidth_, CV_32FC2);
  glidelockMapWidth_ = width;
  glidelockMapHeight_ = height;
  const auto cost = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  if (cost > 30) LLOG(WARNING) << "init glidelock cost: " << cost;
}

// Fills map with this frame's warp positions and returns the inverse of the applied rotation as x,
// y, z, w. It returns nothing when glidelock is off or the calculation fails.
std::optional<std::array<float, 4>> StitcherImpl::CalGlidelockMap(const cvn::MediaSampleTime& timing, cv::Mat& map,
                                                                  const std::optional<Clock::time_point>& timer) {
  if (!glidelock_) return std::nullopt;
  CHECK(lensCount_ > 0);
  std::vector<double> times{stabilizer_->ToGyroTimeMs(timing, 0) * 0.001};
  // One entry per lens, kept parallel to times; the second lens adds its own pair below.
  std::vector<uint8_t> flags{1};
  if (lensCount_ == 1) {
    const bool outside = stabilizer_->CheckIfOutofBoundry(timing, true);
    // Set again for every single-lens frame, because an earlier frame outside the stabiliser's
    // range may have left the readout time at zero.
    glidelock_->SetReadoutTime(outside ? 0.0 : stabilizer_->GetSweepTime() * 0.001);
  } else {
    times.push_back(stabilizer_->ToGyroTimeMs(timing, 1) * 0.001);
    flags.push_back(1);
  }
  // step1() counts floats per row and a cell has two, so the stride is in cells: a continuous map
  // 1024 wide has a step of 2048 and a stride of 1024.
  const glidelock::WarpMapView view{reinterpret_cast<float*>(map.data), map.rows, map.cols,
                                    static_cast<int64_t>(map.step1() / 2)};
  int status = 0;
  const Eigen::Quaterniond q = stabilizer_->HasSecondaryImu()
                                   ? glidelock_->CalMapMultiStabilizer(times, flags, view, &status)
                                   : glidelock_->CalMap(times, flags, view, &status);
  if (timer && performanceTrace_) LLOG(INFO) << "[stitch]    until get glidlock map: " << MsSince(*timer);
  if (status != 0) {
    // No warp map for this frame: it is stitched through the static lens
    // maps, without the stabilising rotation.
    LLOG(ERROR) << "glidelock map failed: " << status << ", the frame keeps the static lens maps";
    // The caller hands this matrix to the blender even after a failure, so it must not keep a
    // half-written or previous warp.
    if (sphereMap_.size() == map.size() && sphereMap_.type() == map.type()) sphereMap_.copyTo(map);
    return std::nullopt;
  }
  const glm::quat r = ApplyQuatCoordinateTransform(glm::quat(static_cast<float>(q.w()), static_cast<float>(q.x()),
                                                             static_cast<float>(q.y()), static_cast<float>(q.z())));
  // This is the squared length. Conjugate divided by squared length is the inverse even for a
  // quaternion that is not quite unit: w = 2 with a zero vector part gives n = 4 and w = 0.5.
  const float n = r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w;
  return std::array<float, 4>{-r.x / n, -r.y / n, -r.z / n, r.w / n};
}

// Returns false only when the upload or the hand-over throws an OpenCV exception on the CUDA path,
// which makes the caller give up the frame.
bool StitcherImpl::SetGlidelockMapToBlender(const cv::Mat& map, const std::optional<Clock::time_point>& timer) {
  if (blenderType_ == NV12_CUDA) {
    try {
      cv::cuda::GpuMat onDevice;
      onDevice.upload(map);
      blender_->setFisheye2SphereMapForGlideLock(onDevice);
    } catch (const cv::Exception& e) {
      const std::string what = e.what();
      LLOG(VERBOSE) << "blender type: NV12_CUDA, set glidelock map to blender fail, because:"
                    << (what.empty() ? std::string("null") : what);
      return false;
    }
  } else {
    // The clone gives the blender its own pixels, since glidelockMap_ is written again for the
    // next frame.
    blender_->setFisheye2SphereMapForGlideLock(map.clone());
  }
  if (timer && performanceTrace_) LLOG(INFO) << "[stitch]    until set glidlock map: " << MsSince(*timer);
  return true;
}

// Cuts a stacked map into one map per lens and gets the matching alpha. It serves both the
// per-frame warp map and the static sphereMap_, as the two share one layout.
bool StitcherImpl::ApplyGlidelockToMaps(const cv::Mat& warpMap, cv::Mat& leftUv, cv::Mat& rightUv, cv::Mat& alpha) {
  // MergeLensMaps() works in place, so a copy keeps the caller's map, which may be sphereMap_,
  // unchanged.
  cv::Mat map = warpMap.clone();
  if (lensCount_ == 2) cvn::MergeLensMaps(map);
  leftUv = map(cv::Rect(0, 0, mapWidth_, mapHeight_)).clone();
  // A single lens still gets a right map, filled with zeros, because Process() rejects an empty
  // one.
  rightUv = lensCount_ == 2 ? map(cv::Rect(0, mapHeight_, mapWidth_, mapHeight_)).clone()
                            : cv::Mat::zeros(mapHeight_, mapWidth_, CV_32FC2);
  // Only the alpha is asked of the blender; the lens positions already come from warpMap.
  if (blender_) return GetMapFromBlender(false, nullptr, nullptr, &alpha, std::nullopt);
  alpha = cv::Mat(mapHeight_, mapWidth_, CV_32FC1, cv::Scalar(1.0f));
  return true;
}

// Runs one frame synchronously: blender, glidelock, warp map, frame input, then the maps. The
// blender comes first because its set-up decides stitchType_ and blenderType_, which the later
// steps branch on.
bool StitcherImpl::GlidelockAndBlenderToMap(const StitchInput& input, cv::Mat& leftUv, cv::Mat& rightUv,
                                            cv::Mat& alpha, std::optional<std::array<float, 4>>& quat) {
  if (!SureInitBlender(input)) return false;
  const std::shared_ptr<AVFrame>& frame = input.samples.front()->GetFrame();
  const bool twoSamples = input.samples.size() >= 2;
  SureInitGlidelock(frame->width, frame->height, twoSamples);
  const auto start = Clock::now();
  if (performanceTrace_) LLOG(INFO) << "[glidelock&stitch] performance trace ==>";
  quat = CalGlidelockMap(input.timing, glidelockMap_, start);
  // A template stitch needs the blender fed only with blenderSwitchE_ on; otherwise its maps come
  // from the warp or static map below.
  if (blender_ && (stitchType_ == IMAGE || stitchType_ == VIDEO || (stitchType_ == TEMPLATE && blenderSwitchE_))) {
    if (glidelock_ && !SetGlidelockMapToBlender(glidelockMap_, start)) return false;
    if (!SetFrameToBlender(input, start)) return false;
  }
  if (stitchType_ == TEMPLATE && glidelock_) {
    if (!ApplyGlidelockToMaps(glidelockMap_, leftUv, rightUv, alpha)) return false;
  } else if (lensCount_ == 1 || (stitchType_ == TEMPLATE && BlenderHoldsSphereMap())) {
    // A single lens has no blender; the template stitch of a blender that
    // holds the static map: that map split into the lens maps.
    if (sphereMap_.empty() || sphereMap_.rows < lensCount_ * mapHeight_) return false;
    if (!ApplyGlidelockToMaps(sphereMap_, leftUv, rightUv, alpha)) return false;
  } else {
    if (!blender_ || !GetMapFromBlender(twoSamples, &leftUv, &rightUv, &alpha, start)) return false;
  }
  if (performanceTrace_) {
    LLOG(INFO) << "[glidelock&stitch] performance trace end ==<< total: " << MsSince(start);
  }
  return true;
}

}  // namespace olmrender
