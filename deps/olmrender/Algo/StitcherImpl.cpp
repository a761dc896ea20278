/*
 * Turns decoded frames into the maps that a renderer uses to stitch lens images: a merged UV map,
 * an alpha map and an optional stabilising rotation. Process() is the entry for each frame; it
 * validates the input, does the one-time set-up, answers repeated frames from a cache and
 * otherwise runs the synchronous or asynchronous stitch. On the synchronous road the blender is
 * built or rebuilt to suit the frame, fed with pixels and asked for its maps, in that order. The
 * stitch type, blender type and sample formats recorded when the blender is built steer the later
 * steps. Two further getters derive colour and mask maps from the same blender and keep their last
 * result.
 */
#include "Algo/StitcherImpl.h"

#include <cmath>
#include <iomanip>

#include <opencv2/core/cuda.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "Algo/AlgoUtil.h"
#include "Algo/FrameCudaContext.h"
#include "Algo/StitchMaps.h"
#include "Base/FrameTextureData.h"
#include "Base/MediaTexture.h"
#include "GlidelockRender/glidelock_render2.h"
#include "GlidelockRender/static_maps.h"
#include "SeamlessBlender/async_map_updater.h"
#include "SeamlessBlender/seamless_blender.h"
#include "awl/dispatch_queue2.h"
#include "Stabilization/sequence_stabilizer.h"
#include "Util/offset_util.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "hpc/backend_support.h"
#include "llog/llog.h"
#include "vulkan_layer/vulkan_feature.h"

namespace olmrender {
namespace {

// FFmpeg returns null for a format it does not know, and a null C string must not be streamed into
// the log.
const char* FormatName(int format) {
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return name ? name : "null";
}

// Judges the software format behind a frame, so a hardware frame passes if its underlying layout
// is listed here.
bool BlenderTakesSwFormat(int format) {
  return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_RGB24 ||
         format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_NV12 || format == AV_PIX_FMT_RGBA;
}

double MsSince(StitcherImpl::Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(StitcherImpl::Clock::now() - start)
             .count() /
         1000.0;
}

// The maps are drawn as textures: no GL the program renders with takes a
// side past this, and larger maps would ask for gigabytes.
constexpr int kLargestMapSide = 16384;

}  // namespace

StitcherImpl::StitcherImpl(std::string lensOffset, int mapWidth, int mapHeight, double blendAngle,
                           int hwflags)
    : hwflags_(hwflags),
      lensOffset_(std::move(lensOffset)),
      offsetVersion_(OffsetUtil::GetOffsetVersion(lensOffset_)),
      mapWidth_(mapWidth),
      mapHeight_(mapHeight),
      blendAngle_(blendAngle),
      lensCount_(std::max(0, OffsetUtil::GetLensCount(lensOffset_))) {
  // The probe runs in the background so construction does not wait for it. InitCommon() collects
  // the result under the same flag test, so it does not call get() on a future that was not
  // started here.
  if ((hwflags_ & 8) != 0) vulkanSupport_ = std::async(std::launch::async, ulv::vulkan_feature::VulkanSupport);
}

// The worker goes first: its running task finishes, waiting ones are
// dropped, and nothing touches the members destroyed after it.
StitcherImpl::~StitcherImpl() { queue_.reset(); }

void StitcherImpl::TraceStep(const char* text, const std::optional<Clock::time_point>& timer) const {
  if (performanceTrace_ && timer) LLOG(INFO) << text << MsSince(*timer);
}

// Collects the samples in texture order, null ones included; SetFrameToBlender() checks them one
// by one. Without metadata on the first sample the timing stays at its placeholder, and Process()
// replaces it with the caller's timing in any case.
std::shared_ptr<StitcherImpl::StitchInput> StitcherImpl::MakeStitchInput(const FrameTextureData& frame) {
  auto input = std::make_shared<StitchInput>();
  for (const auto& entry : frame.GetTextureDatas()) input->samples.push_back(entry.mediaSample);
  const auto& entries = frame.GetTextureDatas();
  if (!entries.empty() && entries.front().mediaTexture) {
    input->transform = entries.front().mediaTexture->GetTextureTransform();
  }
  input->timing = cvn::MediaSampleTime(0, 0.0, -1.0);
  if (!input->samples.empty() && input->samples[0] && input->samples[0]->GetMeta()) {
    input->timing = input->samples[0]->GetMeta()->sampleTime;
  }
  return input;
}

// One-time set-up that needs the first frame's size: settles the stitch mode, the back-ends and
// the static lens map. Later calls return at once, so the static map keeps the geometry of that
// first frame.
void StitcherImpl::InitCommon(bool separateFrames, int frameWidth, int frameHeight) {
  if (commonInited_) return;
  // Only the template stitch can do without exactly two lenses; other types blend across a pair.
  CHECK(lensCount_ == 2 || reqStitchType_ == TEMPLATE);
  commonInited_ = true;
  if (reqStitchType_ == TEMPLATE && asyncStitch_) {
    // Cleared before the queue is made below, so a template stitch starts no worker.
    asyncStitch_ = false;
    LLOG(INFO) << "use sync stitch for template stitch type";
  } else {
    LLOG(INFO) << "use " << (asyncStitch_ ? "async" : "sync") << " stitch mode";
  }
  // The hardware flags allow a back-end (1 CUDA, 2 OpenCL, 8 Vulkan); the machine must have it.
  useCuda_ = (hwflags_ & 1) != 0 && CheckCudaAvailable() && ulv::CudaSupport();
  useVulkanBlender_ = (hwflags_ & 8) != 0 && vulkanSupport_.get();
  useOpenCL_ = (hwflags_ & 2) != 0 && ulv::OpenCLSupport();
  useVulkanGlidelock_ = (hwflags_ & 8) != 0 && glidelock::IsComputeTypeAvailable(glidelock::VULKAN);
  LLOG(INFO) << "hwflags: " << hwflags_ << ",  vulkan: " << (useVulkanGlidelock_ ? 1 : 0);
  if (mapWidth_ > 0 && mapHeight_ > 0 && lensCount_ > 0) {
    sphereMap_.create(mapHeight_ * lensCount_, mapWidth_, CV_32FC2);
    // Every cell starts as invalid, so one that the calculation does not write is not mistaken for
    // a real lens position.
    sphereMap_.setTo(cv::Scalar(glidelock::kInvalidCell, glidelock::kInvalidCell));
    const glidelock::WarpMapView view{reinterpret_cast<float*>(sphereMap_.data), sphereMap_.rows, sphereMap_.cols,
                                      static_cast<int64_t>(sphereMap_.step1() / 2)};
    // The source holds the lenses side by side; the stitcher's half turn
    // about z takes them into the output frame.
    const int sourceWidth = separateFrames ? frameWidth * 2 : frameWidth;
    // Eigen takes w first, so w = 0 and z = -1 is the half turn: the direction (1, 2, 3) becomes
    // (-1, -2, 3).
    glidelock::CalStaticMaps(lensOffset_, sourceWidth / lensCount_, frameHeight, Eigen::Quaterniond(0, 0, 0, -1),
                             view);
  }
  if (asyncStitch_) {
    queue_ = std::make_shared<awl::DispatchQueue2>(2, "DynamicStitcher");
    queue_->discardOldest_ = true;
    if (!queue_->SetPriority(10)) LLOG(WARNING) << "dynamicstitch set priority failed";
  }
}

// Makes sure a blender fits the current input, and reuses the present one where it can. A change
// of blender type, stitch type or frame format leads to a rebuild. A single lens returns true with
// no blender, so callers must still test blender_.
bool StitcherImpl::SureInitBlender(const StitchInput& input) {
  if (lensCount_ == 1) return true;
  // An offset without lenses (damaged or missing metadata) makes no blender.
  if (lensCount_ < 1) {
    LLOG(VERBOSE) << "lens offset has no lens, no blender";
    return false;
  }
  const BlenderConfig config =
      ChooseBlenderConfig(input.samples, reqStitchType_,
                          BlenderAccel{useCuda_, useVulkanBlender_,
                                       useVulkanBlender_ && ulv::vulkan_feature::VulkanSupportGlShare(),
                                       useOpenCL_});
  if (blender_ && (blenderType_ != config.blenderType || stitchType_ != config.stitchType)) {
    LLOG(INFO) << "re-init blender";
    // The old blender is dropped before the formats are looked at, so the code below takes the
    // path of a first initialisation.
    blender_.reset();
    blenderInited_ = false;
  }
  if (config.useStageFrame != useStageFrame_) {
    LLOG(INFO) << "use stage frame for blender?  " << (config.useStageFrame ? "yes" : "no");
  }
  useStageFrame_ = config.useStageFrame;

  const auto& first = input.samples.empty() ? nullptr : input.samples[0];
  auto frameOf = [&]() -> std::shared_ptr<AVFrame> {
    if (!first) return nullptr;
    return config.useStageFrame ? first->GetStageFrame() : first->GetFrame();
  };
  if (blender_) {
    // A blender whose init() failed stays in place as a marker: the same configuration is refused
    // here instead of being initialised again for every frame.
    if (!blenderInited_) return false;
    // The template stitch does not depend on the pixel format, so a format change needs no
    // rebuild.
    if (config.stitchType == TEMPLATE) return true;
    const auto frame = frameOf();
    AVPixelFormat sw = AV_PIX_FMT_NONE;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    if (!frame || !cvn::GetFrameSwFormat(frame.get(), &sw, &range)) {
      LLOG(VERBOSE) << "hwframe format not support: " << (frame ? FormatName(frame->format) : "null");
      return false;
    }
    // Both formats must match, since CUDA frames can share one frame format and still differ in
    // the software format underneath.
    if (frame->format == blenderFrameFormat_ && sw == blenderSwFormat_) return true;
    LLOG(INFO) << "re-init blender";
    blender_.reset();
    blenderInited_ = false;
    cudaContext_ = nullptr;
  }

  const auto start = Clock::now();
  const auto frame = frameOf();
  if (!frame) {
    LLOG(VERBOSE) << "hwframe format not support: null";
    return false;
  }
  int swFormat = 0;
  if (config.stitchType != TEMPLATE) {
    AVPixelFormat sw = AV_PIX_FMT_NONE;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    if (!cvn::GetFrameSwFormat(frame.get(), &sw, &range)) {
      LLOG(VERBOSE) << "hwframe format not support: " << FormatName(frame->format);
      return false;
    }
    if (!BlenderTakesSwFormat(sw)) {
      LLOG(VERBOSE) << "hwframe have software format not support: " << FormatName(sw);
      return false;
    }
    swFormat = sw;
  }
  // These fields describe the blender about to be built. They are what the next call compares
  // against, and SetFrameToBlender() and GetMapFromBlender() read the types from here.
  blenderSwFormat_ = swFormat;
  blenderFrameFormat_ = frame->format;
  stitchType_ = config.stitchType;
  blenderType_ = config.blenderType;
  useStageFrame_ = config.useStageFrame;
  LLOG(INFO) << "blender type: " << BlenderTypeToString(blenderType_);
  if (frame->format == AV_PIX_FMT_CUDA) cudaContext_ = GetCudaContextOfFrame(first);
  LLOG(INFO) << "lens offset: " << lensOffset_;

  blender_ = std::make_unique<cvn::stitcher::SeamlessBlender>(blenderType_, 0);
  auto& b = *blender_;
  if (input.samples.size() >= 2) b.setTwoStreamInput(1);
  b.setHighFlowEngineLevel(blenderSwitchA_);
  b.setStitchModeOfDIS(AlgoUtil::ConvertStitchModeOfDIS(stitchModeOfDIS_));
  b.setAdjustIntensityOfInputImage(blenderSwitchD_);
  b.setOptFlowType(AlgoUtil::ConvertOptFlowType(optFlowType_));
  b.setSpeed(AlgoUtil::ConvertSpeed(speed_));
  // The factor turns radians into degrees before the division: a blend angle of 0.7854 is 45
  // degrees and gives a ratio of 2.8125.
  b.setBlendAngleRatio(static_cast<float>(blendAngle_ * 57.29577951308232 / 16.0));
  b.setMapSize(mapWidth_, mapHeight_);
  b.setInputSize(frame->width, frame->height);
  if (bulletTimeOptimize_) b.setBulletTimeOptimize(true);
  b.setSmallestBlendAngle(bulletTimeOptimize_ ? 0.0f : 1.0f);
  b.setBeltImgAccuracyLevel(accuracyLevel_);
  b.setDrone(drone_);
  b.setColdshoeMode(coldshoeMode_);
  if (anglePresetA_) b.setSingleSeam(true);
  if (anglePresetB_) b.setSingleSeamTemplate(true);
  b.setFishMaskVariant(blenderSwitchE_);
  b.setBlendWithFishMask(blenderSwitchE_ || blenderSwitchB_);
  b.setFishMaskForTemplateAlpha(blenderSwitchE_ || blenderSwitchC_);

  // The settings above are all made before init(), which builds the blender from them and the lens
  // offset.
  const ulv::aError status = b.init(lensOffset_);
  blenderInited_ = status.code == 0;
  if (!blenderInited_) {
    LLOG(VERBOSE) << "blender init fail, reason:" << status.ToString();
    return false;
  }
  // Gives the blender the static geometry at once, so it has a map even if no glidelock warp
  // follows.
  if (BlenderHoldsSphereMap() && !sphereMap_.empty() && !SetGlidelockMapToBlender(sphereMap_, std::nullopt)) {
    return false;
  }
  const ulv::aError dynamic = b.initDynamicStitcher(0, 20, std::string(), true, true, true, true, 60, 7);
  if (dynamic.code != 0) {
    LLOG(VERBOSE) << "blender init DynamicStitcher fail, reason:" << dynamic.ToString();
    return false;
  }
  if (asyncStitch_) {
    mapUpdater_ = std::make_shared<cvn::stitcher::AsyncMapUpdater>(blenderType_ == NV12_CUDA ? 2 : 0);
    mapUpdater_->UpdateFromBlender(blender_.get());
  }
  const auto elapsed = Clock::now() - start;
  // The limit sits just under 31 ms, to agree with the whole milliseconds that are logged: 30.5 ms
  // stays quiet and 31 ms is reported.
  if (elapsed > std::chrono::nanoseconds(30999999)) {
    LLOG(WARNING) << "init blender cost: "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << "ms";
  }
  return true;
}

// Gathers the pixels of all samples first and hands them over afterwards, so a missing or
// unsupported frame returns false before the blender has been touched.
bool StitcherImpl::SetFrameToBlender(const StitchInput& input,
                                     const std::optional<Clock::time_point>& timer) {
  const double current = input.timing.timelineMs;
  std::vector<cv::Mat> bgr, luma;
  std::vector<cv::cuda::GpuMat> cudaLuma;  // luma planes of CUDA frames, not copied
  for (const auto& sample : input.samples) {
    const std::shared_ptr<AVFrame> frame =
        !sample ? nullptr : useStageFrame_ ? sample->GetStageFrame() : sample->GetFrame();
    if (!frame) {
      LLOG(VERBOSE) << "frame missing, use stage frame ? " << useStageFrame_;
      return false;
    }
    // The template stitch uses no pixels: once the first sample is known to have a frame the loop
    // ends, and the function returns true without feeding the blender.
    if (stitchType_ == TEMPLATE) break;
    AVPixelFormat sw = AV_PIX_FMT_NONE;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    if (!cvn::GetFrameSwFormat(frame.get(), &sw, &range)) {
      LLOG(VERBOSE) << "frame format not support: " << FormatName(frame->format);
      return false;
    }
    if (frame->format == AV_PIX_FMT_RGBA || frame->format == AV_PIX_FMT_RGB24) {
      const bool rgba = frame->format == AV_PIX_FMT_RGBA;
      cv::Mat rgb(frame->height, frame->width, rgba ? CV_8UC4 : CV_8UC3);
      if (!cvn::CopyVideoPlane(frame.get(), rgb.data, 0, static_cast<int>(rgb.step))) {
        LLOG(VERBOSE) << "frame format not support: " << FormatName(frame->format);
        return false;
      }
      cv::Mat out;
      // FFmpeg's order is red first and OpenCV's convention is blue first; the conversion also
      // drops the alpha channel of RGBA.
      cv::cvtColor(rgb, out, rgba ? cv::COLOR_RGBA2BGR : cv::COLOR_RGB2BGR);
      bgr.push_back(out);
      TraceStep("[stitch]    until prepare bgr: ", timer);
    } else if (stitchType_ == VIDEO && blenderType_ == NV12_CUDA) {
      // The CUDA blender reads the luma plane in place, in device memory.
      if (frame->format != AV_PIX_FMT_CUDA) {
        LLOG(VERBOSE) << "frame format not support: " << FormatName(frame->format);
        return false;
      }
      try {
        // This GpuMat is only a view of the plane, and linesize is passed as its step because rows
        // on the device can be padded beyond the width.
        cudaLuma.emplace_back(frame->height, frame->width, CV_8UC1, frame->data[0],
                              static_cast<size_t>(frame->linesize[0]));
      } catch (const cv::Exception& e) {
        LLOG(VERBOSE) << "blender type: NV12_CUDA create GpuMat fail, because " << e.what();
        return false;
      }
    } else {
      // Host or CUDA frames alike: only the luma plane reaches the blender.
      cv::Mat y(frame->height, frame->width, CV_8UC1);
      if (!cvn::CopyVideoPlane(frame.get(), y.data, 0, static_cast<int>(y.step))) {
        LLOG(VERBOSE) << "frame format not support: " << FormatName(frame->format);
        return false;
      }
      luma.push_back(y);
      TraceStep("[stitch]    until copy y plane: ", timer);
    }
  }
  const bool isBgr = !bgr.empty();
  // Colour input wins if any sample gave some; otherwise the luma planes are used.
  const auto& inputs = isBgr ? bgr : luma;
  if (stitchType_ == IMAGE) {
    if (inputs.size() != 1) {
      LLOG(VERBOSE) << "image inputs should has one frame, currently: " << inputs.size();
      return false;
    }
    // A still image has no link with the one before it, so state built up over earlier frames is
    // cleared first.
    blender_->resetDynamicStitcher();
    if (blender_->setImage(inputs[0]) != 0) {
      LLOG(VERBOSE) << (isBgr ? "blender set bgr image fail" : "blender set yPlane image fail");
      return false;
    }
    TraceStep("[stitch]    until set image: ", timer);
  } else if (stitchType_ == VIDEO) {
    const bool disFlow = optFlowType_ == static_cast<int>(OpticalFlowType::DISFLOW);
    // A jump in source time, forwards or backwards, makes the earlier frames useless as history.
    // From 1000 ms to 1600 ms the gap is 600, which resets DISFLOW (limit 500) but not the other
    // flow types (limit 2000). The value -1.0 means that no frame has come yet.
    if (lastSrcTimeMs_ != -1.0 && std::fabs(current - lastSrcTimeMs_) > (disFlow ? 500.0 : 2000.0)) {
      LLOG(WARNING) << "frame not continious, reset stitcher, previous frame src time: "
                    << lastSrcTimeMs_ << "ms, current: " << current << "ms";
      if (disFlow) {
        blender_->resetOpticalFlow();
      } else {
        blender_->resetDynamicStitcher();
      }
    }
    lastSrcTimeMs_ = current;
    if (blenderType_ == NV12_CUDA) {
      if (cudaLuma.size() < 2) {
        CHECK(cudaLuma.size() == 1) << "should have one cuda frame, currently: " << cudaLuma.size();
        if (blender_->setFrame(cudaLuma[0]) != 0) {
          LLOG(VERBOSE) << "blender set one cuda yPlane frame fail";
          return false;
        }
      } else {
        CHECK(cudaLuma.size() == 2) << "should have two cuda frames, currently: " << cudaLuma.size();
        if (blender_->setFrame(cudaLuma[0], cudaLuma[1]) != 0) {
          LLOG(VERBOSE) << "blender set two cuda yPlanes frame fail";
          return false;
        }
      }
      TraceStep("[stitch]    until set frame: ", timer);
      return true;
    }
    if (inputs.empty()) return false;
    if (inputs.size() < 2) {
      // Wrapping the matrix in InputArray names the overload explicitly, as setFrame() also
      // accepts GPU matrices.
      if (blender_->setFrame(cv::InputArray(inputs[0])) != 0) {
        LLOG(VERBOSE) << "blender set yPlane frame fail";
        return false;
      }
    } else if (blender_->setFrame(inputs[0], inputs[1]) != 0) {
      LLOG(VERBOSE) << "blender set bgr frame fail";
      return false;
    }
    TraceStep("[stitch]    until set frame: ", timer);
  }
  return true;
}

// Fetches whichever maps the caller passes a pointer for; null skips that map. A map the blender
// does not have leaves the CUDA caller's matrix as it was, so true does not promise filled maps
// and Process() checks for empty ones.
bool StitcherImpl::GetMapFromBlender(bool twoTextures, cv::Mat* leftUv, cv::Mat* rightUv,
                                     cv::Mat* alpha, const std::optional<Clock::time_point>& timer) {
  if (blenderType_ == NV12_CUDA) {
    // The CUDA blender's maps live on the device: fetched as GPU matrices
    // and downloaded into the caller's.
    try {
      cv::cuda::GpuMat map;
      if (leftUv) {
        blender_->getLeftMap(map);
        if (!map.empty()) map.download(*leftUv);
      }
      if (rightUv) {
        // Without the release, a right map that was not delivered would leave the left one in this
        // matrix, and it would be downloaded as the right.
        map.release();
        blender_->getRightMap(map);
        if (!map.empty()) map.download(*rightUv);
      }
      if (alpha) {
        std::vector<cv::cuda::GpuMat> alphas;
        blender_->getLeftTemplateAlpha(alphas, 0);
        const int index = blender_->getAlphaIndex();
        if (!alphas.empty()) {
          // An index outside the list falls back to the first alpha: with two entries, index 1 is
          // used, while -1 or 2 gives entry 0.
          alphas[index >= 0 && static_cast<size_t>(index) < alphas.size() ? index : 0].download(*alpha);
        }
      }
    } catch (const cv::Exception& e) {
      LLOG(VERBOSE) << "blender type: NV12_CUDA download map fail, because " << e.what();
      return false;
    }
  } else {
    if (leftUv) blender_->getLeftMap(*leftUv);
    if (rightUv) blender_->getRightMap(*rightUv);
    if (alpha) {
      std::vector<cv::Mat> alphas;
      blender_->getLeftTemplateAlpha(alphas, 0);
      const int index = blender_->getAlphaIndex();
      if (!alphas.empty()) {
        *alpha = alphas[index >= 0 && static_cast<size_t>(index) < alphas.size() ? index : 0];
      }
    }
  }
  TraceStep("[stitch]    until get map: ", timer);
  // With one texture per lens the coordinates need converting; the flag tells the helper which of
  // the two lenses the map belongs to.
  if (twoTextures) {
    if (leftUv && !leftUv->empty()) *leftUv = ConvertTo2FisheyeMergedMap(*leftUv, true);
    if (rightUv && !rightUv->empty()) *rightUv = ConvertTo2FisheyeMergedMap(*rightUv, false);
  }
  return true;
}

// Produces the stitch maps for one frame, or returns false and leaves the cached result alone. All
// sizes and the first sample are checked before the set-up, because InitCommon() runs just once
// and must see usable values.
bool StitcherImpl::Process(const std::shared_ptr<FrameTextureData>& frameTexture,
                           cvn::MediaSampleTime timing, StitchInfo& stitchInfo) {
  const auto start = Clock::now();
  if (mapWidth_ <= 0 || mapHeight_ <= 0 || mapWidth_ > kLargestMapSide || mapHeight_ > kLargestMapSide) {
    // The refusal is logged once, or every frame would repeat the message.
    if (!mapSizeRefused_) {
      LLOG(ERROR) << "no stitch maps of " << mapWidth_ << "x" << mapHeight_ << " a lens: each side must lie in 1 to "
                  << kLargestMapSide;
      mapSizeRefused_ = true;
    }
    return false;
  }
  if (!frameTexture || frameTexture->GetTextureDataCount() == 0) return false;
  const auto& sample0 = frameTexture->GetTextureDatas()[0].mediaSample;
  // A texture without a decoded frame yields no maps for this frame.
  if (!sample0 || !sample0->GetFrame()) {
    LLOG(VERBOSE) << "texture 0 has no decoded frame, no stitch maps";
    return false;
  }
  // The frames' CUDA context is current for the call (popped last).
  void* context = GetCudaContextOfFrame(sample0);
  if (context != nullptr) {
    if (cudaContext_ != nullptr && cudaContext_ != context) {
      LLOG(WARNING) << "frame cuda context changed, from " << cudaContext_ << " to:" << context;
    }
    cudaContext_ = context;
  }
  // Declared before the cost guard and the matrices, so it is destroyed after them and device
  // resources are released while the context is still current.
  const ScopedCudaContext cudaScope(context);
  struct CostGuard {
    Clock::time_point start;
    // Being a destructor, this measures every way out of Process() after this point, early returns
    // included.
    ~CostGuard() {
      const double ms = MsSince(start);
      if (ms > 80.0) LLOG(WARNING) << "process cost: " << ms << "ms";
    }
  } costGuard{start};

  const bool twoTextures = frameTexture->GetTextureDataCount() > 1;
  InitCommon(twoTextures, frameTexture->GetTextureWidth(), frameTexture->GetTextureHeight());
  const auto meta = sample0->GetMeta();
  // Asked before the cache test rather than inside it, so the stored version advances even when
  // another condition already rules the cache out.
  const bool stabilizerChanged = StabilizerChanged();
  // The cache serves a frame only if it has metadata, matches the last one, has a finished UV map
  // and the stabiliser has not changed. Frames without metadata are computed each time.
  if (meta && meta->IsSameFrame(lastSampleMeta_) && lastStitchInfo_.uvMap && !stabilizerChanged) {
    stitchInfo = lastStitchInfo_;
    return true;
  }

  std::shared_ptr<StitchInput> input = MakeStitchInput(*frameTexture);
  input->timing = timing;
  if (meta) frameTiming_ = meta->sampleTime;
  cv::Mat leftUv, rightUv, alpha;
  // Clears the rotation of the previous frame, so a stitch without glidelock does not report a
  // stale one.
  glidelockQuat_.reset();
  if (lensCount_ < 1) return false;
  if (asyncStitch_) {
    if (!ProcessAsync(*input, twoTextures, leftUv, rightUv, alpha)) return false;
  } else if (!GlidelockAndBlenderToMap(*input, leftUv, rightUv, alpha, glidelockQuat_)) {
    return false;
  }
  // Both UV maps must have the same size because they are merged cell by cell into one map.
  if (leftUv.empty() || rightUv.empty() || alpha.empty() || leftUv.size() != rightUv.size()) {
    LLOG(VERBOSE) << "blender gave no stitch maps";
    return false;
  }
  if (!leftUv.isContinuous()) leftUv = leftUv.clone();
  if (!rightUv.isContinuous()) rightUv = rightUv.clone();

  lastLeftUvMap_ = leftUv.clone();
  lastRightUvMap_ = rightUv.clone();
  awl::WritableBufferRef buffer(leftUv.rows * leftUv.cols * 16);
  MergeUVMap(leftUv, rightUv, reinterpret_cast<float*>(buffer.MutableData()));
  stitchInfo.uvMap = std::make_shared<ImageCPUData>(awl::ReadOnlyBufferRef(std::move(buffer)),
                                                    leftUv.cols, leftUv.rows, kMapFormatFloat4,
                                                    STITCH_UV_MAP);
  stitchInfo.alphaMap = StitchAlphaMapFrom(alpha);
  stitchInfo.stabQuat = glidelockQuat_;
  // The metadata and the result are stored together and only after success, so a failed frame is
  // tried again when it comes back.
  if (meta) lastSampleMeta_ = *meta;
  lastStitchInfo_ = stitchInfo;
  return true;
}

// Returns the luminance compensation map, or null if there is no initialised blender or it gives
// no usable map. The result is kept for one size, so alternating between two sizes calculates it
// anew each time. The lock is shared with GetFisheyeAlphaMap(), so the two getters take turns.
std::shared_ptr<ImageCPUData> StitcherImpl::GetColorAdjustMap(int width, int height) {
  std::lock_guard<std::mutex> lock(blenderMutex_);
  if (!blender_ || !blenderInited_) return nullptr;
  if (colorAdjustMap_ && colorAdjustMap_->Width() == width && colorAdjustMap_->Height() == height) {
    return colorAdjustMap_;
  }
  cv::Mat mat;
  blender_->calcFisheyeLuminaceCompensateAlpha(mat, width, height);
  if (mat.empty()) {
    LLOG(VERBOSE) << "calculate color adjust map fail, because not support lens type";
    return nullptr;
  }
  CHECK(mat.type() == CV_32FC1);
  // Fewer values than width times height would not fill the buffer taken from this matrix below.
  if (mat.total() < static_cast<size_t>(width) * height) return nullptr;
  // Removes any padding between rows, since the values are taken as one flat run of floats.
  if (!mat.isContinuous()) mat = mat.clone();
  awl::WritableBufferRef buffer(mat.data, width * height * 4);
  colorAdjustMap_ = std::make_shared<ImageCPUData>(awl::ReadOnlyBufferRef(std::move(buffer)), width,
                                                   height, kMapFormatFloat1, COLOR_ADJUST_MAP);
  return colorAdjustMap_;
}

// Returns the masks of both lenses side by side in one map, twice as wide as the width asked for.
// The last result is reused while the size matches and param differs by less than 0.000001.
std::shared_ptr<ImageCPUData> StitcherImpl::GetFisheyeAlphaMap(int width, int height, float param) {
  std::lock_guard<std::mutex> lock(blenderMutex_);
  if (!blenderInited_) return nullptr;
  if (fisheyeAlphaMap_ && fisheyeAlphaMap_->Width() == 2 * width &&
      fisheyeAlphaMap_->Height() == height && std::fabs(param - fisheyeAlphaParam_) < 1e-6f) {
    return fisheyeAlphaMap_;
  }
  const auto start = Clock::now();
  std::vector<cv::Mat> masks;
  blender_->calcFisheyeMaskv(masks, width, height, param);
  if (masks.size() != 2) {
    LLOG(VERBOSE) << "calcFisheyeMaskv failed. return empty map.";
    // Zero masks of the requested size stand in, so the caller still gets a map. It is cached like
    // a real one, and the same request then returns it without another attempt.
    masks = {cv::Mat::zeros(height, width, CV_32FC1), cv::Mat::zeros(height, width, CV_32FC1)};
  }
  cv::Mat joined, resized;
  cv::hconcat(masks, joined);
  // Brings masks of another size to the size requested; the cache test above relies on the result
  // being exactly 2 * width by height.
  cv::resize(joined, resized, cv::Size(2 * width, height), 0, 0, cv::INTER_LINEAR);
  CHECK(resized.type() == CV_32FC1);
  // Two masks of four-byte floats make eight bytes per requested pixel: 100 by 50 gives 40000
  // bytes, which is 200 * 50 * 4.
  awl::WritableBufferRef buffer(resized.data, width * height * 8);
  fisheyeAlphaMap_ = std::make_shared<ImageCPUData>(awl::ReadOnlyBufferRef(std::move(buffer)),
                                                    2 * width, height, kMapFormatFloat1,
                                                    FISHEYE_ALPHA_MAP);
  fisheyeAlphaParam_ = param;
  const double ms = MsSince(start);
  if (ms > 30.0) {
    LLOG(WARNING) << "calculate fisheye alpha map cost: " << std::fixed << ms << "ms";
  }
  return fisheyeAlphaMap_;
}

}  // namespace olmrender
