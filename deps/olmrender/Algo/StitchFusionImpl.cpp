/*
 * Computes the two lens gain maps of a frame with an engine that it keeps between calls. Process
 * checks the maps, answers a repeated frame from the last result, and otherwise chooses a back-end
 * with ChooseFusionConfig, has SureInit build or keep the engine, hands it the lens-to-sphere maps
 * and fetches the ratios through GetFusionMapFromFrame. fusion_ and inited_ go together: a reset
 * of the one clears the other, and frames reach the engine only while inited_ is true. The last
 * frame's meta, maps and result form the cache, written only after a full success.
 */
#include "Algo/StitchFusionImpl.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Algo/FrameCudaContext.h"
#include "Algo/StitchFusion.h"
#include "Algo/StitchMaps.h"
#include "Base/FrameTextureData.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "fisheye_image_fusion/fisheye_image_fusion.h"
#include "hpc/ulv_common.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

// Bits of hwflags_, each of which lets one GPU back-end be chosen; 9 = 1 + 8 allows both.
constexpr int kAllowCuda = 1;
constexpr int kAllowVulkan = 8;

// The media layer's image-reader hardware-buffer frame formats, which only a
// Vulkan engine could read; no decoder of this system makes them.
constexpr int kHardwareBufferFormat = 200;
constexpr int kImageReaderBufferFormat = 202;

bool IsHardwareBufferFormat(int format) {
  return format == kHardwareBufferFormat || format == kImageReaderBufferFormat;
}

double MsSince(std::chrono::steady_clock::time_point start) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  // Whole microseconds first, then milliseconds with three decimals: 1234567 ns gives 1234 and
  // then 1.234.
  return static_cast<double>(ns.count() / 1000) / 1000.0;
}

std::shared_ptr<ImageCPUData> NeutralMap(int width, int height, int usage) {
  awl::WritableBufferRef buffer(static_cast<size_t>(width) * height * 16);
  float* p = reinterpret_cast<float*>(buffer.MutableData());
  // A gain of 1 leaves a colour as it is. The fourth float is 1 here but 0 in a computed map.
  std::fill(p, p + static_cast<size_t>(width) * height * 4, 1.0f);
  return std::make_shared<ImageCPUData>(awl::ReadOnlyBufferRef(std::move(buffer)), width, height, kMapFormatFloat4,
                                        usage);
}

std::shared_ptr<ImageCPUData> FusionMapFrom(const cv::Mat& ratio, int usage) {
  awl::WritableBufferRef buffer(static_cast<size_t>(ratio.rows) * ratio.cols * 16);
  FloatMapFromFusionMap(ratio, reinterpret_cast<float*>(buffer.MutableData()));
  return std::make_shared<ImageCPUData>(awl::ReadOnlyBufferRef(std::move(buffer)), ratio.cols, ratio.rows,
                                        kMapFormatFloat4, usage);
}

// Wraps the plane without copying, so the frame must outlive the view. The step is the frame's
// linesize, as rows can be padded: 1920 bytes of pixels may lie 2048 apart.
cv::Mat PlaneView(const AVFrame& frame, int plane, int rows, int cols, int type) {
  const size_t natural = static_cast<size_t>(cols) * CV_ELEM_SIZE(type);
  const size_t step = frame.linesize[plane] > 0 ? static_cast<size_t>(frame.linesize[plane]) : natural;
  return cv::Mat(rows, cols, type, frame.data[plane], step);
}

}  // namespace

StitchFusionImpl::StitchFusionImpl(int hwflags) : hwflags_(hwflags) {}

StitchFusionImpl::~StitchFusionImpl() = default;

void StitchFusionImpl::SetPerformanceTrace(int level, const std::string& text) {
  traceLevel_ = level;
  traceText_ = text;
  if (level > 9) performanceTrace_ = true;
}

// The time runs from the one start in Process, so each line gives a running total, not the length
// of its stage.
void StitchFusionImpl::Trace(const char* text, std::chrono::steady_clock::time_point start) const {
  if (performanceTrace_) LLOG(INFO) << text << MsSince(start);
}

// Tries the GPU back-ends on the staged or decoded frame first, and each needs its frame format,
// its flag and the engine's support. When one of these is missing, the choice falls to the CPU, by
// the format of the decoded frame.
StitchFusionImpl::FusionConfig StitchFusionImpl::ChooseFusionConfig(
    const std::shared_ptr<cvn::MediaSample>& sample) const {
  const std::shared_ptr<AVFrame> best = sample->GetGpuFriendlyFrame();
  if (best) {
    const bool limited = best->color_range != AVCOL_RANGE_JPEG;
    if (IsHardwareBufferFormat(best->format) && (hwflags_ & kAllowVulkan) &&
        ulv::FisheyeImageFusion::IsSupported(ulv::VULKAN)) {
      return {limited, ulv::YUV420, ulv::VULKAN};
    }
    if (best->format == AV_PIX_FMT_CUDA && (hwflags_ & kAllowCuda) && CheckCudaAvailable() &&
        ulv::FisheyeImageFusion::IsSupported(ulv::CUDA)) {
      return {limited, ulv::NV12, ulv::CUDA};
    }
  }
  const std::shared_ptr<AVFrame>& frame = sample->GetFrame();
  const bool full = frame && frame->color_range == AVCOL_RANGE_JPEG;
  switch (frame ? frame->format : AV_PIX_FMT_NONE) {
    case AV_PIX_FMT_YUV420P: return {!full, ulv::YUV420, ulv::CPU};
    case AV_PIX_FMT_RGB24: return {false, ulv::RGB24, ulv::CPU};
    // This format is full range by definition, whatever color_range says.
    case AV_PIX_FMT_YUVJ420P: return {false, ulv::YUV420, ulv::CPU};
    // A CUDA frame that goes to the CPU is planned as NV12; GetMatFromMediaSamples refuses it
    // later if its downloaded copy has another format.
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_CUDA: return {!full, ulv::NV12, ulv::CPU};
    case AV_PIX_FMT_RGBA: return {false, ulv::RGBA32, ulv::CPU};
    // -1 matches no case in GetMatFromMediaSamples, which then gives no planes, so that Process
    // ends with false.
    default: return {false, -1, ulv::CPU};
  }
}

void StitchFusionImpl::SureInit(int width, int height, const AVFrame& best, const FusionConfig& config) {
  int format = best.format;
  int range = best.color_range;
  const int space = best.colorspace;
  if (format == AV_PIX_FMT_CUDA && computeType_ != ulv::CUDA) {
    AVPixelFormat sw = AV_PIX_FMT_NONE;
    AVColorRange swRange = AVCOL_RANGE_UNSPECIFIED;
    if (cvn::GetFrameSwFormat(&best, &sw, &swRange)) {
      format = sw;
      range = swRange;
    }
    cudaDownload_ = true;
  }
  // The engine is set up for one format, range, colour space and map size, so a change in one of
  // them calls for a new engine.
  if (format != lastFormat_ || range != lastRange_ || space != lastColorSpace_ || width != width_ ||
      height != height_) {
    fusion_.reset();
    inited_ = false;
  }
  // An engine whose Open or Init failed also stays in fusion_: with the same input it is not tried
  // again, and inited_ stays false.
  if (fusion_) return;
  computeType_ = config.computeType;
  imageFormat_ = config.imageFormat;
  colorRange_ = config.limitedRange ? 1 : 0;
  // BT.709 gives 1; other colour spaces, an unspecified one included, give 0.
  yuvEncode_ = space == AVCOL_SPC_BT709 ? 1 : 0;
  LLOG(INFO) << "Stitch Fusion accel type:" << static_cast<ulv::eComputeType>(computeType_)
             << ", format:" << static_cast<ulv::ePixelFormat>(imageFormat_);
  lastFormat_ = format;
  lastRange_ = range;
  lastColorSpace_ = space;
  width_ = width;
  height_ = height;
  fusion_ = std::make_shared<ulv::FisheyeImageFusion>();
  ++engineCount_;
  const ulv::aError open = fusion_->Open(1, computeType_);
  if (open.code != 0) {
    LLOG(ERROR) << "Stitch Fusion open fail, error:" << open;
    return;
  }
  const ulv::aError init = fusion_->Init(width, height);
  if (init.code != 0) {
    LLOG(ERROR) << "Stitch Fusion init fail, error:" << init;
    return;
  }
  fusion_->SetPixelFormat(imageFormat_);
  fusion_->SetColorRange(colorRange_);
  fusion_->SetYuvEncode(yuvEncode_);
  // Set last, so that the early returns above leave the engine marked unusable.
  inited_ = true;
}

bool StitchFusionImpl::CheckSamplesFormatSame(const Samples& samples) {
  if (samples.size() < 2) return true;
  const std::shared_ptr<AVFrame> stage0 = samples[0]->GetStageFrame();
  const std::shared_ptr<AVFrame> stage1 = samples[1]->GetStageFrame();
  // The negations compare presence only: one lens staged and the other not means the two would be
  // read from different kinds of frame.
  if (!stage0 != !stage1) {
    LLOG(WARNING) << "Unexpected: just have one nullptr between stageFrame0 and stageFrame1! Maybe caused by thread "
                     "synchronize issue.";
    return false;
  }
  if (samples[0]->GetFrame()->format != samples[1]->GetFrame()->format) return false;
  return !stage0 || stage0->format == stage1->format;
}

void StitchFusionImpl::FillNeutralFusionMaps(int width, int height, FusionInfo& out) {
  out.leftFusionMapData = NeutralMap(width, height, FUSION_LEFT_MAP);
  out.rightFusionMapData = NeutralMap(width, height, FUSION_RIGHT_MAP);
}

// Gives one list of planes per sample, in sample order. One unreadable sample empties the whole
// result, so the engine does not get one lens without the other.
std::vector<std::vector<cv::Mat>> StitchFusionImpl::GetMatFromMediaSamples(const Samples& samples) {
  std::vector<std::vector<cv::Mat>> lists;
  for (size_t i = 0; i < samples.size(); ++i) {
    std::shared_ptr<AVFrame> frame = GetBestFrame(samples[i], computeType_);
    if (cudaDownload_ && frame && frame->format == AV_PIX_FMT_CUDA) {
      // The planes below point into the downloaded frame, so a member keeps it alive after this
      // method returns. The modulo gives each sample its own slot as long as there are no more
      // samples than slots.
      hostFrames_[i % hostFrames_.size()] = cvn::CopyCUDAFrameToHost(frame.get());
      frame = hostFrames_[i % hostFrames_.size()];
      if (!frame) return {};
    }
    if (!frame || !frame->data[0] || frame->width <= 0 || frame->height <= 0) return {};
    const int w = frame->width, h = frame->height;
    std::vector<cv::Mat> planes;
    switch (imageFormat_) {
      case ulv::RGB24:
        if (frame->format != AV_PIX_FMT_RGB24) return {};
        planes.push_back(PlaneView(*frame, 0, h, w, CV_8UC3));
        break;
      case ulv::RGBA32:
        if (frame->format != AV_PIX_FMT_RGBA) return {};
        planes.push_back(PlaneView(*frame, 0, h, w, CV_8UC4));
        break;
      case ulv::YUV420:
        if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) return {};
        planes.push_back(PlaneView(*frame, 0, h, w, CV_8UC1));
        // 4:2:0 chroma has half the size both ways: a 2880 x 2880 frame has 1440 x 1440 chroma
        // planes.
        planes.push_back(PlaneView(*frame, 1, h / 2, w / 2, CV_8UC1));
        planes.push_back(PlaneView(*frame, 2, h / 2, w / 2, CV_8UC1));
        break;
      case ulv::NV12:
        if (frame->format != AV_PIX_FMT_NV12) return {};
        planes.push_back(PlaneView(*frame, 0, h, w, CV_8UC1));
        planes.push_back(PlaneView(*frame, 1, h / 2, w / 2, CV_8UC2));
        break;
      default:
        // A format the engine does not read.
        return {};
    }
    lists.push_back(std::move(planes));
  }
  return lists;
}

// One list goes to the single-frame call and two go to the pair call. Other counts, an empty list
// among them, are a fatal check, so the caller sorts out the empty case first.
bool StitchFusionImpl::GetFusionMapFromMat(const std::vector<std::vector<cv::Mat>>& mats, cv::Mat& leftRatio,
                                           cv::Mat& rightRatio) {
  if (mats.size() == 1) return fusion_->GetColorRatioMap(mats[0], leftRatio, rightRatio).code == 0;
  CHECK(mats.size() == 2) << "input frame error, 57k must input 2 mat";
  return fusion_->GetColorRatioMap(mats[0], mats[1], leftRatio, rightRatio).code == 0;
}

#ifdef ULV_FISHEYE_FUSION_WITH_CUDA
std::vector<ulv::CudaFrame> StitchFusionImpl::GetCudaBuffersFromMediaSamples(const Samples& samples) {
  std::vector<ulv::CudaFrame> frames;
  for (const auto& sample : samples) {
    const std::shared_ptr<AVFrame> frame = GetBestFrame(sample, ulv::CUDA);
    if (!frame || frame->format != AV_PIX_FMT_CUDA) continue;
    if (!frame->data[0] || !frame->data[1]) continue;
    const int w = frame->width, h = frame->height;
    // The buffers get the frame's device pointers, with linesize as the row pitch in bytes; no
    // pixel comes to host memory here.
    auto luma = std::make_shared<ulv::cud::CudBuffer2D>();
    luma->Set(frame->data[0], w, h, 1, static_cast<uint64_t>(frame->linesize[0]), false);
    auto chroma = std::make_shared<ulv::cud::CudBuffer2D>();
    chroma->Set(frame->data[1], w / 2, h / 2, 1, static_cast<uint64_t>(frame->linesize[1]), false);
    frames.push_back({luma, chroma});
  }
  return frames;
}

bool StitchFusionImpl::GetFusionMapFromCudaBuffers(const std::vector<ulv::CudaFrame>& buffers, cv::Mat& leftRatio,
                                                   cv::Mat& rightRatio) {
  if (buffers.size() == 1) return fusion_->GetColorRatioMap(buffers[0], leftRatio, rightRatio).code == 0;
  CHECK(buffers.size() == 2) << "input cudaBuffers error, 57k must input 2 cudaBuffers";
  return fusion_->GetColorRatioMap(buffers[0], buffers[1], leftRatio, rightRatio).code == 0;
}
#endif

// Goes by the computeType_ that SureInit stored, not by a fresh choice, so the input is read for
// the engine that was opened.
bool StitchFusionImpl::GetFusionMapFromFrame(const Samples& samples, cv::Mat& leftRatio, cv::Mat& rightRatio) {
  switch (computeType_) {
    case ulv::CPU: {
      const std::vector<std::vector<cv::Mat>> mats = GetMatFromMediaSamples(samples);
      if (mats.empty()) {
        LLOG(ERROR) << "acquire Input Mat failed.";
        return false;
      }
      if (!GetFusionMapFromMat(mats, leftRatio, rightRatio)) {
        LLOG(ERROR) << "stitch fusion use cpu with cv::mat getFusionMap fail";
        return false;
      }
      return true;
    }
    case ulv::CUDA: {
#ifdef ULV_FISHEYE_FUSION_WITH_CUDA
      const auto buffers = GetCudaBuffersFromMediaSamples(samples);
      if (buffers.empty()) {
        LLOG(ERROR) << "acquire CudaBuffer failed";
        return false;
      }
      if (!GetFusionMapFromCudaBuffers(buffers, leftRatio, rightRatio)) {
        LLOG(ERROR) << "stitch fusion use CUDA getFusionMap fail";
        return false;
      }
      return true;
#else
      // Built without the CUDA fusion: the engine opens no CUDA back-end, so
      // ChooseFusionConfig never picks it.
      LLOG(ERROR) << "acquire CudaBuffer failed";
      return false;
#endif
    }
    case ulv::VULKAN:
      LLOG(ERROR) << "acquire AHardwareBuffer failed.";
      return false;
    default:
      CHECK(false) << "unsupport compute type:" << computeType_;
      return false;
  }
}

bool StitchFusionImpl::Process(const std::shared_ptr<FrameTextureData>& frameTexture, const cv::Mat& leftMap,
                               const cv::Mat& rightMap, FusionInfo& out) {
  if (leftMap.empty() || rightMap.empty()) {
    LLOG(ERROR) << "image fusion fail, because left/right fisheye to sphere map is empty";
    return false;
  }
  // The engines read both maps as two floats a pixel over one size.
  if (leftMap.type() != CV_32FC2 || rightMap.type() != CV_32FC2 || leftMap.size() != rightMap.size()) {
    LLOG(ERROR) << "image fusion fail, the fisheye to sphere maps are of types " << leftMap.type() << " and "
                << rightMap.type() << ", sizes " << leftMap.cols << "x" << leftMap.rows << " and " << rightMap.cols
                << "x" << rightMap.rows;
    return false;
  }
  CHECK(frameTexture != nullptr);
  CHECK(frameTexture->GetTextureDataCount() > 0);
  Samples samples;
  for (const auto& entry : frameTexture->GetTextureDatas()) {
    CHECK(entry.mediaSample != nullptr && entry.mediaSample->GetFrame() != nullptr);
    samples.push_back(entry.mediaSample);
  }
  const std::shared_ptr<cvn::MediaSampleMeta> meta = samples[0]->GetMeta();
  // The cache answers only for the same frame with the same maps; a frame without meta is computed
  // anew.
  if (meta && meta->IsSameFrame(lastMeta_) && lastInfo_.leftFusionMapData) {
    if (IsSameMap(leftMap, lastLeftMap_) && IsSameMap(rightMap, lastRightMap_)) {
      out = lastInfo_;
      return true;
    }
    // Same frame but other maps: dropping the engine makes SureInit below build a fresh one.
    LLOG(INFO) << "work around image fusion bug, reset fusion.";
    fusion_.reset();
    inited_ = false;
  }
  const int width = leftMap.cols, height = leftMap.rows;
  // Comes before the choice of back-end, which looks at the first sample alone and so relies on
  // the second having the same format.
  if (!CheckSamplesFormatSame(samples)) {
    LLOG(WARNING) << "5.7k input 2 frame format not equal, image fusion disable";
    FillNeutralFusionMaps(width, height, out);
    // Reported as success but not cached, so the same frame is tried again at the next call.
    return true;
  }
  if (performanceTrace_) LLOG(INFO) << "[stitch fusion] performance trace ==>";
  const auto start = std::chrono::steady_clock::now();
  const FusionConfig config = ChooseFusionConfig(samples[0]);
  const std::shared_ptr<AVFrame> best = GetBestFrame(samples[0], config.computeType);
  if (IsHardwareBufferFormat(best->format) && config.computeType != ulv::VULKAN) {
    // Outside input must not stop the process: no fusion for such frames.
    LLOG(ERROR) << "image fusion fail, a hardware-buffer frame needs the Vulkan engine";
    return false;
  }
  // A CUDA frame's context is current for the call (popped on every path).
  void* context = GetCudaContextOfFrame(best.get());
  if (context != nullptr) {
    if (cudaContext_ != nullptr && cudaContext_ != context) {
      LLOG(WARNING) << "frame cuda context changed, from " << cudaContext_ << " to:" << context;
    }
    cudaContext_ = context;
  }
  // Stands before SureInit so that engine set-up, the maps and the fusion run under the frame's
  // context; a null context pushes nothing.
  const ScopedCudaContext cudaScope(context);
  SureInit(width, height, *best, config);
  if (!inited_) return false;
  Trace("[stitch fusion] until Init: ", start);
  // Given anew for each computed frame, since a rebuilt engine has no maps yet and the stitcher's
  // maps can change from frame to frame.
  fusion_->SetFish2SphereMap(leftMap, rightMap);
  Trace("[stitch fusion] until SetFish2SphereMap: ", start);
  cv::Mat leftRatio, rightRatio;
  // The ratios go into locals, so a failure leaves out as it was.
  if (!GetFusionMapFromFrame(samples, leftRatio, rightRatio)) return false;
  Trace("[stitch fusion] until GetFusionMap: ", start);
  out.leftFusionMapData = FusionMapFrom(leftRatio, FUSION_LEFT_MAP);
  out.rightFusionMapData = FusionMapFrom(rightRatio, FUSION_RIGHT_MAP);
  Trace("[stitch fusion]    performance trace ==<< total:", start);
  lastMeta_ = meta ? *meta : cvn::MediaSampleMeta();
  lastInfo_ = out;
  // Copying a cv::Mat shares its pixels. Without the clones a caller that rewrites its map in
  // place would also change the cached one, and IsSameMap would find no difference.
  lastLeftMap_ = leftMap.clone();
  lastRightMap_ = rightMap.clone();
  return true;
}

}  // namespace olmrender
