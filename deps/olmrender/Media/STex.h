// A thin owner of one GL texture name: a plane of a texture frame.
#pragma once

#include <cstdint>

namespace olmrender {

class STex {
 public:
  // Engine texture type codes of the planes.
  static constexpr int kTexture2D = 0;
  static constexpr int kExternalImage = 4;
  static constexpr int kRectangle = 5;
  // Ownership codes: the STex deletes the texture, or it borrows it and the
  // name must be 0 again before destruction.
  static constexpr int kOwned = 0;
  static constexpr int kBorrowed = 1;

  STex() = default;
  STex(uint32_t nativeId, int textureType, int ownership);
  STex(STex&& o) noexcept;
  // The target must be empty: a texture it held would not be deleted.
  STex& operator=(STex&& o);
  STex(const STex&) = delete;
  STex& operator=(const STex&) = delete;
  // Deletes an owned texture; on the thread whose GL context holds it.
  virtual ~STex();

  uint32_t GetNativeId() const { return nativeId_; }
  int GetTextureType() const { return textureType_; }
  int GetOwnership() const { return ownership_; }
  bool IsValid() const { return nativeId_ != 0; }

 private:
  uint32_t nativeId_ = 0;
  int textureType_ = 0;
  int ownership_ = 0;
};

}  // namespace olmrender
