// The GPU side of one decoded picture: its plane textures, size, colour
// format and space, and the constants that turn the planes into RGB.
#pragma once

#include <glm/mat4x4.hpp>
#include <memory>
#include <vector>

#include "Media/STex.h"
#include "Resource/Id.h"

namespace cvn {
class MediaSample;
}

namespace olmrender {

class ColorConverter;
class ColorConverterFactory;
class GPUSyncEvent;
class TextureLoader;

class TextureFrame {
 public:
  // planes: luma first, never empty. colorFormat: a ColorFormat code;
  // colorSpace 1 is BT.709, anything else BT.601.
  TextureFrame(std::vector<std::unique_ptr<STex>>&& planes, int width, int height, unsigned colorFormat,
               int colorSpace, int loaderFlag, bool lowBitsPacked, bool verticalFlip);
  // Deletes the planes first, then lets go of the source sample and the sync
  // event; on the thread whose GL context holds the planes.
  virtual ~TextureFrame();
  TextureFrame(const TextureFrame&) = delete;
  TextureFrame& operator=(const TextureFrame&) = delete;

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  unsigned GetColorFormat() const { return colorFormat_; }
  int GetColorSpace() const { return colorSpace_; }
  int GetLoaderFlag() const { return loaderFlag_; }
  const std::vector<std::unique_ptr<STex>>& GetNativeTextures() const { return nativeTexures_; }
  float GetRotation() const { return rotation_; }
  // Degrees, kept in [0, 360): -90 and 450 turn the picture as 270 and 90 do.
  void SetRotation(float rotation);
  bool GetVerticalFlip() const { return verticalFlip_; }
  void SetVerticalFlip(bool verticalFlip) { verticalFlip_ = verticalFlip; }
  const glm::mat4& GetTextureTransform() const { return textureTransform_; }
  bool IsLowBitsPacked() const { return lowBitsPacked_; }
  // YUV to RGB, column-major, applied to (Y, Cb - offset, Cr - offset, 1) of
  // samples normalised to 0..1; identity for RGB planes.
  const glm::mat4& GetColorMatrix() const { return colorMatrix_; }
  float GetChromaOffset() const { return chromaOffset_; }
  std::shared_ptr<GPUSyncEvent> GetSyncEvent() const { return syncEvent_; }
  void SetSourceSample(std::shared_ptr<cvn::MediaSample> sample) { sourceSample_ = std::move(sample); }
  bool IsCudaRegistered() const { return cudaRegistered_; }
  void SetCudaRegistered(bool registered) { cudaRegistered_ = registered; }
  // The loader that made the frame; only it may reuse the frame.
  TextureLoader* GetCreatingLoader() const { return creatingLoader_; }
  void SetCreatingLoader(TextureLoader* loader) { creatingLoader_ = loader; }

  bool IsRgbFormat() const;
  bool IsExternalImageFormat() const;
  bool HasAlpha() const;
  // Chroma planes: 1 semi-planar, 2 planar, 0 otherwise.
  int GetSubPlaneCount() const;

  // Waits for the last draw submitted on the sync event (0 polls).
  bool WaitDrawComplete(int ms);

  // The factory of the converter that turns the planes into RGB; empty when
  // no conversion is needed or known.
  virtual std::shared_ptr<ColorConverterFactory> GetConverterFactory();
  bool IsConverterReusable(const ColorConverter* converter) const;
  // Hands the plane texture ids, with the frame's size, to the converter.
  int SetConverterInputs(ColorConverter* converter, const std::vector<Kestrel::Id>& textures) const;

 private:
  std::vector<std::unique_ptr<STex>> nativeTexures_;
  int width_;
  int height_;
  unsigned colorFormat_;
  int colorSpace_;
  int loaderFlag_;
  float rotation_ = 0.0f;
  bool verticalFlip_;
  glm::mat4 textureTransform_{1.0f};
  bool lowBitsPacked_;
  std::shared_ptr<GPUSyncEvent> syncEvent_;
  glm::mat4 colorMatrix_{1.0f};
  float chromaOffset_ = 0.0f;
  std::shared_ptr<cvn::MediaSample> sourceSample_;
  bool cudaRegistered_ = false;
  TextureLoader* creatingLoader_ = nullptr;
};

}  // namespace olmrender
