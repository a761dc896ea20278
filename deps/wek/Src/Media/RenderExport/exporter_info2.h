// The settings of one export: output, encode options, decoding, the render
// stages' parameters and the filters' queue depths.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "Media/RenderExport/Writer/encode_option.h"

namespace wek {

// Pixels added around the rendered picture: left and right widen it, top
// and bottom heighten it.
template <typename T>
struct EdgeInsets_s2 {
  T left = 0;
  T right = 0;
  T top = 0;
  T bottom = 0;
};

// A second, smaller file written beside the output from the same frames:
// its url, and the video option of its size and bit rate.
struct ScaledCopyInfo {
  std::string url;
  std::shared_ptr<VideoEncodeOption> videoEncodeOption;
};

struct ExporterInfo2 {
  std::string outputUrl;
  std::string cutsceneCacheUrl;
  bool isTurnBack = false;
  bool isProject = false;
  bool disableHardwareDecode = false;  // its negation lets readers decode in hardware
  bool asyncDecode = true;
  double outputAudioFadeOutDurationMs = 0;
  std::shared_ptr<VideoEncodeOption> videoEncodeOption;
  std::shared_ptr<AudioEncodeOption> audioEncodeOption;
  std::shared_ptr<ScaledCopyInfo> scaledCopy;  // none: no copy
  std::shared_ptr<EdgeInsets_s2<int>> edgeInsets;
  std::optional<std::array<float, 4>> clearColor;  // RGBA
  int beamforming = 0;
  // Dispatch-queue depth per filter.
  int originalFrameInsertQueueSize = 1;
  int originalRepeatQueueSize = 1;
  int videoRenderQueueSize = 1;
  int renderFrameInsertQueueSize = 1;
  int planePostRenderQueueSize = 1;
  int mediaWriteQueueSize = 1;
  int renderPixelFormat = 26;  // AV_PIX_FMT_RGBA
  int asyncRenderCount = 1;
  int asyncCutsceneRenderCount = 1;
  int planeAsyncRenderCount = 1;
  bool ptsHandler = false;
  // A transition whose incoming clip runs out of head frames before the
  // cached tail frames are drawn pairs them with the frames after its head.
  bool enableCutsceneWorkaround = false;
  int frameInsertColorType = 0;  // the default frame-insert mapper's matrices: 0 RGBA, 1 I420
  int freezeColorType = 0;       // the default freeze mapper's matrices
  // The denoise stage after the render stage, for the clips the exporter's
  // denoise callbacks give data for.
  bool blockDenoise = false;
  int blockDenoiseColorType = 1;  // the default block-denoise mapper's matrices
  int blockDenoiseQueueSize = 1;
  std::shared_ptr<bool> forceCpuDenoise;  // block denoising on the CPU when set and true
  // The CUDA context of the hardware road; null for software.
  std::shared_ptr<void> cudaContext;
};

}  // namespace wek
