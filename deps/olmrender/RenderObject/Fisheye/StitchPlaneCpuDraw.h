// The stitch plane draw computed on the CPU: the same picture the stitch
// plane program draws over the whole target (both lenses in one YUV420P
// frame, the stitch maps read by the program's bilinear fetch, the lens
// planes as the clamped linear plane textures are, box-filtered where the
// draw reduces them) written into an RGBA frame with its rows top first, as
// the target's read-back gives them.
// On a software rasteriser this is several times cheaper than the draw.
#pragma once

#include <memory>

#include <glm/mat4x4.hpp>

struct AVFrame;

namespace olmrender {

class StitchPlaneCpuDraw {
 public:
  // A float map of `channels` values per texel; no data stands for the
  // neutral 1 x 1 map (`neutral` in every channel).
  struct Map {
    const float* data = nullptr;
    int width = 0;
    int height = 0;
    int channels = 1;
    float neutral = 1.0f;
  };

  struct Inputs {
    const AVFrame* image = nullptr;  // YUV420P or YUVJ420P, both lenses side by side
    glm::mat4 coords{1.0f};          // texture coordinates of a frame point
    glm::mat4 colour{1.0f};          // (y, u, v, 1) to RGB
    float chromaOffset = 0.0f;
    glm::mat4 rotation{1.0f};        // of every output direction
    Map uv;                          // 4 channels: left lens x, y, right lens x, y
    Map alpha;
    Map leftFusion;                  // 4 channels: RGB gains
    Map rightFusion;
    Map fisheyeAlpha;
    Map colorAdjust;
    bool colorAdjustEnabled = false;
    // The box filter of the lens fetches, in texels of each plane: above
    // 1.1 texels a fetch averages its box as the box-sampling program does.
    float boxX = 0.0f;
    float boxY = 0.0f;
  };

  StitchPlaneCpuDraw();
  ~StitchPlaneCpuDraw();
  StitchPlaneCpuDraw(const StitchPlaneCpuDraw&) = delete;
  StitchPlaneCpuDraw& operator=(const StitchPlaneCpuDraw&) = delete;

  // Whether Draw takes these inputs and this destination: the alpha, fusion
  // and colour-adjust maps (where given) of the uv map's size among them.
  static bool CanDraw(const Inputs& in, const AVFrame& rgba);
  // Draws into `rgba` (its own size); false, touching nothing, when CanDraw
  // refuses. Where each output pixel fetches its lenses is kept from the
  // second of two frames with the same maps, turn, box and sizes on, as long
  // as they stay (frames turned about the vertical axis only, of up to
  // 5760 x 2880 pixels, or 1024 x 512 when box-filtered with boxes of up to
  // about 5 texels); only the fetches and the fusion gains are then done per
  // frame.
  bool Draw(const Inputs& in, AVFrame& rgba);

 private:
  struct Plan;
  std::unique_ptr<Plan> plan_;
};

}  // namespace olmrender
