/*
 * Picks a blend configuration by narrowing in stages. ChooseBlenderConfig collects the original
 * and staged frames, drops the staged set when it is incomplete or mixed, settles the stitch type
 * from frame count and pixel format, and last picks the back-end from the accelerators offered. A
 * missing frame, differing formats in the first two frames or several RGB frames for video end in
 * the template fallback, while trouble with staged frames costs only the staged copies.
 */
#include "Algo/BlenderConfig.h"

#include <map>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "editor2/MediaSample.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

const BlenderConfig kFallback{TEMPLATE, NV12_CPU, false};

bool IsRgb(int format) { return format == AV_PIX_FMT_RGBA || format == AV_PIX_FMT_RGB24; }

}  // namespace

std::string BlenderTypeToString(int type) {
  static const std::map<int, std::string> names = {
      {BGR_CPU, "BGR_CPU"},           {BGR_CUDA, "BGR_CUDA"},
      {BGR_OPENCL, "BGR_OPENCL"},     {BGR_OPENCL2, "BGR_OPENCL2"},
      {NV12_CPU, "NV12_CPU"},         {NV12_CUDA, "NV12_CUDA"},
      {NV12_CUDA_ARRAY, "NV12_CUDA_ARRAY"}, {NV12_OPENCL, "NV12_OPENCL"},
      {NV12_OPENCL2, "NV12_OPENCL2"}, {YUV420P_CPU, "YUV420P_CPU"},
      {YUV420P_CUDA, "YUV420P_CUDA"}, {YUV420P_OPENCL, "YUV420P_OPENCL"},
      {YUV420P_OPENCL2, "YUV420P_OPENCL2"}, {RAW_CPU, "RAW_CPU"},
      {RAW_CUDA, "RAW_CUDA"},         {RAW_OPENCL, "RAW_OPENCL"},
      {RAW_OPENCL2, "RAW_OPENCL2"},   {OPENCL2_SVM, "OPENCL2_SVM"},
      {VULKAN, "VULKAN"}};
  const auto it = names.find(type);
  // An unlisted number comes back as text with the number appended, so logging it is not fatal.
  return it != names.end() ? it->second : "UNKONW BLENDERTYPE:" + std::to_string(type);
}

BlenderConfig ChooseBlenderConfig(const std::vector<std::shared_ptr<cvn::MediaSample>>& samples,
                                  int requestedStitchType, const BlenderAccel& accel) {
  std::vector<std::shared_ptr<AVFrame>> frames, staged;
  for (const auto& sample : samples) {
    std::shared_ptr<AVFrame> frame = sample ? sample->GetFrame() : nullptr;
    if (!frame) {
      LLOG(VERBOSE) << "original frame is null!";
      return kFallback;
    }
    frames.push_back(std::move(frame));
    if (auto stage = sample->GetStageFrame()) staged.push_back(std::move(stage));
  }
  // staged skips samples that have no copy, so its indexes match those of frames only when the
  // sizes agree.
  if (!staged.empty() && staged.size() != frames.size()) {
    LLOG(VERBOSE) << "orignal sample group have: " << frames.size()
                  << " frames, but stage frames only have: " << staged.size();
    staged.clear();
  }
  if (frames.empty()) return kFallback;

  BlenderConfig config{requestedStitchType, NV12_CPU, !staged.empty()};
  if (frames.size() >= 2) {
    if (config.stitchType == IMAGE) config.stitchType = VIDEO;
    if (staged.size() >= 2 && staged[0]->format != staged[1]->format) {
      LLOG(VERBOSE) << "stage frame in video sample group have different format!";
      staged.clear();
    }
    if (frames[0]->format != frames[1]->format) {
      LLOG(VERBOSE) << "frame in video sample group have different format!";
      return kFallback;
    }
  }
  const bool rgb = IsRgb(frames[0]->format);
  if (rgb && config.stitchType == VIDEO) {
    if (frames.size() >= 2) {
      LLOG(VERBOSE) << "5.7k rgb frames? either image nor video dynamic stitch mode not support";
      return kFallback;
    }
    LLOG(WARNING) << "use image dynamic stitch mode instead of video because frame is rgb format";
    // A lone RGB frame then leaves through the IMAGE return below with BGR_CPU.
    config.stitchType = IMAGE;
  }
  if (config.stitchType == TEMPLATE) return kFallback;
  if (config.stitchType == IMAGE) return {IMAGE, rgb ? BGR_CPU : NV12_CPU, false};

  const auto& candidates = staged.empty() ? frames : staged;
  // Judges the frames that will be read: staged CUDA copies of originals in another format still
  // give NV12_CUDA with useStageFrame true.
  if (accel.cuda && candidates[0]->format == AV_PIX_FMT_CUDA) {
    config.blenderType = NV12_CUDA;
  } else if (accel.vulkan) {
    config.blenderType = VULKAN;
    // Returns here because the assignment at the end would switch the flag on again for VULKAN
    // with staged frames.
    if (!accel.vulkanGlShare) {
      config.useStageFrame = false;
      return config;
    }
  } else {
    config.blenderType = accel.openCL ? OPENCL2_SVM : NV12_CPU;
  }
  // Worked out afresh because staged may have been cleared since config was built; with
  // OPENCL2_SVM or NV12_CPU the flag is false even if staged frames exist.
  config.useStageFrame =
      (config.blenderType == NV12_CUDA || config.blenderType == VULKAN) && !staged.empty();
  return config;
}

}  // namespace olmrender
